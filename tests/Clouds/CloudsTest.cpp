// The clouds: the spawner's frames and bounds, a particle's fade and death, the system without a
// camera or renderer, the colour choice, the shipped angles that keep the sprites level, the
// position generator's run-in and band, and the cloud draw's states on the recording device.
#include "AtmosphereTestSupport.h"
#include "Clouds/CloudParticleSystem.h"
#include "Clouds/CloudPositionGenerator.h"
#include "Clouds/FogController.h"
#include "Objects/Object.h"
#include "Particles/ParticleTestSupport.h"
#include "Particles/SleighFlightView.h"
#include "Particles/TurnedParticleQuad.h"
#include "Support/LogMark.h"
#include "Support/ShippedTuning.h"
#include "Units/Path.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

class CloudsTest : public CParticleTest {
protected:
    void SetUp() override
    {
        CParticleTest::SetUp();
        SetCloudCamera(nullptr);
        m_Options.MaxCloudsNumber = 100;
        m_Options.CloudBoxesNumberFrom = m_Options.CloudBoxesNumberTo = 3;
        m_Options.TimePerCloudFrom = m_Options.TimePerCloudTo = 1.0f;
        m_Options.CloudsDensityFrom = m_Options.CloudsDensityTo = 0.0001f;
        m_Spawner.SetOptions(&m_Options);
    }
    void TearDown() override
    {
        SetCloudCamera(nullptr);
        CParticleTest::TearDown();
    }

    TCloudParticleOptions m_Options;
    CCloudSpawner m_Spawner;
};

int ExpectedCount(const TCloudBox& box, float density)
{
    return static_cast<int>(box.sy * box.sx * box.sz * density);
}

TEST_F(CloudsTest, ACloudStartsEmptyGrowsOneBoxAFrameAndEndsInAFrameOfItsOwn)
{
    EXPECT_EQ(m_Spawner.Update(0.1f), 0);  // the start
    EXPECT_EQ(m_Spawner.GetState(), 1);
    EXPECT_EQ(m_Spawner.GetCloudsStarted(), 1u);
    EXPECT_EQ(m_Spawner.GetBoxCount(), 3);
    EXPECT_TRUE(m_Spawner.GetBoxes().empty());
    for (size_t box = 1; box <= 3; ++box) {
        const int count = m_Spawner.Update(0.1f);
        ASSERT_EQ(m_Spawner.GetBoxes().size(), box);
        const TCloudBox& made = m_Spawner.GetBoxes().back();
        EXPECT_EQ(count, ExpectedCount(made, 0.0001f));
        EXPECT_GE(count, 30);  // 100 × 100 × 30 × 0.0001 at the least
        EXPECT_TRUE(made.sx >= 100 && made.sx <= 200 && made.sz >= 30 && made.sz <= 60);
        if (box > 1) {
            // On top of an earlier box or under it, its corner within 0.8 of that box's extent.
            bool besideOne = false;
            for (size_t i = 0; i + 1 < box; ++i) {
                const TCloudBox& e = m_Spawner.GetBoxes()[i];
                const bool stacked = made.z == e.z + e.sz || made.z == e.z - made.sz;
                besideOne |= stacked && std::fabs(made.x - e.x) <= 0.8f * e.sx + 1e-3f &&
                             std::fabs(made.y - e.y) <= 0.8f * e.sy + 1e-3f;
            }
            EXPECT_TRUE(besideOne) << box;
        }
    }
    EXPECT_EQ(m_Spawner.Update(0.1f), 0);  // only ends the cloud
    EXPECT_EQ(m_Spawner.GetState(), 0);
    // The countdown ran in both states: 1 − 4 × 0.1.
    EXPECT_NEAR(m_Spawner.GetCountdown(), 0.6f, 1e-5f);
    EXPECT_EQ(m_Spawner.Update(0.5f), 0);
    EXPECT_EQ(m_Spawner.GetCloudsStarted(), 1u);
    EXPECT_EQ(m_Spawner.Update(0.1f), 0);
    EXPECT_EQ(m_Spawner.GetCloudsStarted(), 2u);
}

