// The sleigh flight over a team built in code and stepped with given frame times: ten minutes
// without a fault, the sub-step rules, the altitude ramp, roll, town dips, the path stretches,
// the plan of control positions and the tuned values it refuses.
#include "Title/NivorSani.h"

#include "Platform/System/Random.h"
#include "SleighFlightRig.h"
#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kFrame = 1.0f / 30.0f;

// Compares x and y alone, since z is the height: two points one above the other are zero apart
// here.
float Horizontal(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

D3DXVECTOR3 PositionOf(Object* pObject)
{
    const float* p = pObject->GetPosition();
    return {p[0], p[1], p[2]};
}

// Walks the sixteen elements as row i / 4 and column i % 4, so i = 6 is row 1, column 2. A single
// NaN or infinity fails the whole matrix.
bool IsFinite(const D3DXMATRIX& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.m[i / 4][i % 4]))
            return false;
    return true;
}

// The random generator and the altitude ramp both live outside any one flight, so what an earlier
// test left there would change the route or the noise of the next. SetUp puts both back to a known
// start before each test; a derived fixture has to call it as well, as RollTest does.
class SleighFlightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::srand(7);
        NivorSani::ResetAltitudeRamp();
    }
};

TEST_F(SleighFlightTest, TenMinutesFlyRoundDistantControlPositionsInLagOrderWithoutFaults)
{
    CSleighFlightRig rig(WorldLikeMarkers());
    rig.SetUp();
    NivorSaniManager& flight = rig.Flight();
    ASSERT_TRUE(flight.IsComplete());
    NivorSani::PathObject* pLead = flight.GetLeadObject();
    ASSERT_EQ(pLead->pObject->GetName(), "PathMoveDummy01");
    // The lags must rise strictly with the index, because the order check in the frame loop
    // compares each object with the one before it in this list.
    for (size_t i = 1; i < flight.GetPathObjectCount(); ++i)
        EXPECT_GT(flight.GetPathObject(i)->Lag, flight.GetPathObject(i - 1)->Lag);
    EXPECT_EQ(flight.GetTrailingObject()->pObject->GetName(), "PathMoveDummy05");
    // The expected 48 is twice the greatest lag, 24, less the lead's own lag of 0.
    EXPECT_FLOAT_EQ(pLead->Distance, 2.0f * 24.0f) << "2 x Lmax - 0";

    std::vector<Object*> visited;
    int sameOrderFrames = 0;
    // 600 seconds at 30 frames each make 18,000 frames. At 50 units a second that is the 30,000
    // units of flight the checks after the loop rely on.
    for (int frame = 0; frame < 600 * 30; ++frame) {
        flight.UpdateFrame(kFrame, 5.0f, 50.0f, 1.0f);
        // Records a control position only when it changes, so the list holds one entry for each
        // stay and neighbouring entries can be compared as successive choices.
        if (visited.empty() || visited.back() != flight.GetCurrentControlPosition())
            visited.push_back(flight.GetCurrentControlPosition());
        // The lead is never shifted: it stands at its path point and height.
        const D3DXMATRIX& lead = pLead->pObject->GetLocalMatrix();
        ASSERT_TRUE(IsFinite(lead)) << "frame " << frame;
        ASSERT_FLOAT_EQ(lead._41, pLead->PathPosition.x);
        ASSERT_FLOAT_EQ(lead._42, pLead->PathPosition.y);
        // 470 is the base altitude. No altitude target is set in this test, so the noise offset is
        // all that may be added to it.
        ASSERT_FLOAT_EQ(lead._43, 470.0f + pLead->AltitudeOffset);
        bool bOnePath = true;
        for (size_t i = 0; i < flight.GetPathObjectCount(); ++i) {
            const NivorSani::PathObject& o = *flight.GetPathObject(i);
            ASSERT_TRUE(IsFinite(o.pObject->GetWorldMatrix())) << o.pObject->GetName();
            // The limit is pi / 6, or 30 degrees, to either side; the small margin allows for
            // float rounding. The finite check comes first so that a NaN is reported as a failure
            // in its own right.
            ASSERT_TRUE(std::isfinite(o.RollAngle) && std::fabs(o.RollAngle) <= kPi / 6.0f + 1e-5f);
            // Distance is measured along the path an object is on, so two distances can be
            // compared only on the same path. While the team changes from one stretch to the next
            // its members are on different ones, and those frames skip the order check.
            bOnePath = bOnePath && o.pPath == pLead->pPath;
        }
        if (!bOnePath)
            continue;
        // On one path the team keeps its order: each behind the one before by its lag.
        ++sameOrderFrames;
        for (size_t i = 1; i < flight.GetPathObjectCount(); ++i)
            ASSERT_LT(flight.GetPathObject(i)->Distance, flight.GetPathObject(i - 1)->Distance)
                << "frame " << frame;
    }
    // Keeps the order check from passing merely by being skipped: of the 18,000 frames, fewer than
    // 1,000 may be spent with the team split between two paths.
    EXPECT_GT(sameOrderFrames, 17000);
    // 30,000 units of flight: several stretches, each round a new position far from the last.
    ASSERT_GE(visited.size(), 3u);
    for (size_t i = 1; i < visited.size(); ++i) {
        ASSERT_NE(visited[i], visited[i - 1]);
        const D3DXVECTOR3 away = PositionOf(visited[i]) - PositionOf(visited[i - 1]);
        EXPECT_GT(D3DXVec3Length(&away), 2800.0f);
    }
}

