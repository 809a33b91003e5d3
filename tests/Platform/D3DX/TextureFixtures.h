// Small image files made in memory for the texture tests and fuzz seeds.
#pragma once

#include "Platform/Direct3D/D3D9Types.h"

#include <cstring>
#include <vector>

namespace TextureFixtures {

// Appends tail to file. Sized first, then filled: GCC 12 at -O2 misreads an insert that grows a
// header's buffer as a write out of its bounds.
inline void AppendBytes(std::vector<BYTE>& file, const std::vector<BYTE>& tail)
{
    const size_t size = file.size();
    file.resize(size + tail.size());
    if (!tail.empty())
        std::memcpy(file.data() + size, tail.data(), tail.size());
}

// A DDS file: header for the format (a four-character code, or 32-bit A8R8G8B8 masks), then
// the given data.
inline std::vector<BYTE> MakeDds(UINT width, UINT height, UINT mipCount, D3DFORMAT format,
                                 bool cube, const std::vector<BYTE>& data)
{
    std::vector<BYTE> file(128, 0);
    auto put = [&](size_t offset, DWORD value) { std::memcpy(&file[offset], &value, 4); };
    std::memcpy(file.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1007 | (mipCount > 1 ? 0x20000 : 0));
    put(12, height);
    put(16, width);
    put(28, mipCount);
    put(76, 32);
    if (format == D3DFMT_A8R8G8B8) {
        put(80, 0x41);
        put(88, 32);
        put(92, 0xFF0000);
        put(96, 0xFF00);
        put(100, 0xFF);
        put(104, 0xFF000000);
    } else {
        put(80, 0x4);
        put(84, format);
    }
    put(108, 0x1000 | (cube ? 0x8 : 0));
    put(112, cube ? 0xFE00 : 0);
    AppendBytes(file, data);
    return file;
}

// The 18-byte head of an uncompressed true-colour TGA.
inline std::vector<BYTE> MakeTgaHead(UINT width, UINT height, BYTE bits, BYTE descriptor)
{
    std::vector<BYTE> file(18, 0);
    file[2] = 2;
    file[12] = static_cast<BYTE>(width);
    file[13] = static_cast<BYTE>(width >> 8);
    file[14] = static_cast<BYTE>(height);
    file[15] = static_cast<BYTE>(height >> 8);
    file[16] = bits;
    file[17] = descriptor;
    return file;
}

// An uncompressed 24-bit TGA, pixels given as B, G, R from the bottom row up.
inline std::vector<BYTE> MakeTga(UINT width, UINT height, const std::vector<BYTE>& bgr)
{
    std::vector<BYTE> file = MakeTgaHead(width, height, 24, 0);
    AppendBytes(file, bgr);
    return file;
}

// An uncompressed 32-bit TGA with 8 alpha bits, row 0 the top, from a colour per texel.
template <class TexelColour>
std::vector<BYTE> MakeTga32(UINT width, UINT height, TexelColour texel)
{
    std::vector<BYTE> file = MakeTgaHead(width, height, 32, 8 | 0x20);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            for (int shift : {0, 8, 16, 24})
                file.push_back(static_cast<BYTE>(texel(x, y) >> shift));
    return file;
}

}  // namespace TextureFixtures
