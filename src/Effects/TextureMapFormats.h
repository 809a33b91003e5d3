// Pixel-format choices and pixel work for map textures: the formats each kind of map asks for on
// the current display, the channel layout of the formats the alpha work handles, alpha derived
// from the grey level of an image without alpha, and the removal of the top mip levels of a
// compressed DDS image before upload.
// Does not: create textures (the maps' loaders do).
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <vector>

// Image bytes handed to a loader (not owned).
struct ImageBytes {
    const BYTE* data = nullptr;
    UINT size = 0;
};

// Whether the device's Direct3D offers the format as a plain texture on adapter 0 with the
// display format of the device's display mode.
bool IsTextureFormatSupported(IDirect3DDevice9* pDevice, D3DFORMAT format);
// The first supported format of each kind's list, or D3DFMT_UNKNOWN (the image keeps its own).
D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* pDevice);
D3DFORMAT ChooseDiffuseAlphaTextureFormat(IDirect3DDevice9* pDevice);
D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* pDevice);
D3DFORMAT ChooseLightMapTextureFormat(IDirect3DDevice9* pDevice);

struct FormatChannelMasks {
    UINT bitsPerPixel = 0;
    DWORD alphaMask = 0, alphaShift = 0;
    DWORD redMask = 0, redShift = 0;
    DWORD greenMask = 0, greenShift = 0;
    DWORD blueMask = 0, blueShift = 0;
};
// bitsPerPixel 0 for a format without an entry.
FormatChannelMasks GetFormatChannelMasks(D3DFORMAT format);

// Every level's alpha becomes the mean of red, green and blue; with the threshold, 0 below 5 and
// the largest alpha otherwise. Levels of other formats or that cannot be locked are logged and
// left alone.
void MakeAlphaFromGrey(IDirect3DTexture9* pTexture, bool threshold);

// For a DXT DDS image: the image without its top `levels` levels (as far as the chain allows),
// written to buffer, which the result then points into. Any other image, or one whose header
// claims more level data than it holds, is returned as given.
ImageBytes SkipDdsMipLevels(ImageBytes bytes, UINT levels, std::vector<BYTE>& buffer);
