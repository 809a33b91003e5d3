/*
 * Draws a solid rectangle as two indexed triangles, between a push and a pop of the render state
 * manager's states, so that the overlay settings made here do not leak into later drawing.
 */
#include "D3DApplication/ShellDrawing.h"

#include "Graphics/ScreenQuad.h"

void DrawFilledRect(IDirect3DDevice9* device, float x0, float y0, float x1, float y1,
                    D3DCOLOR color)
{
    RenderStateManager* manager = GetRenderStateManager();
    manager->PushStates();
    SetFlatColorStages(device, manager);
    SetOverlayRenderStates(manager);
    // Set after the overlay states so that this value holds: the colour replaces what lies
    // beneath, whatever its alpha.
    manager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetPixelShader(nullptr);

    const ColoredScreenVertex vertices[4] = {{x0, y0, 0.0f, 1.0f, color},
                                             {x1, y0, 0.0f, 1.0f, color},
                                             {x0, y1, 0.0f, 1.0f, color},
                                             {x1, y1, 0.0f, 1.0f, color}};
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kQuadIndices, D3DFMT_INDEX16,
                                   vertices, sizeof(ColoredScreenVertex));
    manager->PopStates();
}