TEST_F(SleighFlightTest, TheFirstStretchStartsAboveTheOriginAtTheBaseAltitude)
{
    CSleighFlightRig rig(WorldLikeMarkers());
    rig.SetUp();
    // One short update is needed first, as the flown path is read straight after it. Distance 0 on
    // that path is then the start of the stretch, wherever the lead itself has got to.
    rig.Flight().Update(0.01f);
    D3DXVECTOR3 start;
    float at = 0.0f;
    ASSERT_TRUE(rig.Flight().GetFlownPath().GetPosition(at, &start));
    EXPECT_NEAR(start.x, 0.0f, 0.01f);
    EXPECT_NEAR(start.y, 0.0f, 0.01f);
    EXPECT_NEAR(start.z, 470.0f, 0.01f);
    EXPECT_NE(rig.Flight().GetCurrentPath(), nullptr);
}

TEST_F(SleighFlightTest, SubStepsFollowTheFrameTimeAndTheTunedCount)
{
    struct Case {
        float Frame, NumUpdates;
        size_t SubSteps;
    };
    // Each row gives the frame time, the tuned count and the sub-steps expected. Counts of 0 and
    // -4 act as 1, while 3 splits 0.1 s into three steps. The last two rows fall under the
    // shortest step: 0.0002 / 3 is about 0.000067 s, and 0.00009 s is too short even undivided.
    const Case cases[] = {
        {0.1f, 1.0f, 1},
        {0.1f, 0.0f, 1},
        {0.1f, -4.0f, 1},
        {0.1f, 3.0f, 3},
        // A third of 0.0002 s is below 0.0001 s: nothing moves.
        {0.0002f, 3.0f, 0},
        {0.00009f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        // A new rig for each case, because the history is expected to hold exactly this case's
        // sub-steps and would otherwise carry over those of the case before.
        CSleighFlightRig rig(WorldLikeMarkers());
        rig.SetUp();
        NivorSani::PathObject* pLead = rig.Flight().GetLeadObject();
        const float before = pLead->Distance;
        rig.Flight().UpdateFrame(c.Frame, 0.0f, 0.0f, c.NumUpdates);
        // Each sub-step adds one climb to the history.
        EXPECT_EQ(pLead->PitchHistory.size(), c.SubSteps) << c.Frame << " " << c.NumUpdates;
        // The count must not change how far the lead flies: 0.1 s at 50 units a second is 5 units,
        // in one step or in three. With no sub-step the distance has to stay exactly the same, so
        // that branch allows no tolerance.
        if (c.SubSteps > 0)
            EXPECT_NEAR(pLead->Distance - before, 50.0f * c.Frame, 1e-3f);
        else
            EXPECT_EQ(pLead->Distance, before);
    }
}

TEST_F(SleighFlightTest, AnOverLargeSubStepCountIsCappedWithOneLine)
{
    CSleighFlightRig rig(WorldLikeMarkers());
    rig.SetUp();
    // The mark is taken before three frames that all exceed the cap, so a count of 1 shows the
    // line is logged once and not on every frame. Capped at 100, each sub-step lasts 0.5 / 100 =
    // 0.005 s, long enough to move; a billion steps would each fall below the shortest one.
    CLogMark mark;
    for (int i = 0; i < 3; ++i)
        rig.Flight().UpdateFrame(0.5f, 0.0f, 0.0f, 1e9f);
    EXPECT_EQ(mark.Count("Nivor.NumUpdates"), 1);
    EXPECT_EQ(rig.Flight().GetLeadObject()->PitchHistory.size(), 20u) << "100 a frame, last 20";
}

TEST_F(SleighFlightTest, TheHeightNoiseRampsUpOverTheInitialisationTime)
{
    CSleighFlightRig rig(WorldLikeMarkers());
    rig.SetUp();
    NivorSaniManager& flight = rig.Flight();
    // The ramp is linear in flown time: 1 s out of 5 gives a fifth of 50, which is 10. Four more
    // seconds reach the full 50, and the sixth must not go past it.
    flight.UpdateFrame(1.0f, 5.0f, 50.0f, 1.0f);
    EXPECT_FLOAT_EQ(flight.GetAltitudeAmplitude(), 10.0f);
    for (int i = 0; i < 4; ++i)
        flight.UpdateFrame(1.0f, 5.0f, 50.0f, 1.0f);
    EXPECT_FLOAT_EQ(flight.GetAltitudeAmplitude(), 50.0f);
    flight.UpdateFrame(1.0f, 5.0f, 50.0f, 1.0f);
    EXPECT_FLOAT_EQ(flight.GetAltitudeAmplitude(), 50.0f) << "at most the full strength";

    // Without the reset the ramp would already be complete from the six seconds above, and the
    // check of a zero ramp time would prove nothing.
    NivorSani::ResetAltitudeRamp();
    flight.UpdateFrame(0.01f, 0.0f, 50.0f, 1.0f);
    EXPECT_FLOAT_EQ(flight.GetAltitudeAmplitude(), 50.0f) << "no ramp time: full at once";
}

// A quarter circle of radius 100 round the origin, turning left (counter-clockwise) from (100, 0).
class RollTest : public SleighFlightTest {
protected:
    // Prepares an object part of the way round the arc without flying a frame. The 91 points lie
    // one degree apart, and distance 40 on a radius of 100 is about 23 degrees round, which leaves
    // plenty of arc beyond the object for a look-ahead of 10.
    void SetUp() override
    {
        SleighFlightTest::SetUp();
        std::vector<D3DXVECTOR3> points;
        for (int i = 0; i <= 90; ++i) {
            const float a = static_cast<float>(i) * kPi / 180.0f;
            points.emplace_back(100.0f * std::cos(a), 100.0f * std::sin(a), 0.0f);
        }
        m_Arc.BuildCustomPathPolyline(points);
        m_Object.pPath = &m_Arc;
        m_Object.Distance = 40.0f;
        // GetDirection takes no distance, so the path has to be put at 40 by GetPosition first;
        // asked earlier, it could not give the heading at this place.
        float d = m_Object.Distance;
        m_Arc.GetPosition(d, &m_Object.PathPosition);
        m_Object.Direction = m_Arc.GetDirection();
        // Equal headings mean no turn yet. The tests rotate the previous one to make the turn they
        // need.
        m_Object.PreviousDirection = m_Object.Direction;
        CSleighFlightRig::Tune(m_Flight);
    }

    NivorSaniManager m_Flight;
    CPath m_Arc;
    NivorSani::PathObject m_Object;
};

TEST_F(RollTest, RollFollowsTheLookAheadWithinTheLimitsAndTheRate)
{
    struct Case {
        const char* What;
        float LookAhead, Factor, MaxRoll, Rate, StartRoll;
        float Expected;  // after one sub-step of 0.1 s
    };
    // Ten units ahead on a radius of 100 the path turns by about 2.9 degrees (0.05 rad).
    const float rate = 5.0f * kPi / 180.0f * 0.1f;
    // Left turns roll to the negative side. With factor 10 the target is about -0.5 rad, but 5
    // degrees a second allows just 0.5 degrees in 0.1 s. With factor 1 and no effective rate limit
    // the roll reaches -0.05, and factor 1000 runs into the 30 degree limit. Factor 0.5 gives
    // about 0.025, small enough to count as level. In the last two rows the tiny look-ahead makes
    // level the target, approached from either side at the permitted rate.
    const Case cases[] = {
        {"rate limit", 10.0f, 10.0f, 30.0f, 5.0f, 0.0f, -rate},
        {"left turn, no rate limit", 10.0f, 1.0f, 30.0f, 1e6f, 0.0f, -0.05f},
        {"MaxRoll -30 acts as 30", 10.0f, 1e3f, -30.0f, 1e6f, 0.0f, -kPi / 6.0f / 1.0f},
        {"dead band", 10.0f, 0.5f, 30.0f, 1e6f, 0.0f, 0.0f},
        {"RollOffset 0.09 levels at the rate", 0.09f, 10.0f, 30.0f, 5.0f, 0.3f, 0.3f - rate},
        {"RollOffset -0.09 likewise", -0.09f, 10.0f, 30.0f, 5.0f, -0.3f, -0.3f + rate},
    };
    for (const Case& c : cases) {
        // Works on a copy, so the history and the roll of one case do not reach the next.
        NivorSani::PathObject o = m_Object;
        o.RollAngle = c.StartRoll;
        m_Flight.SetRollLookAhead(c.LookAhead);
        m_Flight.SetRollFactor(c.Factor);
        m_Flight.SetRollLimitDegrees(c.MaxRoll);
        m_Flight.SetRollRateLimitDegrees(c.Rate);
        // The previous heading a little to the right of the current one: a left turn.
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, -0.01f);
        D3DXVec3TransformNormal(&o.PreviousDirection, &o.Direction, &turn);
        m_Flight.UpdateRoll(o, 0.1f);
        // The mean over one value is the target itself.
        const float tolerance = c.Expected == -0.05f ? 0.015f : 1e-5f;
        EXPECT_NEAR(o.RollAngle, c.Expected, tolerance) << c.What;
    }
}

