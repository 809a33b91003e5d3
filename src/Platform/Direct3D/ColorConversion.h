// D3DCOLOR (A8R8G8B8) to and from four floats in [0, 1], the one conversion pair every module
// uses. Bytes to floats divide by 255; floats to bytes give 255 at 1 or more, 0 at 0 or less,
// otherwise the value x 255 + 0.5 truncated.
#pragma once

#include "Platform/Direct3D/D3D9Types.h"

inline DWORD ColorChannelToByte(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}

inline D3DCOLOR FloatsToD3DColor(float r, float g, float b, float a)
{
    return (ColorChannelToByte(a) << 24) | (ColorChannelToByte(r) << 16) |
           (ColorChannelToByte(g) << 8) | ColorChannelToByte(b);
}

// pOut receives r, g, b, a.
inline void D3DColorToFloats(D3DCOLOR color, float* pOut)
{
    pOut[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    pOut[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    pOut[2] = static_cast<float>(color & 0xFF) / 255.0f;
    pOut[3] = static_cast<float>(color >> 24) / 255.0f;
}
