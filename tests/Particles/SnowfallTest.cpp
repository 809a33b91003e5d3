// The snowfall: the rotation tables, the emitter's count, a flake's fade and its wrap into the
// box round the camera, the warm-up and the bound.
#include "Objects/Object.h"
#include "ParticleTestSupport.h"
#include "Particles/TurnedParticleQuad.h"
#include "Snowfall/SnowfallParticleSystem.h"
#include "Support/LogMark.h"
#include "Utils/TuningControl.h"

#include <cmath>
#include <list>

namespace {

using SnowfallTest = CParticleTest;

TEST_F(SnowfallTest, TablesStepByAThousandthAndIndexWith999PerRadian)
{
    EXPECT_EQ(CosTable()[0], 1.0f);
    EXPECT_EQ(SinTable()[0], 0.0f);
    EXPECT_NEAR(SinTable()[1571], 1.0f, 1e-6f);
    EXPECT_NEAR(CosTable()[kTurnTableSize - 1], std::cos(6.279f), 1e-4f);
    struct Case {
        float theta;
        int index;
    };
    const Case cases[] = {
        {0.0f, 0},          {1.0f, 999},         {-1.5f / 999.0f, 6279},   {-0.5f / 999.0f, 0},
        {6.2831855f, 6276}, {7.0f, 6993 - 6280}, {-7.0f, 6280 * 2 - 6993}, {1e30f, 0},
        {INFINITY, 0},      {std::nanf(""), 0},
    };
    for (const Case& c : cases) {
        const int index = AngleTableIndex(c.theta);
        EXPECT_TRUE(index >= 0 && index < kTurnTableSize) << c.theta;
        if (std::isfinite(c.theta) && std::fabs(c.theta) < 100.0f) {
            EXPECT_EQ(index, c.index) << c.theta;
        }
    }
    // Large angles, whole numbers far past the table, index as the remainder in double does.
    for (float theta : {12345.678f, -98765.4f, 1e10f, -3e12f, 1e16f, -1e17f, 2e35f}) {
        double reference = std::fmod(static_cast<double>(std::trunc(999.0f * theta)), 6280.0);
        if (reference < 0.0)
            reference += 6280.0;
        EXPECT_EQ(AngleTableIndex(theta), static_cast<int>(reference) % kTurnTableSize) << theta;
    }
}

TEST_F(SnowfallTest, EmitterKeepsShortFramesAndDropsTheLastOvershoot)
{
    TSnowfallParticleOptions o;
    o.ParticleAppearTimeFrom = o.ParticleAppearTimeTo = 0.1f;
    Object centre("Sani01");
    CSnowfallParticleEmitter emitter;
    emitter.SetOptions(&o);
    EXPECT_EQ(emitter.GetDueCount(1.0f, 1000), 0u);  // no centre object
    emitter.SetCenterObject(&centre);
    // The first interval is 0 and adds nothing.
    EXPECT_EQ(emitter.GetDueCount(0.05f, 1000), 2u);
    const std::pair<float, unsigned> frames[] = {
        {0.05f, 0}, {0.05f, 0}, {0.02f, 1}, {1.0f, 10}, {0.0f, 0}};
    for (const auto& [dt, count] : frames)
        EXPECT_EQ(emitter.GetDueCount(dt, 1000), count) << dt;
    // An interval tuned to 0 stops at the limit.
    o.ParticleAppearTimeFrom = o.ParticleAppearTimeTo = 0.0f;
    emitter.GetDueCount(1.0f, 1000);
    EXPECT_EQ(emitter.GetDueCount(1.0f, 1000), 1000u);
}

TEST_F(SnowfallTest, AFlakeFadesOverItsLifeAndDiesOnlyPastIt)
{
    TSnowfallParticleOptions o;
    o.ParticleStartTransparenceTime = o.ParticleEndTransparenceTime = 0.3f;
    o.ParticleMaxTransparence = 1.0f;
    // A box so wide that no face fades the flake.
    o.WindowWidth = 100000.0f;
    Object camera("camera");
    SetSnowfallCamera(&camera);
    TSnowfallParticle flake;
    flake.Init({}, &o);
    flake.LifeTime = 2.0f;
    const std::pair<float, float> ages[] = {{0.15f, 0.5f}, {0.3f, 1.0f},  {1.0f, 1.0f},
                                            {1.7f, 1.0f},  {1.85f, 0.5f}, {2.0f, 0.0f}};
    for (const auto& [at, alpha] : ages) {
        flake.Age = at;
        flake.Step(0.0f);
        EXPECT_NEAR(flake.Alpha, alpha, 1e-4f) << at;
        EXPECT_FALSE(flake.IsDead()) << at;
    }
    flake.Step(0.001f);
    EXPECT_TRUE(flake.IsDead());
}

TEST_F(SnowfallTest, FlakesAreShownWrappedIntoTheBoxAndFadedAtItsFaces)
{
    TSnowfallParticleOptions o;
    o.ParticleMaxTransparence = 1.0f;
    o.ParticleStartTransparenceTime = o.ParticleEndTransparenceTime = 0.0f;
    o.WindowWidth = 300.0f;
    Object camera("camera");
    camera.SetPosition(1000, -2000, 500);
    SetSnowfallCamera(&camera);
    const auto shown = [&](D3DXVECTOR3 position) {
        TSnowfallParticle flake;
        TSnowfallEmission emission;
        emission.Position = position;
        flake.Init(emission, &o);
        flake.LifeTime = 10.0f;
        flake.Step(0.0f);
        return flake;
    };
    for (float x : {-5000.0f, 0.0f, 849.0f, 1151.0f, 7777.5f}) {
        for (float z : {-300.0f, 440.0f, 560.0f, 9000.0f}) {
            const TSnowfallParticle flake = shown({x, -2000.0f, z});
            const D3DXVECTOR3& p = flake.DisplayPosition;
            EXPECT_TRUE(p.x >= 850.0f && p.x < 1150.0f) << x;
            EXPECT_TRUE(p.y >= -2150.0f && p.y < -1850.0f);
            EXPECT_TRUE(p.z >= 470.0f && p.z < 530.0f) << z;
            // One box further along any axis shows the same place.
            const TSnowfallParticle moved = shown({x + 300.0f, -2000.0f, z - 60.0f});
            EXPECT_NEAR(moved.DisplayPosition.x, p.x, 1e-3f);
            EXPECT_NEAR(moved.DisplayPosition.z, p.z, 1e-3f);
        }
    }
    // Exactly the remainder fmod gives, on the box's faces too (x = 150 + 300 k).
    for (float x = -4500.0f; x <= 4500.0f; x += 37.5f) {
        const float corner = 1000.0f - 150.0f;
        const float shifted = x - corner + 1000000.0f;
        const float expected =
            corner + static_cast<float>(std::fmod(static_cast<double>(shifted), 300.0));
        EXPECT_EQ(shown({x, -2000.0f, 500.0f}).DisplayPosition.x, expected) << x;
    }
    // The wrap puts 1,000,000 (40 over a multiple of 60) on top of the box's floor at 470, so a
    // flake falling through z = 490 leaves the bottom of the box and reappears at its top.
    EXPECT_NEAR(shown({1000.0f, -2000.0f, 490.5f}).DisplayPosition.z, 470.5f, 1e-3f);
    EXPECT_NEAR(shown({1000.0f, -2000.0f, 489.5f}).DisplayPosition.z, 529.5f, 1e-3f);

    // On a low face (here fz = 0) the flake is fully transparent; elsewhere the 1,000-unit face
    // fade keeps a 300-wide box faint.
    Object origin("origin");
    SetSnowfallCamera(&origin);
    // 1,000,000 leaves 40 over a multiple of 60: z = -10 wraps to the box's floor.
    EXPECT_EQ(shown({0.0f, 0.0f, -10.0f}).Alpha, 0.0f);
    const float middle = shown({0.0f, 0.0f, 0.0f}).Alpha;
    EXPECT_GT(middle, 0.0f);
    EXPECT_LT(middle, 0.0145f);
}

TEST_F(SnowfallTest, WithoutAUsableCameraOrWithABoxOfNoWidthNothingShows)
{
    TSnowfallParticleOptions o;
    o.ParticleStartTransparenceTime = 0.0f;
    TSnowfallParticle flake;
    flake.Init({}, &o);
    flake.Step(0.1f);
    EXPECT_EQ(flake.Alpha, 0.0f);
    Object camera("camera");
    camera.SetPosition(0, std::nanf(""), 0);
    SetSnowfallCamera(&camera);
    o.WindowWidth = 300.0f;
    flake.Step(0.1f);
    EXPECT_EQ(flake.Alpha, 0.0f);
    EXPECT_TRUE(std::isfinite(flake.DisplayPosition.y));
    camera.SetPosition(0, 0, 0);
    for (float width : {0.0f, -300.0f, std::nanf("")}) {
        o.WindowWidth = width;
        flake.Step(0.1f);
        EXPECT_EQ(flake.Alpha, 0.0f) << width;
        EXPECT_TRUE(std::isfinite(flake.DisplayPosition.z)) << width;
    }
}

// The shipped "Snowfall." values.
void BindShipped(CSnowfallParticleSystem& system, TuningControl& tuning)
{
    const std::pair<const char*, float> shipped[] = {{"ParticleLifeTimeFrom", 2},
                                                     {"ParticleLifeTimeTo", 3},
                                                     {"ParticleStartTransparenceTime", 0.3f},
                                                     {"ParticleEndTransparenceTime", 0.3f},
                                                     {"ParticleMaxTransparence", 70},
                                                     {"ParticleAppearTimeFrom", 0.0008f},
                                                     {"ParticleAppearTimeTo", 0.002f},
                                                     {"ParticleStartSizeFrom", 0.2f},
                                                     {"ParticleStartSizeTo", 0.3f},
                                                     {"ParticleStartAngleTo", 6.283185f},
                                                     {"ParticleMoveSpeedFrom", 20},
                                                     {"ParticleMoveSpeedTo", 30},
                                                     {"WindowWidth", 300},
                                                     {"EmitterAreaRadius", 300},
                                                     {"EmitterDispersionRadius", 0.1f}};
    for (const auto& [pKey, value] : shipped)
        *tuning.GetValuePtr(std::string("Snowfall.") + pKey, 0.0f) = value;
    system.BindTuning("Snowfall", tuning);
}

TEST_F(SnowfallTest, WarmUpKeepsItsDeadUntilTheFirstDrawDropsThem)
{
    TuningControl tuning;
    CSnowfallParticleSystem system;
    BindShipped(system, tuning);
    EXPECT_EQ(system.GetOptions().WindowWidth, 300.0f);
    // Keys the file lacks get the snowfall's defaults.
    EXPECT_EQ(*tuning.GetValuePtr("Snowfall.ParticleNoiseMoveStrength_x", 0.0f), 50.0f);
    Object centre("Sani01");
    Object camera("camera");
    system.GetEmitter().m_Direction = D3DXVECTOR3(0, 0, -1);
    system.GetEmitter().SetCenterObject(&centre);
    CSnowfallParticleRenderer::SetCamera(&camera);
    for (int step = 0; step < 20; ++step)
        system.Update(1.0f);
    const size_t listed = system.GetParticleList().size();
    EXPECT_GT(listed, 10000u);
    EXPECT_LT(listed, 20000u);
    EXPECT_EQ(system.GetRenderer().GetParticles().size(), listed);
    SetFrameTime(0.02f);
    system.UpdateAndRender();
    const size_t alive = system.GetParticleList().size();
    EXPECT_LT(alive, 3000u);
    EXPECT_EQ(system.GetRenderer().GetParticles().size(), alive);
    for (const TSnowfallParticle& flake : system.GetParticleList())
        EXPECT_FALSE(flake.IsDead());
    EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), 1u);
}

