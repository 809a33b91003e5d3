#include "Platform/D3DX/PixelConversion.h"

#include "Platform/D3DX/D3DXTexture.h"

#include <stb_dxt.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace D3DXImage {

namespace {

// A pixel format as channel masks over a little-endian pixel of Bytes bytes.
struct MaskFormat {
    D3DFORMAT Format;
    UINT Bytes;
    DWORD R, G, B, A;
    bool bLuminance;
};

constexpr MaskFormat kMaskFormats[] = {
    {D3DFMT_A8R8G8B8, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false},
    {D3DFMT_X8R8G8B8, 4, 0xFF0000, 0xFF00, 0xFF, 0, false},
    {D3DFMT_A8B8G8R8, 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false},
    {D3DFMT_X8B8G8R8, 4, 0xFF, 0xFF00, 0xFF0000, 0, false},
    {D3DFMT_R8G8B8, 3, 0xFF0000, 0xFF00, 0xFF, 0, false},
    {D3DFMT_R5G6B5, 2, 0xF800, 0x7E0, 0x1F, 0, false},
    {D3DFMT_X1R5G5B5, 2, 0x7C00, 0x3E0, 0x1F, 0, false},
    {D3DFMT_A1R5G5B5, 2, 0x7C00, 0x3E0, 0x1F, 0x8000, false},
    {D3DFMT_A4R4G4B4, 2, 0xF00, 0xF0, 0xF, 0xF000, false},
    {D3DFMT_X4R4G4B4, 2, 0xF00, 0xF0, 0xF, 0, false},
    {D3DFMT_A8R3G3B2, 2, 0xE0, 0x1C, 0x3, 0xFF00, false},
    {D3DFMT_R3G3B2, 1, 0xE0, 0x1C, 0x3, 0, false},
    {D3DFMT_A8, 1, 0, 0, 0, 0xFF, false},
    {D3DFMT_L8, 1, 0xFF, 0, 0, 0, true},
    {D3DFMT_A8L8, 2, 0xFF, 0, 0, 0xFF00, true},
    {D3DFMT_A4L4, 1, 0xF, 0, 0, 0xF0, true},
};

const MaskFormat* FindMaskFormat(D3DFORMAT format)
{
    for (const MaskFormat& entry : kMaskFormats) {
        if (entry.Format == format)
            return &entry;
    }
    return nullptr;
}

int Shift(DWORD mask)
{
    return mask ? __builtin_ctz(mask) : 0;
}

BYTE Expand(DWORD pixel, DWORD mask)
{
    if (!mask)
        return 0;
    const DWORD max = mask >> Shift(mask);
    return static_cast<BYTE>(((pixel & mask) >> Shift(mask)) * 255 / max);
}

DWORD Compress(BYTE value, DWORD mask)
{
    if (!mask)
        return 0;
    const DWORD max = mask >> Shift(mask);
    return ((value * max + 127) / 255) << Shift(mask);
}

bool IsDxt(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
           format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
}

void Decode565(WORD c, int* rgb)
{
    rgb[0] = ((c >> 11) & 0x1F) * 255 / 31;
    rgb[1] = ((c >> 5) & 0x3F) * 255 / 63;
    rgb[2] = (c & 0x1F) * 255 / 31;
}

// Decodes one 4x4 block into 16 RGBA texels.
void DecodeBlock(D3DFORMAT format, const BYTE* block, BYTE texels[16][4])
{
    const BYTE* colour = format == D3DFMT_DXT1 ? block : block + 8;
    const WORD c0 = static_cast<WORD>(colour[0] | (colour[1] << 8));
    const WORD c1 = static_cast<WORD>(colour[2] | (colour[3] << 8));
    int palette[4][4];
    Decode565(c0, palette[0]);
    Decode565(c1, palette[1]);
    palette[0][3] = palette[1][3] = 255;
    const bool fourColours = format != D3DFMT_DXT1 || c0 > c1;
    for (int ch = 0; ch < 3; ++ch) {
        if (fourColours) {
            palette[2][ch] = (2 * palette[0][ch] + palette[1][ch]) / 3;
            palette[3][ch] = (palette[0][ch] + 2 * palette[1][ch]) / 3;
        } else {
            palette[2][ch] = (palette[0][ch] + palette[1][ch]) / 2;
            palette[3][ch] = 0;
        }
    }
    palette[2][3] = 255;
    palette[3][3] = fourColours ? 255 : 0;
    const DWORD indices =
        colour[4] | (colour[5] << 8) | (colour[6] << 16) | (static_cast<DWORD>(colour[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        const int* c = palette[(indices >> (2 * i)) & 3];
        for (int ch = 0; ch < 4; ++ch)
            texels[i][ch] = static_cast<BYTE>(c[ch]);
    }
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i)
            texels[i][3] = static_cast<BYTE>(((block[i / 2] >> (4 * (i % 2))) & 0xF) * 17);
    } else if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5) {
        int alphas[8] = {block[0], block[1]};
        for (int i = 2; i < 8; ++i) {
            alphas[i] = block[0] > block[1] ? ((8 - i) * block[0] + (i - 1) * block[1]) / 7
                        : i < 6             ? ((6 - i) * block[0] + (i - 1) * block[1]) / 5
                                            : (i == 6 ? 0 : 255);
        }
        std::uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            texels[i][3] = static_cast<BYTE>(alphas[(bits >> (3 * i)) & 7]);
    }
}

