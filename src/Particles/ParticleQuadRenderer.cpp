#include "Particles/ParticleQuadRenderer.h"

#include "Graphics/DXUtil.h"
#include "Graphics/RenderStateManager.h"
#include "Graphics/TexelAccess.h"
#include "Utils/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr D3DVERTEXELEMENT9 kParticleDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END};

constexpr float kQuadTexCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Texels kept beyond the last visible one: what filtering reaches from the top two mip levels,
// where every quad big enough to cost much is drawn from.
constexpr float kFilterMargin = 4.0f;

// The least square of a quad's depth the screen cover fade divides by: a quad at the eye must not
// divide by zero.
constexpr float kLeastDepthSquared = 0.01f;

// Shader constant c11: the opacity as a straight line in the square of the quad's half diagonal
// over its depth, whole up to fadeFrom of the screen's height and clear from clearFrom on; the
// projection's y scale turns that ratio into a share of the height.
std::array<float, 4> CoverFade(float fadeFrom, float clearFrom, float yScale)
{
    if (!(clearFrom > fadeFrom))
        return {0.0f, 1.0f, kLeastDepthSquared, 0.0f};
    const float whole = fadeFrom * fadeFrom;
    const float clear = clearFrom * clearFrom;
    return {-yScale * yScale / (clear - whole), clear / (clear - whole), kLeastDepthSquared, 0.0f};
}

}  // namespace

BYTE ParticleColorByte(float value)
{
    // Compared in float first: the integer conversion of an out-of-range float is undefined.
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<BYTE>(static_cast<int>(scaled));
}

void WriteParticleQuad(TParticleVertex* pVertices, const float* pPosition, D3DCOLOR color,
                       const float (&cornerX)[4], const float (&cornerY)[4])
{
    // Each vertex is made in a local and copied whole: written field by field into the
    // destination, every store might alias the position and corners, which were then read again
    // for each vertex.
    TParticleVertex vertex;
    std::memcpy(vertex.Position, pPosition, sizeof(vertex.Position));
    vertex.Color = color;
    for (int k = 0; k < 4; ++k) {
        vertex.Corner[0] = cornerX[k];
        vertex.Corner[1] = cornerY[k];
        vertex.TexCoord[0] = kQuadTexCoords[k][0];
        vertex.TexCoord[1] = kQuadTexCoords[k][1];
        std::memcpy(pVertices + k, &vertex, sizeof(vertex));
    }
}

