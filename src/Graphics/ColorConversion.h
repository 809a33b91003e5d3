// Float colours to 32-bit A8R8G8B8: each channel 255 at 1 or more, 0 at 0 or less, otherwise
// the value × 255 + 0.5 truncated.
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
