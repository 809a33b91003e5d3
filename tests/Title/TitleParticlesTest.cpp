// The title's sparks and snowfall over given scenes, with the shipped tuning file, on the
// recording device.
#include "Graphics/GraphicsTestSupport.h"
#include "Objects/Camera.h"
#include "Platform/System/Random.h"
#include "Scene/Scene.h"
#include "Support/LogMark.h"
#include "Support/ShippedTuning.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TitleParticlesTest : public CRecordingDeviceTest {
protected:
    // Puts clock, random numbers and the sparks' first-update state at a known start before the
    // application is made, since they are shared by the whole process and an earlier test may have
    // changed them.
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        // Sets the time a frame takes to 0.05 s; the spark count expected below is worked out from
        // it.
        GetGlobalTimer()->SetSpeed(0.05f);
        Platform::srand(1);
        NivorSaniSparks::ResetFirstUpdate();
        m_pApp = MakeApp();
    }
    // An application on this test's clock, with the shipped tuning file.
    static std::unique_ptr<CNivorDorvinApp> MakeApp()
    {
        auto pApp = std::make_unique<CNivorDorvinApp>("");
        EXPECT_TRUE(LoadShippedTuning(pApp->m_TuningControl));
        return pApp;
    }
    // The snowfall's camera and the smoke's gravity are static and outlast the application. The
    // cameras belong to scenes local to a test, so a pointer left behind would dangle.
    void TearDown() override
    {
        m_pApp.reset();
        CSnowfallParticleRenderer::SetCamera(nullptr);
        CSmokeParticleSystem::SetGravity({0, 0, -2});
        DropBufferPools();
        ResetGlobalTimersForTesting();
        CRecordingDeviceTest::TearDown();
    }
    Object* Add(Scene& scene, const char* pName)
    {
        auto* pObject = new Object(pName);
        scene.AddObject(pObject);
        return pObject;
    }

    std::unique_ptr<CNivorDorvinApp> m_pApp;
};

TEST_F(TitleParticlesTest, SparksFindTheirObjectsAndStepUnderTheirOwnAcceleration)
{
    Scene sleigh(m_pDevice.Get());
    Object* pLate = Add(sleigh, "Deer08RearRLegHoof");
    Object* pEarly = Add(sleigh, "Deer03FrontLLegHoof");
    Add(sleigh, "Dummy_sani_partikle02");
    m_pApp->InitHoofSparks(sleigh, nullptr);
    // The hooves were added with Deer08 first but come back with Deer03 first, so their order does
    // not follow the order in the scene.
    ASSERT_EQ(m_pApp->m_HoofSparks.GetHoofObjects(), (std::vector<Object*>{pEarly, pLate}));
    EXPECT_EQ(m_pApp->m_HoofSparks.GetNumAtOnce(), 23);
    EXPECT_EQ(m_pApp->m_HoofSparks.GetOptions().ParticleLifeTimeFrom, 0.3f);
    EXPECT_EQ(m_pApp->m_SleighSparks.GetSparkObjects().size(), 1u);
    EXPECT_EQ(m_pApp->m_SleighSparks.GetOptions().ParticleLifeTimeFrom, 6.0f);

    // Calls the hoof handler directly, as no animation runs here. It gives one burst, the 23
    // sparks of GetNumAtOnce.
    m_pApp->m_HoofSparks.OnHoofFrame(&m_pApp->m_HoofSparks, pEarly, 0.0f);
    Recorder().ClearCalls();
    m_pApp->RenderSparks();
    // 256 a second for 0.05 s: 12 sparks, and 0.8 of one carried.
    EXPECT_EQ(m_pApp->m_SleighSparks.GetParticleList().size(), 12u);
    EXPECT_EQ(m_pApp->m_HoofSparks.GetParticleList().size(), 23u);
    // One draw call for each of the two spark systems; the calls were cleared just before, so only
    // RenderSparks is counted.
    EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), 2u);
    // Particle gravity is shared by all systems, so it must read zero again after both have
    // stepped with their own acceleration.
    EXPECT_EQ(GetParticleGravity(), D3DXVECTOR3(0, 0, 0));
}

// A scene without hooves or sleigh is a normal case: the set-up returns silently, and RenderSparks
// may still be called every frame.
TEST_F(TitleParticlesTest, WithoutItsObjectsNeitherSparkSystemIsSetUpOrLogs)
{
    Scene empty(m_pDevice.Get());
    CLogMark mark;
    m_pApp->InitHoofSparks(empty, nullptr);
    m_pApp->RenderSparks();
    EXPECT_FALSE(m_pApp->m_HoofSparks.HasParticles());
    EXPECT_FALSE(m_pApp->m_SleighSparks.HasParticles());
    EXPECT_EQ(mark.Text(), "");
}

// Each missing part must give its one log line, no particles and no draw call, and RenderSnowfall
// must still be callable.
TEST_F(TitleParticlesTest, SnowfallNeedsTheSleighAndACameraAndIsWarmOnTheFirstFrame)
{
    struct Case {
        bool bSleigh, bCamera;
        const char* pLine;
    };
    const Case cases[] = {
        {false, true, "InitSnowfall: no object \"Sani01\" in the sleigh scene, no snowfall\n"},
        {true, false, "InitSnowfall: the main scene has no camera, no snowfall\n"},
        {true, true, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pLine ? c.pLine : "both");
        // A fresh application for each case, so snow from one cannot be counted in the next.
        const std::unique_ptr<CNivorDorvinApp> pApp = MakeApp();
        CNivorDorvinApp& app = *pApp;
        Scene sleigh(m_pDevice.Get());
        Scene land(m_pDevice.Get());
        if (c.bSleigh)
            Add(sleigh, "Sani01");
        if (c.bCamera) {
            auto* pCamera = new Camera("Camera01");
            land.AddObject(pCamera);
            land.SetCamera(pCamera);
        }
        // Placed after the scenes are built, so that the line count covers InitSnowfall alone.
        CLogMark mark;
        app.InitSnowfall(sleigh, land);
        if (c.pLine) {
            EXPECT_EQ(mark.Count(c.pLine), 1);
            EXPECT_EQ(mark.Lines(), 1u);
            EXPECT_TRUE(app.m_Snowfall.GetParticleList().empty());
        } else {
            // The set-up fills the snowfall in advance, to more than 10000 flakes. The first
            // rendered frame must bring that below 3000, and still draw it in a single call.
            EXPECT_GT(app.m_Snowfall.GetParticleList().size(), 10000u);
        }
        Recorder().ClearCalls();
        app.RenderSnowfall(land);
        EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), c.pLine ? 0u : 1u);
        if (!c.pLine) {
            EXPECT_LT(app.m_Snowfall.GetParticleList().size(), 3000u);
        }
    }
}

}  // namespace
