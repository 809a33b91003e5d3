/*
 * Checks the ray, sphere, direction and angle helpers against tables of hand-worked cases. The
 * tests share no fixture or state, so they can run in any order. Angles are in radians: yaw turns
 * from +x towards +y, and positive pitch points down, towards −z. The box tests use closed boxes,
 * so touching a face counts as a hit, and the angle helpers are held to the shorter way round.
 */
#include "Objects/GeometryTests.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void ExpectNearVector(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// A ray hits when its parameter intervals in the x, y and z slabs overlap and do not lie behind
// the origin. The direction's length does not matter, and an origin inside the box is a hit
// whichever way the ray points.
TEST(GeometryTests, RayAgainstTheUnitBox)
{
    const D3DXVECTOR3 boxMin(-1, -1, -1), boxMax(1, 1, 1);
    struct Case {
        const char* What;
        D3DXVECTOR3 Origin;
        D3DXVECTOR3 Direction;
        bool Hits;
    };
    // For the 5e-6 case, dividing by the component would give a y interval of −400000 to 0, which
    // misses the x interval of 4 to 6. Treated as parallel, the ray lies on the y face and hits.
    // The diagonal beside the box has x interval 4 to 6 and y interval −1 to 1, with no overlap.
    for (const Case& c : {
             Case{"origin inside, any direction", {0.5f, 0, 0}, {0, 0, 1}, true},
             Case{"origin inside, pointing back", {0.5f, 0, 0}, {-1, -1, -1}, true},
             Case{"straight at it", {-5, 0, 0}, {1, 0, 0}, true},
             Case{"unnormalised direction", {-5, 0, 0}, {10, 0, 0}, true},
             Case{"box behind the origin", {5, 0, 0}, {1, 0, 0}, false},
             Case{"pointing away from the slab", {-5, 0, 0}, {-1, 0.1f, 0}, false},
             Case{"parallel outside the y slab", {-5, 2, 0}, {1, 0, 0}, false},
             Case{"parallel inside the y slab", {-5, 0.5f, 0}, {1, 0, 0}, true},
             Case{"parallel on the slab's face", {-5, 1, 0}, {1, 0, 0}, true},
             Case{"component below 1e-5 counts as parallel", {-5, 1, 0}, {1, 5e-6f, 0}, true},
             Case{"diagonal passing beside it", {-5, 0, 0}, {1, 1, 0}, false},
             Case{"diagonal through it", {-2, -2, 0}, {1, 1, 0}, true},
         }) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(RayIntersectsAABB(boxMin, boxMax, c.Origin, c.Direction), c.Hits);
    }
}

TEST(GeometryTests, SlabTestNarrowsTheIntervalAndRejectsOneBehind)
{
    float entry = -FLT_MAX, exit = FLT_MAX;
    // Entry and exit are narrowed in place. From 0 with direction −2, the slab −3 to −1 is crossed
    // at 1/2 and 3/2; the negative direction meets the upper bound first, so the two must be put
    // in order.
    EXPECT_TRUE(RaySlabTest(entry, exit, 0.0f, -2.0f, -3.0f, -1.0f));
    EXPECT_FLOAT_EQ(entry, 0.5f);
    EXPECT_FLOAT_EQ(exit, 1.5f);

    // A parallel axis inside its slab keeps the interval, which an earlier axis put behind.
    entry = -10.0f;
    exit = -1.0f;
    EXPECT_FALSE(RaySlabTest(entry, exit, 0.0f, 0.0f, -1.0f, 1.0f));
    EXPECT_FLOAT_EQ(entry, -10.0f);
    EXPECT_FLOAT_EQ(exit, -1.0f);
}

