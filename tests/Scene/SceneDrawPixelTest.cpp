// The landscape on llvmpipe as the title shows it: Land.SSS seen through its Camera01 along the
// camera's track, with the 1024 sky box as a far object around the camera, written to
// land-camera01.png beside the test (the frame at 0 s above the one at 6 s) for a person to
// look at. The materials draw through the embedded effect library under the title's patterns. The
// octree must never cull what the mesh tests would draw: with it off, the picture and the draw
// count stay the same.
#include "../Effects/EffectLibrarySupport.h"
#include "../Graphics/GlPictureSupport.h"
#include "../Objects/SceneObjectTestSupport.h"
#include "Effects/EffectManager.h"
#include "NearLand.h"
#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Octree.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"
#include "SkyBehindLand.h"
#include "Support/LogMark.h"

#include <memory>

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 360;

class SceneDrawPixelTest : public CGlPictureTest {
protected:
    void SetUp() override
    {
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight));
        m_pLand = std::make_unique<Scene>(m_pDevice.Get());
        m_pLand->Load("Land.SSS", nullptr);
        HideFarTwins(*m_pLand);
        GiveTitlePatterns(*m_pLand);
        m_pSky = std::make_unique<Scene>(m_pDevice.Get());
        m_pSky->Load("Skybox1024.sss", nullptr);
        m_pLand->GetOctreeManager().RebuildAll();
        m_pSkyBehind = std::make_unique<CSkyBehindLand>(*m_pLand, *m_pSky);
        Camera* pCamera = m_pLand->GetCamera();
        ASSERT_NE(pCamera, nullptr);
        PlayWholeTrack(*pCamera);
    }
    void TearDown() override
    {
        m_pSkyBehind.reset();
        SetSceneCamera(nullptr);
        m_pLand.reset();
        m_pSky.reset();
        DestroyEffectManager();
        CGlPictureTest::TearDown();
    }

    // One frame at the clock time; the sky box stays centred on the camera.
    GlPicture DrawFrame(float seconds, UINT* pDraws)
    {
        GetGlobalTimer()->SetTime(seconds);
        Mesh::ResetDrawCallCount();
        Clear(D3DCOLOR_XRGB(255, 0, 255));
        m_pDevice->BeginScene();
        // The camera's own frame places it; the sky follows before the land's frame draws.
        m_pLand->UpdateWithoutDrawing();
        if (m_pSkyBehind)
            m_pSkyBehind->FollowEye(m_pLand->GetCamera()->GetPosition());
        m_pLand->Update();
        m_pDevice->EndScene();
        *pDraws = Mesh::GetDrawCallCount();
        return ReadBack();
    }

    CLogMark m_Log;
    std::unique_ptr<Scene> m_pLand;
    std::unique_ptr<Scene> m_pSky;
    std::unique_ptr<CSkyBehindLand> m_pSkyBehind;
};

// Pixels from row `firstRow` on still showing the clear colour: nothing was drawn there.
size_t Uncovered(const GlPicture& picture, UINT firstRow = 0)
{
    size_t count = 0;
    for (size_t i = size_t{firstRow} * picture.Width; i < picture.Pixels.size(); ++i)
        count += ChannelDistance(picture.Pixels[i], D3DCOLOR_XRGB(255, 0, 255)) <= 8 ? 1 : 0;
    return count;
}

TEST_F(SceneDrawPixelTest, Camera01SeesTheLandUnderTheSkyAndTheOctreeChangesNothing)
{
    GlPicture both{kWidth, 2 * kHeight, {}};
    for (float seconds : {0.0f, 6.0f}) {
        UINT draws = 0;
        const GlPicture culled = DrawFrame(seconds, &draws);
        m_pLand->GetOctreeManager().SetEnabled(false);
        UINT drawsWithout = 0;
        const GlPicture unculled = DrawFrame(seconds, &drawsWithout);
        m_pLand->GetOctreeManager().SetEnabled(true);

        EXPECT_EQ(draws, drawsWithout) << seconds << " s";
        size_t differing = 0;
        for (size_t i = 0; i < culled.Pixels.size(); ++i)
            differing += ChannelDistance(culled.Pixels[i], unculled.Pixels[i]) > 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u) << seconds << " s";
        // Sky and land cover the whole picture: no gap between tiles or below the horizon.
        EXPECT_EQ(Uncovered(culled), 0u) << seconds << " s";
        both.Pixels.insert(both.Pixels.end(), culled.Pixels.begin(), culled.Pixels.end());
    }
    ASSERT_NO_FATAL_FAILURE(WritePicture(both, ND_PICTURE_DIR "/land-camera01.png"));
    // Every material of land and sky found its effect: no "FAILED to find suitable effect" line,
    // nor any other (reader, shaders).
    EXPECT_EQ(m_Log.Text(), "");
}

// Without the sky behind it, land whose faces turned away from the camera (culled as back faces)
// would leave the clear colour on the ground in the lower half of the picture.
TEST_F(SceneDrawPixelTest, TheLandAloneCoversTheLowerHalf)
{
    m_pSkyBehind.reset();
    UINT draws = 0;
    EXPECT_EQ(Uncovered(DrawFrame(0.0f, &draws), kHeight / 2), 0u);
}

}  // namespace
