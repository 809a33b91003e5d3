/*
 * Turns a Direct3D vertex element type into the four values OpenGL's vertex fetch needs, through
 * one stateless switch.
 */
#include "Platform/Direct3D/Gl/GlVertexFormat.h"

namespace Platform {

// *pFormat is written only when the result is true, so test the result before reading it.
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
    // GL_BGRA in place of a count makes OpenGL read four bytes, blue first, and deliver them as
    // red, green, blue, alpha. OpenGL accepts it only with normalization on.
    case D3DDECLTYPE_D3DCOLOR:
        *pFormat = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4};
        return true;
    // Not normalized: fetched as a float, a byte of 255 arrives as 255.0, where UBYTE4N below
    // gives 1.0.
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