TEST_F(RollTest, TheRollTargetIsTheMeanOfTheLastTen)
{
    // A rate this high lets the angle reach its target within one sub-step, so the angle checked
    // below is the mean itself.
    m_Flight.SetRollRateLimitDegrees(1e6f);
    m_Flight.SetRollFactor(10.0f);
    NivorSani::PathObject o = m_Object;
    // Nine level values and one new one make ten, so the mean is a tenth of the newest. The second
    // update would make eleven, and the size check shows that the list stays at ten.
    o.RollHistory.assign(9, 0.0f);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, -0.01f);
    D3DXVec3TransformNormal(&o.PreviousDirection, &o.Direction, &turn);
    m_Flight.UpdateRoll(o, 0.1f);
    EXPECT_EQ(o.RollHistory.size(), 10u);
    EXPECT_NEAR(o.RollAngle, o.RollHistory.back() / 10.0f, 1e-6f);
    m_Flight.UpdateRoll(o, 0.1f);
    EXPECT_EQ(o.RollHistory.size(), 10u) << "the oldest dropped";
}

// The height at horizontal distance d from a target of radius r, depth below the base 470.
float Dipped(double d, double r, double depth)
{
    const double pi = std::numbers::pi;
    // The cosine's argument comes to pi * d / r. At the centre this takes off the full depth, at
    // half the radius half of it, and at the rim nothing, so the height meets the base without a
    // step. For d = 1500, r = 2000 and depth 220 the dip is about 32, giving a height of about
    // 438.
    return static_cast<float>(470.0 - (std::cos(pi - pi * (r - d) / r) + 1.0) / 2.0 * depth);
}