TEST_F(CloudsTest, ANextCloudStartsAsSoonAsTheBoxesAreDoneWhenItsTimeHasPassed)
{
    m_Options.TimePerCloudFrom = m_Options.TimePerCloudTo = 0.05f;
    for (int frame = 0; frame < 5; ++frame)
        m_Spawner.Update(0.1f);
    EXPECT_EQ(m_Spawner.GetState(), 0);
    EXPECT_EQ(m_Spawner.GetCloudsStarted(), 1u);
    m_Spawner.Update(0.1f);
    EXPECT_EQ(m_Spawner.GetCloudsStarted(), 2u);
}

TEST_F(CloudsTest, TunedCountsAndDensitiesOfAnySizeStayBounded)
{
    struct Case {
        int boxesFrom, boxesTo, maxClouds;
        float density;
        int boxes, particles;  // -1: the box's volume times the density
        unsigned started;
        const char* pWhat;
    };
    const Case cases[] = {
        {3, 3, 100, 1e-9f, 3, 0, 1, "below one particle a box"},
        {0, 0, 100, 1.0f, 0, 0, 1, "no boxes"},
        {-5, -5, 100, 0.0001f, 0, 0, 1, "negative bounds"},
        {2000000, 2000000, 100, 0.0001f, kMaxCloudBoxes, -1, 1, "a huge box count"},
        {3, 3, 100, 1e30f, 3, kMaxCloudBoxParticles, 1, "huge density"},
        {3, 3, 0, 0.0001f, 0, 0, 0, "no clouds at all"},
        {3, 3, -7, 0.0001f, 0, 0, 0, "a negative cloud count"},
    };
    for (const Case& c : cases) {
        m_Spawner.Reset();
        m_Options.CloudBoxesNumberFrom = c.boxesFrom;
        m_Options.CloudBoxesNumberTo = c.boxesTo;
        m_Options.MaxCloudsNumber = c.maxClouds;
        m_Options.CloudsDensityFrom = m_Options.CloudsDensityTo = c.density;
        m_Options.TimePerCloudFrom = m_Options.TimePerCloudTo = 100.0f;
        m_Spawner.Update(200.0f);
        EXPECT_EQ(m_Spawner.GetCloudsStarted(), c.started) << c.pWhat;
        if (c.started == 0)
            continue;
        EXPECT_EQ(m_Spawner.GetBoxCount(), c.boxes) << c.pWhat;
        const int first = m_Spawner.Update(0.1f);
        if (c.boxes == 0) {
            EXPECT_EQ(m_Spawner.GetState(), 0) << c.pWhat;
            continue;
        }
        const int expected =
            c.particles >= 0 ? c.particles : ExpectedCount(m_Spawner.GetBoxes().back(), c.density);
        EXPECT_EQ(first, expected) << c.pWhat;
    }
    // Integer keys truncate whatever is tuned.
    TuningControl tuning;
    *tuning.GetValuePtr("Clouds.MaxCloudsNumber", 0.0f) = 7.9f;
    *tuning.GetValuePtr("Clouds.CloudBoxesNumberTo", 0.0f) = 1e20f;
    *tuning.GetValuePtr("Clouds.CloudBoxesNumberFrom", 0.0f) = -2.5f;
    TCloudParticleOptions options;  // its handlers go before the tuning control
    options.BindTuning("Clouds", tuning);
    EXPECT_EQ(options.MaxCloudsNumber, 7);
    EXPECT_EQ(options.CloudBoxesNumberTo, 1000000);
    EXPECT_EQ(options.CloudBoxesNumberFrom, 0);
    // Missing keys get the preset.
    EXPECT_EQ(*tuning.GetValuePtr("Clouds.CloudSizeTo", 0.0f), 500.0f);
    // Binding again replaces the handlers; they go with the options.
    const size_t handlers = tuning.GetChangeHandlerCount();
    options.BindTuning("Clouds", tuning);
    EXPECT_EQ(tuning.GetChangeHandlerCount(), handlers);
    {
        TCloudParticleOptions gone;
        gone.BindTuning("Clouds", tuning);
    }
    EXPECT_EQ(tuning.GetChangeHandlerCount(), handlers);
    tuning.NotifyValueChanged("Clouds.MaxCloudsNumber", 2.0f);
    EXPECT_EQ(options.MaxCloudsNumber, 2);
}

