// The land's light map as the generator draws it, checked against the ground it is drawn for.
#include "Textures.h"
#include "World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(TerrainLight, SteepMountainFacesShowDarkRockWhileLevelSnowStaysBright)
{
    const World::CWorld world;
    constexpr int kSize = 512;
    const World::CImage map = World::TerrainLightMap(world, kSize);
    const float texel = 2.0f * World::kHalfSize / static_cast<float>(kSize);
    int steep = 0, level = 0;
    float brightestSteep = 0.0f, dimmestLevel = 1.0f;
    for (int j = 0; j < kSize; ++j)
        for (int i = 0; i < kSize; ++i) {
            const float x = -World::kHalfSize + (static_cast<float>(i) + 0.5f) * texel;
            const float y = World::kHalfSize - (static_cast<float>(j) + 0.5f) * texel;
            // The slope over the texels either side, as the map reckons it.
            const float dx = world.Height(x + texel, y) - world.Height(x - texel, y);
            const float dy = world.Height(x, y + texel) - world.Height(x, y - texel);
            const float up = 2.0f * texel / std::sqrt(dx * dx + dy * dy + 4.0f * texel * texel);
            const World::Color c = map.Get(i, j);
            const float brightness = std::max({c.r, c.g, c.b});
            const float rise = world.MountainRise(x, y);
            if (rise == 1.0f && up < 0.6f) {
                ++steep;
                brightestSteep = std::max(brightestSteep, brightness);
            } else if (rise == 0.0f && up > 0.995f) {
                ++level;
                dimmestLevel = std::min(dimmestLevel, brightness);
            }
        }
    ASSERT_GT(steep, 100);
    ASSERT_GT(level, 1000);
    // Even the faces turned to the moon, which the snow would light brightest.
    EXPECT_LT(brightestSteep, 0.4f);
    EXPECT_GT(dimmestLevel, 0.7f);
}

}  // namespace
