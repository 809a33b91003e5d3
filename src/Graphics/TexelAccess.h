// Texel access: single texels of locked surfaces read and written as normalised float colours
// for the uncompressed formats with 8-bit or packed 16-bit channels, and a texel-by-texel copy
// between textures that converts formats and keeps the destination's alpha.
// A read gives field / (2^bits - 1); a write stores the low bits of trunc(value × (2^bits - 1))
// without rounding or clamping, and only red, green and blue.
// Does not: handle other formats (a read leaves the colour as it was, a write changes nothing),
// compressed sources, or filtering when sizes differ (the common top-left part is copied).
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/D3D9.h"

// Bytes per texel of a handled format, 0 for any other.
UINT GetTexelSize(D3DFORMAT format);
void ReadTexel(const void* pRow, D3DFORMAT format, UINT index, D3DXCOLOR* pColor);
void WriteTexel(void* pRow, D3DFORMAT format, UINT index, const D3DXCOLOR* pColor);

// Copies the colour of every common mip level; true when the level counts and every copied
// level's size match.
bool CopyTexturePixels(IDirect3DTexture9* pDestination, IDirect3DTexture9* pSource);
// One level of CopyTexturePixels; true when the sizes match and both surfaces could be locked.
bool CopySurfacePixels(IDirect3DSurface9* pDestination, IDirect3DSurface9* pSource);
