// The fog colour: the angle helpers, the heading points with their closing pair and start angle,
// the up and down bands, and the packing of the colour the title sets on the device.
#include "Clouds/FogController.h"
#include "Objects/Camera.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr float kDeg = 0.017453292f;

// The shipped "Fog.Controller." colours, by point.
const float kPointColours[8][3] = {
    {0.12f, 0.15f, 0.250029f}, {0.10f, 0.12f, 0.19f}, {0.12f, 0.15f, 0.23f}, {0.26f, 0.33f, 0.42f},
    {0.23f, 0.30f, 0.41f},     {0.14f, 0.17f, 0.25f}, {0.14f, 0.17f, 0.25f}, {0.17f, 0.20f, 0.32f}};
// A band colour apart from every point's.
const D3DXCOLOR kHigh(0.9f, 0.8f, 0.7f, 1.0f);
const D3DXCOLOR kLow(0.05f, 0.06f, 0.07f, 1.0f);

class FogTest : public ::testing::Test {
protected:
    void Bind(float startDegrees)
    {
        const std::string p = "Fog.Controller.";
        *m_Tuning.GetValuePtr(p + "StartAngle", 0.0f) = startDegrees;
        for (int i = 0; i < 8; ++i) {
            const std::string base = p + "Points." + std::to_string(45 * i) + ".";
            *m_Tuning.GetValuePtr(base + "R", 0.0f) = kPointColours[i][0];
            *m_Tuning.GetValuePtr(base + "G", 0.0f) = kPointColours[i][1];
            *m_Tuning.GetValuePtr(base + "B", 0.0f) = kPointColours[i][2];
        }
        const std::pair<const char*, float> bands[] = {
            {"HorizHiAngle.MinAngle", 35},     {"HorizHiAngle.MaxAngle", 65},
            {"HorizHiAngle.Color.R", kHigh.r}, {"HorizHiAngle.Color.G", kHigh.g},
            {"HorizHiAngle.Color.B", kHigh.b}, {"HorizLowAngle.MinAngle", 25},
            {"HorizLowAngle.MaxAngle", 50},    {"HorizLowAngle.Color.R", kLow.r},
            {"HorizLowAngle.Color.G", kLow.g}, {"HorizLowAngle.Color.B", kLow.b}};
        for (const auto& [pKey, value] : bands)
            *m_Tuning.GetValuePtr(p + pKey, 0.0f) = value;
        m_Fog.BindTuning(m_Tuning, "Fog.Controller");
    }

    static D3DXCOLOR Point(int i)
    {
        return D3DXCOLOR(kPointColours[i][0], kPointColours[i][1], kPointColours[i][2], 1.0f);
    }
    static D3DXCOLOR Mix(const D3DXCOLOR& a, const D3DXCOLOR& b, float t)
    {
        return a * (1.0f - t) + b * t;
    }
    D3DXCOLOR At(float headingDegrees, float pitchDegrees)
    {
        m_Fog.Compute(WrapAngle(headingDegrees * kDeg), pitchDegrees * kDeg);
        return m_Fog.GetColour();
    }

    TuningControl m_Tuning;
    FogController m_Fog;
};

void ExpectColourNear(const D3DXCOLOR& actual, const D3DXCOLOR& expected, const char* pWhat)
{
    EXPECT_NEAR(actual.r, expected.r, 1e-5f) << pWhat;
    EXPECT_NEAR(actual.g, expected.g, 1e-5f) << pWhat;
    EXPECT_NEAR(actual.b, expected.b, 1e-5f) << pWhat;
    EXPECT_NEAR(actual.a, expected.a, 1e-5f) << pWhat;
}

TEST(FogAngles, WrapSpanBetweenAndLerp)
{
    EXPECT_EQ(kTwoPi, 6.2831855f);
    EXPECT_NEAR(WrapAngle(-0.5f), kTwoPi - 0.5f, 1e-6f);
    EXPECT_NEAR(WrapAngle(7.0f), 7.0f - kTwoPi, 1e-6f);
    EXPECT_EQ(WrapAngle(kTwoPi), 0.0f);
    EXPECT_NEAR(AngleSpan(350 * kDeg, 10 * kDeg), 20 * kDeg, 1e-5f);
    EXPECT_NEAR(AngleSpan(10 * kDeg, 350 * kDeg), 340 * kDeg, 1e-5f);
    // Both ends belong to the band; a band over 0 takes x + 2π too.
    EXPECT_TRUE(IsAngleBetween(1.0f, 1.0f, 2.0f));
    EXPECT_TRUE(IsAngleBetween(2.0f, 1.0f, 2.0f));
    EXPECT_FALSE(IsAngleBetween(2.5f, 1.0f, 2.0f));
    EXPECT_TRUE(IsAngleBetween(0.1f, 6.0f, 0.2f));
    EXPECT_FALSE(IsAngleBetween(0.3f, 6.0f, 0.2f));
    EXPECT_NEAR(LerpByAngle(0.0f, 10.0f, 20.0f, 350 * kDeg, 35 * kDeg), 10.0f + 10.0f * 10 / 45,
                1e-4f);
    EXPECT_EQ(DegToRad(180.0f), 180.0f * 0.017453292f);
}