TEST_F(SleighFlightTest, TheLowestTownWithinReachPullsTheHeightDownInAHalfCosine)
{
    CSleighFlightRig rig(WorldLikeMarkers());
    rig.SetUp();
    NivorSaniManager& flight = rig.Flight();
    // Town01_01 (-6000, 300): radius 2000, height 250. Town02_01 (500, -900): radius 4000,
    // height 400. Town03_01 reaches everywhere but is not below the base.
    flight.SetAltitudeTarget(1, 400.0f, 4000.0f);
    // At 500 this target lies above the base of 470. It is in reach of every case, so if it were
    // applied, none of the expected heights would hold.
    flight.SetAltitudeTarget(2, 500.0f, 1e6f);
    struct Case {
        const char* What;
        D3DXVECTOR3 At;
        float Expected;
    };
    // The first town is 470 - 250 = 220 deep. At (-5000, 300) the distance is 1000 of 2000, so
    // half of that comes off and 360 is left. At (-2200, 300) the first town is 3800 away and out
    // of reach, while the second is about 2955 away, within its 4000, and takes about 11 off.
    const Case cases[] = {
        {"centre of a town", {-6000.0f, 300.0f, 0.0f}, 250.0f},
        {"half way out: half the depth", {-5000.0f, 300.0f, 0.0f}, 360.0f},
        {"near the rim", {-4500.0f, 300.0f, 0.0f}, Dipped(1500.0, 2000.0, 220.0)},
        {"outside every town below the base", {-3000.0f, 6000.0f, 0.0f}, 470.0f},
        {"only the shallower one in reach",
         {-2200.0f, 300.0f, 0.0f},
         Dipped(std::hypot(2700.0, 1200.0), 4000.0, 70.0)},
    };
    for (const Case& c : cases) {
        // The copy has its own path position but still points to the rig's dummy, so the transform
        // is written to, and read back from, the real object.
        NivorSani::PathObject o = *flight.GetLeadObject();
        o.PathPosition = c.At;
        flight.UpdatePathObjectTransform(o);
        EXPECT_NEAR(o.pObject->GetLocalMatrix()._43, c.Expected, 0.01f) << c.What;
    }
    // Where both reach, the lower applies, whatever the list order.
    flight.SetAltitudeTarget(1, 100.0f, 1e6f);
    NivorSani::PathObject o = *flight.GetLeadObject();
    o.PathPosition = {-6000.0f, 300.0f, 0.0f};
    flight.UpdatePathObjectTransform(o);
    // The first town alone would give 250 here, at its very centre. The second is about 6,610 away
    // out of a radius of a million, so nearly its whole depth of 370 applies and the height is
    // about 100.04.
    EXPECT_NEAR(o.pObject->GetLocalMatrix()._43,
                Dipped(std::hypot(-6000.0 - 500.0, 300.0 + 900.0), 1e6, 370.0), 0.01f);
}

