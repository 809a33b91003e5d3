#include "Utils/RandomHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

class SeededTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::srand(1); }
};

TEST_F(SeededTest, RangesIncludeBothEnds)
{
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(RandInt(3, 3), 3);
    EXPECT_EQ(RandInt(5, 2), 5);

    // rand() yields 32767 for some seed within the first few thousand draws.
    bool sawOne = false;
    for (int i = 0; i < 200000 && !sawOne; ++i) {
        const float value = RandFloat(0.0f, 1.0f);
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 1.0f);
        sawOne = value == 1.0f;
    }
    EXPECT_TRUE(sawOne);
}

TEST_F(SeededTest, ChooserPicksEachItemOnceBeforeRepeatingAndNeverTwiceInARow)
{
    BalancedRandomChooser<std::string> chooser;
    for (const char* item : {"a", "b", "c"})
        chooser.Add(item);
    std::set<std::string> firstRound;
    std::string previous;
    for (int i = 0; i < 3; ++i) {
        const std::string picked = chooser.Next();
        firstRound.insert(picked);
        previous = picked;
    }
    EXPECT_EQ(firstRound.size(), 3u);
    for (int i = 0; i < 300; ++i) {
        const std::string picked = chooser.Next();
        ASSERT_NE(picked, previous);
        previous = picked;
    }
}

TEST_F(SeededTest, ChooserWithOneItemFallsBackToIt)
{
    BalancedRandomChooser<int*> chooser;
    int item = 7;
    chooser.Add(&item);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(chooser.Next(), &item);
        EXPECT_EQ(chooser.GetUseCounts()[0], i);
    }
}

TEST_F(SeededTest, ChooserTakesTheLeastUsedOtherThanTheCurrent)
{
    BalancedRandomChooser<int> chooser;
    for (int i = 0; i < 3; ++i)
        chooser.Add(i);
    chooser.SetUseCount(0, 5);
    chooser.SetUseCount(1, 2);
    chooser.SetUseCount(2, 2);
    chooser.SetCurrentIndex(1);
    EXPECT_EQ(chooser.Pick(), 2);
}

TEST_F(SeededTest, ChooserWithEverythingExcludedPicksUniformly)
{
    BalancedRandomChooser<int> chooser;
    for (int i = 0; i < 4; ++i) {
        chooser.Add(i);
        chooser.Exclude(i);
    }
    EXPECT_TRUE(chooser.CollectLeastUsedExcludingCurrent().empty());
    std::set<int> seen;
    for (int i = 0; i < 100; ++i) {
        chooser.SetCurrentIndex(-1);
        seen.insert(chooser.Pick());
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
}

struct AnimationEntry {
    std::string name = "Look1";
    bool rideTransitions = true;
};

TEST_F(SeededTest, EmptyChooserReturnsTheDefaultItem)
{
    BalancedRandomChooser<int*> pointers;
    EXPECT_EQ(pointers.Next(), nullptr);
    BalancedRandomChooser<AnimationEntry> animations;
    EXPECT_EQ(animations.Next().name, "Look1");
    EXPECT_TRUE(animations.Next().rideTransitions);
}

// The published reference implementation in double precision, as the yardstick.
double ReferenceNoise(double x, double y, double z)
{
    static const int permutation[] = {
        151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,
        103, 30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,
        0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149,
        56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166,
        77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,
        245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187,
        208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186,
        3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212,
        207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213, 119, 248,
        152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
        19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
        242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107,
        49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,
        150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,
        215, 61,  156, 180};
    auto p = [](int i) { return permutation[i & 255]; };
    auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
    auto grad = [](int hash, double gx, double gy, double gz) {
        const int h = hash & 15;
        const double u = h < 8 ? gx : gy;
        const double v = h < 4 ? gy : h == 12 || h == 14 ? gx : gz;
        return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
    };
    const int X = static_cast<int>(std::floor(x)) & 255;
    const int Y = static_cast<int>(std::floor(y)) & 255;
    const int Z = static_cast<int>(std::floor(z)) & 255;
    x -= std::floor(x);
    y -= std::floor(y);
    z -= std::floor(z);
    const double u = fade(x), v = fade(y), w = fade(z);
    const int A = p(X) + Y, AA = p(A) + Z, AB = p(A + 1) + Z;
    const int B = p(X + 1) + Y, BA = p(B) + Z, BB = p(B + 1) + Z;
    return lerp(
        w,
        lerp(v, lerp(u, grad(p(AA), x, y, z), grad(p(BA), x - 1, y, z)),
             lerp(u, grad(p(AB), x, y - 1, z), grad(p(BB), x - 1, y - 1, z))),
        lerp(v, lerp(u, grad(p(AA + 1), x, y, z - 1), grad(p(BA + 1), x - 1, y, z - 1)),
             lerp(u, grad(p(AB + 1), x, y - 1, z - 1), grad(p(BB + 1), x - 1, y - 1, z - 1))));
}

TEST(PerlinNoise, MatchesTheReferenceAndVanishesOnTheLattice)
{
    EXPECT_EQ(PerlinNoise3(0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(PerlinNoise3(3.0f, -7.0f, 12.0f), 0.0f);
    const float points[][3] = {{3.14f, 42.0f, 7.0f},
                               {0.5f, 0.5f, 0.5f},
                               {-1.25f, 2.75f, -3.5f},
                               {100.1f, 200.2f, 300.3f},
                               {255.9f, 256.1f, 0.3f}};
    for (const auto& pt : points)
        EXPECT_NEAR(PerlinNoise3(pt[0], pt[1], pt[2]), ReferenceNoise(pt[0], pt[1], pt[2]), 1e-5)
            << pt[0] << "," << pt[1] << "," << pt[2];
    // The reference implementation's well-known sample value.
    EXPECT_NEAR(PerlinNoise3(3.14f, 42.0f, 7.0f), 0.13691995, 1e-5);
}

}  // namespace
