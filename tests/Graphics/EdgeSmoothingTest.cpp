// Edge smoothing of a picture in memory: the steps of a slanted edge, level or upright, become an
// even ramp, while flat areas, straight edges and a lone bright pixel keep their pixels, and the
// rows' padding and the fourth byte are left alone.
#include "Graphics/EdgeSmoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// A width that leaves the sixteen-pixel steps a remainder.
constexpr std::size_t kWidth = 70, kHeight = 48;
// Rows with room to spare on both sides, which the smoothing must not touch.
constexpr std::size_t kSourcePitch = kWidth + 3, kDestPitch = kWidth + 5;
constexpr std::uint32_t kDark = 0x80283246, kLight = 0x80C8D2E6, kPadding = 0x12345678;

struct EdgeCase {
    const char* name;
    std::function<bool(int x, int y)> isLight;
    // Which way the edge runs: nearly level (measured column by column) or nearly upright (row
    // by row); neither for a picture with nothing to smooth.
    enum { None, Level, Upright } slant;
};

const EdgeCase kCases[] = {
    {"flat", [](int, int) { return false; }, EdgeCase::None},
    {"level", [](int, int y) { return y < 20; }, EdgeCase::None},
    {"upright", [](int x, int) { return x < 30; }, EdgeCase::None},
    {"star", [](int x, int y) { return x == 30 && y == 20; }, EdgeCase::None},
    // One step every eight pixels.
    {"shallow", [](int x, int y) { return y < 12 + x / 8; }, EdgeCase::Level},
    {"steep", [](int x, int y) { return x < 20 + y / 8; }, EdgeCase::Upright},
};

class EdgeSmoothingTest : public ::testing::TestWithParam<EdgeCase> {
protected:
    void SetUp() override
    {
        m_Source.assign(kHeight * kSourcePitch, kPadding);
        m_Dest.assign(kHeight * kDestPitch, kPadding);
        for (std::size_t y = 0; y < kHeight; ++y)
            for (std::size_t x = 0; x < kWidth; ++x)
                m_Source[y * kSourcePitch + x] =
                    GetParam().isLight(static_cast<int>(x), static_cast<int>(y)) ? kLight : kDark;
        EdgeSmoothing::Smooth(m_Source.data(), kWidth, kHeight, kSourcePitch, m_Dest.data(),
                              kDestPitch);
    }

    std::uint32_t Drawn(std::size_t x, std::size_t y) const
    {
        return m_Source[y * kSourcePitch + x];
    }
    std::uint32_t Smoothed(std::size_t x, std::size_t y) const
    {
        return m_Dest[y * kDestPitch + x];
    }

    // How light the pixel is, from 0 (dark) to 1 (light), by its green byte.
    double Lightness(std::size_t x, std::size_t y) const
    {
        const auto green = [](std::uint32_t pixel) {
            return static_cast<double>((pixel >> 8) & 0xFF);
        };
        return (green(Smoothed(x, y)) - green(kDark)) / (green(kLight) - green(kDark));
    }

    std::vector<std::uint32_t> m_Source, m_Dest;
};

TEST_P(EdgeSmoothingTest, RampsSlantedEdgesAndKeepsEverythingElse)
{
    const EdgeCase& edge = GetParam();
    for (std::size_t y = 0; y < kHeight; ++y) {
        for (std::size_t x = kWidth; x < kDestPitch; ++x)
            ASSERT_EQ(m_Dest[y * kDestPitch + x], kPadding) << "padding of row " << y;
        for (std::size_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(Smoothed(x, y) >> 24, Drawn(x, y) >> 24) << x << ", " << y;
            if (edge.slant == EdgeCase::None) {
                ASSERT_EQ(Smoothed(x, y), Drawn(x, y)) << x << ", " << y;
            }
        }
    }
    if (edge.slant == EdgeCase::None)
        return;
    // The edge's place in each column (each row, for the steep edge) is how much light the
    // column holds. As drawn it climbs a whole pixel every eighth column and stays put between;
    // smoothed it climbs evenly, an eighth of a pixel a column.
    const bool bLevel = edge.slant == EdgeCase::Level;
    const std::size_t across = bLevel ? kWidth : kHeight, along = bLevel ? kHeight : kWidth;
    std::vector<double> place(across, 0.0);
    for (std::size_t i = 0; i < across; ++i)
        for (std::size_t j = 0; j < along; ++j)
            place[i] += bLevel ? Lightness(i, j) : Lightness(j, i);
    // The first and last steps meet the picture's border, where the edge's course is unknown.
    double largestClimb = 0.0;
    for (std::size_t i = 8; i + 9 < across; ++i)
        largestClimb = std::max(largestClimb, std::abs(place[i + 1] - place[i]));
    EXPECT_LT(largestClimb, 0.2) << "the steps stay steps";
    EXPECT_NEAR(place[across - 9] - place[8], static_cast<double>(across - 17) / 8.0, 0.5)
        << "the edge keeps its slope";
}

INSTANTIATE_TEST_SUITE_P(Pictures, EdgeSmoothingTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