TEST_F(SleighFlightTest, StandingStillGivesNoPitchAndTheLeadIsNeverShifted)
{
    CSleighFlightRig rig(WorldLikeMarkers());
    rig.SetUp();
    NivorSaniManager& flight = rig.Flight();
    flight.SetSpeed(0.0f);
    flight.SetAltitudeAmplitude(300.0f);
    for (int i = 0; i < 5; ++i)
        flight.Update(0.1f);
    for (size_t i = 0; i < flight.GetPathObjectCount(); ++i) {
        const NivorSani::PathObject& o = *flight.GetPathObject(i);
        // The comparison is exact on purpose. NaN is unequal to every number, so a climb divided
        // by the zero distance flown would fail here too.
        for (double climb : o.PitchHistory)
            EXPECT_EQ(climb, 0.0);
        EXPECT_TRUE(IsFinite(o.pObject->GetLocalMatrix()));
    }
}

// The stretch's circle: how far it turns round the control point, in radians, clockwise.
float CircleSweep(const std::vector<D3DXVECTOR3>& points, const D3DXVECTOR3& centre, float radius)
{
    float sweep = 0.0f;
    const D3DXVECTOR3* pPrevious = nullptr;
    for (const D3DXVECTOR3& p : points) {
        // Points more than half a unit off the circle belong to the ways in and out. They also
        // clear the previous point, so that no angle is measured across a gap.
        if (std::fabs(Horizontal(p, centre) - radius) > 0.5f) {
            pPrevious = nullptr;
            continue;
        }
        if (pPrevious) {
            const float a0 = std::atan2(pPrevious->y - centre.y, pPrevious->x - centre.x);
            const float a1 = std::atan2(p.y - centre.y, p.x - centre.x);
            // The remainder brings the difference into -pi to pi, so crossing the seam of atan2
            // does no harm: from -170 to 170 degrees the raw difference is -340, which becomes 20
            // clockwise. It holds as long as neighbouring points are less than half a turn apart.
            sweep += std::remainder(a0 - a1, 2.0f * kPi);
        }
        pPrevious = &p;
    }
    return sweep;
}

