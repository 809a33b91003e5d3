// Our reader of DDS files: the header, the pixel format (DXT1-5, the uncompressed RGB, luminance
// and alpha layouts, and formats stored by their Direct3D number), mip chains and cube maps.
// Every size, count and offset is checked against the bytes present; a bad file gives false and
// one log line. Internal to D3DX.
// Does not: read volume textures, partial cube maps or the DX10 extended header.
#pragma once

#include "Platform/Direct3D/D3D9Types.h"

#include <cstddef>
#include <vector>

namespace D3DXImage {

struct DdsSurface {
    const BYTE* pBits;  // into the file's bytes
    size_t Pitch;       // bytes per row of pixels, or of 4x4 blocks
    UINT Width;
    UINT Height;
};

struct DdsImage {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    UINT Width = 0;
    UINT Height = 0;
    UINT Levels = 0;
    UINT Faces = 0;                    // 1, or 6 for a cube map
    std::vector<DdsSurface> Surfaces;  // face by face, each face's levels largest first
};

bool IsDdsFile(const void* pData, size_t size);
bool ReadDds(const void* pData, size_t size, DdsImage* pImage);

}  // namespace D3DXImage
