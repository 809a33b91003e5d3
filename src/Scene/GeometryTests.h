// Pure geometry helpers of the scene code: directions and angles. No state.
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

// The yaw (polar angle of x and y, in (−π/2, 3π/2]) and the pitch (−asin z) of a normalised
// direction; 0 where undefined. Writes only the outputs given.
void DirectionToYawPitch(const D3DXVECTOR3& direction, float* pYaw, float* pPitch);