TEST_F(SleighFlightTest, TheCircleTurnsAtLeastHalfWayUnlessTheWayOutLiesMoreThan108DegreesOff)
{
    struct Case {
        float MidpointDegrees;  // direction from the control point to the midpoint
        float Sweep;            // degrees, clockwise from the lead's side
    };
    // The lead lies east. Up to 108 degrees off, half a turn comes first, then the circle goes
    // on until it points within 20 degrees of the way out; beyond, it stops there at once.
    const Case cases[] = {{95.0f, 240.0f}, {-105.0f, 440.0f}, {-125.0f, 100.0f}, {175.0f, 160.0f}};
    // Clockwise from east the four ways out lie at 265, 105, 125 and 185 degrees. The expected
    // sweeps between the first and last circle points end 25 degrees short of them: 240, 100 and
    // 160 directly, and 105 + 360 - 25 = 440 where the half turn has already gone past the way
    // out.
    for (const Case& c : cases) {
        NivorSaniManager flight;
        CSleighFlightRig::Tune(flight);
        const D3DXVECTOR3 control(0.0f, 0.0f, 0.0f);
        const float a = c.MidpointDegrees * kPi / 180.0f;
        const D3DXVECTOR3 midpoint(3000.0f * std::cos(a), 3000.0f * std::sin(a), 0.0f);
        D3DXVECTOR3 next = midpoint * 2.0f;
        // No shift for this stretch's control point.
        std::vector<D3DXVECTOR3> points = flight.ManeuverPoints(
            {5000.0f, 0.0f, 0.0f}, control - flight.GetCurrentOffset(), midpoint, next);
        const float sweep = CircleSweep(points, {0.0f, 0.0f, 0.0f}, 700.0f / 1.5f);
        EXPECT_NEAR(sweep * 180.0f / kPi, c.Sweep, 0.5f) << c.MidpointDegrees;
        // The call overwrites next with the shift for the following control point, at most 200 on
        // each axis. It went in 6000 units out, at least 520 of them in x, so a value left
        // unchanged would fail.
        EXPECT_LE(std::fabs(next.x), 200.0f) << "the new shift";
        EXPECT_LE(std::fabs(next.y), 200.0f);
    }
}

TEST_F(SleighFlightTest, LinePointsAreEvenlySpacedWithBothEnds)
{
    const D3DXVECTOR3 start(0.0f, 0.0f, 0.0f), end(70.0f, 0.0f, 0.0f);
    for (const auto& [count, expected] :
         std::vector<std::pair<unsigned, size_t>>{{0, 2}, {1, 2}, {3, 4}, {7, 8}}) {
        std::vector<D3DXVECTOR3> points;
        NivorSani::AddLinePoints(points, start, end, count);
        ASSERT_EQ(points.size(), expected) << count;
        // The count is the number of intervals, so 7 over 70 units gives points 10 apart. Counts 0
        // and 1 yield just the two ends; the loop then has no inner point and does not divide by
        // the count.
        for (size_t i = 1; i + 1 < points.size(); ++i)
            EXPECT_FLOAT_EQ(points[i].x, 70.0f * static_cast<float>(i) / static_cast<float>(count));
        EXPECT_EQ(points.back(), end);
    }
}