float VisibleSquareShare(IDirect3DTexture9* pTexture)
{
    D3DSURFACE_DESC desc = {};
    if (!pTexture || FAILED(pTexture->GetLevelDesc(0, &desc)) || desc.Width == 0 ||
        desc.Height == 0 || GetTexelSize(desc.Format) == 0)
        return 1.0f;
    D3DLOCKED_RECT locked = {};
    if (FAILED(pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return 1.0f;
    // The farthest reach from the centre of a visible texel's far edge, as a share of the
    // half-side; a format without alpha reads every texel as visible.
    float reach = 0.0f;
    bool bAnyVisible = false;
    const float halfWidth = 0.5f * static_cast<float>(desc.Width);
    const float halfHeight = 0.5f * static_cast<float>(desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
        const BYTE* pRow = static_cast<const BYTE*>(locked.pBits) + ptrdiff_t{locked.Pitch} * y;
        for (UINT x = 0; x < desc.Width; ++x) {
            D3DXCOLOR color(0.0f, 0.0f, 0.0f, 1.0f);
            ReadTexel(pRow, desc.Format, x, &color);
            if (color.a <= 0.0f)
                continue;
            bAnyVisible = true;
            const float dx = std::abs(static_cast<float>(x) + 0.5f - halfWidth) + 0.5f;
            const float dy = std::abs(static_cast<float>(y) + 0.5f - halfHeight) + 0.5f;
            reach = std::max(
                {reach, (dx + kFilterMargin) / halfWidth, (dy + kFilterMargin) / halfHeight});
        }
    }
    pTexture->UnlockRect(0);
    return bAnyVisible ? std::min(reach, 1.0f) : 1.0f;
}

CParticleQuadRenderer::CParticleQuadRenderer(const TConfig& config)
    : m_Config(config),
      m_QuadCapacity(std::min(
          {static_cast<UINT>(config.VertexBytes / (4 * sizeof(TParticleVertex))),
           static_cast<UINT>(config.IndexBytes / (6 * sizeof(WORD))), kMaxDrawnParticleQuads})),
      m_pManager(GetRenderStateManager())
{
}

CParticleQuadRenderer::~CParticleQuadRenderer() = default;

void CParticleQuadRenderer::SetTexture(IDirect3DTexture9* pTexture)
{
    m_pTexture = pTexture;
    m_DrawnShare = VisibleSquareShare(pTexture);
}

bool CParticleQuadRenderer::Prepare()
{
    if (m_bFailed)
        return false;
    if ((!m_pVertices || !m_pIndices) && !CreateBuffers())
        return false;
    if (!m_pShader && !CreateVertexShader())
        m_bFailed = true;
    return !m_bFailed;
}

bool CParticleQuadRenderer::CreateBuffers()
{
    m_pDevice = m_pManager->GetDevice();
    m_pVertices = CVertexBufferManager::GetInstance()->CreateBuffer(
        m_Config.VertexBytes, kParticleFvf, kParticleBufferUsage, D3DPOOL_DEFAULT, false,
        "Particles");
    m_pIndices = CIndexBufferManager::GetInstance()->CreateBuffer(
        m_Config.IndexBytes, D3DFMT_INDEX16, kParticleBufferUsage, D3DPOOL_DEFAULT, false,
        "Particles");
    if (!m_pVertices || !m_pIndices)
        return false;
    auto* pIndices = reinterpret_cast<WORD*>(m_pIndices->GetData(true));
    if (pIndices) {
        // Each value is a 16-bit one: past quad 16,383 they wrap, which is why draws stop there.
        const UINT quads = m_Config.IndexBytes / (6 * sizeof(WORD));
        for (UINT quad = 0; quad < quads; ++quad) {
            const auto base = static_cast<WORD>(4 * quad);
            WORD* p = pIndices + 6 * quad;
            p[0] = base;
            p[1] = static_cast<WORD>(base + 1);
            p[2] = static_cast<WORD>(base + 3);
            p[3] = static_cast<WORD>(base + 1);
            p[4] = static_cast<WORD>(base + 2);
            p[5] = static_cast<WORD>(base + 3);
        }
    }
    return true;
}

bool CParticleQuadRenderer::CreateVertexShader()
{
    const std::vector<BYTE> source = ReadStorageFile("particle.vsh");
    if (source.empty()) {
        LogPrint(&g_Log, "FAILED to load particle vertex shader file: particle.vsh\n");
        return false;
    }
    ComPtr<ID3DXBuffer> pCode;
    ComPtr<ID3DXBuffer> pErrors;
    const HRESULT assembled = D3DXAssembleShader(
        reinterpret_cast<const char*>(source.data()), static_cast<UINT>(source.size()), nullptr,
        nullptr, 0, pCode.ReleaseAndGetAddressOf(), pErrors.ReleaseAndGetAddressOf());
    if (FAILED(assembled) || !pCode) {
        const char* pText = pErrors ? static_cast<const char*>(pErrors->GetBufferPointer())
                                    : DXGetErrorString(assembled);
        LogPrint(&g_Log, "%s (%s): %s\n", m_Config.pOwner, m_Config.pOwnerHeader, pText);
        return false;
    }
    IDirect3DDevice9* pDevice = m_pManager->GetDevice();
    HRESULT hr = pDevice->CreateVertexDeclaration(kParticleDeclaration,
                                                  m_pDeclaration.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        LogPrint(&g_Log, "FAILED to create particle vertex declaration: %s\n",
                 DXGetErrorString(hr));
        return false;
    }
    hr = pDevice->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()),
                                     m_pShader.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        LogPrint(&g_Log, "Can't create vertex shader: %s\n", DXGetErrorString(hr));
        return false;
    }
    return true;
}

