#include "Graphics/Font.h"

#include "Graphics/BufferManager.h"
#include "Graphics/ColorConversion.h"
#include "Graphics/RenderStateManager.h"

#include <cstring>
#include <memory>

namespace {

struct RectVertex {
    float X, Y, Z, Rhw;
    D3DCOLOR Color;
};
static_assert(sizeof(RectVertex) == 20);
constexpr DWORD kRectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

}  // namespace

void Font::DrawRect(IDirect3DDevice9* pDevice, int left, int top, int right, int bottom, float r,
                    float g, float b, float a)
{
    RenderStateManager* pManager = GetRenderStateManager();
    if (!pDevice)
        pDevice = pManager->GetDevice();
    if (!pDevice)
        return;
    static const std::shared_ptr<CManagedVertexBuffer> s_pVertices =
        CVertexBufferManager::GetInstance()->CreateBuffer(4 * sizeof(RectVertex), kRectFvf,
                                                          D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                          D3DPOOL_DEFAULT, false, "Font::DrawRect");
    static const std::shared_ptr<CManagedIndexBuffer> s_pIndices = [] {
        auto pIndices = CIndexBufferManager::GetInstance()->CreateBuffer(
            6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
            "Font::DrawRect");
        const WORD indices[6] = {0, 1, 2, 1, 3, 2};
        std::memcpy(pIndices->GetData(true), indices, sizeof(indices));
        return pIndices;
    }();

    const D3DCOLOR color = FloatsToD3DColor(r, g, b, a);
    const auto x0 = static_cast<float>(left), x1 = static_cast<float>(right);
    const auto y0 = static_cast<float>(top), y1 = static_cast<float>(bottom);
    const RectVertex vertices[4] = {
        {x0, y0, 0, 1, color}, {x1, y0, 0, 1, color}, {x0, y1, 0, 1, color}, {x1, y1, 0, 1, color}};
    std::memcpy(s_pVertices->GetData(true), vertices, sizeof(vertices));

    pManager->PushStates();
    s_pVertices->Commit();
    s_pIndices->Commit();
    pDevice->SetStreamSource(0, s_pVertices->GetBuffer(), s_pVertices->GetOffset(),
                             sizeof(RectVertex));
    pDevice->SetIndices(s_pIndices->GetBuffer());
    pDevice->SetVertexShader(nullptr);
    pDevice->SetFVF(kRectFvf);
    for (DWORD stage = 0; stage <= 2; ++stage)
        pDevice->SetTexture(stage, nullptr);
    pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        pManager->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pManager->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    pManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    pManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pManager->SetRenderState(D3DRS_ZENABLE, FALSE);
    pManager->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pManager->SetRenderState(D3DRS_FOGENABLE, FALSE);
    pManager->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, s_pIndices->GetStartIndex(), 2);
    pManager->PopStates();
}
