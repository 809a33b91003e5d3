// Flat screen-space drawing of the shell: an opaque rectangle of one colour, in pre-transformed
// vertices from user memory, with depth testing off. The loading screen's progress line uses it.
// Does not: draw text (CachedText does) or textures, or blend (Font::DrawRect does).
#pragma once

#include "Platform/Direct3D/D3D9.h"

// Fills (x0, y0)-(x1, y1) with the colour; the device's states are as before afterwards.
void DrawFilledRect(IDirect3DDevice9* device, float x0, float y0, float x1, float y1,
                    D3DCOLOR color);