TEST_F(SleighFlightTest, RejectedPathValuesKeepThePreviousOnes)
{
    NivorSaniManager flight;
    // Before any accepted value: 100, 36 degrees, 5 and 7.
    for (float rejected : {10.9f, 10.0f, -5.0f, NAN}) {
        flight.SetSmoothPathSubdivision(rejected);
        flight.SetStartLinePoints(rejected < 1.0f ? rejected : 0.5f);
        flight.SetFinishLinePoints(rejected < 1.0f ? rejected : 0.0f);
        flight.SetManeuverAngleDegrees(rejected < 1.0f ? rejected : 1.0f);
    }
    EXPECT_EQ(flight.GetSmoothPathSubdivision(), 100);
    EXPECT_FLOAT_EQ(flight.GetManeuverAngle(), kPi / 5.0f);
    EXPECT_EQ(flight.GetStartLinePoints(), 5);
    EXPECT_EQ(flight.GetFinishLinePoints(), 7);

    // Accepted counts are cut to whole numbers, not rounded: 11.7 becomes 11 and 2.9 becomes 2.
    // The angle keeps its fraction.
    flight.SetSmoothPathSubdivision(11.7f);
    flight.SetManeuverAngleDegrees(1.5f);
    flight.SetStartLinePoints(1.0f);
    flight.SetFinishLinePoints(2.9f);
    EXPECT_EQ(flight.GetSmoothPathSubdivision(), 11);
    EXPECT_FLOAT_EQ(flight.GetManeuverAngle(), 1.5f * kPi / 180.0f);
    EXPECT_EQ(flight.GetStartLinePoints(), 1);
    EXPECT_EQ(flight.GetFinishLinePoints(), 2);

    // Too large a value is cut to the maximum, unlike one that is too small, which leaves the old
    // value standing. The mark is taken here so that its two lines are those of the two caps.
    CLogMark mark;
    flight.SetSmoothPathSubdivision(1e12f);
    flight.SetFinishLinePoints(1e9f);
    EXPECT_EQ(flight.GetSmoothPathSubdivision(), 10000);
    EXPECT_EQ(flight.GetFinishLinePoints(), 1000);
    EXPECT_EQ(mark.Lines(), 2u);

    // The sign of a limit is dropped, so -30 and 30 degrees mean the same.
    flight.SetRollLimitDegrees(-30.0f);
    flight.SetRollRateLimitDegrees(-5.0f);
    EXPECT_FLOAT_EQ(flight.GetRollLimit(), kPi / 6.0f);
    EXPECT_FLOAT_EQ(flight.GetRollRateLimit(), 5.0f * kPi / 180.0f);
}

