// Small vector helpers the curves, paths and nets share, beside the scene's geometry helpers
// (Normalized, Cross, the yaw and angle helpers).
#pragma once

#include "Objects/GeometryTests.h"
#include "Platform/D3DX/D3DX9.h"

inline float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
