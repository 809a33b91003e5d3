// D3DX texture services on any Direct3D device of ours: empty textures with D3DX's size, level
// and format adjustments; textures, cube textures and surfaces from image files in memory or on
// disk (DDS with DXT1-5, uncompressed layouts, mip chains and cube maps through our own reader;
// TGA, JPEG, PNG and BMP through stb_image); surfaces saved as JPEG or BMP (stb_image_write).
// As D3DX does: D3DX_DEFAULT sizes are the file's rounded up to a power of two, D3DX_DEFAULT
// levels a full chain (the file's own levels are used where they fit, the rest made with the mip
// filter), D3DFMT_UNKNOWN the file's format, and a format the device lacks becomes the nearest
// one it has. Bad files fail with D3DXERR_INVALIDDATA and one log line, never a read past the
// data.
// Does not: dither, filter with mirroring, use palettes, load into default-pool textures (they
// cannot be locked), or read resources from the program (the resource store's own loader does
// that, through the in-memory functions, except for the resource loaders below).
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <cstddef>

inline constexpr UINT D3DX_DEFAULT = 0xFFFFFFFF;
inline constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFE;
inline constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFD;
inline constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(0xFFFFFFFD);

inline constexpr DWORD D3DX_FILTER_NONE = 1;
inline constexpr DWORD D3DX_FILTER_POINT = 2;
inline constexpr DWORD D3DX_FILTER_LINEAR = 3;
inline constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
inline constexpr DWORD D3DX_FILTER_BOX = 5;
inline constexpr DWORD D3DX_FILTER_MIRROR_U = 0x00010000;
inline constexpr DWORD D3DX_FILTER_MIRROR_V = 0x00020000;
inline constexpr DWORD D3DX_FILTER_MIRROR_W = 0x00040000;
inline constexpr DWORD D3DX_FILTER_MIRROR = 0x00070000;
inline constexpr DWORD D3DX_FILTER_DITHER = 0x00080000;

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

HRESULT D3DXGetImageInfoFromFileInMemory(const void* pSrcData, UINT srcDataSize,
                                         D3DXIMAGE_INFO* pSrcInfo);

HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT width, UINT height, UINT mipLevels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* pDevice, UINT size, UINT mipLevels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** ppCubeTexture);

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, const void* pSrcData,
                                            UINT srcDataSize, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
// Defaults: D3DX_DEFAULT size and levels, no usage, the file's format, managed pool.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pSrcData,
                                          UINT srcDataSize, IDirect3DTexture9** ppTexture);
// From a file on disk: anything but a regular file of at most kMaxTextureFileBytes is refused
// with a line (D3DXERR_INVALIDDATA); a missing file is D3DERR_NOTFOUND.
inline constexpr UINT kMaxTextureFileBytes = 256u << 20;
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* pDevice, const char* pSrcFile, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                     IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* pDevice, const char* pSrcFile,
                                   IDirect3DTexture9** ppTexture);
// Textures from the program's embedded resources: pSrcResource is a name or a number made with
// MAKEINTRESOURCEA (Platform/System/Resources.h); the module is always the program itself.
HRESULT D3DXCreateTextureFromResourceExA(IDirect3DDevice9* pDevice, HMODULE hSrcModule,
                                         const char* pSrcResource, UINT width, UINT height,
                                         UINT mipLevels, DWORD usage, D3DFORMAT format,
                                         D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                         D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo,
                                         PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromResourceA(IDirect3DDevice9* pDevice, HMODULE hSrcModule,
                                       const char* pSrcResource, IDirect3DTexture9** ppTexture);
// A cube texture from a DDS cube map, with the defaults of D3DXCreateTextureFromFileInMemory.
HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pSrcData,
                                              UINT srcDataSize,
                                              IDirect3DCubeTexture9** ppCubeTexture);

// The file's top level (cut to pSrcRect) scaled with the filter into pDestRect of the surface
// (null rectangles: whole image, whole surface).
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* pDestSurface,
                                        const PALETTEENTRY* pDestPalette, const RECT* pDestRect,
                                        const void* pSrcData, UINT srcDataSize,
                                        const RECT* pSrcRect, DWORD filter, D3DCOLOR colorKey,
                                        D3DXIMAGE_INFO* pSrcInfo);

// Writes the surface (or pSrcRect of it) as a JPEG or BMP file; the surface must be lockable.
HRESULT D3DXSaveSurfaceToFileA(const char* pDestFile, D3DXIMAGE_FILEFORMAT destFormat,
                               IDirect3DSurface9* pSrcSurface, const PALETTEENTRY* pSrcPalette,
                               const RECT* pSrcRect);