TEST_F(CloudsTest, AParticleDiesOnlyOnceOlderThanSixSecondsAndLeftBehind)
{
    Object camera("camera");
    camera.SetPosition(5000, 0, 0);
    SetCloudCamera(&camera);
    m_Options.ParticleStartTransparenceTime = 2.0f;
    m_Options.ParticleEndTransparenceTime = 5.5f;
    m_Options.ParticleMaxTransparence = 0.5f;
    TCloudParticle particle;
    particle.FadeInTime = 2.0f;
    particle.FadeOutTime = 5.5f;
    particle.pOptions = &m_Options;
    particle.Step(1.0f);
    EXPECT_NEAR(particle.Alpha, 0.25f, 1e-6f);  // half faded in, times 0.5
    for (int second = 2; second <= 6; ++second)
        particle.Step(1.0f);
    EXPECT_EQ(particle.Dying, 0.0f);  // age exactly 6
    particle.Step(0.5f);
    EXPECT_EQ(particle.Dying, 1.0f);
    // Drawn at 1, 1 − 1/5.5, ...; dead at the first step that starts past 5.5.
    float elapsed = 0.0f;
    while (!particle.IsDead()) {
        particle.Step(1.0f);
        EXPECT_NEAR(particle.Alpha, 0.5f * (1.0f - elapsed / 5.5f), 1e-5f);
        ASSERT_LT(elapsed, 10.0f);
        elapsed += 1.0f;
    }
    EXPECT_EQ(elapsed, 7.0f);
    // The camera coming back changes nothing.
    camera.SetPosition(0, 0, 0);
    particle.Step(1.0f);
    EXPECT_TRUE(particle.IsDead());
}

TEST_F(CloudsTest, WithoutACameraOrWithAnInvalidRendererNothingIsMadeOrStepped)
{
    CCloudParticleSystem system;
    system.GetOptions() = m_Options;
    {
        CLogMark mark;
        system.SpawnClouds(0.1f);
        for (int frame = 0; frame < 5; ++frame)
            system.SpawnClouds(0.1f);
        EXPECT_EQ(mark.Count("no camera"), 1);
    }
    EXPECT_EQ(system.GetSpawner().GetCloudsStarted(), 0u);
    Object camera("camera");
    SetCloudCamera(&camera);
    // No shader: the first draw stops the renderer for good.
    MountShaderFolder(nullptr);
    for (int frame = 0; frame < 3; ++frame)
        system.SpawnClouds(0.1f);
    const size_t made = system.GetParticleList().size();
    ASSERT_GT(made, 0u);
    SetFrameTime(0.1f);
    system.UpdateAndRender();
    EXPECT_FALSE(system.GetRenderer().IsValid());
    const unsigned started = system.GetSpawner().GetCloudsStarted();
    const float age = system.GetParticleList().front().Age;
    for (int frame = 0; frame < 50; ++frame)
        system.UpdateAndRender();
    EXPECT_EQ(system.GetSpawner().GetCloudsStarted(), started);
    EXPECT_EQ(system.GetParticleList().front().Age, age);
    EXPECT_TRUE(CallsOf("DrawIndexedPrimitive").empty());
}

