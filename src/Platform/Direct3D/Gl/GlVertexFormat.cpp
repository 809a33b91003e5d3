#include "Platform/Direct3D/Gl/GlVertexFormat.h"

namespace Platform {

namespace {

void Append(std::vector<D3DVERTEXELEMENT9>& elements, WORD& offset, BYTE type, BYTE usage,
            BYTE usageIndex)
{
    elements.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex});
    GlAttributeFormat format;
    GetGlAttributeFormat(type, &format);
    offset = static_cast<WORD>(offset + format.Bytes);
}

}  // namespace

std::vector<D3DVERTEXELEMENT9> DeclarationFromFvf(DWORD fvf)
{
    std::vector<D3DVERTEXELEMENT9> elements;
    WORD offset = 0;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    int blendValues = 0;  // weights, then the last beta as indices where a flag says so
    switch (position) {
    case D3DFVF_XYZ:
        Append(elements, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZW:
        Append(elements, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZRHW:
        Append(elements, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        Append(elements, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        blendValues = static_cast<int>((position - D3DFVF_XYZB1) / 2 + 1);
        break;
    default:
        return {};
    }
    if (blendValues > 0) {
        const bool bIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        const int weights = bIndices ? blendValues - 1 : blendValues;
        if (weights > 0)
            Append(elements, offset, static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1),
                   D3DDECLUSAGE_BLENDWEIGHT, 0);
        if (bIndices)
            Append(elements, offset,
                   (fvf & D3DFVF_LASTBETA_D3DCOLOR) ? D3DDECLTYPE_D3DCOLOR : D3DDECLTYPE_UBYTE4,
                   D3DDECLUSAGE_BLENDINDICES, 0);
    }
    if (fvf & D3DFVF_NORMAL)
        Append(elements, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE)
        Append(elements, offset, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        Append(elements, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        Append(elements, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (DWORD set = 0; set < texCount && set < 8; ++set) {
        static const BYTE kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                       D3DDECLTYPE_FLOAT1};
        Append(elements, offset, kTypes[(fvf >> (set * 2 + 16)) & 3], D3DDECLUSAGE_TEXCOORD,
               static_cast<BYTE>(set));
    }
    elements.push_back(D3DDECL_END);
    return elements;
}

bool GetGlAttributeFormat(BYTE declType, GlAttributeFormat* pFormat)
{
    switch (declType) {
    case D3DDECLTYPE_FLOAT1:
        *pFormat = {1, GL_FLOAT, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_FLOAT2:
        *pFormat = {2, GL_FLOAT, GL_FALSE, 8};
        return true;
    case D3DDECLTYPE_FLOAT3:
        *pFormat = {3, GL_FLOAT, GL_FALSE, 12};
        return true;
    case D3DDECLTYPE_FLOAT4:
        *pFormat = {4, GL_FLOAT, GL_FALSE, 16};
        return true;
    case D3DDECLTYPE_D3DCOLOR:
        *pFormat = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_UBYTE4:
        *pFormat = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_SHORT2:
        *pFormat = {2, GL_SHORT, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_SHORT4:
        *pFormat = {4, GL_SHORT, GL_FALSE, 8};
        return true;
    case D3DDECLTYPE_UBYTE4N:
        *pFormat = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_SHORT2N:
        *pFormat = {2, GL_SHORT, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_SHORT4N:
        *pFormat = {4, GL_SHORT, GL_TRUE, 8};
        return true;
    case D3DDECLTYPE_USHORT2N:
        *pFormat = {2, GL_UNSIGNED_SHORT, GL_TRUE, 4};
        return true;
    case D3DDECLTYPE_USHORT4N:
        *pFormat = {4, GL_UNSIGNED_SHORT, GL_TRUE, 8};
        return true;
    case D3DDECLTYPE_FLOAT16_2:
        *pFormat = {2, GL_HALF_FLOAT, GL_FALSE, 4};
        return true;
    case D3DDECLTYPE_FLOAT16_4:
        *pFormat = {4, GL_HALF_FLOAT, GL_FALSE, 8};
        return true;
    default:
        return false;
    }
}

}  // namespace Platform
