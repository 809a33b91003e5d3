// The title's shots: the cameras read from their names, the balanced choice of groups and
// cameras, tracking shots near the towns, the fade at both ends of a shot, the tracking camera's
// place, and the three modes of the frame's camera step. Clocks are set by hand.
#include "Title/CameraSelector.h"

#include "Objects/Camera.h"
#include "Objects/ControlledCamera.h"
#include "Platform/System/Random.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Title/NivorSani.h"

#include "Support/LogMark.h"
#include "TitleDeviceTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A camera whose animation runs from 0 to the given milliseconds.
Camera* MakeCamera(const std::string& name, uint32_t endMs = 4000)
{
    auto* pCamera = new Camera(name);
    D3DXMATRIX pose;
    D3DXMatrixIdentity(&pose);
    pCamera->AddKeyFrame(0, pose);
    pCamera->AddKeyFrame(endMs, pose);
    return pCamera;
}

class CameraSelectorTest : public TitleDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TitleDeviceTest::SetUp());
        Platform::srand(1);
        m_App.m_pMainScene = {new Scene(m_pDevice.Get()), [](Scene* pScene) { delete pScene; }};
        m_App.m_pSleighScene = std::make_unique<Scene>(m_pDevice.Get());
    }

    void TearDown() override
    {
        // The follow camera writes its states while the test's state folder is still in place.
        AirplaneRoundControlledCamera::SetInstance(nullptr);
        TitleDeviceTest::TearDown();
    }

    void Tune(const char* key, float value)
    {
        *m_App.m_TuningControl.GetLeaf(key, false)->GetValuePtr() = value;
    }

    Object* AddObject(Scene& scene, const std::string& name, float x, float y, float z)
    {
        auto* pObject = new Object(name);
        scene.AddObject(pObject);
        pObject->SetPosition(x, y, z);
        return pObject;
    }

    CameraSelector& Selector() { return m_App.m_CameraSelector; }
    Scene& Sleigh() { return *m_App.m_pSleighScene; }
    Scene& Land() { return *m_App.m_pMainScene; }
};

TEST_F(CameraSelectorTest, CamerasAreReadFromTheirNames)
{
    for (Camera* pCamera :
         {MakeCamera("Camera3_12", 6000), MakeCamera("Camera1_8c40", 20000),
          MakeCamera("Camera0_10"), MakeCamera("tracking_camera01"), MakeCamera("Camera1_0"),
          MakeCamera("Camera1_5c0"), MakeCamera("Camera101_5"), MakeCamera("Camera1_99999999999")})
        Sleigh().AddObject(pCamera);
    CLogMark mark;
    m_App.InitCameras();
    const std::string log = mark.Text();
    EXPECT_NE(log.find("FAILED to match camera name: tracking_camera01\n"), std::string::npos);
    // Group 0, zero durations and paces, and numbers past any sane group table.
    for (const char* name :
         {"Camera0_10", "Camera1_0", "Camera1_5c0", "Camera101_5", "Camera1_99999999999"})
        EXPECT_NE(log.find(std::string("Bad camera ") + name + ".\n"), std::string::npos) << name;
    EXPECT_EQ(Selector().GetTrackingEntry().pCamera, Sleigh().FindCamera("tracking_camera01"));

    ASSERT_EQ(Selector().GetGroupCount(), 3u);
    EXPECT_EQ(Selector().GetGroup(1).GetCount(), 0u) << "group 2 is empty";
    ASSERT_EQ(Selector().GetGroup(0).GetCount(), 1u);
    ASSERT_EQ(Selector().GetGroup(2).GetCount(), 1u);
    const CameraEntry& stretch = Selector().GetGroup(0).GetItem(0);
    EXPECT_EQ(stretch.pCamera->GetName(), "Camera1_8c40");
    EXPECT_FLOAT_EQ(stretch.Speed, 0.5f) << "20 s of animation at the pace of 40 s";
    EXPECT_FLOAT_EQ(stretch.Duration, 8.0f);
    EXPECT_TRUE(stretch.bRandomStart);
    const CameraEntry& whole = Selector().GetGroup(2).GetItem(0);
    EXPECT_EQ(whole.pCamera->GetName(), "Camera3_12");
    EXPECT_FLOAT_EQ(whole.Speed, 0.5f) << "6 s of animation over 12 s";
    EXPECT_FLOAT_EQ(whole.Duration, 12.0f);
    EXPECT_FALSE(whole.bRandomStart);
    // Every camera of the team's scene gets the tuned planes.
    EXPECT_FLOAT_EQ(whole.pCamera->GetFarPlane(), 45000.0f);
    EXPECT_FLOAT_EQ(Sleigh().FindCamera("tracking_camera01")->GetNearPlane(), 1.0f);
}