TEST_F(FogTest, HeadingsBlendTheirPairOfPoints)
{
    Bind(0.0f);
    ASSERT_EQ(m_Fog.GetPoints().size(), 8u);
    struct Case {
        float heading;
        D3DXCOLOR expected;
        const char* pWhat;
    };
    const Case cases[] = {
        {0.0f, Point(0), "on point 0"},
        {90.0f, Point(2), "on point 2"},
        {22.5f, Mix(Point(0), Point(1), 0.5f), "half-way"},
        {150.0f, Mix(Point(3), Point(4), 15.0f / 45.0f), "a third of the way"},
        {350.0f, Mix(Point(7), Point(0), 35.0f / 45.0f), "closing pair"},
    };
    for (const Case& c : cases)
        ExpectColourNear(At(c.heading, 0.0f), c.expected, c.pWhat);
    // Densities absent everywhere: none in any direction.
    for (float heading : {0.0f, 100.0f, 300.0f}) {
        At(heading, 40.0f);
        EXPECT_EQ(m_Fog.GetLastDensity(), 0.0f) << heading;
    }
}

TEST_F(FogTest, TheStartAngleTurnsAllPointsAndEditsKeepIt)
{
    Bind(350.0f);
    EXPECT_NEAR(m_Fog.GetPoints()[0].angle, 350 * kDeg, 1e-5f);
    EXPECT_NEAR(m_Fog.GetPoints()[1].angle, 35 * kDeg, 1e-5f);
    ExpectColourNear(At(10.0f, 0.0f), Mix(Point(0), Point(1), 20.0f / 45.0f), "over 0");
    // Editing one colour key of a point keeps the point where the start angle put it.
    *m_Tuning.GetValuePtr("Fog.Controller.Points.45.R", 0.0f) = 1.0f;
    m_Tuning.InvokeChangeHandlers("Fog.Controller.Points.45.R");
    EXPECT_NEAR(m_Fog.GetPoints()[1].angle, 35 * kDeg, 1e-5f);
    EXPECT_EQ(m_Fog.GetPoints()[1].colour.r, 1.0f);
    // A new start angle moves all eight and keeps their colours.
    *m_Tuning.GetValuePtr("Fog.Controller.StartAngle", 0.0f) = 90.0f;
    m_Tuning.InvokeChangeHandlers("Fog.Controller.StartAngle");
    EXPECT_NEAR(m_Fog.GetPoints()[7].angle, 45 * kDeg, 1e-5f);
    EXPECT_EQ(m_Fog.GetPoints()[1].colour.r, 1.0f);
}

TEST_F(FogTest, BindingAgainReplacesTheHandlersWhichGoWithTheController)
{
    Bind(0.0f);
    const size_t handlers = m_Tuning.GetChangeHandlerCount();
    EXPECT_EQ(handlers, 1u + 8u + 2u * 2u) << "start angle, points, two bands of two";
    m_Fog.BindTuning(m_Tuning, "Fog.Controller");
    EXPECT_EQ(m_Tuning.GetChangeHandlerCount(), handlers);
    {
        FogController gone;
        gone.BindTuning(m_Tuning, "Fog.Controller");
    }
    EXPECT_EQ(m_Tuning.GetChangeHandlerCount(), handlers);
    m_Tuning.InvokeAllChangeHandlers();  // reaches no controller that is gone (under ASan)
}

TEST_F(FogTest, PitchBlendsTowardsTheBandsPastTheirStrictStarts)
{
    Bind(0.0f);
    const D3DXCOLOR heading = Point(0);
    struct Case {
        float pitch;  // positive looking down
        D3DXCOLOR expected;
        const char* pWhat;
    };
    const Case cases[] = {
        {-35.0f, heading, "up exactly at the start"},
        {25.0f, heading, "down exactly at the start"},
        {-50.0f, Mix(heading, kHigh, 0.5f), "up half-way"},
        {-65.0f, kHigh, "up at the full angle"},
        {-80.0f, kHigh, "up beyond"},
        {37.5f, Mix(heading, kLow, 0.5f), "down half-way"},
        {60.0f, kLow, "down beyond"},
    };
    for (const Case& c : cases)
        ExpectColourNear(At(0.0f, c.pitch), c.expected, c.pWhat);
    // A band whose two angles are equal gives its full colour past the start.
    m_Fog.SetHorizonHigh(35 * kDeg, 35 * kDeg, kHigh);
    ExpectColourNear(At(0.0f, -36.0f), kHigh, "equal angles");
}

TEST_F(FogTest, TheCameraGivesHeadingAndPitch)
{
    Bind(0.0f);
    Camera camera("camera");
    m_Fog.SetCamera(&camera);
    struct Case {
        D3DXVECTOR3 target;
        D3DXCOLOR expected;
        const char* pWhat;
    };
    const Case cases[] = {
        {{10, 0, 0}, Point(0), "+X"},
        {{0, -10, 0}, Point(2), "-Y"},
        {{-10, 0, 0}, Point(4), "-X"},
        // Straight up: heading 0, the full high band.
        {{0, 0, 10}, kHigh, "up"},
    };
    for (const Case& c : cases) {
        camera.SetTargetPoint(c.target);
        ExpectColourNear(m_Fog.Update(), c.expected, c.pWhat);
    }
    float heading = -1.0f;
    float pitch = 0.0f;
    camera.SetTargetPoint({0, 0, -10});
    m_Fog.GetHeadingAndPitch(&heading, &pitch);
    EXPECT_EQ(heading, 0.0f);
    EXPECT_NEAR(pitch, 1.5707964f, 1e-5f);
}

TEST(FogColourBytes, ChannelsRoundAndClamp)
{
    EXPECT_EQ(FloatsToD3DColor(0.5f, 1.0f, -0.2f, 1.0f), 0xFF80FF00u);
    EXPECT_EQ(FloatsToD3DColor(2.0f, 0.0f, 0.25f, 0.5f), 0x80FF0040u);
}

}  // namespace
