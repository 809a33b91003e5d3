// Ray against triangle, the test mesh picking is made of.
#pragma once

#include "Platform/D3DX/D3DX9.h"

// The point where the line through the ray crosses triangle ABC (Möller–Trumbore). The sign of
// the ray parameter is not tested: a triangle behind the origin is hit too. False for a ray
// parallel to the triangle's plane (determinant within 2^-23 of zero).
bool IntersectRayTriangle(D3DXVECTOR3* pPoint, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                          const D3DXVECTOR3& c, const D3DXVECTOR3& origin,
                          const D3DXVECTOR3& direction);