TEST_F(CameraSelectorTest, PicksSkipTheEmptyGroupAndNeverRepeatTheLastCamera)
{
    CameraSelector selector;
    for (const auto& [name, group] :
         {std::pair{"Camera1_5", 1}, std::pair{"Camera1_6", 1}, std::pair{"Camera3_5", 3}}) {
        Camera* pCamera = MakeCamera(name);
        Sleigh().AddObject(pCamera);
        selector.AddCamera(CameraEntry{pCamera, 1.0f, 5.0f, group, false});
    }
    int groupCounts[4] = {};
    Camera* pPrevious = nullptr;
    for (int pick = 0; pick < 60; ++pick) {
        const CameraEntry entry = selector.NextCamera();
        ASSERT_NE(entry.pCamera, nullptr) << pick;
        EXPECT_NE(entry.pCamera, pPrevious) << pick;
        ++groupCounts[entry.Group];
        pPrevious = entry.pCamera;
    }
    EXPECT_EQ(groupCounts[2], 0);
    EXPECT_EQ(groupCounts[1], 30);
    EXPECT_EQ(groupCounts[3], 30);

    // Without any camera there is nothing to show, and nothing breaks.
    CameraSelector empty;
    EXPECT_EQ(empty.NextCamera().pCamera, nullptr);
    EXPECT_EQ(empty.UpdateCameraSwitch(), nullptr);
}

TEST_F(CameraSelectorTest, EachShotFadesInAndOutOverTheBlackTime)
{
    const auto fade = [](float x) {
        return (1.0f - std::cos(x * std::numbers::pi_v<float>)) / 2.0f;
    };
    struct Case {
        float duration, black, t, expected;
    };
    const Case cases[] = {
        {10.0f, 1.0f, 0.0f, 0.0f},
        {10.0f, 1.0f, 0.5f, 0.5f},
        {10.0f, 1.0f, 5.0f, 1.0f},
        {10.0f, 1.0f, 9.5f, 0.5f},
        {10.0f, 1.0f, 10.0f, 0.0f},
        {10.0f, 1.0f, 12.0f, 0.0f},
        // Shorter than twice the black time: up by the first rule to B, then down by the second.
        {2.0f, 1.5f, 0.75f, 0.5f},
        {2.0f, 1.5f, 1.5f, 1.0f},
        {2.0f, 1.5f, 1.6f, fade(0.4f / 1.5f)},
        // Shorter than the black time: it ends before it is fully bright.
        {1.0f, 2.0f, 1.0f, 0.5f},
        // No black time: no fade, and no division by zero.
        {10.0f, 0.0f, 0.0f, 1.0f},
        {10.0f, -1.0f, 9.9f, 1.0f},
    };
    for (const Case& c : cases) {
        CameraSelector selector;
        const std::unique_ptr<Camera> pCamera(MakeCamera("Camera1_shot"));
        selector.AddCamera(CameraEntry{pCamera.get(), 1.0f, c.duration, 1, false});
        ASSERT_EQ(selector.UpdateCameraSwitch(), pCamera.get());
        selector.SetBlackTime(c.black);
        selector.GetShotTimer().SetTime(c.t);
        EXPECT_NEAR(selector.GetShotFadeFactor(), c.expected, 1e-5f)
            << "D " << c.duration << " B " << c.black << " t " << c.t;
    }
}