TEST_F(CloudsTest, TheDrawBlendsAndTestsAlphaOfTheSpritesTopLevelWithoutAmbient)
{
    GetRenderStateManager()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    CCloudParticleSystem system;
    system.GetOptions() = m_Options;
    system.GetOptions().ParticleStartTransparenceTime = 0.0f;
    system.GetRenderer().SetColor(0.5f, 2.0f, -1.0f, 1.0f);
    Object camera("camera");
    SetCloudCamera(&camera);
    for (int frame = 0; frame < 2; ++frame)
        system.SpawnClouds(0.1f);
    SetFrameTime(0.1f);
    system.UpdateAndRender();
    const auto draws = CallsOf("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    const auto quads = static_cast<DWORD>(system.GetParticleList().size());
    EXPECT_EQ(m_pRecording->Recorder().GetCalls()[draws[0]].Args[3], 4 * quads);
    // The states set before the draw.
    std::map<DWORD, DWORD> states;
    for (size_t index : CallsOf("SetRenderState"))
        if (index < draws[0])
            states[m_pRecording->Recorder().GetCalls()[index].Args[0]] =
                m_pRecording->Recorder().GetCalls()[index].Args[1];
    const std::pair<D3DRENDERSTATETYPE, DWORD> expected[] = {
        {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_AMBIENT, 0},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 1}};
    for (const auto& [state, value] : expected)
        EXPECT_EQ(states[state], value) << state;
    DWORD mipFilter = D3DTEXF_LINEAR;
    for (size_t index : CallsOf("SetSamplerState")) {
        const auto& args = m_pRecording->Recorder().GetCalls()[index].Args;
        if (index < draws[0] && args[0] == 0 && args[1] == D3DSAMP_MIPFILTER)
            mipFilter = args[2];
    }
    EXPECT_EQ(mipFilter, static_cast<DWORD>(D3DTEXF_NONE));
    // Colour bytes truncate, then clamp; alpha 1 after no fade-in, times the preset 1.
    EXPECT_EQ(DeviceQuadVertices(system.GetRenderer().GetQuads(), 1)[0].Color, 0xFF7FFF00u);
    // Without a camera the listed particles are not drawn.
    SetCloudCamera(nullptr);
    system.UpdateAndRender();
    EXPECT_EQ(CallsOf("DrawIndexedPrimitive").size(), 1u);
}

TEST(CloudColour, FromTheFogOnlyAboveOneHalf)
{
    TuningControl tuning;
    FogController fog;
    fog.AddPoint(0.0f, D3DXCOLOR(0.1f, 0.2f, 0.3f, 1.0f), 0.0f);
    fog.Compute(0.0f, 0.0f);
    // Missing keys: from the fog.
    EXPECT_EQ(GetCloudColour(tuning, fog), fog.GetColour());
    *tuning.GetValuePtr("Clouds.Color.FromFog", 0.0f) = 0.5f;
    *tuning.GetValuePtr("Clouds.Color.r", 0.0f) = 0.49f;
    EXPECT_EQ(GetCloudColour(tuning, fog), D3DXCOLOR(0.49f, 1.0f, 1.0f, 1.0f));
    *tuning.GetValuePtr("Clouds.Color.FromFog", 0.0f) = 0.51f;
    EXPECT_EQ(GetCloudColour(tuning, fog), fog.GetColour());
}

// A camera at the origin looking along +z with a right-angled view, near plane 1: one unit at
// distance d spans 1 / d of the screen's half-width.
TEST(CloudCover, EachQuadCountsTheShareOfTheScreenItCovers)
{
    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXMatrixIdentity(&view);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 1000.0f);
    struct Case {
        D3DXVECTOR3 position;
        float size;
        float cover;
    };
    // A quad of size s is taken as a square of half-side s / sqrt(2).
    const float h = std::sqrt(0.5f) * 2.0f / 10.0f;  // size 2 at distance 10, in half-widths
    for (const Case& c : {Case{{0, 0, 10}, 100, 1.0f}, Case{{0, 0, 10}, 2, h * h},
                          Case{{0, 0, -10}, 100, 0.0f}, Case{{0, 0, 0.5f}, 100, 0.0f},
                          Case{{100, 0, 10}, 2, 0.0f}, Case{{10, 0, 10}, 2, h / 2 * h}}) {
        SCOPED_TRACE(c.position.x + c.position.z);
        CCloudParticleRenderer renderer;
        TCloudParticle particle;
        particle.Position = c.position;
        particle.Size = c.size;
        renderer.GetParticles().push_back(&particle);
        EXPECT_NEAR(renderer.EstimateScreenCover(view, projection, 1.0f), c.cover, 1e-4f);
    }
    // The covers add up; the dead count for nothing.
    CCloudParticleRenderer renderer;
    TCloudParticle particles[3];
    for (TCloudParticle& particle : particles) {
        particle.Position = {0, 0, 10};
        particle.Size = 100;
        renderer.GetParticles().push_back(&particle);
    }
    particles[2].bDead = true;
    EXPECT_NEAR(renderer.EstimateScreenCover(view, projection, 1.0f), 2.0f, 1e-4f);
}

