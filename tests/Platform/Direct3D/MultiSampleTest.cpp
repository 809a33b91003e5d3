#include "Platform/Direct3D/MultiSample.h"

#include <gtest/gtest.h>

namespace {

// A renderer offers the counted types up to its samples, one level each, and a non-maskable
// level for each power of two from 2 up to 16; a level's samples double with the level, so no
// two levels are alike.
TEST(MultiSample, LevelsFollowTheRenderersSamplesAndEachLevelDoublesThem)
{
    struct Case {
        D3DMULTISAMPLE_TYPE type;
        UINT maxSamples;
        DWORD levels;
    };
    const Case cases[] = {
        {D3DMULTISAMPLE_NONE, 0, 1},        {D3DMULTISAMPLE_NONE, 8, 1},
        {D3DMULTISAMPLE_NONMASKABLE, 0, 0}, {D3DMULTISAMPLE_NONMASKABLE, 1, 0},
        {D3DMULTISAMPLE_NONMASKABLE, 2, 1}, {D3DMULTISAMPLE_NONMASKABLE, 4, 2},
        {D3DMULTISAMPLE_NONMASKABLE, 6, 2}, {D3DMULTISAMPLE_NONMASKABLE, 32, 4},
        {D3DMULTISAMPLE_2_SAMPLES, 1, 0},   {D3DMULTISAMPLE_2_SAMPLES, 4, 1},
        {D3DMULTISAMPLE_4_SAMPLES, 4, 1},   {D3DMULTISAMPLE_8_SAMPLES, 4, 0},
        {D3DMULTISAMPLE_16_SAMPLES, 32, 1}, {static_cast<D3DMULTISAMPLE_TYPE>(17), 32, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::MultiSampleQualityLevels(c.type, c.maxSamples), c.levels)
            << "type " << c.type << ", up to " << c.maxSamples;

    EXPECT_EQ(Platform::MultiSampleCount(D3DMULTISAMPLE_NONE, 0), 0u);
    EXPECT_EQ(Platform::MultiSampleCount(D3DMULTISAMPLE_4_SAMPLES, 0), 4u);
    for (DWORD level = 0; level < 4; ++level)
        EXPECT_EQ(Platform::MultiSampleCount(D3DMULTISAMPLE_NONMASKABLE, level), 2u << level);
    // Past the levels any renderer offers, the count stays at the largest type's.
    EXPECT_EQ(Platform::MultiSampleCount(D3DMULTISAMPLE_NONMASKABLE, 40), 16u);
}

}  // namespace
