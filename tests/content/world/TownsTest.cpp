// The towns as the world lays them out and the textures their houses wear.
#include "Textures.h"
#include "World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using World::House;

const World::CWorld& TheWorld()
{
    static const World::CWorld s_World;
    return s_World;
}

std::array<World::Vec3, 4> Corners(const House& house)
{
    const float c = std::cos(house.angle), s = std::sin(house.angle);
    std::array<World::Vec3, 4> corners;
    size_t k = 0;
    for (float x : {-house.halfWidth, house.halfWidth})
        for (float y : {-house.halfDepth, house.halfDepth})
            corners[k++] = {house.position.x + x * c - y * s, house.position.y + x * s + y * c,
                            0.0f};
    return corners;
}

// Whether the two walls' footprints share ground: no edge direction of either separates them.
bool Overlap(const House& a, const House& b)
{
    const auto ca = Corners(a), cb = Corners(b);
    for (float axis : {a.angle, a.angle + 1.5708f, b.angle, b.angle + 1.5708f}) {
        const float ux = std::cos(axis), uy = std::sin(axis);
        const auto span = [&](const std::array<World::Vec3, 4>& corners) {
            float low = 1e30f, high = -1e30f;
            for (const World::Vec3& p : corners) {
                low = std::min(low, p.x * ux + p.y * uy);
                high = std::max(high, p.x * ux + p.y * uy);
            }
            return std::make_pair(low, high);
        };
        const auto [lowA, highA] = span(ca);
        const auto [lowB, highB] = span(cb);
        if (highA <= lowB || highB <= lowA)
            return false;
    }
    return true;
}

