// The title's flight over its real packs: set up at load with the team's dummies, the driver and
// the eight reindeer, lifted off the origin to its altitude, and re-tuned by "Nivor" edits.
#include "Objects/Object.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"

#include "Support/LogMark.h"
#include "TitleDeviceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using SleighFlightTitleTest = TitleDeviceTest;

TEST_F(SleighFlightTitleTest, TheLoadSetsTheTeamFlyingAndNivorEditsRetuneIt)
{
    CLogMark mark;
    m_App.LoadScene();
    EXPECT_FALSE(mark.Contains("stands still")) << mark.Text();
    NivorSaniManager& flight = m_App.m_SleighFlight;
    ASSERT_TRUE(flight.IsComplete());
    EXPECT_GE(flight.GetPathObjectCount(), 5u);
    EXPECT_EQ(flight.GetLeadObject()->pObject->GetName(), "PathMoveDummy01");
    EXPECT_EQ(flight.GetHierarchyObject()->pObject->GetName(), "PathMoveDummy05");
    ASSERT_NE(flight.GetRider(), nullptr);
    EXPECT_EQ(flight.GetDeerAnimationCount(), 8u);
    EXPECT_EQ(flight.GetMainControlPositions().size(), 6u);
    EXPECT_EQ(flight.GetSecondaryControlPositions().size(), 5u);
    EXPECT_EQ(flight.GetAltitudeTargetCount(), 3u);
    EXPECT_FLOAT_EQ(flight.GetAltitudeTarget(0)->Radius, 2600.0f);
    EXPECT_FLOAT_EQ(flight.GetSpeed(), 50.0f);
    // The warm-up built the first stretch; the sleigh flies well above the landscape's floor.
    ASSERT_NE(flight.GetCurrentPath(), nullptr);
    const float* pSleigh = m_App.m_pSleighScene->FindObject("Sani01", kObjectPlain)->GetPosition();
    EXPECT_GT(pSleigh[2], 200.0f);
    EXPECT_LT(std::hypot(pSleigh[0], pSleigh[1]), 100.0f) << "near the origin still";

    flight.SetAltitudeAmplitude(50.0f);
    *m_App.m_TuningControl.GetValuePtrNoDefault("Nivor.Speed") = 80.0f;
    m_App.OnTuningChanged("Nivor.Speed", 80.0f);
    EXPECT_FLOAT_EQ(flight.GetSpeed(), 80.0f);
    EXPECT_FLOAT_EQ(flight.GetAltitudeAmplitude(), 0.0f) << "the noise ramps up again";
}

// Over ten minutes of the shipped flight the team climbs and dips no steeper than about ten
// degrees (the random route moves the steepest by a degree or so; the older, steeper tuning
// reached sixteen): the cameras ride with its pitch, so a steeper climb tilts the horizon of
// every side shot.
TEST_F(SleighFlightTitleTest, TheShippedFlightClimbsAndDipsGently)
{
    m_App.LoadScene();
    NivorSaniManager& flight = m_App.m_SleighFlight;
    ASSERT_TRUE(flight.IsComplete());
    const float amplitude = *m_App.m_TuningControl.GetValuePtrNoDefault("Nivor.AltitudeAmplitude");
    ASSERT_GT(amplitude, 0.0f);
    double steepest = 0.0;
    for (int frame = 0; frame < 30 * 600; ++frame) {
        flight.UpdateFrame(1.0f / 30.0f, 0.0f, amplitude, 1.0f);
        const auto& climbs = flight.GetLeadObject()->PitchHistory;
        const double pitch =
            std::accumulate(climbs.begin(), climbs.end(), 0.0) / static_cast<double>(climbs.size());
        steepest = std::max(steepest, std::abs(pitch));
    }
    const double degrees = steepest * 180.0 / 3.14159265358979;
    EXPECT_LT(degrees, 12.0);
    EXPECT_GT(degrees, 2.0) << "the flight still rises and falls";
}

}  // namespace
