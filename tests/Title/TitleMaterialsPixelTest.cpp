// The towns on llvmpipe after the title's town and river set-up with the shipped tuning: Land.SSS
// through its Camera01 at the start of its circle round the first town, with the 1024 sky box,
// written to town-windows.png beside the test for a person to look at (above: as the title shows
// it; below: "IlluminateTexture.Factor" at 0). The windows must light with the factor.
#include "../Graphics/GlPictureSupport.h"
#include "Effects/EffectManager.h"
#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/NearLand.h"
#include "Scene/Octree.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"
#include "Scene/SkyBehindLand.h"
#include "Support/LogMark.h"
#include "Support/ShippedTuning.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/TuningControl.h"

#include <memory>
#include <string_view>

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 360;

class TitleMaterialsPixelTest : public CGlPictureTest {
protected:
    void SetUp() override
    {
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight));
        m_pApp = std::make_unique<CNivorDorvinApp>("");
        ASSERT_TRUE(LoadShippedTuning(m_pApp->m_TuningControl));
        m_pApp->m_pMainScene = {new Scene(m_pDevice.Get()), [](Scene* pScene) { delete pScene; }};
        Scene& land = *m_pApp->m_pMainScene;
        land.Load("Land.SSS", nullptr);
        HideFarTwins(land);
        land.GetOctreeManager().RebuildAll();
        m_pSky = std::make_unique<Scene>(m_pDevice.Get());
        m_pSky->Load("Skybox1024.sss", nullptr);
        m_pSkyBehind = std::make_unique<CSkyBehindLand>(land, *m_pSky);
        m_pApp->InitRiver();
        m_pApp->InitTowns();
        // The fog controller's night colour, as the frame gives it to the river.
        m_pApp->m_RiverControl.SetFogColour(0.12f, 0.15f, 0.25f);
        Camera* pCamera = land.GetCamera();
        ASSERT_NE(pCamera, nullptr);
        PlayWholeTrack(*pCamera);
    }
    void TearDown() override
    {
        m_pSkyBehind.reset();
        SetSceneCamera(nullptr);
        m_pApp.reset();
        m_pSky.reset();
        DestroyEffectManager();
        CGlPictureTest::TearDown();
    }

    // The frame at 0 s; the sky box stays centred on the camera.
    GlPicture DrawFrame()
    {
        Scene& land = *m_pApp->m_pMainScene;
        GetGlobalTimer()->SetTime(0.0f);
        Clear(D3DCOLOR_XRGB(255, 0, 255));
        m_pDevice->BeginScene();
        land.UpdateWithoutDrawing();
        m_pSkyBehind->FollowEye(land.GetCamera()->GetPosition());
        land.Update();
        m_pDevice->EndScene();
        return ReadBack();
    }

    std::unique_ptr<CNivorDorvinApp> m_pApp;
    std::unique_ptr<Scene> m_pSky;
    std::unique_ptr<CSkyBehindLand> m_pSkyBehind;
};

// Pixels whose channels sum to more in a than in b, by more than the margin.
size_t BrighterPixels(const GlPicture& a, const GlPicture& b, int margin)
{
    const auto sum = [](D3DCOLOR c) {
        return static_cast<int>((c >> 16) & 0xFF) + static_cast<int>((c >> 8) & 0xFF) +
               static_cast<int>(c & 0xFF);
    };
    size_t count = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i)
        count += sum(a.Pixels[i]) > sum(b.Pixels[i]) + margin ? 1 : 0;
    return count;
}

TEST_F(TitleMaterialsPixelTest, TheTownsWindowsLightWithTheirFactor)
{
    const CLogMark log;
    const GlPicture shown = DrawFrame();
    TuningControl& tuning = m_pApp->m_TuningControl;
    *tuning.GetValuePtr("IlluminateTexture.Factor", 0) = 0;
    tuning.InvokeChangeHandlers("IlluminateTexture.Factor");
    const GlPicture dark = DrawFrame();
    EXPECT_GT(BrighterPixels(shown, dark, 30), 100u) << "lit windows";
    EXPECT_EQ(BrighterPixels(dark, shown, 3), 0u) << "the factor only adds light";

    GlPicture both{kWidth, 2 * kHeight, shown.Pixels};
    both.Pixels.insert(both.Pixels.end(), dark.Pixels.begin(), dark.Pixels.end());
    ASSERT_NO_FATAL_FAILURE(WritePicture(both, ND_PICTURE_DIR "/town-windows.png"));
    // The river's cube is shipped and every material found its effect.
    EXPECT_NE(m_pApp->m_pRiverEnvironmentTexture.Get(), nullptr);
    EXPECT_EQ(log.Text(), "");
}

}  // namespace
