// Texel access: single texels of locked surfaces read and written as normalised float colours
// for the uncompressed formats with 8-bit or packed 16-bit channels, a texel-by-texel copy
// between textures that converts formats and keeps the destination's alpha, and writers that
// fill every texel of a texture or surface (alpha from the colour's intensity, a third of the
// channel sum, or given).
// A read gives field / (2^bits - 1); a write stores the low bits of trunc(value × (2^bits - 1))
// without rounding or clamping, and only red, green and blue.
// Does not: handle other formats (a read leaves the colour as it was, a write or a writer changes
// nothing), compressed sources, or filtering when sizes differ (the common top-left part is
// copied).
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/D3D9.h"

#include <array>
#include <functional>
#include <vector>

// Bytes per texel of a handled format, 0 for any other.
UINT GetTexelSize(D3DFORMAT format);
void ReadTexel(const void* pRow, D3DFORMAT format, UINT index, D3DXCOLOR* pColor);
void WriteTexel(void* pRow, D3DFORMAT format, UINT index, const D3DXCOLOR* pColor);

// Copies the colour of every common mip level; true when the level counts and every copied
// level's size match.
bool CopyTexturePixels(IDirect3DTexture9* pDestination, IDirect3DTexture9* pSource);
// One level of CopyTexturePixels; true when the sizes match and both surfaces could be locked.
bool CopySurfacePixels(IDirect3DSurface9* pDestination, IDirect3DSurface9* pSource);

// ---- Writers: every texel (x the column, y the row), every level of a texture ----
using TexelRgb = std::array<float, 3>;
// Colours indexed [x][y]; they must cover the surface (or the texture's top level), else nothing
// is written and a line is logged.
using TexelColumns = std::vector<std::vector<TexelRgb>>;
// Gives the colour of texel (x, y) of a level; an empty callback throws std::bad_function_call.
using TexelCallback = std::function<void(TexelRgb& rgb, UINT level, UINT x, UINT y)>;

void FillTextureFromCallback(IDirect3DTexture9* pTexture, const TexelCallback& callback);
void FillTextureFromArray(IDirect3DTexture9* pTexture, const TexelColumns& colors);
// The lock's result (S_OK for a format left alone), or E_INVALIDARG for colours too few.
HRESULT FillSurfaceFromArray(IDirect3DSurface9* pSurface, const TexelColumns& colors);
// The colour's alpha is written too.
HRESULT FillSurfaceWithColour(IDirect3DSurface9* pSurface, const D3DXCOLOR& color);
// Alpha from the intensity of each texel's own colour; formats without alpha are left alone.
void SetSurfaceAlphaFromIntensity(IDirect3DSurface9* pSurface);
void SetTextureAlphaFromIntensity(IDirect3DTexture9* pTexture);
