// Pure geometry helpers shared by the scene, the units and the paths: a ray and a sphere against
// axis-aligned boxes, directions to and from yaw and pitch, and small scalar and angle helpers.
// No state, no allocation. Vectors are D3DX vectors, matrices row-vector D3DX matrices.
#pragma once

#include "Platform/D3DX/D3DX9.h"

inline D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3Normalize(&result, &v);
    return result;
}

inline D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 result;
    D3DXVec3Cross(&result, &a, &b);
    return result;
}

// Whether the ray origin + t * direction (t >= 0) meets the box; the direction need not be
// normalised. A component below 1e-5 in size counts as parallel to its slab.
bool RayIntersectsAABB(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax,
                       const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);

// One axis of the slab test: narrows [entry, exit] to the slab and answers whether it is still
// non-empty and not wholly behind the origin.
bool RaySlabTest(float& entry, float& exit, float origin, float direction, float slabMin,
                 float slabMax);

// Overlap of a sphere with a box; touching counts.
bool SphereIntersectsAABB(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                          const D3DXVECTOR3& centre);

// The same with the box given in its own frame. The radius is measured along the frame's local Z
// axis, so a non-uniformly scaled frame scales the sphere by its Z scale only.
bool SphereIntersectsTransformedAABB(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax,
                                     float radius, const D3DXMATRIX& world,
                                     const D3DXVECTOR3& centre);

// The yaw (polar angle of x and y, in (−π/2, 3π/2]) and the pitch (−asin z) of a normalised
// direction; 0 where undefined. Writes only the outputs given.
void DirectionToYawPitch(const D3DXVECTOR3& direction, float* pYaw, float* pPitch);

// (cos p cos y, cos p sin y, −sin p): the inverse of DirectionToYawPitch for unit directions.
D3DXVECTOR3* YawPitchToDirection(D3DXVECTOR3* pOut, float yaw, float pitch);

// The angle in [0, π] between two vectors of any length.
float AngleBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

// (1 − t) · from + t · to. Note the order: the target comes first.
float LerpFloat(float t, float to, float from);

// |x| < 1e-5.
bool IsNearZero(float x);

// From a towards b along the shorter arc; the result may leave [0, 2π).
float LerpAngle(float a, float b, float t);

// Interpolates the yaw and the pitch of two directions (of any length) along their shorter arcs.
D3DXVECTOR3* SlerpDirection(D3DXVECTOR3* pOut, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                            float t);

// The angle moved into [−π, π] by whole turns.
float WrapAngleToPi(float angle);