// The cloud sprite is a flat bank: with the shipped start angles and a minute of the shipped
// turning either way, the texture's rows stay within 10 degrees of level on the screen. (A quad's
// first corner lies at its angle, so an angle of 0 would stand the sprite on a corner.)
TEST(CloudSprites, TheShippedAnglesKeepTheBanksLevel)
{
    TuningControl tuning;
    ASSERT_TRUE(LoadShippedTuning(tuning));
    TCloudParticleOptions options;
    options.BindTuning("Clouds", tuning);
    const float drift = 60.0f * std::max(std::abs(options.ParticleAngleSpeedFrom),
                                         std::abs(options.ParticleAngleSpeedTo));
    const float position[3] = {0.0f, 0.0f, 0.0f};
    for (const float angle :
         {options.ParticleStartAngleFrom - drift, options.ParticleStartAngleTo + drift}) {
        SCOPED_TRACE(angle);
        TParticleVertex quad[4];
        WriteTurnedParticleQuad(quad, position, 0, 1.0f, angle);
        // The texture's top row runs from texture coordinates (0, 0) to (1, 0).
        const auto corner = [&](float u) {
            return *std::find_if(std::begin(quad), std::end(quad), [&](const TParticleVertex& v) {
                return v.TexCoord[0] == u && v.TexCoord[1] == 0.0f;
            });
        };
        const TParticleVertex from = corner(0.0f), to = corner(1.0f);
        const float slope =
            std::atan2(to.Corner[1] - from.Corner[1], to.Corner[0] - from.Corner[0]);
        EXPECT_LT(std::abs(std::remainder(slope, D3DX_PI)), 0.175f);
    }
}

// A straight path source with a direction that the test sets.
class CLinePath : public CCloudPosGen {
public:
    D3DXVECTOR3 GetPositionAtDistance(float distance) override
    {
        return D3DXVECTOR3(10, 20, 5) + m_Direction * distance;
    }
    D3DXVECTOR3 GetDirection() override { return m_Direction; }
    float GetTravelledDistance() override { return 100.0f; }
    float GetBaseAltitude() override { return 470.0f; }
    float GetSpeed() override { return 50.0f; }
    D3DXVECTOR3 m_Direction{1, 0, 0};
};