TEST_F(CameraSelectorTest, TrackingShotsComeByChanceWhenATownIsNearTheLead)
{
    Object* pTownA = AddObject(Land(), "Town01_01", 0.0f, 0.0f, 0.0f);
    Object* pTownB = AddObject(Land(), "Town01_02", 200.0f, 0.0f, 0.0f);
    Object* pLead = AddObject(Sleigh(), "PathMoveDummy01", 100.0f, 0.0f, 5000.0f);
    Object* pTracked = AddObject(Sleigh(), "PathMoveDummy03", 100.0f, 10.0f, 5000.0f);
    Camera* pTracking = MakeCamera("tracking_camera01");
    Sleigh().AddObject(pTracking);
    Camera* pShot = MakeCamera("Camera1_5");
    Sleigh().AddObject(pShot);
    // The tracked object is the third behind the lead.
    NivorSaniManager flight;
    for (Object* pObject :
         {pLead, pTracked, AddObject(Sleigh(), "PathMoveDummy02", 100.0f, 5.0f, 5000.0f)})
        flight.AddPathObject(pObject);
    flight.InitPathObjects();

    struct Case {
        float probability;
        bool withFlight, withTrackingCamera;
        float leadX;  // the towns stand at x 0 and 200, 600 in reach
        bool tracking;
    };
    const Case cases[] = {
        {100.0f, true, true, 100.0f, true},    // both towns equally near: the first is looked at
        {0.0f, true, true, 100.0f, false},     // never by chance 0
        {100.0f, true, true, 900.0f, false},   // no town within 600, measured horizontally
        {100.0f, false, true, 100.0f, false},  // no flight
        {100.0f, true, false, 100.0f, false},  // no tracking camera
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.probability << " " << c.withFlight << " "
                                        << c.withTrackingCamera << " " << c.leadX);
        CameraSelector selector;
        if (c.withTrackingCamera)
            selector.SetTrackingCamera(Sleigh(), "tracking_camera01");
        if (c.withFlight)
            selector.SetSleighFlight(&flight);
        for (Object* pTown : {pTownA, pTownB}) {
            selector.AddSecondaryTrackingObject(pTown);
            selector.GetSecondaryTrackingObjects().back().MaxDistance = 600.0f;
        }
        selector.AddCamera(CameraEntry{pShot, 1.0f, 5.0f, 1, false});
        selector.SetTrackingProbability(c.probability);
        selector.SetTrackingIntervalMax(1);
        selector.SetTrackingIntervalMin(1);
        pLead->SetPosition(c.leadX, 0.0f, 5000.0f);
        pTracking->ClearTarget();
        // With one normal shot between tracking shots, every second choice may track.
        for (int pick = 0; pick < 6; ++pick) {
            const CameraEntry entry = selector.NextCamera();
            const bool tracked = c.tracking && pick % 2 == 1;
            EXPECT_EQ(entry.pCamera, tracked ? pTracking : pShot) << pick;
            EXPECT_EQ(selector.GetTrackedObject(), tracked ? pTracked : nullptr) << pick;
        }
        EXPECT_EQ(pTracking->GetTarget(), c.tracking ? pTownA : nullptr);
    }

    // A maximum below the minimum keeps the count of shots until the next tracking shot.
    CameraSelector selector;
    selector.SetTrackingIntervalMax(4);
    selector.SetTrackingIntervalMin(4);
    ASSERT_EQ(selector.GetShotsUntilTracking(), 4);
    selector.SetTrackingIntervalMin(7);
    selector.SetTrackingIntervalMax(2);
    EXPECT_EQ(selector.GetShotsUntilTracking(), 4);

    // An edit of any "CameraSelector" key reads them all again.
    Tune("CameraSelector.TrackingIntervalMin", 3.0f);
    Tune("CameraSelector.TrackingIntervalMax", 3.0f);
    m_App.OnTuningChanged("CameraSelector.TrackingIntervalMax", 3.0f);
    EXPECT_EQ(Selector().GetShotsUntilTracking(), 3);
}

TEST_F(CameraSelectorTest, TheTrackingCameraStandsBehindTheSleighOnTheLineFromTheTown)
{
    Object* pTown = AddObject(Land(), "Town02_01", -400.0f, 50.0f, 300.0f);
    Object* pLead = AddObject(Sleigh(), "PathMoveDummy01", 100.0f, 50.0f, 300.0f);
    Object* pTracked = AddObject(Sleigh(), "PathMoveDummy03", 110.0f, 50.0f, 300.0f);
    Camera* pTracking = MakeCamera("tracking_camera01");
    Sleigh().AddObject(pTracking);
    NivorSaniManager flight;
    for (Object* pObject :
         {pLead, AddObject(Sleigh(), "PathMoveDummy02", 105.0f, 50.0f, 300.0f), pTracked})
        flight.AddPathObject(pObject);
    flight.InitPathObjects();
    CameraSelector& selector = Selector();
    selector.SetTrackingCamera(Sleigh(), "tracking_camera01");
    selector.SetSleighFlight(&flight);
    selector.AddSecondaryTrackingObject(pTown);
    selector.SetTrackingProbability(100.0f);
    selector.SetTrackingDirOffset(17.0f);
    selector.SetTrackingOffset(D3DXVECTOR3(0.0f, 0.0f, 2.0f));
    selector.SetTrackingIntervalMin(0);
    selector.SetTrackingIntervalMax(0);
    ASSERT_EQ(selector.NextCamera().pCamera, pTracking);

    selector.UpdateTrackingCamera();
    const float* position = pTracking->GetLocalPosition();
    EXPECT_FLOAT_EQ(position[0], 127.0f);
    EXPECT_FLOAT_EQ(position[1], 50.0f);
    EXPECT_FLOAT_EQ(position[2], 302.0f);
    // The sleigh flies on; the camera keeps behind it.
    pTracked->SetPosition(0.0f, 350.0f, 300.0f);
    selector.UpdateTrackingCamera();
    EXPECT_FLOAT_EQ(position[0], 17.0f * 0.8f);
    EXPECT_FLOAT_EQ(position[1], 350.0f + 17.0f * 0.6f);
}

