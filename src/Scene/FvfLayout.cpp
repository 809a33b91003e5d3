/*
 * Turns a flexible vertex format code into byte offsets. FVFLayout walks the declaration elements
 * of the format and records each part it finds; VertexFormatLayout::FromFvf builds on that result
 * but computes its own offsets from the fixed order position, normal, colours, texture
 * coordinates.
 */
#include "Scene/FvfLayout.h"

#include "Platform/Direct3D/Formats.h"

#include <algorithm>

FVFLayout::FVFLayout(DWORD fvf) : FVF(fvf)
{
    Decode();
}

void FVFLayout::Decode()
{
    VertexSize = D3DXGetFVFVertexSize(FVF);
    for (const D3DVERTEXELEMENT9& element : Platform::DeclarationFromFvf(FVF)) {
        if (element.Type == D3DDECLTYPE_UNUSED)  // the end mark
            break;
        switch (element.Usage) {
        case D3DDECLUSAGE_POSITION:
            // A four-float position, as in pre-transformed formats, leaves this false.
            bPosition = element.Type == D3DDECLTYPE_FLOAT3;
            break;
        case D3DDECLUSAGE_NORMAL:
            bNormal = true;
            NormalOffset = element.Offset;
            break;
        case D3DDECLUSAGE_COLOR:
            (element.UsageIndex == 0 ? bDiffuse : bSpecular) = true;
            (element.UsageIndex == 0 ? DiffuseOffset : SpecularOffset) = element.Offset;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            if (element.Type <= D3DDECLTYPE_FLOAT4 && element.UsageIndex < kMaxTexSets) {
                // The float types are numbered in sequence, so FLOAT2 gives 1 - 0 + 1 = 2 floats.
                TexSetSize[element.UsageIndex] = element.Type - D3DDECLTYPE_FLOAT1 + 1u;
                TexSetOffset[element.UsageIndex] = element.Offset;
                TexSetCount = std::max<UINT>(TexSetCount, element.UsageIndex + 1u);
            }
            break;
        default:
            break;
        }
    }
}

VertexFormatLayout VertexFormatLayout::FromFvf(DWORD fvf)
{
    const FVFLayout full(fvf);
    // Three position floats take 12 bytes, and a normal adds 12 more.
    const auto base = static_cast<uint8_t>(full.bNormal ? 24 : 12);
    VertexFormatLayout layout{full.bNormal, 12, 0, base, 0, base};
    layout.TexCoordCount = static_cast<uint8_t>((fvf >> 8) & 0xf);
    if (layout.TexCoordCount == 0)
        return layout;
    layout.HasDiffuse = full.bDiffuse;
    // Each colour present takes 4 bytes: with a normal and a diffuse colour the coordinates start
    // at 24 + 4 = 28.
    layout.TexCoordOffset =
        static_cast<uint8_t>(base + (full.bDiffuse ? 4 : 0) + (full.bSpecular ? 4 : 0));
    return layout;
}
