#include "Graphics/ScreenQuad.h"

#include <cstring>

std::shared_ptr<CManagedIndexBuffer> CreateQuadIndexBuffer(bool bExclusive, const char* pName)
{
    auto pIndices = CIndexBufferManager::GetInstance()->CreateBuffer(
        6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, bExclusive, pName);
    std::memcpy(pIndices->GetData(true), kQuadIndices, sizeof(kQuadIndices));
    return pIndices;
}

void SetOverlayRenderStates(RenderStateManager* pManager)
{
    pManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    pManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pManager->SetRenderState(D3DRS_ZENABLE, FALSE);
    pManager->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pManager->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

void SetFlatColorStages(IDirect3DDevice9* pDevice, RenderStateManager* pManager)
{
    pDevice->SetVertexShader(nullptr);
    pDevice->SetFVF(kColoredScreenVertexFvf);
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
}
