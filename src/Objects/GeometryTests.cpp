/*
 * Answers overlap questions about rays, spheres and boxes, and converts and blends directions and
 * angles. The box tests work axis by axis: the ray test passes one shrinking interval through
 * three slab tests, and the sphere test sums squared distances. SlerpDirection chains the angle
 * helpers, going from direction to yaw and pitch, blending each, and going back.
 */
#include "Objects/GeometryTests.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kParallel = 1e-5f;

// The squared distance of c from [low, high] on one axis.
float OutsideSquared(float c, float low, float high)
{
    if (c < low)
        return (c - low) * (c - low);
    if (c > high)
        return (c - high) * (c - high);
    return 0.0f;
}

}  // namespace

bool RaySlabTest(float& entry, float& exit, float origin, float direction, float slabMin,
                 float slabMax)
{
    // A nearly parallel ray is not divided by its tiny direction. It either lies within the slab,
    // leaving the interval as it was, or misses for good.
    if (std::fabs(direction) < kParallel) {
        if (origin < slabMin || origin > slabMax)
            return false;
    } else {
        // Starting outside and moving away can never reach the slab.
        if ((origin < slabMin && direction < 0.0f) || (origin > slabMax && direction > 0.0f))
            return false;
        const float inverse = 1.0f / direction;
        float t1 = (slabMin - origin) * inverse;
        float t2 = (slabMax - origin) * inverse;
        // A negative direction meets slabMax first, so the two are put in order. Origin 10,
        // direction -2 and slab [4, 6] give t1 = 3 and t2 = 2, swapped to enter at 2 and leave at
        // 3.
        if (t1 > t2)
            std::swap(t1, t2);
        entry = std::max(entry, t1);
        exit = std::min(exit, t2);
    }
    return entry <= exit && exit >= 0.0f;
}

bool RayIntersectsAABB(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax,
                       const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    // The interval starts unbounded on both sides and is shared by the three calls, so each axis
    // narrows what the previous ones left. An origin inside the box ends with a negative entry and
    // still counts as a hit.
    float entry = -FLT_MAX, exit = FLT_MAX;
    return RaySlabTest(entry, exit, origin.x, direction.x, boxMin.x, boxMax.x) &&
           RaySlabTest(entry, exit, origin.y, direction.y, boxMin.y, boxMax.y) &&
           RaySlabTest(entry, exit, origin.z, direction.z, boxMin.z, boxMax.z);
}

bool SphereIntersectsAABB(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                          const D3DXVECTOR3& centre)
{
    const float sum = OutsideSquared(centre.x, boxMin.x, boxMax.x) +
                      OutsideSquared(centre.y, boxMin.y, boxMax.y) +
                      OutsideSquared(centre.z, boxMin.z, boxMax.z);
    return sum <= radius * radius;
}

bool SphereIntersectsTransformedAABB(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax,
                                     float radius, const D3DXMATRIX& world,
                                     const D3DXVECTOR3& centre)
{
    static const D3DXVECTOR3 kUnitZ(0.0f, 0.0f, 1.0f);
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &world);
    D3DXVECTOR3 localCentre, localRim;
    // A point on the sphere's surface goes through the inverse together with the centre, and their
    // difference drops the translation. With a uniform world scale of 2, a radius of 4 becomes 2
    // in the box's frame.
    const D3DXVECTOR3 rim = centre + radius * kUnitZ;
    D3DXVec3TransformCoord(&localCentre, &centre, &inverse);
    D3DXVec3TransformCoord(&localRim, &rim, &inverse);
    const D3DXVECTOR3 localRadius = localRim - localCentre;
    return SphereIntersectsAABB(boxMin, boxMax, D3DXVec3Length(&localRadius), localCentre);
}

void DirectionToYawPitch(const D3DXVECTOR3& direction, float* pYaw, float* pPitch)
{
    if (pYaw) {
        float yaw = std::asin(direction.y /
                              std::sqrt(direction.x * direction.x + direction.y * direction.y));
        // A direction along Z has x = y = 0, and 0/0 gives NaN here. Otherwise asin covers only
        // the half with x >= 0, so negative x is mirrored: (-1, 0, 0) gives π - 0 = π.
        if (std::isnan(yaw))
            yaw = 0.0f;
        else if (direction.x < 0.0f)
            yaw = kPi - yaw;
        *pYaw = yaw;
    }
    if (pPitch) {
        const float pitch = -std::asin(direction.z);
        *pPitch = std::isnan(pitch) ? 0.0f : pitch;
    }
}

D3DXVECTOR3* YawPitchToDirection(D3DXVECTOR3* pOut, float yaw, float pitch)
{
    D3DXMATRIX aroundY, aroundZ, rotation;
    D3DXMatrixRotationY(&aroundY, pitch);
    D3DXMatrixRotationZ(&aroundZ, yaw);
    // With row vectors the left matrix acts first: pitch tilts the X axis to (cos p, 0, -sin p),
    // then yaw turns that about Z.
    D3DXMatrixMultiply(&rotation, &aroundY, &aroundZ);
    const D3DXVECTOR3 unitX(1.0f, 0.0f, 0.0f);
    return D3DXVec3TransformCoord(pOut, &unitX, &rotation);
}

float AngleBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 cross = Cross(a, b);
    // Both arguments scale with the product of the lengths, so no normalising is needed. Unlike
    // acos of a dot product, this stays accurate near 0 and π.
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

float LerpFloat(float t, float to, float from)
{
    return (1.0f - t) * from + t * to;
}

bool IsNearZero(float x)
{
    return x > 0.0f ? x < kParallel : x > -kParallel;
}

float LerpAngle(float a, float b, float t)
{
    float d = b - a;
    // From 0.1 to 6.2 the difference 6.1 exceeds π, so d becomes -(2π - 6.1), about -0.18, and the
    // blend goes down through zero. This finds the shorter arc for angles up to 3π apart.
    if (std::fabs(d) > kPi)
        d = (b - a < 0.0f ? 1.0f : -1.0f) * (kTwoPi - std::fabs(d));
    return a + d * t;
}

D3DXVECTOR3* SlerpDirection(D3DXVECTOR3* pOut, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                            float t)
{
    float fromYaw, fromPitch, toYaw, toPitch;
    // Normalised first because the pitch is taken from z alone, which needs unit length. Yaw and
    // pitch are blended separately, so the path is not in general the great circle between the
    // directions.
    DirectionToYawPitch(Normalized(from), &fromYaw, &fromPitch);
    DirectionToYawPitch(Normalized(to), &toYaw, &toPitch);
    return YawPitchToDirection(pOut, LerpAngle(fromYaw, toYaw, t),
                               LerpAngle(fromPitch, toPitch, t));
}

float WrapAngleToPi(float angle)
{
    // Angles already in range, both ends included, come back unchanged; 7 becomes about 0.717.
    while (angle < -kPi)
        angle += kTwoPi;
    while (angle > kPi)
        angle -= kTwoPi;
    return angle;
}