TEST_F(CameraSelectorTest, TheCameraStepShowsTheFollowCameraTheShotsOrTheFixedCamera)
{
    for (const char* name : {"Camera1_5", "Camera2_5"})
        Sleigh().AddObject(MakeCamera(name));
    Object* pDummy3 = AddObject(Sleigh(), "PathMoveDummy03", 0.0f, 0.0f, 0.0f);
    Object* pDummy5 = AddObject(Sleigh(), "PathMoveDummy05", 0.0f, 0.0f, 0.0f);
    m_App.InitCameras();
    Camera* pFirst = Sleigh().FindCamera("Camera1_5");

    // Both on: the follow camera, round "PathMoveDummy" + "ControlledCamera.CenterDummy".
    Tune("ControlledCamera.Enable", 1.0f);
    Tune("CameraSelector.Enable", 1.0f);
    m_App.m_fSplashFade = 0.7f;
    m_App.UpdateCamera();
    AirplaneRoundControlledCamera* pFollow = AirplaneRoundControlledCamera::GetExistingInstance();
    ASSERT_NE(pFollow, nullptr);
    EXPECT_EQ(Land().GetCamera(), pFollow);
    EXPECT_EQ(Sleigh().GetCamera(), pFollow);
    EXPECT_EQ(pFollow->GetFollowTarget(), pDummy5) << "the shipped 5";
    EXPECT_FLOAT_EQ(pFollow->GetFarPlane(), 45000.0f);
    Tune("ControlledCamera.CenterDummy", 3.0f);
    m_App.UpdateCamera();
    EXPECT_EQ(pFollow->GetFollowTarget(), pDummy3);
    Tune("ControlledCamera.CenterDummy", 9.0f);
    m_App.UpdateCamera();
    EXPECT_EQ(pFollow->GetFollowTarget(), pDummy3) << "a missing dummy keeps the last target";
    EXPECT_FLOAT_EQ(m_App.m_fSplashFade, 0.7f);

    // The shots: the first starts at once, at black.
    Tune("ControlledCamera.Enable", 0.0f);
    m_App.UpdateCamera();
    Camera* pShot = Land().GetCamera();
    ASSERT_NE(pShot, nullptr);
    EXPECT_TRUE(pShot == pFirst || pShot == Sleigh().FindCamera("Camera2_5"));
    EXPECT_EQ(Sleigh().GetCamera(), pShot);
    EXPECT_EQ(m_App.m_fSplashFade, 0.0f);
    EXPECT_TRUE(pShot->IsAnimationPlaying(true));

    // Both off with "CameraNo" 0: the first camera by name, without fades; out of range, the
    // cameras stay.
    Tune("CameraSelector.Enable", 0.0f);
    Tune("CameraNo", 0.0f);
    m_App.m_fSplashFade = 0.7f;
    pFirst->SetSwizzleYZ(true);
    m_App.UpdateCamera();
    EXPECT_EQ(Land().GetCamera(), pFirst);
    EXPECT_EQ(Sleigh().GetCamera(), pFirst);
    EXPECT_FLOAT_EQ(m_App.m_fSplashFade, 0.7f);
    EXPECT_EQ(pFirst->GetPosition(), &pFirst->GetWorldMatrix()._41) << "swizzle cleared";
    Tune("CameraNo", 2.0f);
    m_App.UpdateCamera();
    EXPECT_EQ(Land().GetCamera(), pFirst);
}

}  // namespace
