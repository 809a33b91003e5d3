// Video-memory sizes of textures and surfaces, for the render-state manager's byte counters:
// a texel size per format (0 for formats the estimate leaves out), DXT1 at half a byte per
// texel in whole 16-texel blocks, DXT2 to DXT5 at one byte. The counters are estimates for logs;
// the tracked creators that feed them are methods of RenderStateManager.
// Does not: refuse or free anything because of the counts.
#pragma once

#include "Platform/Direct3D/D3D9.h"

UINT GetFormatBytesPerPixel(D3DFORMAT format);
// Bytes of one level or surface of the given size and format.
UINT GetLevelMemorySize(UINT width, UINT height, D3DFORMAT format);
// Sums over all levels; 0 for a null texture.
UINT GetTextureMemorySize(IDirect3DTexture9* pTexture);
// Six faces of every level; 0 for a null texture.
UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* pTexture);
UINT GetSurfaceMemorySize(IDirect3DSurface9* pSurface);