TEST(GeometryTests, SphereAgainstBoxes)
{
    const D3DXVECTOR3 boxMin(0, 0, 0), boxMax(1, 1, 1);
    D3DXMATRIX scaled, moved, world, stretchedZ;
    D3DXMatrixScaling(&scaled, 2, 2, 2);
    D3DXMatrixTranslation(&moved, 10, 0, 0);
    // Scale comes first, then the move. The other order would scale the offset as well and put the
    // box at x 20 to 22.
    D3DXMatrixMultiply(&world, &scaled, &moved);  // the box spans x 10..12 in the world
    D3DXMatrixScaling(&stretchedZ, 1, 1, 4);
    struct Case {
        const char* What;
        const D3DXMATRIX* World;  // null: the plain test
        D3DXVECTOR3 Centre;
        float Radius;
        bool Hits;
    };
    // The nearest point to (2, 2, 0.5) is on the edge at (1, 1, 0.5), √2 ≈ 1.4142 away, hence 1.41
    // misses and 1.42 hits. Under the scaled frame, centre x 13 becomes 1.5 and radius 1.2 becomes
    // 0.6, which covers the gap of 0.5. Under stretchedZ the radius 2.5 becomes 2.5 / 4 = 0.625,
    // less than the gap of 2 along x.
    for (const Case& c : {
             Case{"touching a face", nullptr, {2, 0.5f, 0.5f}, 1.0f, true},
             Case{"just short of a face", nullptr, {2, 0.5f, 0.5f}, 0.999f, false},
             Case{"centre inside, radius 0", nullptr, {0.5f, 0.5f, 0.5f}, 0.0f, true},
             Case{"short of an edge", nullptr, {2, 2, 0.5f}, 1.41f, false},
             Case{"over an edge", nullptr, {2, 2, 0.5f}, 1.42f, true},
             Case{"scaled and moved frame, overlapping", &world, {13, 1, 1}, 1.2f, true},
             Case{"scaled and moved frame, apart", &world, {13.5f, 1, 1}, 1.2f, false},
             Case{"radius measured along local z only", &stretchedZ, {3, 0.5f, 0.5f}, 2.5f, false},
         }) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(
            c.World ? SphereIntersectsTransformedAABB(boxMin, boxMax, c.Radius, *c.World, c.Centre)
                    : SphereIntersectsAABB(boxMin, boxMax, c.Radius, c.Centre),
            c.Hits);
    }
}

TEST(GeometryTests, YawPitchToDirectionInvertsDirectionToYawPitch)
{
    struct Case {
        float Yaw;
        float Pitch;
        D3DXVECTOR3 Direction;
    };
    // The last case has z = −sin(−π/6) = 0.5 and x = y = cos(π/6) · cos(π/4) ≈ 0.6124: a negative
    // pitch looks up.
    for (const Case& c :
         {Case{0, 0, {1, 0, 0}}, Case{kPi / 2, 0, {0, 1, 0}}, Case{kPi, 0, {-1, 0, 0}},
          Case{0, kPi / 2, {0, 0, -1}}, Case{kPi / 4, -kPi / 6, {0.6123724f, 0.6123724f, 0.5f}}}) {
        SCOPED_TRACE(testing::Message() << c.Yaw << " " << c.Pitch);
        D3DXVECTOR3 direction;
        EXPECT_EQ(YawPitchToDirection(&direction, c.Yaw, c.Pitch), &direction);
        ExpectNearVector(direction, c.Direction);
        if (c.Pitch != kPi / 2) {  // straight down has no yaw to give back
            float yaw, pitch;
            DirectionToYawPitch(direction, &yaw, &pitch);
            EXPECT_NEAR(yaw, c.Yaw, 1e-5f);
            EXPECT_NEAR(pitch, c.Pitch, 1e-5f);
        }
    }
}

