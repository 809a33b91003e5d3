// The title's flight over its real packs: set up at load with the team's dummies, the driver and
// the eight reindeer, lifted off the origin to its altitude, and re-tuned by "Nivor" edits.
#include "Objects/Object.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"

#include "Support/LogMark.h"
#include "TitleDeviceTest.h"

#include <gtest/gtest.h>

#include <cmath>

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
    EXPECT_FLOAT_EQ(flight.GetAltitudeTarget(0)->Radius, 2000.0f);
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

}  // namespace