// The system makes the box once a frame, round the camera where it is then: every flake shows
// as it would stepped alone, and none once the camera is gone.
TEST_F(SnowfallTest, TheSystemStepsEveryFlakeInTheBoxWhereTheCameraIsThisFrame)
{
    CSnowfallParticleSystem system;
    system.GetOptions().WindowWidth = 300.0f;
    Object centre("Sani01");
    Object camera("camera");
    system.GetEmitter().SetCenterObject(&centre);
    CSnowfallParticleRenderer::SetCamera(&camera);
    system.Update(1.0f);
    camera.SetPosition(1000, -2000, 500);
    std::list<TSnowfallParticle> alone = system.GetParticleList();
    ASSERT_FALSE(alone.empty());
    system.Update(0.5f);
    auto stepped = system.GetParticleList().begin();
    for (TSnowfallParticle& flake : alone) {
        flake.Step(0.5f);
        EXPECT_GE(stepped->DisplayPosition.x, 850.0f);
        EXPECT_LE(stepped->DisplayPosition.x, 1150.0f);
        EXPECT_EQ(stepped->DisplayPosition.x, flake.DisplayPosition.x);
        EXPECT_EQ(stepped->DisplayPosition.y, flake.DisplayPosition.y);
        EXPECT_EQ(stepped->DisplayPosition.z, flake.DisplayPosition.z);
        EXPECT_EQ(stepped->Alpha, flake.Alpha);
        ++stepped;
    }
    CSnowfallParticleRenderer::SetCamera(nullptr);
    system.Update(0.5f);
    for (const TSnowfallParticle& flake : system.GetParticleList())
        EXPECT_EQ(flake.Alpha, 0.0f);
}

TEST_F(SnowfallTest, RecordsStopAtTheBoundWithOneLine)
{
    CSnowfallParticleSystem system;
    Object centre("Sani01");
    system.GetEmitter().SetCenterObject(&centre);
    system.GetOptions().ParticleAppearTimeFrom = system.GetOptions().ParticleAppearTimeTo = 0.0f;
    CLogMark mark;
    system.Update(1.0f);
    system.Update(1.0f);
    EXPECT_EQ(system.GetParticleList().size(), kMaxSnowfallParticles);
    EXPECT_EQ(mark.Count("new ones are dropped"), 1);
}

TEST_F(SnowfallTest, ACentreAtABrokenPositionEmitsNothing)
{
    CSnowfallParticleSystem system;
    Object centre("Sani01");
    centre.SetPosition(INFINITY, 0, 0);
    system.GetEmitter().SetCenterObject(&centre);
    system.Update(1.0f);
    EXPECT_TRUE(system.GetParticleList().empty());
    EXPECT_TRUE(system.GetRenderer().GetParticles().empty());
}

}  // namespace
