#include "Graphics/Font.h"

#include "Graphics/ScreenQuad.h"
#include "Platform/Direct3D/ColorConversion.h"

#include <cstring>
#include <memory>

void Font::DrawRect(IDirect3DDevice9* pDevice, int left, int top, int right, int bottom, float r,
                    float g, float b, float a)
{
    RenderStateManager* pManager = GetRenderStateManager();
    if (!pDevice)
        pDevice = pManager->GetDevice();
    if (!pDevice)
        return;
    static const std::shared_ptr<CManagedVertexBuffer> s_pVertices =
        CVertexBufferManager::GetInstance()->CreateBuffer(
            4 * sizeof(ColoredScreenVertex), kColoredScreenVertexFvf,
            D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Font::DrawRect");
    static const std::shared_ptr<CManagedIndexBuffer> s_pIndices =
        CreateQuadIndexBuffer(false, "Font::DrawRect");

    const D3DCOLOR color = FloatsToD3DColor(r, g, b, a);
    const auto x0 = static_cast<float>(left), x1 = static_cast<float>(right);
    const auto y0 = static_cast<float>(top), y1 = static_cast<float>(bottom);
    const ColoredScreenVertex vertices[4] = {
        {x0, y0, 0, 1, color}, {x1, y0, 0, 1, color}, {x0, y1, 0, 1, color}, {x1, y1, 0, 1, color}};
    std::memcpy(s_pVertices->GetData(true), vertices, sizeof(vertices));

    pManager->PushStates();
    s_pVertices->Commit();
    s_pIndices->Commit();
    pDevice->SetStreamSource(0, s_pVertices->GetBuffer(), s_pVertices->GetOffset(),
                             sizeof(ColoredScreenVertex));
    pDevice->SetIndices(s_pIndices->GetBuffer());
    SetFlatColorStages(pDevice, pManager);
    SetOverlayRenderStates(pManager);
    pManager->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, s_pIndices->GetStartIndex(), 2);
    pManager->PopStates();
}
