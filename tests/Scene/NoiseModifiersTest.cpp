// Noise modifiers under the debug-timer clock: which axes move, the range and fade rules, the
// rotation order, and when the vertex noise leaves vertices alone.
#include "Scene/NoiseModifiers.h"
#include "MovingGeometryTestSupport.h"
#include "Objects/Camera.h"
#include "Utils/RandomHelpers.h"

#include <cmath>

namespace {

// Steps the debug clock by hand and compares what the noise modifiers produce with a reference
// worked out separately: a direct PerlinNoise3 call, a twin coordinate, or a fresh modifier given
// the same settings. The coordinate tests read the evaluated vector, the rotation and translation
// tests read an Object's world matrix, and the vertex tests read the pooled buffer's copy through
// BufferPosition. References match only when both sides are constructed at the same clock time and
// configured alike before they are evaluated, so construction, configuration, SetClock and
// evaluation follow that order throughout.
constexpr DWORD kPositionNormal = D3DFVF_XYZ | D3DFVF_NORMAL;

using NoiseModifiersTest = CMovingGeometryTest;

void ExpectVector(const D3DXVECTOR3& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST_F(NoiseModifiersTest, OnlyAxesWithAnAmplitudeMove)
{
    CNoiseCoord coord;
    coord.SetSamplePoint(D3DXVECTOR3(0.3f, 0.7f, 0.2f));
    coord.SetSampleScale(1.0f);
    coord.SetPhase(0.25f);
    SetClock(1.3);
    // This evaluation has to follow SetPhase, since it is the one that fixes the phase for the
    // rest of the test.
    ExpectVector(coord.Evaluate(), 0, 0, 0);

    coord.SetAmplitude(D3DXVECTOR3(0.0f, 0.2f, 0.0f));
    // Time plus phase, 1.3 + 0.25 = 1.55, takes the place of the sample point's own y, so the 0.7
    // set above does not appear in the expected value.
    const D3DXVECTOR3 n = coord.Evaluate();
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
    // The phase was taken at the first evaluation; y samples (A, t + phase, C).
    EXPECT_FLOAT_EQ(n.y, 0.2f * PerlinNoise3(0.3f, 1.3f + 0.25f, 0.2f));
    EXPECT_NE(n.y, 0.0f);
    coord.SetPhase(5.0f);  // too late: the phase in use stays
    EXPECT_FLOAT_EQ(coord.Evaluate().y, n.y);
}

TEST_F(NoiseModifiersTest, RangeModeMapsIntoTheRangeAndDisabledAxesHoldAHalf)
{
    CNoiseCoord coord;
    // The upper ends come first and the lower ends second. Only y has ends that differ, 1 to 3; x
    // and z have equal ends and so count as disabled.
    coord.SetRange(D3DXVECTOR3(0.0f, 3.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    coord.FadeTo(2.0f, 0.0f);
    for (double t : {0.37, 1.71, 4.05}) {
        SetClock(t);
        const D3DXVECTOR3 n = coord.Evaluate();
        EXPECT_FLOAT_EQ(n.x, 1.0f);  // 0.5 × multiplier 2
        EXPECT_FLOAT_EQ(n.z, 1.0f);
        const float raw = PerlinNoise3(0.0f, static_cast<float>(t), 0.0f);
        // Noise of -1 to 1 is mapped to 1 to 3 and then doubled by the multiplier: a raw value of
        // 0 gives 2 * (1 + 2 * 0.5) = 4.
        EXPECT_FLOAT_EQ(n.y, 2.0f * (1.0f + 2.0f * (raw + 1.0f) * 0.5f)) << t;
    }
}

TEST_F(NoiseModifiersTest, FadeIsImmediateOrLinearOverTheFadeTimeThenHolds)
{
    CNoiseCoord coord;
    // Equal ends on each axis make the noise a constant 0.5, so the vector shows the multiplier
    // alone, without any noise value in it.
    coord.SetRange(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));  // signed off
    coord.FadeTo(0.0f, 0.0f);
    EXPECT_EQ(coord.GetOutputMultiplier(), 0.0f);
    ExpectVector(coord.Evaluate(), 0, 0, 0);

    SetClock(10.0);
    // The fade runs from clock 10 to 12. At 10.5 a quarter of it is done, so the multiplier is
    // 0.25 and x is 0.5 * 0.25 = 0.125.
    coord.FadeTo(1.0f, 2.0f);
    const struct {
        double Clock;
        float Multiplier;
    } cases[] = {{10.0, 0.0f},  {10.5, 0.25f}, {11.0, 0.5f},
                 {11.5, 0.75f}, {12.0, 1.0f},  {15.0, 1.0f}};
    for (const auto& c : cases) {
        SetClock(c.Clock);
        const D3DXVECTOR3 n = coord.Evaluate();
        EXPECT_NEAR(coord.GetOutputMultiplier(), c.Multiplier, 1e-6f) << c.Clock;
        EXPECT_NEAR(n.x, 0.5f * c.Multiplier, 1e-6f) << c.Clock;
    }
}

TEST_F(NoiseModifiersTest, RotationTurnsAboutTheObjectsPivotAndChildrenFollow)
{
    Object parent("Head");
    Object child("Ear");
    parent.AddChild(&child);
    child.SetLocalMatrix(Translated(0, 1, 0));
    parent.Update(Translated(5, 0, 0));
    // Set so that the check below can show that the modifier clears it.
    parent.SetStatic(true);

    CNoiseRotation rotation;
    CNoiseCoord twin;
    // The twin is a plain coordinate with the rotation's settings, so its vector gives the angles
    // that the modifier should have used.
    for (CNoiseCoord* coord : {static_cast<CNoiseCoord*>(&rotation), &twin}) {
        coord->SetAmplitude(0.4f, 0.0f, 0.7f);
        coord->SetSampleScale(0.5f);
    }
    parent.AddModifier(&rotation);
    SetClock(2.2);
    parent.UpdateHierarchy();

    // The twin samples where the modifier did: at the object's world position.
    twin.SetSamplePoint(D3DXVECTOR3(5, 0, 0));
    const D3DXVECTOR3 n = twin.Evaluate();
    // An angle of zero would make the expected x rotation the identity, and the comparison would
    // then say nothing about it.
    ASSERT_NE(n.x, 0.0f);
    D3DXMATRIX rx, rz;
    D3DXMatrixRotationX(&rx, n.x);
    D3DXMatrixRotationZ(&rz, n.z);
    // With row vectors the leftmost matrix acts first: turn about x, then about z, then move to
    // the pivot. The two turns do not commute, so this also pins their order, and the translation
    // coming last keeps the object at (5, 0, 0).
    const D3DXMATRIX expected = rx * rz * Translated(5, 0, 0);  // no y rotation: y has no amplitude
    const D3DXMATRIX& world = parent.GetWorldMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(world.m[r][c], expected.m[r][c], 1e-6f) << r << c;
    EXPECT_FALSE(parent.IsStatic());
    // The child's local offset goes through the parent's turned matrix, so it swings round the
    // pivot instead of staying at (5, 1, 0).
    const D3DXMATRIX childWorld = Translated(0, 1, 0) * world;
    EXPECT_NEAR(child.GetWorldMatrix()._42, childWorld._42, 1e-6f);
    EXPECT_NEAR(child.GetWorldMatrix()._41, childWorld._41, 1e-6f);
    EXPECT_EQ(rotation.GetTypeName(), "NoiseRotation");
}

// The team's hierarchy is walked twice a frame: a second evaluation at the same clock time reuses
// the first one's vector, and each thing it depends on gives a new one when it changes. (Every
// coordinate is made at clock 0, where its timers start.)
TEST_F(NoiseModifiersTest, ASecondEvaluationAtTheSameTimeMatchesAFreshOne)
{
    const auto configure = [](CNoiseCoord& coord) {
        coord.SetAmplitude(0.3f, 0.5f, 0.2f);
        coord.SetSampleScale(0.5f);
        coord.SetSamplePoint(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
        coord.SetPhase(0.75f);
    };
    CNoiseCoord coord;
    configure(coord);
    SetClock(1.4);
    const D3DXVECTOR3 first = coord.Evaluate();
    EXPECT_EQ(coord.Evaluate(), first);

    // The entries are plain function pointers, so their lambdas cannot capture locals. The phase
    // has no entry: a coordinate already evaluated keeps its old phase while the fresh one would
    // take the new value, and the two would rightly differ.
    const struct {
        const char* Change;
        void (*Apply)(CNoiseCoord&);
    } changes[] = {
        {"amplitude", [](CNoiseCoord& c) { c.SetAmplitude(0.9f, 0.1f, 0.4f); }},
        {"range",
         [](CNoiseCoord& c) {
             c.SetRange({0.5f, 0.6f, 0.7f}, {0.1f, 0.2f, 0.3f});
         }},
        {"sample point",
         [](CNoiseCoord& c) {
             c.SetSamplePoint({4.0f, -2.0f, 0.5f});
         }},
        {"sample scale", [](CNoiseCoord& c) { c.SetSampleScale(1.5f); }},
        {"multiplier", [](CNoiseCoord& c) { c.FadeTo(0.5f, 0.0f); }},
        {"clock", [](CNoiseCoord&) { SetClock(2.9); }},
    };
    for (const auto& change : changes) {
        // The previous round left the clock at a later time. Coordinates made there would start
        // their timers late and miss the vector in first.
        SetClock(0.0);
        CNoiseCoord changed;
        CNoiseCoord fresh;
        configure(changed);
        configure(fresh);
        SetClock(1.4);
        // Gives this coordinate a vector it could reuse; the fresh one is not evaluated until
        // after the change.
        ASSERT_EQ(changed.Evaluate(), first);
        change.Apply(changed);
        change.Apply(fresh);
        const D3DXVECTOR3 expected = fresh.Evaluate();
        // Shows that the change matters at all. Without this, a stale vector could pass the next
        // check.
        EXPECT_NE(expected, first) << change.Change;
        EXPECT_EQ(changed.Evaluate(), expected) << change.Change;
    }
}

TEST_F(NoiseModifiersTest, RotationAppliedTwiceInAFrameTurnsEachWorldMatrixByTheCurrentAngles)
{
    CNoiseRotation rotation;
    CNoiseRotation freshNow;
    CNoiseRotation freshLater;
    // All three are made before the clock moves, so their timers agree. Each fresh one serves a
    // single comparison and brings no earlier vector into it.
    for (CNoiseRotation* pRotation : {&rotation, &freshNow, &freshLater}) {
        pRotation->SetAmplitude(0.4f, 0.3f, 0.7f);
        pRotation->SetSampleScale(0.25f);
    }
    Object object("Neck");
    SetClock(3.1);
    object.Update(Translated(5, 0, 0));
    rotation.Apply(&object);
    const D3DXMATRIX firstWalk = object.GetWorldMatrix();
    EXPECT_NE(firstWalk, Translated(5, 0, 0));
    // Puts the unturned matrix back, as a new walk does; otherwise the second Apply would turn an
    // already turned matrix.
    object.Update(Translated(5, 0, 0));
    rotation.Apply(&object);
    EXPECT_EQ(object.GetWorldMatrix(), firstWalk);

    // Moved between the walks, so sampled elsewhere; then a new frame: as a fresh modifier turns.
    const struct {
        double Clock;
        CNoiseRotation* pFresh;
    } cases[] = {{3.1, &freshNow}, {3.6, &freshLater}};
    // The first case changes the position at an unchanged time, the second changes the time at an
    // unchanged position, so each dependency is tested by itself.
    for (const auto& c : cases) {
        SetClock(c.Clock);
        object.Update(Translated(2, 1, 0));
        rotation.Apply(&object);
        Object twin("Twin");
        twin.Update(Translated(2, 1, 0));
        c.pFresh->Apply(&twin);
        EXPECT_EQ(object.GetWorldMatrix(), twin.GetWorldMatrix()) << c.Clock;
        EXPECT_NE(object.GetWorldMatrix(), firstWalk) << c.Clock;
    }
}

TEST_F(NoiseModifiersTest, TranslationOffsetsAlongTheWorldAxes)
{
    Object object("Tail");
    D3DXMATRIX turned;
    // A turn of one radian separates the object's own axes from the world's. An offset along the
    // object's axes would fail the sums below.
    D3DXMatrixRotationZ(&turned, 1.0f);
    object.Update(turned * Translated(1, 2, 3));
    CNoiseTranslation translation;
    CNoiseCoord twin;
    translation.SetAmplitude(0.5f);
    twin.SetAmplitude(0.5f);
    SetClock(0.6);
    translation.Apply(&object);
    const D3DXVECTOR3 n = twin.Evaluate();
    ASSERT_NE(n.x, 0.0f);
    EXPECT_FLOAT_EQ(object.GetWorldMatrix()._41, 1 + n.x);
    EXPECT_FLOAT_EQ(object.GetWorldMatrix()._42, 2 + n.y);
    EXPECT_FLOAT_EQ(object.GetWorldMatrix()._43, 3 + n.z);
    EXPECT_EQ(translation.GetTypeName(), "NoiseTranslation");
}

// Six floats per vertex, position then normal, as kPositionNormal lays them out.
const std::vector<std::vector<float>> kTriangle = {
    {1.5f, 0.25f, 0.5f, 0, 0, 1}, {-0.75f, 1.25f, 0.5f, 0, 0, 1}, {0.5f, -1.0f, 2.0f, 0, 0, 1}};

D3DXVECTOR3 Rest(size_t i)
{
    return {kTriangle[i][0], kTriangle[i][1], kTriangle[i][2]};
}

// Sums lengths, so moves in opposite directions cannot cancel; the result is zero only if no
// vertex has left its rest position.
float Displacement(const Mesh& mesh)
{
    float sum = 0.0f;
    for (size_t i = 0; i < kTriangle.size(); ++i) {
        const D3DXVECTOR3 d = BufferPosition(mesh, i) - Rest(i);
        sum += D3DXVec3Length(&d);
    }
    return sum;
}

TEST_F(NoiseModifiersTest, VertexNoiseDisplacesFromRestAndSkipsWhenNoTimePassed)
{
    auto object = MakeGeom("Harness", {PackFloatMesh(kPositionNormal, kTriangle)});
    object->SetStatic(true);
    const Mesh& mesh = *object->GetMesh(0);
    // Establishes that the buffer starts out non-dynamic, so the later check shows that Apply
    // changed it.
    ASSERT_EQ(mesh.GetVertexBufferUsage() & D3DUSAGE_DYNAMIC, 0u);

    MaxNoiseModifier fresh;  // no strength set: nothing moves
    SetClock(0.5);
    fresh.Apply(object.get());
    EXPECT_EQ(Displacement(mesh), 0.0f);
    // Its vertices are rewritten every frame: out of the octree, in a dynamic buffer.
    EXPECT_FALSE(object->IsStatic());
    EXPECT_NE(mesh.GetVertexBufferUsage() & D3DUSAGE_DYNAMIC, 0u);

    MaxNoiseModifier noise;
    noise.SetParameters(1.0f, 1.0f, 0.3f, D3DXVECTOR3(0.5f, 0.5f, 0.5f), false);
    SetClock(1.0);
    noise.Apply(object.get());
    const float moved = Displacement(mesh);
    EXPECT_GT(moved, 0.0f);
    // The same instant again leaves a foreign write alone.
    BYTE* pData = object->GetMesh(0)->GetManagedVertexBuffer()->GetData(false);
    // Far outside the triangle, so neither a rest position nor a displaced one could be mistaken
    // for it.
    const float marker = 42.0f;
    std::memcpy(pData, &marker, 4);
    noise.Apply(object.get());
    EXPECT_EQ(BufferPosition(mesh, 0).x, 42.0f);
    // Time moves on: every vertex is rewritten from its rest position.
    SetClock(1.5);
    noise.Apply(object.get());
    // The marker would be 40.5 away from the rest x of 1.5, so staying within 0.55 proves it was
    // overwritten and not used as a starting point. The factor 1.1 leaves a little room above the
    // strength of 0.5.
    EXPECT_LT(std::fabs(BufferPosition(mesh, 0).x - Rest(0).x), 0.5f * 1.1f);

    Object plain("Lamp");
    noise.Apply(&plain);  // not a geometry object: nothing to do
}

TEST_F(NoiseModifiersTest, FalloffWithEveryVertexAtTheOriginDisplacesNothing)
{
    // With all vertices at the origin, the greatest distance that a falloff could be measured
    // against is zero.
    const std::vector<std::vector<float>> origin(3, std::vector<float>{0, 0, 0, 0, 0, 1});
    auto object = MakeGeom("Knot", {PackFloatMesh(kPositionNormal, origin)});
    MaxNoiseModifier noise;
    noise.SetParameters(1.0f, 1.0f, 0.3f, D3DXVECTOR3(1.0f, 1.0f, 1.0f), true);
    for (double t : {0.5, 1.0}) {
        SetClock(t);
        noise.Apply(object.get());
    }
    for (size_t i = 0; i < 3; ++i) {
        const D3DXVECTOR3 p = BufferPosition(*object->GetMesh(0), i);
        // Exact comparison also rejects NaN, which is equal to nothing.
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(p.z, 0.0f);
    }
}

TEST_F(NoiseModifiersTest, DistanceFadeScalesDownAndStopsAtTheEnd)
{
    Camera camera("Camera");
    SetNoiseModifierCamera(&camera);
    struct Case {
        float Distance;
        float Expected;  // displacement relative to an unfaded modifier
    };
    // Full strength up to 10, none from 50 on and linear between: at 30 the factor is (50 - 30) /
    // (50 - 10) = 0.5.
    const Case cases[] = {{5.0f, 1.0f}, {30.0f, 0.5f}, {50.0f, 0.0f}, {80.0f, 0.0f}};
    for (const Case& c : cases) {
        // Both modifiers of each case must start at the same time, or their noise would differ for
        // reasons other than the fade.
        SetClock(0.0);
        auto faded = MakeGeom("Faded", {PackFloatMesh(kPositionNormal, kTriangle)});
        auto plain = MakeGeom("Plain", {PackFloatMesh(kPositionNormal, kTriangle)});
        // The geometry stays at the origin, so the camera's offset along y is the distance itself.
        camera.Update(Translated(0, c.Distance, 0));
        MaxNoiseModifier fadedNoise, plainNoise;
        for (MaxNoiseModifier* noise : {&fadedNoise, &plainNoise})
            noise->SetParameters(1.0f, 1.0f, 0.3f, D3DXVECTOR3(0.5f, 0.5f, 0.5f), false);
        fadedNoise.SetDistanceFade(true, 10.0f, 50.0f);
        SetClock(0.75);
        fadedNoise.Apply(faded.get());
        plainNoise.Apply(plain.get());
        EXPECT_NEAR(Displacement(*faded->GetMesh(0)), c.Expected * Displacement(*plain->GetMesh(0)),
                    1e-5f)
            << c.Distance;
    }
    // The camera is a local of this test, so the modifiers must not keep a pointer to it once the
    // test ends.
    SetNoiseModifierCamera(nullptr);
}

}  // namespace
