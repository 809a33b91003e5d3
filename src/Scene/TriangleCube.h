// Whether a triangle touches an axis-aligned box: the classic outcode and bevel test against the
// unit cube centred at the origin, with a tolerance in its point-in-triangle step, and two
// wrappers that first map a box onto that cube. Pure functions, no state.
#pragma once

#include "Platform/D3DX/D3DX9.h"

// 0 when the triangle touches or crosses the cube [-0.5, 0.5]^3, 1 when it misses it.
int TriangleCubeIntersect(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);

// P and Q are opposite box corners in either order; the box needs a non-zero size on every axis.
bool TriangleIntersectsBox(const D3DXVECTOR3& p, const D3DXVECTOR3& q, const D3DXVECTOR3& a,
                           const D3DXVECTOR3& b, const D3DXVECTOR3& c);

struct BoxRecord {
    float Min[3];
    float Max[3];
};

struct TriangleRecord {
    float Vertices[9];
};

bool TriangleIntersectsBoxRecord(const BoxRecord& box, const TriangleRecord& triangle);
