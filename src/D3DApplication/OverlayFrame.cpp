// The processor's conversion uses integer products by small constants, each shifted before the
// sum; the shader path only averages the chroma of a pair.
#include "D3DApplication/OverlayFrame.h"

#include <cstddef>
#include <cstring>

namespace {

struct Yuv {
    std::uint8_t y;
    std::uint8_t u;
    std::uint8_t v;
};

// The shader leaves Y in the red byte, V in green and U in blue.
Yuv FromShader(std::uint32_t pixel)
{
    return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel),
            static_cast<std::uint8_t>(pixel >> 8)};
}

// The factors are in 128ths. Each product is cut on its own, so white gives 63 + 129 + 25 + 16 =
// 233 for Y, and 129 for both chroma values. Y stays within 16 to 233 and chroma within 18 to 239,
// so the casts to a byte lose nothing.
Yuv FromRgb(std::uint32_t pixel)
{
    const int r = static_cast<int>((pixel >> 16) & 0xFF);
    const int g = static_cast<int>((pixel >> 8) & 0xFF);
    const int b = static_cast<int>(pixel & 0xFF);
    const int y = ((32 * r) >> 7) + ((65 * g) >> 7) + ((13 * b) >> 7) + 16;
    const int cb = ((56 * b) >> 7) - ((19 * r) >> 7) - ((37 * g) >> 7) + 128;
    const int cr = ((56 * r) >> 7) - ((47 * g) >> 7) - ((9 * b) >> 7) + 128;
    return {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb),
            static_cast<std::uint8_t>(cr)};
}

}  // namespace

// Source rows are width pixels apart and target rows pitch bytes apart. Two pixels share four
// bytes, so the last pixel of an odd width is not written.
void PackOverlayFrame(const std::uint32_t* pixels, int width, int height, bool shaderConverted,
                      OverlayFourCC fourCC, std::uint8_t* dest, int pitch)
{
    const int pairs = width / 2;
    for (int row = 0; row < height; ++row) {
        const std::uint32_t* source = pixels + static_cast<std::ptrdiff_t>(row) * width;
        std::uint8_t* out = dest + static_cast<std::ptrdiff_t>(row) * pitch;
        for (int pair = 0; pair < pairs; ++pair, source += 2, out += 4) {
            const Yuv p0 = shaderConverted ? FromShader(source[0]) : FromRgb(source[0]);
            const Yuv p1 = shaderConverted ? FromShader(source[1]) : FromRgb(source[1]);
            // The sum is formed as an int, so 255 + 254 gives 254 without overflow.
            const auto u = static_cast<std::uint8_t>((p0.u + p1.u) >> 1);
            const auto v = static_cast<std::uint8_t>((p0.v + p1.v) >> 1);
            const std::uint8_t uyvy[4] = {u, p0.y, v, p1.y};
            const std::uint8_t yuy2[4] = {p0.y, u, p1.y, v};
            std::memcpy(out, fourCC == OverlayFourCC::UYVY ? uyvy : yuy2, sizeof uyvy);
        }
    }
}