float Distance(World::Vec3 a, World::Vec3 b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Every house stands on its own ground on the town's plateau, clear of the river's valley and of
// the decorated trees, and each town keeps about the number of houses its one mesh was sized for.
TEST(TownPlan, HousesStandApartOnThePlateau)
{
    const World::CWorld& world = TheWorld();
    ASSERT_EQ(world.GetTowns().size(), 3u);
    for (const World::Town& town : world.GetTowns()) {
        SCOPED_TRACE(town.name);
        EXPECT_GE(town.houses.size(), 110u);
        EXPECT_LE(town.houses.size(), 170u);
        EXPECT_EQ(town.decoratedTrees.size(), 9u);
        int overlaps = 0;
        for (size_t i = 0; i < town.houses.size(); ++i) {
            const House& house = town.houses[i];
            for (const World::Vec3& corner : Corners(house)) {
                EXPECT_LT(Distance(corner, town.centre), World::kTownFlatRadius);
                EXPECT_GE(world.DistanceToRiver(corner.x, corner.y), World::kValleyHalfWidth);
            }
            for (const World::Tree& tree : town.decoratedTrees) {
                const World::Vec3 c = tree.position;
                EXPECT_GT(Distance(c, house.position),
                          std::min(house.halfWidth, house.halfDepth) + 0.36f * tree.height)
                    << "a decorated tree stands inside house " << i;
            }
            for (size_t j = i + 1; j < town.houses.size(); ++j)
                if (Overlap(house, town.houses[j]) && ++overlaps <= 5)
                    ADD_FAILURE() << "houses " << i << " and " << j << " overlap";
        }
        EXPECT_EQ(overlaps, 0);
    }
}

// Hamlets of farmsteads dot the country between the towns, so that the flight passes over lit
// windows wherever it goes: on most tiles inside the mountains some, every building clear of
// every other and of the valley and the towns, on ground it reaches down into and that leaves
// its doors clear of the snow, and within its group's bounds, by which it is drawn.
TEST(TownPlan, FarmsteadsDotTheCountryBetweenTheTowns)
{
    const World::CWorld& world = TheWorld();
    EXPECT_GE(world.GetFarmGroups().size(), 30u);
    std::vector<House> farms;
    for (const World::HouseGroup& group : world.GetFarmGroups()) {
        for (const House& house : group.houses) {
            farms.push_back(house);
            EXPECT_LE(Distance(house.position, group.origin) +
                          std::hypot(house.halfWidth, house.halfDepth),
                      group.radius + 1e-2f);
        }
    }
    EXPECT_GE(farms.size(), 1000u);
    int faults = 0;
    for (size_t i = 0; i < farms.size(); ++i) {
        const House& house = farms[i];
        const float floor = house.position.z + World::kHouseSink;
        bool fault = std::abs(floor - world.MeshHeight(house.position.x, house.position.y)) > 1e-3f;
        for (const World::Vec3& corner : Corners(house)) {
            const float ground = world.MeshHeight(corner.x, corner.y);
            fault = fault || world.DistanceToRiver(corner.x, corner.y) < World::kValleyHalfWidth ||
                    ground < floor - 1.5f || ground > floor + 1.0f;
        }
        for (const World::Town& town : world.GetTowns())
            fault = fault || Distance(house.position, town.centre) < World::kTownFlatRadius;
        for (size_t j = i + 1; j < farms.size(); ++j)
            fault = fault || (Distance(house.position, farms[j].position) < 50.0f &&
                              Overlap(house, farms[j]));
        if (fault && ++faults <= 5)
            ADD_FAILURE() << "farm building " << i << " at (" << house.position.x << ", "
                          << house.position.y << ")";
    }
    EXPECT_EQ(faults, 0);
}

// A village grown over time: houses close together round the square and thinning outwards, and
// turned every way along winding streets rather than squared to a few straight ones.
TEST(TownPlan, HousesCrowdTheSquareAndFaceEveryWay)
{
    constexpr float kPi = 3.14159265f;
    for (const World::Town& town : TheWorld().GetTowns()) {
        SCOPED_TRACE(town.name);
        int heart = 0, outskirts = 0;
        std::array<int, 9> turns{};  // by 10 degrees, square houses' turns folded into 90
        for (const House& house : town.houses) {
            const float d = Distance(house.position, town.centre);
            heart += d < 350.0f;
            outskirts += d > 600.0f;
            const float folded = std::fmod(house.angle + 8.0f * kPi, 0.5f * kPi);
            ++turns[std::min<size_t>(8, static_cast<size_t>(folded / (0.5f * kPi) * 9.0f))];
        }
        const float heartArea = kPi * 350.0f * 350.0f;
        const float outskirtsArea = kPi * (1050.0f * 1050.0f - 600.0f * 600.0f);
        EXPECT_GT(heart / heartArea, 3.0f * outskirts / outskirtsArea);
        EXPECT_GT(outskirts, 5);
        const int most = *std::max_element(turns.begin(), turns.end());
        EXPECT_LT(most * 3, static_cast<int>(town.houses.size())) << "a third face one way";
    }
}

// The glow a bay of the town atlas shows from the flight, where it is a pixel or two wide: the
// light map's and its mask's averages over the bay (in the timber houses' half), as their
// smallest mipmaps give them.
World::Color GlowFromAfar(World::UvRect region)
{
    constexpr int kSize = 256;
    const World::CImage light = World::TownLight(kSize), mask = World::TownEnvironmentAlpha(kSize);
    const World::UvRect bay = World::InHalf(region, false);
    World::Color sum{0.0f, 0.0f, 0.0f, 0.0f};
    float maskSum = 0.0f;
    int count = 0;
    for (int y = static_cast<int>(bay.v * kSize);
         y < static_cast<int>((bay.v + bay.height) * kSize); ++y)
        for (int x = static_cast<int>(bay.u * kSize);
             x < static_cast<int>((bay.u + bay.width) * kSize); ++x) {
            const World::Color c = light.Get(x, y);
            sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, 0.0f};
            maskSum += mask.Get(x, y).r;
            ++count;
        }
    const float scale = maskSum / static_cast<float>(count) / static_cast<float>(count);
    return {sum.r * scale, sum.g * scale, sum.b * scale, 1.0f};
}

// Lit windows must still show from the flight as warm points; dark ones stay dark.
TEST(TownTextures, LitBaysGlowWarmFromAfar)
{
    const World::Color lit = GlowFromAfar(World::kLitWindowBay);
    EXPECT_GT(lit.r, 0.12f);
    EXPECT_GT(lit.r, 1.3f * lit.b) << "warm";
    const World::Color dark = GlowFromAfar(World::kDarkWindowBay);
    EXPECT_LT(dark.r, 0.05f);
}

}  // namespace
