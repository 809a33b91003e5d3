// Font: of the older text-descriptor font, the one operation the player uses: DrawRect, which
// fills a screen rectangle with one colour from a process-wide pair of small pooled buffers.
// Does not: load descriptor fonts or draw their text (nothing in the player does).
#pragma once

#include "Platform/Direct3D/D3D9.h"

class Font {
public:
    // A null device means the render-state manager's; without one nothing is drawn.
    static void DrawRect(IDirect3DDevice9* pDevice, int left, int top, int right, int bottom,
                         float r, float g, float b, float a);
};
