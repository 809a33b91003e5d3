#include "D3DApplication/ShellDrawing.h"

#include "Graphics/RenderStateManager.h"

namespace {

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

DWORD ColorComponent(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}

}  // namespace

D3DCOLOR ColorToArgb(float r, float g, float b, float a)
{
    return ColorComponent(a) << 24 | ColorComponent(r) << 16 | ColorComponent(g) << 8 |
           ColorComponent(b);
}

void DrawFilledRect(IDirect3DDevice9* device, float x0, float y0, float x1, float y1,
                    D3DCOLOR color)
{
    RenderStateManager* manager = GetRenderStateManager();
    manager->PushStates();
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    manager->SetRenderState(D3DRS_ZENABLE, FALSE);
    manager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    manager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    manager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    manager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);

    const ScreenVertex vertices[4] = {{x0, y0, 0.0f, 1.0f, color},
                                      {x1, y0, 0.0f, 1.0f, color},
                                      {x1, y1, 0.0f, 1.0f, color},
                                      {x0, y1, 0.0f, 1.0f, color}};
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices,
                                   sizeof(ScreenVertex));
    manager->PopStates();
}
