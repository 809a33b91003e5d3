// The title's frame on llvmpipe through the follow camera ("ControlledCamera.Enable" 1) after
// three seconds of flight over the shipped packs, written to follow-camera.png beside the test
// for a person to look at: the sleigh from behind, the driver and the pairs ahead in harness.
#include "../Graphics/GlPictureSupport.h"
#include "Effects/EffectManager.h"
#include "Objects/ControlledCamera.h"
#include "Objects/SceneObjectTestSupport.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/Node.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "TitleDeviceTest.h"

#include <memory>

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;  // the follow camera's 4:3
constexpr float kFrameStep = 1.0f / 30.0f;

class FollowCameraPixelTest : public CGlPictureTest {
protected:
    void SetUp() override
    {
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        GetGlobalTimer()->SetSpeed(kFrameStep);
        ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight));
        m_pApp = std::make_unique<CNivorDorvinApp>("");
        CNivorDorvinApp& app = *m_pApp;
        ASSERT_NO_FATAL_FAILURE(PrepareTitle(app, m_pDevice.Get()));
        *app.m_Settings.GetNode("GraphicsQuality") = NodeValue(2);
        *app.m_TuningControl.GetValuePtr("ControlledCamera.Enable", 0.0f) = 1.0f;
        app.LoadScene();
        ASSERT_NE(app.m_pSleighScene, nullptr);
    }
    void TearDown() override
    {
        if (m_pApp) {
            m_pApp->DeleteScene();
            m_pApp->m_pMainScene.reset();
        }
        SetSceneCamera(nullptr);
        m_pApp.reset();
        DestroyEffectManager();
        CGlPictureTest::TearDown();
    }

    CTempFolder m_Folder;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Folder / "config")};
    CScopedEnv m_State{"XDG_STATE_HOME", (m_Folder / "state")};
    std::unique_ptr<CNivorDorvinApp> m_pApp;
};

// Turns the follow camera, as its arrow keys would, to look along the team's heading and a
// little down on it. Its frame is given with y and z exchanged.
void LookAlongTheTeam(Scene& team)
{
    const float* lead = team.FindObject("PathMoveDummy01", kObjectPlain)->GetPosition();
    const float* sleigh = team.FindObject("PathMoveDummy05", kObjectPlain)->GetPosition();
    D3DXVECTOR3 heading(lead[0] - sleigh[0], lead[1] - sleigh[1], 0.0f);
    D3DXVec3Normalize(&heading, &heading);
    D3DXVECTOR3 forward(heading.x, -0.7f, heading.y);
    D3DXVec3Normalize(&forward, &forward);
    const D3DXVECTOR3 level(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 right;
    D3DXVec3Cross(&right, &level, &forward);
    D3DXVec3Normalize(&right, &right);
    D3DXVECTOR3 up;
    D3DXVec3Cross(&up, &forward, &right);
    const D3DXMATRIX rotation(right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, forward.x,
                              forward.y, forward.z, 0, 0, 0, 0, 1);
    AirplaneRoundControlledCamera::GetInstance()->SetRotation(rotation);
}

TEST_F(FollowCameraPixelTest, ShowsTheSleighFromBehindWithThePairsAheadInHarness)
{
    for (int frame = 0; frame < 90; ++frame) {
        GetGlobalTimer()->Update();
        LookAlongTheTeam(*m_pApp->m_pSleighScene);
        Clear(D3DCOLOR_XRGB(255, 0, 255));
        m_pDevice->BeginScene();
        m_pApp->RenderScene();
        m_pDevice->EndScene();
    }
    const GlPicture picture = ReadBack();
    ASSERT_NO_FATAL_FAILURE(WritePicture(picture, ND_PICTURE_DIR "/follow-camera.png"));
    // The sleigh's red back fills the middle of the picture (about 4000 of the middle third's
    // pixels), the driver's hat over it reaching up among the hind pairs' legs, the team ahead
    // above it in the top quarter, and the sky and snow everything else. Its red is counted
    // however lit: far from a town's lights the back is a dark red.
    size_t red = 0;
    size_t redAbove = 0;
    size_t cleared = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            const D3DCOLOR c = picture.At(x, y);
            const int r = static_cast<int>((c >> 16) & 0xFF);
            const int g = static_cast<int>((c >> 8) & 0xFF);
            const int b = static_cast<int>(c & 0xFF);
            cleared += c == D3DCOLOR_XRGB(255, 0, 255) ? 1 : 0;
            if (r < 50 || r < 2 * g || r < 2 * b || x < kWidth / 3 || x >= 2 * kWidth / 3)
                continue;
            ++red;
            redAbove += y < kHeight / 4 ? 1 : 0;
        }
    EXPECT_GT(red, 2000u);
    EXPECT_LT(redAbove, red / 20) << "the sleigh below the team, not ahead of it";
    EXPECT_EQ(cleared, 0u);
}

}  // namespace
