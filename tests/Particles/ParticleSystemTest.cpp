// The smoke and spark system: one particle's step, the built-in emitter's count and placement,
// the system's step and its bound.
#include "Objects/Object.h"
#include "ParticleTestSupport.h"
#include "Particles/SmokeParticleSystem.h"
#include "Support/LogMark.h"
#include "Utils/TuningControl.h"

#include <cmath>

namespace {

// Options under which nothing but the tested term moves a particle.
TParticleOptions StillOptions()
{
    TParticleOptions o;
    o.AirDragCoefficient = 0.0f;
    o.ParticleStartTransparenceTime = 0.5f;
    o.ParticleEndTransparenceTime = 0.5f;
    o.ParticleMaxTransparence = 1.0f;
    return o;
}

TParticle Born(const TParticleOptions& o, float life, D3DXVECTOR3 velocity = {0, 0, 0})
{
    TParticle particle;
    TEmissionParams params;
    params.Velocity = velocity;
    particle.Init(params, &o);
    particle.Life = life;
    return particle;
}

using ParticleStepTest = CParticleTest;

TEST_F(ParticleStepTest, FadeFollowsAgeAndDeathComesOnlyPastTheLife)
{
    TParticleOptions o = StillOptions();
    SetParticleGravity({0, 0, 0});
    struct Case {
        float fadeIn, fadeOut, life, age, dt;
        bool dead;
        float alpha;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 2.0f, 0.0f, 0.25f, false, 0.5f},  // fading in
        {0.5f, 0.5f, 2.0f, 0.5f, 0.5f, false, 1.0f},   // full
        {0.5f, 0.5f, 2.0f, 1.0f, 0.75f, false, 0.5f},  // fading out
        {0.0f, 0.5f, 2.0f, 0.0f, 0.01f, false, 1.0f},  // no fade-in: full at once
        {0.5f, 0.5f, 2.0f, 0.0f, 0.0f, false, 0.0f},   // born, not yet stepped
        {0.5f, 0.5f, 2.0f, 1.5f, 0.5f, false, 0.0f},   // age equal to the life
        {0.5f, 0.5f, 2.0f, 1.9f, 0.2f, true, -0.2f},   // past the life in this step
        {0.5f, 0.0f, 2.0f, 1.9f, 0.2f, true, 0.0f},    // no fade-out: no division by it
        {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, true, 0.0f},    // a life of 0 dies at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "life " << c.life << " age " << c.age << " dt " << c.dt);
        o.ParticleStartTransparenceTime = c.fadeIn;
        o.ParticleEndTransparenceTime = c.fadeOut;
        TParticle particle = Born(o, c.life);
        particle.Age = c.age;
        particle.SizeSpeed = 1.0f;
        particle.Step(c.dt);
        EXPECT_EQ(particle.bDead, c.dead);
        EXPECT_NEAR(particle.Alpha, c.alpha, 1e-5f);
        EXPECT_TRUE(std::isfinite(particle.Size));
    }
}