void EncodeBlock(D3DFORMAT format, const BYTE texels[16][4], BYTE* block)
{
    if (format == D3DFMT_DXT1) {
        stb_compress_dxt_block(block, &texels[0][0], 0, STB_DXT_HIGHQUAL);
    } else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 8; ++i) {
            const int a0 = (texels[2 * i][3] * 15 + 127) / 255;
            const int a1 = (texels[2 * i + 1][3] * 15 + 127) / 255;
            block[i] = static_cast<BYTE>(a0 | (a1 << 4));
        }
        stb_compress_dxt_block(block + 8, &texels[0][0], 0, STB_DXT_HIGHQUAL);
    } else {
        stb_compress_dxt_block(block, &texels[0][0], 1, STB_DXT_HIGHQUAL);
    }
}

BYTE Luminance(const BYTE* rgba)
{
    return static_cast<BYTE>(
        std::min(255.0f, 0.2125f * rgba[0] + 0.7154f * rgba[1] + 0.0721f * rgba[2] + 0.5f));
}

}  // namespace

bool IsConvertibleFormat(D3DFORMAT format)
{
    return FindMaskFormat(format) || IsDxt(format);
}

bool FormatHasAlpha(D3DFORMAT format)
{
    const MaskFormat* entry = FindMaskFormat(format);
    return entry ? entry->A != 0 : IsDxt(format);
}

bool Unpack(D3DFORMAT format, const BYTE* pBits, size_t pitch, UINT width, UINT height,
            RgbaImage* pOut)
{
    pOut->Width = width;
    pOut->Height = height;
    pOut->Pixels.assign(size_t{width} * height * 4, 0);
    if (IsDxt(format)) {
        const size_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
        for (UINT by = 0; by < (height + 3) / 4; ++by) {
            for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
                BYTE texels[16][4];
                DecodeBlock(format, pBits + by * pitch + bx * blockBytes, texels);
                for (UINT i = 0; i < 16; ++i) {
                    const UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    if (x < width && y < height)
                        std::memcpy(&pOut->Pixels[(size_t{y} * width + x) * 4], texels[i], 4);
                }
            }
        }
        return true;
    }
    const MaskFormat* entry = FindMaskFormat(format);
    if (!entry)
        return false;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            DWORD pixel = 0;
            std::memcpy(&pixel, pBits + y * pitch + size_t{x} * entry->Bytes, entry->Bytes);
            BYTE* out = &pOut->Pixels[(size_t{y} * width + x) * 4];
            out[0] = Expand(pixel, entry->R);
            out[1] = entry->bLuminance ? out[0] : Expand(pixel, entry->G);
            out[2] = entry->bLuminance ? out[0] : Expand(pixel, entry->B);
            out[3] = entry->A ? Expand(pixel, entry->A) : 255;
        }
    }
    return true;
}

bool UnpackRows(D3DFORMAT format, const BYTE* pBits, size_t pitch, UINT width, UINT firstRow,
                UINT rows, RgbaImage* pOut)
{
    const size_t pitchRows = IsDxt(format) ? firstRow / 4 : firstRow;
    return Unpack(format, pBits + pitchRows * pitch, pitch, width, rows, pOut);
}