TEST_F(CloudsTest, TheRunInSlidesUpToThePathThenFollowsIt)
{
    CLinePath path;
    CCloudAirplanePosGenerator generator;
    EXPECT_EQ(generator.GeneratePosition(), D3DXVECTOR3(0, 0, 0));  // no source
    generator.SetOptions(&m_Options);
    generator.SetPathSource(&path);
    generator.Reset(60.0f, true);
    // The path turns after the reset: the first half keeps the start's direction, the second
    // (from t = R / 2 on) follows the path.
    path.m_Direction = D3DXVECTOR3(0, 1, 0);
    struct Case {
        float time;
        D3DXVECTOR3 base;
        D3DXVECTOR3 direction;
    };
    // The anchor lies 50 × 30 = 1500 behind the start at (10, 20).
    const Case cases[] = {{0.0f, {-1490, 20, 5}, {1, 0, 0}},
                          {15.0f, {-740, 20, 5}, {1, 0, 0}},
                          {29.9f, {5, 20, 5}, {1, 0, 0}},
                          {30.0f, {10, 20, 5}, {0, 1, 0}},
                          {40.0f, {10, 520, 5}, {0, 1, 0}}};
    for (const Case& c : cases) {
        generator.SetRunInTime(c.time);
        D3DXVECTOR3 base, direction;
        generator.GetRunInBase(&base, &direction);
        EXPECT_NEAR(base.x, c.base.x, 1e-2f) << c.time;
        EXPECT_NEAR(base.y, c.base.y, 1e-2f) << c.time;
        EXPECT_EQ(direction, c.direction) << c.time;
    }
    path.m_Direction = D3DXVECTOR3(1, 0, 0);
    // R = 0: always the second half, at t · v.
    generator.Reset(0.0f, true);
    generator.AdvanceRunIn(2.0f);
    D3DXVECTOR3 base, direction;
    generator.GetRunInBase(&base, &direction);
    EXPECT_NEAR(base.x, 110.0f, 1e-3f);

    // After the run-in: NewCloudCameraDistance past the distance travelled, at the base altitude,
    // in a band across the direction; two calls, two points of one band.
    generator.Reset(0.0f, false);
    m_Options.NewCloudCameraDistance = 1000.0f;
    m_Options.NewCloudPositionDispersionWidth = 2000.0f;
    m_Options.NewCloudPositionDispersionHeight = 150.0f;
    path.m_Direction = D3DXVECTOR3(0, 1, 0);
    const D3DXVECTOR3 a = generator.GeneratePosition();
    const D3DXVECTOR3 b = generator.GeneratePosition();
    EXPECT_NE(a, b);
    for (const D3DXVECTOR3& p : {a, b}) {
        EXPECT_NEAR(p.y, 20.0f + 1100.0f, 1e-2f);  // no depth along the path
        EXPECT_LE(std::fabs(p.x - 10.0f), 1000.0f);
        EXPECT_LE(std::fabs(p.z - 470.0f), 75.0f);
    }
    // Straight up has no yaw: the band stands across x.
    path.m_Direction = D3DXVECTOR3(0, 0, 1);
    const D3DXVECTOR3 up = generator.GeneratePosition();
    EXPECT_NEAR(up.x, 10.0f, 1e-3f);
    D3DXVECTOR3 turned;
    RotateByYaw(&turned, D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, 1, 0));
    EXPECT_NEAR(turned.x, -10.0f, 1e-5f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-5f);
}

TEST_F(CloudsTest, PastThePathsEndThePointGoesOnStraight)
{
    CPath path;
    ASSERT_TRUE(path.BuildSegmentPath({0, 0, 100}, {0, 200, 100}));
    CPathFlight flight;
    flight.Distance = 30.0f;
    NivorSaniCloudPosGen source;
    EXPECT_EQ(source.GetPositionAtDistance(5.0f), D3DXVECTOR3(0, 0, 0));  // no flight
    source.SetSleigh(&flight);
    EXPECT_EQ(source.GetPositionAtDistance(5.0f), D3DXVECTOR3(0, 0, 0));  // no path yet
    flight.pPath = &path;
    const D3DXVECTOR3 inside = source.GetPositionAtDistance(50.0f);
    EXPECT_NEAR(inside.y, 50.0f, 1e-3f);
    const D3DXVECTOR3 beyond = source.GetPositionAtDistance(1200.0f);
    EXPECT_NEAR(beyond.x, 0.0f, 1e-3f);
    EXPECT_NEAR(beyond.y, 1200.0f, 1e-2f);
    EXPECT_NEAR(beyond.z, 100.0f, 1e-3f);
    EXPECT_NEAR(source.GetDirection().y, 1.0f, 1e-5f);
    EXPECT_EQ(source.GetTravelledDistance(), 30.0f);
}

}  // namespace