TEST_F(ParticleStepTest, StepMovesBeforeDragAndGravityAndGrowsEverSlower)
{
    TParticleOptions o = StillOptions();
    o.AirDragCoefficient = 0.1f;
    TParticle particle = Born(o, 2.0f, {10, 0, 0});
    particle.SizeSpeed = 1.0f;
    particle.AngleSpeed = 2.0f;
    particle.Step(0.1f);
    // The position takes the velocity before drag and gravity change it.
    EXPECT_NEAR(particle.Position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(particle.Position.z, 0.0f, 1e-6f);
    // Drag 0.1 × 1.4 × 10² × 0.5 = 7 against the motion, then (0, 0, -2) for 0.1 s.
    EXPECT_NEAR(particle.Velocity.x, 10.0f - 0.7f, 1e-4f);
    EXPECT_NEAR(particle.Velocity.z, -0.2f, 1e-6f);
    EXPECT_NEAR(particle.Angle, 0.2f, 1e-6f);
    // (1 - 0.1 / 2)³ of the growth rate.
    EXPECT_NEAR(particle.Size, 0.1f * std::pow(0.95f, 3.0f), 1e-6f);
}

TEST_F(ParticleStepTest, WindRampsToItsTargetAndDropsToALowerOneAtOnce)
{
    TParticleOptions o = StillOptions();
    SetParticleGravity({0, 0, 0});
    o.ParticleWindDirectionZ = -4.0f;  // normalised
    o.ParticleWindSpeed = 6.0f;
    o.ParticleAcceleration = 3.0f;
    TParticle particle = Born(o, 100.0f);
    const float expected[] = {1.5f, 3.0f, 4.5f, 6.0f, 6.0f};
    float z = 0.0f;
    for (float wind : expected) {
        particle.Step(0.5f);
        z -= wind * 0.5f;
        EXPECT_FLOAT_EQ(particle.WindSpeed, wind);
        EXPECT_NEAR(particle.Position.z, z, 1e-4f);
    }
    // The wind moves the position only.
    EXPECT_EQ(particle.Velocity, D3DXVECTOR3(0, 0, 0));
    o.ParticleWindSpeed = 2.0f;
    particle.Step(0.5f);
    EXPECT_FLOAT_EQ(particle.WindSpeed, 2.0f);

    // Without a ramp rate the wind never starts, whatever its target.
    o.ParticleAcceleration = 0.0f;
    o.ParticleWindSpeed = 2.0f;
    TParticle still = Born(o, 100.0f);
    still.Step(0.5f);
    EXPECT_EQ(still.WindSpeed, 0.0f);
    EXPECT_EQ(still.Position, D3DXVECTOR3(0, 0, 0));
}

TEST_F(ParticleStepTest, NoiseDriftScalesWithSpeedAndAZeroSpeedSumGivesNoDrift)
{
    TParticleOptions o = StillOptions();
    SetParticleGravity({0, 0, 0});
    TParticle particle = Born(o, 10.0f, {4, 0, 0});
    particle.NoiseDrift = {0, 1, 0};
    o.ParticleMoveSpeedFrom = 2.0f;
    o.ParticleMoveSpeedTo = 6.0f;
    particle.Step(0.5f);
    // Speed 4 over the mean start speed 4: the full drift for 0.5 s.
    EXPECT_NEAR(particle.Velocity.y, 0.5f, 1e-6f);

    o.ParticleMoveSpeedFrom = 0.0f;
    o.ParticleMoveSpeedTo = 0.0f;
    TParticle unguarded = Born(o, 10.0f, {4, 0, 0});
    unguarded.NoiseDrift = {0, 1, 0};
    unguarded.Step(0.5f);
    EXPECT_EQ(unguarded.Velocity, D3DXVECTOR3(4, 0, 0));
    EXPECT_TRUE(std::isfinite(unguarded.Position.x));
}

using ObjectEmitterTest = CParticleTest;

TEST_F(ObjectEmitterTest, CountsWholeIntervalsAndDropsTheOvershoot)
{
    TParticleOptions o;
    o.ParticleAppearTimeFrom = o.ParticleAppearTimeTo = 0.1f;
    Object object("emitter");
    CObjectParticleEmitter emitter;
    emitter.SetOptions(&o);
    emitter.SetObject(&object);
    // The first interval is 0 and adds nothing: 0.25 s gives four.
    EXPECT_EQ(emitter.GetDueCount(0.25f, 1000), 4u);
    struct Step {
        float dt;
        unsigned count;
    };
    const Step steps[] = {
        {0.25f, 3},  // 2.5 intervals
        {0.05f, 0},  // kept ...
        {0.05f, 0},  // ... and not greater than the interval
        {0.05f, 1},  // 0.15 s: one more interval from the 0.1 kept
        {0.0f, 0},
    };
    for (const Step& step : steps)
        EXPECT_EQ(emitter.GetDueCount(step.dt, 1000), step.count) << step.dt;
    emitter.Stop();
    EXPECT_EQ(emitter.GetDueCount(10.0f, 1000), 0u);
}

TEST_F(ObjectEmitterTest, PlacesParticlesBackAlongTheMoveOrAtTheRememberedPlace)
{
    TParticleOptions o;
    o.ParticleAppearTimeFrom = o.ParticleAppearTimeTo = 0.1f;
    o.ParticleMoveSpeedFrom = o.ParticleMoveSpeedTo = 3.0f;
    Object object("emitter");
    object.SetPosition(1, 2, 3);
    CObjectParticleEmitter emitter;
    emitter.SetOptions(&o);
    emitter.SetObject(&object);
    emitter.DetectMovement();
    ASSERT_EQ(emitter.GetDueCount(0.25f, 1000), 4u);
    for (int i = 0; i < 4; ++i) {
        TEmissionParams params;
        emitter.EmitParticle(0.25f, params);
        EXPECT_EQ(params.Position, D3DXVECTOR3(1, 2, 3));
        EXPECT_NEAR(params.TimeOffset, 0.1f * static_cast<float>(i), 1e-6f);
        // Straight up (the dispersion is 0), at the start speed.
        EXPECT_NEAR(params.Velocity.z, 3.0f, 1e-5f);
    }
    emitter.RememberPosition();
    object.SetPosition(11, 2, 3);
    emitter.DetectMovement();
    ASSERT_EQ(emitter.GetDueCount(0.2f, 1000), 2u);
    const float expectedX[] = {11.0f, 6.0f};  // offsets 0 and 0.1 of a 0.2 s step
    for (float x : expectedX) {
        TEmissionParams params;
        emitter.EmitParticle(0.2f, params);
        EXPECT_NEAR(params.Position.x, x, 1e-4f);
    }
}

using SmokeSystemTest = CParticleTest;

TEST_F(SmokeSystemTest, ADeadParticleLeavesBothListsInTheStepThatKillsIt)
{
    CSmokeParticleSystem system;
    system.GetEmitter().Stop();
    TParticleOptions& o = system.GetOptions();
    o.ParticleLifeTimeFrom = o.ParticleLifeTimeTo = 1.0f;
    TParticle particle;
    particle.Init({}, &o);
    particle.Step(0.0f);
    // A stopped emitter leaves added particles alive and moving.
    ASSERT_TRUE(system.AddParticle(particle));
    system.Simulate(0.5f);
    ASSERT_EQ(system.GetParticleList().size(), 1u);
    EXPECT_LT(system.GetParticleList().front().Velocity.z, 0.0f);
    system.Simulate(0.5f);  // age equal to the life
    EXPECT_EQ(system.GetRenderer().GetParticles().size(), 1u);
    system.Simulate(0.01f);
    EXPECT_TRUE(system.GetParticleList().empty());
    EXPECT_TRUE(system.GetRenderer().GetParticles().empty());
}

TEST_F(SmokeSystemTest, ARunningEmitterEmitsAtLeastTwoOnItsFirstStep)
{
    CSmokeParticleSystem system;
    Object object("emitter");
    system.GetEmitter().SetObject(&object);
    system.Simulate(0.001f);
    EXPECT_GE(system.GetParticleList().size(), 2u);
    EXPECT_EQ(system.GetRenderer().GetParticles().size(), system.GetParticleList().size());
}

TEST_F(SmokeSystemTest, RecordsStopAtTheBoundWithOneLineAndBrokenPositionsAreDropped)
{
    CSmokeParticleSystem system;
    Object object("emitter");
    system.GetEmitter().SetObject(&object);
    // An interval tuned to 0 would emit without end.
    TParticleOptions& o = system.GetOptions();
    o.ParticleAppearTimeFrom = o.ParticleAppearTimeTo = 0.0f;
    o.ParticleLifeTimeFrom = o.ParticleLifeTimeTo = 100.0f;
    CLogMark mark;
    system.Simulate(0.1f);
    system.Simulate(0.1f);
    EXPECT_EQ(system.GetParticleList().size(), kMaxSmokeParticles);
    EXPECT_EQ(mark.Count("new ones are dropped"), 1);

    CSmokeParticleSystem other;
    TParticle particle;
    particle.Init({}, &other.GetOptions());
    particle.Position.x = std::nanf("");
    EXPECT_FALSE(other.AddParticle(particle));
    particle.Position.x = 0.0f;
    particle.Velocity.y = INFINITY;
    EXPECT_FALSE(other.AddParticle(particle));
    EXPECT_FALSE(other.HasParticles());
}

TEST_F(SmokeSystemTest, TuningBindsEveryOptionUnderItsBranch)
{
    TuningControl tuning;
    *tuning.GetValuePtr("Particles.Test.ParticleColorLow", 0.0f) = 0.25f;
    *tuning.GetValuePtr("Particles.Test.ParticleWindSpeed", 0.0f) = 7.0f;
    *tuning.GetValuePtr("Particles.Test.EmitterDispersionRadius", 0.0f) = 1.0f;
    CSmokeParticleSystem system;
    system.BindTuning("Particles.Test", tuning);
    EXPECT_EQ(system.GetOptions().ParticleColorLow, 0.25f);
    EXPECT_EQ(system.GetOptions().ParticleWindSpeed, 7.0f);
    // Keys the file lacks are made with 0.
    EXPECT_EQ(system.GetOptions().ParticleLifeTimeFrom, 0.0f);
    EXPECT_TRUE(tuning.HasLeaf("Particles.Test.EmitterAreaRadius"));
    tuning.NotifyValueChanged("Particles.Test.ParticleMaxTransparence", 0.3f);
    EXPECT_EQ(system.GetOptions().ParticleMaxTransparence, 0.3f);
}

}  // namespace