bool Pack(D3DFORMAT format, const RgbaImage& image, BYTE* pBits, size_t pitch)
{
    const UINT width = image.Width, height = image.Height;
    if (IsDxt(format)) {
        const size_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
        for (UINT by = 0; by < (height + 3) / 4; ++by) {
            for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
                // Texels past the edge repeat the last row and column.
                BYTE texels[16][4];
                for (UINT i = 0; i < 16; ++i) {
                    const UINT x = std::min(bx * 4 + i % 4, width - 1);
                    const UINT y = std::min(by * 4 + i / 4, height - 1);
                    std::memcpy(texels[i], &image.Pixels[(size_t{y} * width + x) * 4], 4);
                }
                EncodeBlock(format, texels, pBits + by * pitch + bx * blockBytes);
            }
        }
        return true;
    }
    const MaskFormat* entry = FindMaskFormat(format);
    if (!entry)
        return false;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            const BYTE* in = &image.Pixels[(size_t{y} * width + x) * 4];
            DWORD pixel = 0;
            if (entry->bLuminance) {
                pixel = Compress(Luminance(in), entry->R);
            } else {
                pixel = Compress(in[0], entry->R) | Compress(in[1], entry->G) |
                        Compress(in[2], entry->B);
            }
            pixel |= Compress(in[3], entry->A);
            // Unused bits (the X of X8R8G8B8) are written as ones.
            if (!entry->A) {
                const DWORD all = entry->Bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * entry->Bytes)) - 1;
                pixel |= all & ~(entry->R | entry->G | entry->B);
            }
            std::memcpy(pBits + y * pitch + size_t{x} * entry->Bytes, &pixel, entry->Bytes);
        }
    }
    return true;
}

RgbaImage Resize(const RgbaImage& image, UINT width, UINT height, DWORD filter)
{
    RgbaImage out;
    out.Width = width;
    out.Height = height;
    out.Pixels.assign(size_t{width} * height * 4, 0);
    const DWORD kind = filter & 0xFF;
    if (kind == D3DX_FILTER_NONE || kind == D3DX_FILTER_POINT) {
        for (UINT y = 0; y < height; ++y) {
            for (UINT x = 0; x < width; ++x) {
                UINT sx = x, sy = y;
                if (kind == D3DX_FILTER_POINT) {
                    sx = static_cast<UINT>(std::uint64_t{x} * image.Width / width);
                    sy = static_cast<UINT>(std::uint64_t{y} * image.Height / height);
                } else if (x >= image.Width || y >= image.Height) {
                    continue;
                }
                std::memcpy(&out.Pixels[(size_t{y} * width + x) * 4],
                            &image.Pixels[(size_t{sy} * image.Width + sx) * 4], 4);
            }
        }
        return out;
    }
    stbir_resize_uint8(image.Pixels.data(), static_cast<int>(image.Width),
                       static_cast<int>(image.Height), 0, out.Pixels.data(),
                       static_cast<int>(width), static_cast<int>(height), 0, 4);
    return out;
}

RgbaImage HalveForMip(const RgbaImage& image)
{
    RgbaImage out;
    out.Width = std::max(1u, image.Width / 2);
    out.Height = std::max(1u, image.Height / 2);
    out.Pixels.resize(size_t{out.Width} * out.Height * 4);
    for (UINT y = 0; y < out.Height; ++y) {
        for (UINT x = 0; x < out.Width; ++x) {
            const UINT x0 = std::min(2 * x, image.Width - 1),
                       x1 = std::min(2 * x + 1, image.Width - 1);
            const UINT y0 = std::min(2 * y, image.Height - 1),
                       y1 = std::min(2 * y + 1, image.Height - 1);
            for (int ch = 0; ch < 4; ++ch) {
                auto at = [&](UINT sx, UINT sy) {
                    return image.Pixels[(size_t{sy} * image.Width + sx) * 4 + ch];
                };
                out.Pixels[(size_t{y} * out.Width + x) * 4 + ch] =
                    static_cast<BYTE>((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
            }
        }
    }
    return out;
}

}  // namespace D3DXImage
