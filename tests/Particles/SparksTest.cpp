// The hoof and sleigh sparks: bursts at a hoof with a share of the sleigh's velocity, and the
// sleigh's trail spread evenly along the markers' way with the fraction carried over.
#include "Objects/Object.h"
#include "ParticleTestSupport.h"
#include "Particles/DeerHoofParticles.h"
#include "Particles/SleighFlightView.h"
#include "Utils/TuningControl.h"

#include <cmath>

namespace {

class CFakeFlight : public CSleighFlightView {
public:
    float GetSpeed() const override { return 10.0f; }
    float GetBaseAltitude() const override { return 0.0f; }
    D3DXVECTOR3 GetMoveDirection() const override { return {1, 0, 0}; }
    CPath* GetCurrentPath() const override { return nullptr; }
    float GetPathDistance() const override { return 0.0f; }
};

class SparksTest : public CParticleTest {
protected:
    void SetUp() override
    {
        CParticleTest::SetUp();
        // The sleigh sparks are stepped without acceleration.
        SetParticleGravity({0, 0, 0});
    }
    TuningControl m_Tuning;
};

TEST_F(SparksTest, HoofBurstsCountWholeSparksAndFallAwayWithTheSleigh)
{
    Object hoof("Deer01RearRLegHoof");
    hoof.SetPosition(5, 6, 7);
    CFakeFlight flight;
    struct Case {
        float numAtOnce;
        const CSleighFlightView* pFlight;
        size_t sparks;
    };
    const Case cases[] = {{23.9f, &flight, 23},
                          {1.0f, nullptr, 1},
                          {0.0f, &flight, 0},
                          {-3.0f, &flight, 0},
                          {1e30f, nullptr, kMaxSmokeParticles}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numAtOnce);
        DeerHoofParticles sparks;
        sparks.GetOptions().ParticleWindSpeed = 6.0f;
        sparks.GetOptions().ParticleSizeSpeedFrom = 1.0f;
        *m_Tuning.GetValuePtr("Particles.DeerHoof.Settings.NumAtOnce", 0.0f) = c.numAtOnce;
        *m_Tuning.GetValuePtr("Particles.DeerHoof.Settings.SparksSpeedFactor", 0.0f) = 0.5f;
        sparks.LoadSettings(m_Tuning);
        sparks.SetSleigh(c.pFlight);
        sparks.AddObject(&hoof, 24);
        sparks.OnHoofFrame(&sparks, &hoof, 0.0f);
        ASSERT_EQ(sparks.GetParticleList().size(), c.sparks);
        const D3DXVECTOR3 base = c.pFlight ? D3DXVECTOR3(5, 0, 0) : D3DXVECTOR3(0, 0, 0);
        for (const TParticle& spark : sparks.GetParticleList()) {
            EXPECT_EQ(spark.Position, D3DXVECTOR3(5, 6, 7));
            const D3DXVECTOR3 launch = spark.Velocity - base;
            EXPECT_NEAR(D3DXVec3Length(&launch), 6.0f, 1e-4f);
            // At least 35 degrees below the horizontal.
            EXPECT_LE(launch.z / 6.0f, -0.57f);
            EXPECT_EQ(spark.Alpha, 0.0f);
            EXPECT_EQ(spark.SizeSpeed, 0.0f);
            EXPECT_EQ(spark.Colour, 1.0f);
        }
    }
}

TEST_F(SparksTest, TrailSparksLieEvenlyFromTheLastSparkAndContinueFromIt)
{
    Object marker("Dummy_sani_partikle01");
    marker.SetPosition(0, 0, 0);
    NivorSaniSparks sparks;
    sparks.AddObject(&marker);
    *m_Tuning.GetValuePtr("Particles.NivorSani.Settings.NumPerSecond", 0.0f) = 100.9f;
    sparks.LoadSettings(m_Tuning);
    SetFrameTime(0.05f);  // 100 × 0.05 = 5 sparks a frame
    // The first update starts the marker where it is: every spark on that point.
    sparks.Update();
    ASSERT_EQ(sparks.GetParticleList().size(), 5u);
    for (const TParticle& spark : sparks.GetParticleList())
        EXPECT_EQ(spark.Position, D3DXVECTOR3(0, 0, 0));

    marker.SetPosition(10, 0, 0);
    sparks.Update();
    ASSERT_EQ(sparks.GetParticleList().size(), 10u);
    auto it = std::next(sparks.GetParticleList().begin(), 5);
    for (float x : {2.0f, 4.0f, 6.0f, 8.0f, 10.0f})
        EXPECT_NEAR((it++)->Position.x, x, 1e-5f);
    marker.SetPosition(20, 0, 0);
    sparks.Update();
    it = std::next(sparks.GetParticleList().begin(), 10);
    for (float x : {12.0f, 14.0f, 16.0f, 18.0f, 20.0f})
        EXPECT_NEAR((it++)->Position.x, x, 1e-4f);
}

TEST_F(SparksTest, AFrameBelowOneSparkPerMarkerCarriesItAllOver)
{
    Object first("Dummy_sani_partikle01");
    Object second("Dummy_sani_partikle02");
    NivorSaniSparks sparks;
    sparks.AddObject(&first);
    sparks.AddObject(nullptr);
    sparks.AddObject(&second);
    ASSERT_EQ(sparks.GetSparkObjects().size(), 2u);
    *m_Tuning.GetValuePtr("Particles.NivorSani.Settings.NumPerSecond", 0.0f) = 30.0f;
    sparks.LoadSettings(m_Tuning);
    SetFrameTime(0.05f);  // 1.5 sparks a frame over two markers
    sparks.Update();
    EXPECT_FALSE(sparks.HasParticles());
    EXPECT_NEAR(sparks.GetRemainder(), 1.5f, 1e-5f);
    sparks.Update();  // 3 over two: one each, half of one each carried
    EXPECT_EQ(sparks.GetParticleList().size(), 2u);
    EXPECT_NEAR(sparks.GetRemainder(), 1.0f, 1e-5f);
    for (int frame = 0; frame < 50; ++frame) {
        sparks.Update();
        EXPECT_LT(sparks.GetRemainder(), 2.0f);
    }
}

TEST_F(SparksTest, WithoutObjectsNeitherSystemIsSetUp)
{
    DeerHoofParticles hooves;
    NivorSaniSparks trail;
    CLogMark mark;
    hooves.Init(m_Tuning);
    trail.Init(m_Tuning);
    EXPECT_FALSE(m_Tuning.HasLeaf("Particles.DeerHoof.ParticleLifeTimeFrom"));
    EXPECT_FALSE(m_Tuning.HasLeaf("Particles.NivorSani.ParticleLifeTimeFrom"));
    trail.Update();
    EXPECT_FALSE(trail.HasParticles());
    EXPECT_EQ(mark.Text(), "");
}

TEST_F(SparksTest, InitBindsTheBranchAndStopsTheEmitterOnTheFirstObject)
{
    Object marker("Dummy_sani_partikle01");
    NivorSaniSparks trail;
    trail.AddObject(&marker);
    *m_Tuning.GetValuePtr("Particles.NivorSani.ParticleLifeTimeFrom", 0.0f) = 6.0f;
    trail.Init(m_Tuning);
    EXPECT_EQ(trail.GetOptions().ParticleLifeTimeFrom, 6.0f);
    EXPECT_TRUE(trail.GetEmitter().IsStopped());
}

}  // namespace
