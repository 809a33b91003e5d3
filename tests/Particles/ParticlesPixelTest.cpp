// The particles on llvmpipe with the shipped tuning (bigger, denser snow): snow in the box round a
// camera over a dark ground, a hoof-spark burst and a sleigh-spark trail, written to particles.png
// beside the test for a person to look at. The checks: the sparks only brighten what lies under
// them (additive) and are warm, the snow lightens the ground, no flake is drawn outside its box,
// and sparks passing close to the eye fade out.
#include "Graphics/DXUtil.h"
#include "Graphics/GlPictureSupport.h"
#include "Objects/Object.h"
#include "Particles/DeerHoofParticles.h"
#include "Particles/NivorSaniSparks.h"
#include "Platform/System/Random.h"
#include "Snowfall/SnowfallParticleSystem.h"
#include "Support/ShippedTuning.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 360;
constexpr D3DCOLOR kNight = D3DCOLOR_XRGB(8, 12, 28);
constexpr float kFrame = 0.04f;

int Channel(D3DCOLOR color, int shift)
{
    return static_cast<int>((color >> shift) & 0xFF);
}

int Brightness(D3DCOLOR color)
{
    return Channel(color, 16) + Channel(color, 8) + Channel(color, 0);
}

class ParticlesPixelTest : public CGlPictureTest {
protected:
    void SetUp() override
    {
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        GetGlobalTimer()->SetSpeed(kFrame);
        Platform::srand(7);
        NivorSaniSparks::ResetFirstUpdate();
        ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight));
        ASSERT_TRUE(LoadShippedTuning(m_Tuning));
    }
    void TearDown() override
    {
        SetSnowfallCamera(nullptr);
        SetParticleGravity({0, 0, -2});
        CGlPictureTest::TearDown();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        ResetGlobalTimersForTesting();
    }

    // The snowfall as the title sets it up, round the given sleigh.
    void SetUpSnow(CSnowfallParticleSystem& snow, Object& sleigh)
    {
        snow.GetRenderer().SetTexture(
            ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("SnowParticle.tga")).Get());
        snow.GetEmitter().m_Direction = D3DXVECTOR3(0, 0, -1);
        snow.GetEmitter().SetCenterObject(&sleigh);
        snow.BindTuning("Snowfall", m_Tuning);
    }

    // The snowfall round the sleigh with flakes of one size and full alpha, its box of that width
    // round the given centre, after 20 s of falling.
    void FillBoxWithOpaqueFlakes(CSnowfallParticleSystem& snow, Object& sleigh, Object& boxCentre,
                                 float boxWidth, float size)
    {
        SetUpSnow(snow, sleigh);
        snow.GetOptions().WindowWidth = boxWidth;
        snow.GetOptions().ParticleStartSizeFrom = snow.GetOptions().ParticleStartSizeTo = size;
        snow.GetOptions().ParticleMaxTransparence = 5000.0f;
        CSnowfallParticleRenderer::SetCamera(&boxCentre);
        for (int step = 0; step < 20; ++step)
            snow.Update(1.0f);
    }

    // Screen rectangle (left, top, right, bottom) of a box's eight corners.
    void ProjectBox(const D3DXVECTOR3& low, const D3DXVECTOR3& high, float* pRect) const
    {
        pRect[0] = pRect[1] = 1e9f;
        pRect[2] = pRect[3] = -1e9f;
        const D3DXMATRIX viewProjection = m_View * m_Projection;
        for (int corner = 0; corner < 8; ++corner) {
            const D3DXVECTOR3 p(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                                corner & 4 ? high.z : low.z);
            D3DXVECTOR3 clip;
            D3DXVec3TransformCoord(&clip, &p, &viewProjection);
            const float x = (clip.x + 1.0f) * 0.5f * kWidth;
            const float y = (1.0f - clip.y) * 0.5f * kHeight;
            pRect[0] = std::min(pRect[0], x);
            pRect[1] = std::min(pRect[1], y);
            pRect[2] = std::max(pRect[2], x);
            pRect[3] = std::max(pRect[3], y);
        }
    }

    TuningControl m_Tuning;
    D3DXMATRIX m_View;
    D3DXMATRIX m_Projection;
};

