// Where the parts of a vertex of a flexible vertex format lie, decoded once from the device's
// declaration of the format (FVFLayout), and the compact six-byte view of it that the frustum
// clipper, tangent frames and vertex conversion read (VertexFormatLayout).
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <cstdint>

struct FVFLayout {
    explicit FVFLayout(DWORD fvf);
    void Decode();

    static constexpr int kMaxTexSets = 8;

    const BYTE* pBase = nullptr;  // the vertex data, set by the user
    DWORD FVF = 0;
    UINT VertexSize = 0;
    bool bPosition = false;
    bool bNormal = false;
    UINT NormalOffset = 0;
    bool bDiffuse = false;
    UINT DiffuseOffset = 0;
    bool bSpecular = false;
    UINT SpecularOffset = 0;
    UINT TexSetCount = 0;
    UINT TexSetSize[kMaxTexSets] = {};  // floats
    UINT TexSetOffset[kMaxTexSets] = {};
};

struct VertexFormatLayout {
    uint8_t HasNormal;
    uint8_t NormalOffset;
    uint8_t HasDiffuse;
    uint8_t DiffuseOffset;
    uint8_t TexCoordCount;
    uint8_t TexCoordOffset;

    // The position is three floats at the start; colours are only decoded for formats that
    // have texture coordinates.
    static VertexFormatLayout FromFvf(DWORD fvf);
};
static_assert(sizeof(VertexFormatLayout) == 6);
