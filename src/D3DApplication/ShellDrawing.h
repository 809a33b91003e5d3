// Flat screen-space drawing of the shell: an opaque rectangle of one colour, in pre-transformed
// vertices from user memory, with depth testing off. The loading screen's progress line uses it.
// Does not: draw text (CachedText does) or textures, or blend (Font::DrawRect does).
#pragma once

#include "Graphics/ColorConversion.h"
#include "Platform/Direct3D/D3D9.h"

// A colour of four floats (r, g, b, a) as ARGB: each component 1.0 and above gives 255, 0.0 and
// below gives 0.
inline D3DCOLOR ColorToArgb(float r, float g, float b, float a)
{
    return FloatsToD3DColor(r, g, b, a);
}

// Fills (x0, y0)-(x1, y1) with the colour; the device's states are as before afterwards.
void DrawFilledRect(IDirect3DDevice9* device, float x0, float y0, float x1, float y1,
                    D3DCOLOR color);