TEST_F(ParticlesPixelTest, SoftSnowAndWarmSparksOverADarkGround)
{
    const D3DXVECTOR3 eye(0, 0, 3);
    Object camera("Camera01");
    camera.SetPosition(eye.x, eye.y, eye.z);
    Object sleigh("Sani01");
    sleigh.SetPosition(0, 40, 30);
    Object hoof("Deer01FrontLLegHoof");
    hoof.SetPosition(1.5f, 6.0f, 2.2f);
    Object marker("Dummy_sani_partikle01");

    CSnowfallParticleSystem snow;
    SetUpSnow(snow, sleigh);
    // Three times the shipped flake size and twice the flakes, so that a 640 x 360 picture
    // shows them.
    snow.GetOptions().ParticleStartSizeFrom *= 3.0f;
    snow.GetOptions().ParticleStartSizeTo *= 3.0f;
    snow.GetOptions().ParticleAppearTimeFrom *= 0.5f;
    snow.GetOptions().ParticleAppearTimeTo *= 0.5f;
    CSnowfallParticleRenderer::SetCamera(&camera);
    for (int step = 0; step < 20; ++step)
        snow.Update(1.0f);

    DeerHoofParticles hooves;
    hooves.AddObject(&hoof, 25);
    hooves.Init(m_Tuning);
    hooves.LoadSettings(m_Tuning);
    NivorSaniSparks trail;
    trail.AddObject(&marker);
    trail.Init(m_Tuning);
    trail.LoadSettings(m_Tuning);

    LookAt(eye, {0, 20, 1.5f}, 0.5f, 2000.0f, &m_View, &m_Projection);
    GlPicture ground, sparked, picture;
    const int frames = 40;
    for (int frame = 0; frame < frames; ++frame) {
        // The marker sweeps along a curve in front of the camera.
        const float t = static_cast<float>(frame) / frames;
        marker.SetPosition(-6.0f + 10.0f * t, 14.0f - 3.0f * t, 4.0f - 2.5f * t * t);
        if (frame % 6 == 0 || frame == frames - 3)
            hooves.OnHoofFrame(&hooves, &hoof, 0.0f);
        ASSERT_NO_FATAL_FAILURE(Clear(kNight));
        m_pDevice->BeginScene();
        DrawGround(-2000, 2000, -50, 2000, D3DCOLOR_XRGB(26, 30, 44), D3DCOLOR_XRGB(16, 19, 30));
        if (frame == frames - 1)
            ground = ReadBack();
        SetParticleGravity({0, 0, -2});
        if (hooves.HasParticles())
            hooves.Update();
        SetParticleGravity({0, 0, 0});
        trail.Update();
        if (frame == frames - 1)
            sparked = ReadBack();
        snow.UpdateAndRender();
        m_pDevice->EndScene();
    }
    picture = ReadBack();
    WritePicture(picture, ND_PICTURE_DIR "/particles.png");
    ASSERT_TRUE(hooves.HasParticles());
    ASSERT_TRUE(trail.HasParticles());

    // Additive sparks never darken; where they shine they are warm (more red than blue).
    int brighter = 0, darker = 0;
    long long warmth = 0;
    for (size_t i = 0; i < ground.Pixels.size(); ++i) {
        for (int shift : {0, 8, 16})
            darker += Channel(sparked.Pixels[i], shift) + 2 < Channel(ground.Pixels[i], shift);
        if (Brightness(sparked.Pixels[i]) > Brightness(ground.Pixels[i]) + 60) {
            ++brighter;
            warmth += Channel(sparked.Pixels[i], 16) - Channel(sparked.Pixels[i], 0);
        }
    }
    EXPECT_EQ(darker, 0);
    EXPECT_GT(brighter, 200);
    EXPECT_GT(warmth, 20LL * brighter);
    // Soft flakes lighten the ground here and there.
    int flakes = 0;
    for (size_t i = 0; i < picture.Pixels.size(); ++i)
        flakes += Brightness(picture.Pixels[i]) > Brightness(sparked.Pixels[i]) + 30;
    EXPECT_GT(flakes, 100);
}