TEST(GeometryTests, ScalarAndAngleHelpers)
{
    struct AngleCase {
        D3DXVECTOR3 A, B;
        float Angle;
    };
    for (const AngleCase& c :
         {AngleCase{{1, 0, 0}, {0, 2, 0}, kPi / 2}, AngleCase{{3, 3, 0}, {1, 0, 0}, kPi / 4},
          AngleCase{{1, 0, 0}, {5, 0, 0}, 0.0f}, AngleCase{{1, 0, 0}, {-2, 0, 0}, kPi}})
        EXPECT_NEAR(AngleBetweenVectors(c.A, c.B), c.Angle, 1e-6f);

    // The weight comes first and the start last: 4 + 0.25 · (8 − 4) = 5.
    EXPECT_FLOAT_EQ(LerpFloat(0.25f, 8.0f, 4.0f), 5.0f);  // the target is the second argument

    struct NearZeroCase {
        float X;
        bool Near;
    };
    // The bound is exclusive: ±1e-5 itself no longer counts as near zero.
    for (const NearZeroCase& c :
         {NearZeroCase{0.0f, true}, NearZeroCase{9.9e-6f, true}, NearZeroCase{-9.9e-6f, true},
          NearZeroCase{1e-5f, false}, NearZeroCase{-1e-5f, false}})
        EXPECT_EQ(IsNearZero(c.X), c.Near) << c.X;

    struct LerpAngleCase {
        float A, B, T, Result;
    };
    // The difference is brought to the shorter way round before it is weighted. From 0.1 to 6.2 it
    // is 6.1 − 2π ≈ −0.1832, and half of that gives 0.0084. The result is not wrapped afterwards,
    // so it may pass 2π or fall below −π.
    for (const LerpAngleCase& c : {LerpAngleCase{0.0f, 1.0f, 0.5f, 0.5f},
                                   LerpAngleCase{0.1f, 6.2f, 0.5f, 0.0084073f},  // through 0
                                   LerpAngleCase{6.2f, 0.1f, 0.5f, 6.2915927f},  // beyond 2π
                                   LerpAngleCase{-3.0f, 3.0f, 1.0f, -3.2831853f}})
        EXPECT_NEAR(LerpAngle(c.A, c.B, c.T), c.Result, 1e-5f) << c.A << " " << c.B;

    struct WrapCase {
        float Angle, Wrapped;
    };
    // More than one turn may have to come off, as with 0.5 + 4π. Both ends of the range stay as
    // they are: π does not become −π.
    for (const WrapCase& c :
         {WrapCase{1.5f * kPi, -0.5f * kPi}, WrapCase{-1.5f * kPi, 0.5f * kPi},
          WrapCase{0.5f + 4 * kPi, 0.5f}, WrapCase{kPi, kPi}, WrapCase{-kPi, -kPi}})
        EXPECT_NEAR(WrapAngleToPi(c.Angle), c.Wrapped, 1e-5f) << c.Angle;
}

TEST(GeometryTests, SlerpDirectionTakesTheShorterArcOfYawAndPitch)
{
    struct Case {
        const char* What;
        D3DXVECTOR3 From, To;
        float T;
        D3DXVECTOR3 Result;
    };
    const float h = std::numbers::sqrt2_v<float> / 2;
    // Yaw and pitch are interpolated separately and the result has unit length whatever the
    // inputs' lengths. In the seam case the short way passes through −y; the long way would give
    // +y at the halfway point.
    for (const Case& c : {
             Case{"a quarter turn, unnormalised input", {1, 0, 0}, {0, 5, 0}, 0.5f, {h, h, 0}},
             Case{"across the yaw seam", {-1, -1, 0}, {1, -1, 0}, 0.5f, {0, -1, 0}},
             Case{"pitch only", {1, 0, 0}, {0, 0, -1}, 0.5f, {h, 0, -h}},
             Case{"the ends", {1, 0, 0}, {0, 1, 0}, 1.0f, {0, 1, 0}},
         }) {
        SCOPED_TRACE(c.What);
        D3DXVECTOR3 direction;
        EXPECT_EQ(SlerpDirection(&direction, c.From, c.To, c.T), &direction);
        ExpectNearVector(direction, c.Result);
    }
}

}  // namespace
