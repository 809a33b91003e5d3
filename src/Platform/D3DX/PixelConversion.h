// Conversion of surface bytes between the Direct3D formats the texture loader handles and one
// working form, 8-bit RGBA; resizing and mip-level reduction in that form. Internal to D3DX.
// Does not: handle floating-point, bump-map, palette or video formats (IsConvertibleFormat is
// false for them).
#pragma once

#include "Platform/Direct3D/D3D9Types.h"

#include <cstddef>
#include <vector>

namespace D3DXImage {

// Pixels as bytes R, G, B, A, row after row without padding.
struct RgbaImage {
    UINT Width = 0;
    UINT Height = 0;
    std::vector<BYTE> Pixels;
};

bool IsConvertibleFormat(D3DFORMAT format);
bool FormatHasAlpha(D3DFORMAT format);
// Reads a surface of the format (pitch bytes per row of pixels, or of 4x4 blocks for DXT).
bool Unpack(D3DFORMAT format, const BYTE* pBits, size_t pitch, UINT width, UINT height,
            RgbaImage* pOut);
// Rows firstRow to firstRow + rows - 1 of a surface that Unpack would read whole; firstRow is a
// multiple of 4 for DXT, whose pitch is per row of blocks.
bool UnpackRows(D3DFORMAT format, const BYTE* pBits, size_t pitch, UINT width, UINT firstRow,
                UINT rows, RgbaImage* pOut);
// Writes the image into a surface of the format and the image's size.
bool Pack(D3DFORMAT format, const RgbaImage& image, BYTE* pBits, size_t pitch);
// Scales to the given size: nearest texel with point sampling, a copy of the overlap (the rest
// transparent black) without filtering, a smooth filter otherwise.
RgbaImage Resize(const RgbaImage& image, UINT width, UINT height, DWORD filter);
// The next smaller mip level: each texel the mean of up to 2x2 texels of this one.
RgbaImage HalveForMip(const RgbaImage& image);

}  // namespace D3DXImage