TEST_F(SleighFlightTest, RandomLayoutsNeverPlanANullOrRepeatedPosition)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // Layout and plan both draw on this generator, so the seed printed with a failure is
        // enough to repeat it.
        Platform::srand(seed);
        // Every fourth layout is clustered: no two positions 2,800 apart.
        const float spread = seed % 4 == 0 ? 900.0f : 12000.0f;
        // Gives one to six towns and none to four points. Seed 30 yields a single position, the
        // case in which a repeat cannot be avoided. In a clustered layout the largest possible gap
        // is the diagonal of a square of side 1800, about 2,546.
        const int mains = 1 + static_cast<int>(seed % 6), points = static_cast<int>(seed % 5);
        std::vector<CFlightMarker> markers;
        for (int i = 0; i < mains + points; ++i)
            markers.push_back({(i < mains ? "Town0" : "Point0") + std::to_string(i),
                               {RandFloat(-spread, spread), RandFloat(-spread, spread), 0.0f}});
        CSleighFlightRig rig(markers);
        rig.SetUp(false);
        NivorSaniManager& flight = rig.Flight();
        const auto within = [&markers](Object* pObject) {
            for (const CFlightMarker& m : markers)
                if (m.Name == pObject->GetName())
                    return true;
            return false;
        };
        const auto farCandidate = [&markers](const D3DXVECTOR3& from) {
            for (const CFlightMarker& m : markers) {
                const D3DXVECTOR3 away = m.Position - from;
                if (D3DXVec3Length(&away) > 2800.0f)
                    return true;
            }
            return false;
        };
        int index = 0;
        Object* previous = nullptr;
        for (int i = 0; i < 30; ++i) {
            Object* pObject = flight.GetControlPosition(index);
            ASSERT_NE(pObject, nullptr) << "seed " << seed;
            ASSERT_TRUE(within(pObject));
            EXPECT_EQ(index, i + 1);
            if (previous && markers.size() > 1) {
                ASSERT_NE(pObject, previous) << "seed " << seed;
                const D3DXVECTOR3 away = PositionOf(pObject) - PositionOf(previous);
                // The 2,800 rule binds only if some position is that far from the previous one;
                // otherwise any different position will do.
                if (farCandidate(PositionOf(previous))) {
                    EXPECT_GT(D3DXVec3Length(&away), 2800.0f) << "seed " << seed;
                }
            }
            previous = pObject;
        }
        // And a flight over it builds real stretches.
        CSleighFlightRig flown(markers);
        flown.SetUp(false);
        for (int frame = 0; frame < 600; ++frame)
            flown.Flight().UpdateFrame(0.5f, 0.0f, 50.0f, 1.0f);
        EXPECT_GT(flown.Flight().GetFlownPath().GetLength(), 100.0f) << "seed " << seed;
        EXPECT_TRUE(IsFinite(flown.Flight().GetLeadObject()->pObject->GetWorldMatrix()));
    }
}

TEST_F(SleighFlightTest, WithoutTheDummiesOrTheDriverTheTeamStandsStillWithOneLine)
{
    struct Case {
        const char* What;
        float Spacing;
        bool bDriver;
        bool bMarkers;
    };
    const Case cases[] = {{"no driver", 6.0f, false, true},
                          {"no control positions", 6.0f, true, false}};
    for (const Case& c : cases) {
        CSleighFlightRig rig(c.bMarkers ? WorldLikeMarkers() : std::vector<CFlightMarker>{},
                             c.Spacing, c.bDriver);
        CLogMark mark;
        rig.SetUp();
        EXPECT_FALSE(rig.Flight().IsComplete()) << c.What;
        EXPECT_EQ(mark.Count("stands still"), 1) << c.What;
        // Held by value, since a reference would follow the object's matrix and equal it even if
        // the team had moved.
        const D3DXMATRIX before = rig.Flight().GetLeadObject()->pObject->GetLocalMatrix();
        rig.Flight().UpdateFrame(0.1f, 0.0f, 50.0f, 1.0f);
        EXPECT_EQ(rig.Flight().GetLeadObject()->pObject->GetLocalMatrix(), before) << c.What;
    }
    // A missing dummy: logged by name, and no hierarchy object.
    CSleighFlightRig rig(WorldLikeMarkers());
    Object* pDummy = rig.Sleigh().FindObject("PathMoveDummy03", kObjectPlain);
    // The dummy is taken out of the scene and then off its parent before it is deleted, so neither
    // is left with a pointer to freed memory. All this comes before SetUp, which has to find it
    // gone.
    rig.Sleigh().RemoveObject(pDummy);
    pDummy->GetParent()->RemoveChild(pDummy);
    delete pDummy;
    CLogMark mark;
    rig.SetUp();
    EXPECT_TRUE(mark.Contains(
        "Error at function NivorSani::AddPathObject no object with name PathMoveDummy03.\n"));
    EXPECT_FALSE(rig.Flight().IsComplete());
}

}  // namespace