TParticleVertex* CParticleQuadRenderer::BeginVertices(UINT quadCount)
{
    if (!m_pVertices || m_LockedQuads > 0)
        return nullptr;
    quadCount = std::min(quadCount, m_QuadCapacity);
    // Written where the device reads them: the quads change every frame, so a copy of them would
    // only be copied again.
    BYTE* pLocked = m_pVertices->LockForWriting(4 * quadCount * sizeof(TParticleVertex));
    if (pLocked != nullptr)
        m_LockedQuads = quadCount;
    return reinterpret_cast<TParticleVertex*>(pLocked);
}

void CParticleQuadRenderer::Draw(UINT quadCount)
{
    quadCount = std::min(quadCount, m_LockedQuads);
    if (m_LockedQuads > 0) {
        m_pVertices->UnlockWritten();
        m_LockedQuads = 0;
    }
    if (quadCount == 0 || m_bFailed || !m_pShader || !m_pVertices || !m_pIndices)
        return;
    IDirect3DDevice9* pDevice = m_pDevice;
    RenderStateManager* pManager = m_pManager;
    pManager->PushStates();
    pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    pManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    pDevice->SetTexture(0, m_pTexture.Get());
    if (m_Config.bTopLevelOnly)
        pManager->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    pDevice->SetTexture(1, nullptr);
    pDevice->SetTexture(2, nullptr);
    D3DMATERIAL9 material = {};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    material.Power = 1.0f;
    pDevice->SetMaterial(&material);

    const D3DXMATRIX viewSlot(*pManager->GetTransformSlot(D3DTS_VIEW));
    const D3DXMATRIX projectionSlot(*pManager->GetTransformSlot(D3DTS_PROJECTION));
    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXMatrixTranspose(&view, &viewSlot);
    D3DXMatrixTranspose(&projection, &projectionSlot);
    pDevice->SetVertexShaderConstantF(0, &view._11, 4);
    pDevice->SetVertexShaderConstantF(4, &projection._11, 4);
    if (m_Config.bUnitC8) {
        const float unit[4] = {1, 0, 0, 0};
        pDevice->SetVertexShaderConstantF(8, unit, 1);
    }
    const float drawn[4] = {m_DrawnShare, 0.5f - 0.5f * m_DrawnShare, 0, 0};
    pDevice->SetVertexShaderConstantF(9, drawn, 1);
    const std::array<float, 4> cover =
        CoverFade(m_Config.FadeFromCover, m_Config.ClearFromCover, projection._22);
    pDevice->SetVertexShaderConstantF(11, cover.data(), 1);
    pDevice->SetVertexShader(m_pShader.Get());
    pDevice->SetPixelShader(nullptr);

    // A commit may move the data within its pool: read buffer and offset after it.
    m_pVertices->Commit();
    pDevice->SetStreamSource(0, m_pVertices->GetBuffer(), m_pVertices->GetOffset(),
                             sizeof(TParticleVertex));
    m_pIndices->Commit();
    pDevice->SetIndices(m_pIndices->GetBuffer());
    pDevice->SetVertexDeclaration(m_pDeclaration.Get());

    pManager->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pManager->SetRenderState(D3DRS_AMBIENT, m_Config.Ambient);
    pManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pManager->SetRenderState(D3DRS_SRCBLEND, m_Config.SrcBlend);
    pManager->SetRenderState(D3DRS_DESTBLEND, m_Config.DestBlend);
    pManager->SetRenderState(D3DRS_FOGENABLE, FALSE);
    if (m_Config.bAlphaTest) {
        pManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        pManager->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        pManager->SetRenderState(D3DRS_ALPHAREF, 1);
    }

    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * quadCount,
                                  m_pIndices->GetOffset() / sizeof(WORD), 2 * quadCount);
    pManager->PopStates();
}
