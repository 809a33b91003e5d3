// Doubling a picture as a linear filter stretches it to twice its size: every new pixel is within
// one of the exact three-quarter/one-quarter weights of its neighbours, edges repeated, for
// widths that fill the four-pixel steps and the ones that leave a tail; and made a band at a time.
#include "Platform/Direct3D/DoubleSize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// One channel of the exact result: a linear filter at the new pixel's centre, which lies a
// quarter of a source pixel from its own towards the neighbour on its side.
int ExactChannel(const std::vector<std::uint32_t>& source, int width, int height, int x, int y,
                 int shift)
{
    const int sx = x / 2, sy = y / 2;
    const int nx = std::clamp(sx + (x % 2 ? 1 : -1), 0, width - 1);
    const int ny = std::clamp(sy + (y % 2 ? 1 : -1), 0, height - 1);
    const auto at = [&](int px, int py) {
        return static_cast<int>((source[static_cast<size_t>(py * width + px)] >> shift) & 0xFF);
    };
    return (9 * at(sx, sy) + 3 * at(nx, sy) + 3 * at(sx, ny) + at(nx, ny) + 8) / 16;
}

TEST(DoubleSize, EveryPixelIsTheLinearFilterAtTwiceTheSize)
{
    for (int width : {1, 2, 5, 6, 7, 13}) {
        for (int height : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            std::vector<std::uint32_t> source(static_cast<size_t>(width * height));
            std::uint32_t seed = 12345;
            for (std::uint32_t& pixel : source) {
                seed = seed * 1664525u + 1013904223u;
                pixel = seed;
            }
            // A row pitch wider than the picture, whose extra pixels must stay untouched.
            const int pitch = 2 * width + 3;
            std::vector<std::uint32_t> dest(static_cast<size_t>(pitch * 2 * height), 0xDEADBEEF);
            Platform::DoubleSizeLinear(source.data(), static_cast<size_t>(width),
                                       static_cast<size_t>(height), static_cast<size_t>(width),
                                       dest.data(), static_cast<size_t>(pitch));
            for (int y = 0; y < 2 * height; ++y) {
                for (int x = 0; x < 2 * width; ++x) {
                    const std::uint32_t got = dest[static_cast<size_t>(y * pitch + x)];
                    for (int shift = 0; shift < 32; shift += 8) {
                        const int channel = static_cast<int>((got >> shift) & 0xFF);
                        ASSERT_LE(
                            std::abs(channel - ExactChannel(source, width, height, x, y, shift)), 1)
                            << "pixel " << x << ", " << y << " channel " << shift / 8;
                    }
                }
                for (int x = 2 * width; x < pitch; ++x)
                    ASSERT_EQ(dest[static_cast<size_t>(y * pitch + x)], 0xDEADBEEFu);
            }
        }
    }
}

TEST(DoubleSize, BandsPutTogetherAreTheWholeDoublingExactly)
{
    const size_t width = 7;
    for (size_t height : {1, 2, 5, 7}) {
        std::vector<std::uint32_t> source(width * height);
        std::uint32_t seed = 777;
        for (std::uint32_t& pixel : source) {
            seed = seed * 1664525u + 1013904223u;
            pixel = seed;
        }
        std::vector<std::uint32_t> whole(4 * width * height);
        Platform::DoubleSizeLinear(source.data(), width, height, width, whole.data(), 2 * width);
        // Bands of every height, the last one shorter where they do not divide the picture.
        for (size_t bandRows = 1; bandRows <= height; ++bandRows) {
            SCOPED_TRACE(testing::Message() << "height " << height << ", bands of " << bandRows);
            std::vector<std::uint32_t> banded(whole.size(), 0xDEADBEEF);
            for (size_t row = 0; row < height; row += bandRows)
                Platform::DoubleSizeLinearRows(source.data(), width, height, width, row,
                                               std::min(bandRows, height - row),
                                               banded.data() + 4 * width * row, 2 * width);
            ASSERT_EQ(banded, whole);
        }
    }
}

}  // namespace