TEST_F(ParticlesPixelTest, NoFlakeIsDrawnOutsideItsBox)
{
    // The box follows an object far in front of the viewer, so its outline is on the screen.
    Object boxCentre("Camera02");
    boxCentre.SetPosition(0, 400, 10);
    Object sleigh("Sani01");
    sleigh.SetPosition(0, 400, 40);
    CSnowfallParticleSystem snow;
    // Big, opaque flakes, so that even far ones cover pixels, in the shipped box.
    FillBoxWithOpaqueFlakes(snow, sleigh, boxCentre, 300.0f, 3.0f);

    LookAt({0, 0, 10}, {0, 400, 10}, 0.5f, 2000.0f, &m_View, &m_Projection);
    ASSERT_NO_FATAL_FAILURE(Clear(kNight));
    m_pDevice->BeginScene();
    snow.UpdateAndRender();
    m_pDevice->EndScene();
    const GlPicture picture = ReadBack();
    float rect[4];
    ProjectBox({-150, 250, -20}, {150, 550, 40}, rect);
    int inside = 0, outside = 0;
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            if (picture.At(x, y) == (kNight | 0xFF000000))
                continue;
            const bool inBox =
                x + 4 >= rect[0] && x <= rect[2] + 4 && y + 4 >= rect[1] && y <= rect[3] + 4;
            (inBox ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
}

// A trail seen by a camera that follows the sleigh streams past the eye: its nearest sparks would
// each stand as a large blot on the picture and fade out instead, while the same trail seen from
// its side, as far off as the shots look at the team from, shows whole.
TEST_F(ParticlesPixelTest, ATrailStreamingPastTheEyeLeavesNoBlot)
{
    Object marker("Dummy_sani_partikle01");
    NivorSaniSparks trail;
    trail.AddObject(&marker);
    trail.Init(m_Tuning);
    trail.LoadSettings(m_Tuning);
    SetParticleGravity({0, 0, 0});
    // 25 units a second straight ahead, as the team flies.
    for (int frame = 0; frame <= 50; ++frame) {
        marker.SetPosition(0, static_cast<float>(frame), 5);
        trail.Update();
    }
    ASSERT_TRUE(trail.HasParticles());
    const auto brightened = [&](const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
        LookAt(eye, target, 0.5f, 2000.0f, &m_View, &m_Projection);
        EXPECT_NO_FATAL_FAILURE(Clear(kNight));
        m_pDevice->BeginScene();
        trail.GetRenderer().Render();
        m_pDevice->EndScene();
        const GlPicture picture = ReadBack();
        int count = 0;
        for (D3DCOLOR pixel : picture.Pixels)
            count += Brightness(pixel) > Brightness(kNight) + 60;
        return count;
    };
    const int fromBehind = brightened({2, 38, 6.5f}, {0, 50, 5});
    const int fromTheSide = brightened({30, 30, 5}, {0, 30, 5});
    EXPECT_GT(fromTheSide, 1000);
    EXPECT_LT(fromBehind, 900);  // 1,388 pixels when no spark fades
}

}  // namespace

// The quads are cut to the part of the sprite that shows: big, bright flakes of the cloud sprite,
// drawn from its top two levels, look the same as with whole quads (a sprite whose corner texel
// shows a trace of alpha is drawn whole), to within the rasteriser's rounding of coordinates
// interpolated from other corners. That rounding moves a sample by a small part of a texel, so
// its steps follow the sprite's steepest rise between neighbouring texels: up to 6 where the
// frayed sprite's alpha rises by 87 of 255 (2 for a soft one rising by 15); a cut 6 texels into
// the sprite's edge makes 20.
TEST_F(ParticlesPixelTest, CuttingTheQuadsToTheirSpriteChangesNoPixel)
{
    Object camera("Camera01");
    camera.SetPosition(0, 30, 10);
    Object sleigh("Sani01");
    sleigh.SetPosition(0, 30, 10);
    CSnowfallParticleSystem snow;
    // Flakes in a small box 30 units ahead: each spans more pixels than the sprite has texels.
    FillBoxWithOpaqueFlakes(snow, sleigh, camera, 16.0f, 2.0f);
    ASSERT_FALSE(snow.GetParticleList().empty());

    const auto pCut = ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("CloudParticle.tga"));
    const auto pWhole =
        ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("CloudParticle.tga"));
    ASSERT_TRUE(pCut && pWhole);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(pWhole->LockRect(0, &locked, nullptr, 0), D3D_OK);
    static_cast<BYTE*>(locked.pBits)[3] = 1;  // the alpha of texel (0, 0), in B, G, R, A order
    pWhole->UnlockRect(0);

    LookAt({0, 0, 10}, {0, 30, 10}, 0.5f, 2000.0f, &m_View, &m_Projection);
    const auto draw = [&](IDirect3DTexture9* pTexture) {
        snow.GetRenderer().SetTexture(pTexture);
        EXPECT_NO_FATAL_FAILURE(Clear(kNight));
        m_pDevice->BeginScene();
        snow.RenderAndRemoveDead();
        m_pDevice->EndScene();
        return ReadBack();
    };
    const GlPicture cut = draw(pCut.Get());
    EXPECT_LT(snow.GetRenderer().GetQuads().GetDrawnShare(), 0.9f);
    const GlPicture whole = draw(pWhole.Get());
    EXPECT_EQ(snow.GetRenderer().GetQuads().GetDrawnShare(), 1.0f);

    int flakePixels = 0, largest = 0;
    for (size_t i = 0; i < cut.Pixels.size(); ++i) {
        flakePixels += Brightness(whole.Pixels[i]) > Brightness(kNight) + 60;
        for (int shift : {0, 8, 16})
            largest = std::max(
                largest, std::abs(Channel(cut.Pixels[i], shift) - Channel(whole.Pixels[i], shift)));
    }
    EXPECT_GT(flakePixels, 2000);
    EXPECT_LE(largest, 8);
}
