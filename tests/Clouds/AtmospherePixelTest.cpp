// The atmosphere on llvmpipe with the shipped tuning, written to atmosphere.png beside the test
// for a person to look at: on top a strip of the fog colour over headings 0-360° (left to right)
// and pitches from straight up to straight down (top to bottom); below it the clouds pre-warmed
// along a straight flight, seen from behind the flight over a dark ground. The checks: the
// clouds lighten the sky ahead, and the fog is brightest on the horizon between 135° and 180°.
#include "AtmosphereTestSupport.h"
#include "Clouds/FogController.h"
#include "Graphics/DXUtil.h"
#include "Graphics/GlPictureSupport.h"
#include "Objects/Object.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Platform/System/Random.h"
#include "Support/ShippedTuning.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 360;
constexpr UINT kStripHeight = 90;
constexpr D3DCOLOR kNight = D3DCOLOR_XRGB(8, 12, 28);

int Brightness(D3DCOLOR color)
{
    return static_cast<int>(((color >> 16) & 0xFF) + ((color >> 8) & 0xFF) + (color & 0xFF));
}

class AtmospherePixelTest : public CGlPictureTest {
protected:
    void SetUp() override
    {
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        GetGlobalTimer()->SetSpeed(0.04f);
        Platform::srand(5);
        ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight));
        ASSERT_TRUE(LoadShippedTuning(m_Tuning));
    }
    void TearDown() override
    {
        SetCloudCamera(nullptr);
        CGlPictureTest::TearDown();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        ResetGlobalTimersForTesting();
    }

    TuningControl m_Tuning;
};

TEST_F(AtmospherePixelTest, SoftCloudsAheadAndTheFogBrightestTowardsTheSouthWest)
{
    // The fog strip, one column per heading and one row per pitch (positive looking down).
    FogController fog;
    fog.BindTuning(m_Tuning, "Fog.Controller");
    GlPicture strip{kWidth, kStripHeight, std::vector<D3DCOLOR>(kWidth * kStripHeight)};
    int brightest = -1;
    float brightestHeading = 0.0f;
    for (UINT x = 0; x < kWidth; ++x) {
        const float heading = 360.0f * static_cast<float>(x) / kWidth;
        for (UINT y = 0; y < kStripHeight; ++y) {
            const float pitch = -90.0f + 180.0f * static_cast<float>(y) / (kStripHeight - 1);
            fog.Compute(DegToRad(heading), DegToRad(pitch));
            const D3DXCOLOR& c = fog.GetColour();
            const D3DCOLOR color = FloatsToD3DColor(c.r, c.g, c.b, 1.0f);
            strip.Pixels[y * kWidth + x] = color;
            if (y == kStripHeight / 2 && Brightness(color) > brightest) {
                brightest = Brightness(color);
                brightestHeading = heading;
            }
        }
    }
    EXPECT_GE(brightestHeading, 135.0f);
    EXPECT_LE(brightestHeading, 180.0f);

    // The clouds along a straight flight north at the shipped altitude, seen from behind it.
    CPath path;
    ASSERT_TRUE(path.BuildSegmentPath({0, 0, 470}, {0, 20000, 470}));
    CPathFlight flight;
    flight.pPath = &path;
    CCloudsOverFlight clouds(&flight);
    clouds.Clouds.BindTuning("Clouds", m_Tuning);
    clouds.Clouds.GetRenderer().SetTexture(
        ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("CloudParticle.tga")).Get());
    const D3DXCOLOR colour = GetCloudColour(m_Tuning, fog);
    clouds.Clouds.GetRenderer().SetColor(colour.r, colour.g, colour.b, 1.0f);
    const D3DXVECTOR3 eye(0, -400, 560);
    Object camera("Camera01");
    camera.SetPosition(eye.x, eye.y, eye.z);
    CCloudParticleRenderer::SetCamera(&camera);
    clouds.Prewarm();
    ASSERT_GT(clouds.Clouds.GetParticleList().size(), 100u);

    D3DXMATRIX view;
    D3DXMATRIX projection;
    LookAt(eye, {0, 1500, 420}, 1.0f, 20000.0f, &view, &projection);
    ASSERT_NO_FATAL_FAILURE(Clear(kNight));
    m_pDevice->BeginScene();
    DrawGround(-20000, 20000, -2000, 20000, D3DCOLOR_XRGB(26, 30, 44), D3DCOLOR_XRGB(12, 15, 24));
    const GlPicture ground = ReadBack();
    clouds.Clouds.UpdateAndRender();
    m_pDevice->EndScene();
    const GlPicture sky = ReadBack();
    ASSERT_TRUE(clouds.Clouds.GetRenderer().IsValid());

    // Clouds only lighten (blended towards a light colour), and cover a good part of the view.
    int lighter = 0;
    for (size_t i = 0; i < sky.Pixels.size(); ++i)
        lighter += Brightness(sky.Pixels[i]) > Brightness(ground.Pixels[i]) + 15;
    EXPECT_GT(lighter, static_cast<int>(kWidth * kHeight / 20));

    GlPicture picture{kWidth, kStripHeight + kHeight, strip.Pixels};
    picture.Pixels.insert(picture.Pixels.end(), sky.Pixels.begin(), sky.Pixels.end());
    WritePicture(picture, ND_PICTURE_DIR "/atmosphere.png");
}

}  // namespace
