#include "Platform/Direct3D/Formats.h"

#include <gtest/gtest.h>

namespace {

TEST(LockedRectOffset, CountsRowsAndTexelsOrBlocksOfTheFormat)
{
    struct Case {
        D3DFORMAT format;
        size_t pitch;
        RECT rect;
        size_t offset;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 256, {3, 2, 10, 10}, 2 * 256 + 3 * 4},
        {D3DFMT_R5G6B5, 128, {5, 1, 6, 2}, 128 + 5 * 2},
        {D3DFMT_DXT1, 32, {8, 4, 16, 8}, 1 * 32 + 2 * 8},  // 4x4 blocks of 8 bytes
        {D3DFMT_DXT5, 64, {4, 8, 8, 12}, 2 * 64 + 1 * 16},
        // A format without a layout has nothing to offset into (and no pitch).
        {D3DFMT_UNKNOWN, 0, {4, 4, 8, 8}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::GetLockedRectOffset(c.format, c.pitch, c.rect), c.offset)
            << "format " << c.format;
}

}  // namespace
