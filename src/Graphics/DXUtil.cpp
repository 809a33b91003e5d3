#include "Graphics/DXUtil.h"

#include "Graphics/BufferManager.h"
#include "Graphics/RenderStateManager.h"
#include "Graphics/ScreenQuad.h"
#include "Platform/System/Clock.h"
#include "Utils/Storage.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ScreenVertex {
    float X, Y, Z, Rhw;
    D3DCOLOR Color;
    float U, V;
};
static_assert(sizeof(ScreenVertex) == 28);
constexpr DWORD kScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct TexturedVertex {
    float X, Y, Z, Rhw;
    float U, V;
};
static_assert(sizeof(TexturedVertex) == 24);
constexpr DWORD kTexturedVertexFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

}  // namespace

namespace DXUtil {

void DrawScreenRect(IDirect3DDevice9* pDevice, const RECT* pRect, IDirect3DTexture9* pTexture,
                    int alpha, D3DBLEND srcBlend, D3DBLEND destBlend, bool bBlendEnable,
                    D3DCOLOR color)
{
    RenderStateManager* pManager = GetRenderStateManager();
    pManager->PushStates();
    pManager->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    pManager->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    pManager->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pManager->SetRenderState(D3DRS_ZENABLE, FALSE);
    pManager->SetRenderState(D3DRS_DEPTHBIAS, 0);
    pManager->SetRenderState(D3DRS_FOGENABLE, FALSE);
    pManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, bBlendEnable);
    pManager->SetRenderState(D3DRS_SRCBLEND, srcBlend);
    pManager->SetRenderState(D3DRS_DESTBLEND, destBlend);
    pManager->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    const DWORD alphaBits = static_cast<DWORD>(alpha) << 24;
    if (srcBlend == D3DBLEND_DESTCOLOR && destBlend == D3DBLEND_SRCCOLOR) {
        pManager->SetRenderState(D3DRS_TEXTUREFACTOR, alphaBits | 0x7F7F7F);
        pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        pManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        pManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        pManager->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        pManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        pManager->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        pManager->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        pManager->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
        pManager->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pManager->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    } else {
        pManager->SetRenderState(D3DRS_TEXTUREFACTOR, alphaBits);
        pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        pManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        pManager->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        pManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        pManager->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    pDevice->SetTexture(0, pTexture);
    pDevice->SetFVF(kScreenVertexFvf);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);

    const auto left = static_cast<float>(pRect->left) - 0.5f;
    const auto top = static_cast<float>(pRect->top) - 0.5f;
    const auto right = static_cast<float>(pRect->right) - 0.5f;
    const auto bottom = static_cast<float>(pRect->bottom) - 0.5f;
    const ScreenVertex vertices[6] = {
        {left, top, 0, 1, color, 0, 0},     {right, top, 0, 1, color, 1, 0},
        {right, bottom, 0, 1, color, 1, 1}, {left, top, 0, 1, color, 0, 0},
        {right, bottom, 0, 1, color, 1, 1}, {left, bottom, 0, 1, color, 0, 1},
    };
    pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(ScreenVertex));
    pManager->PopStates();
}

void DrawScreenRectAlpha(IDirect3DDevice9* pDevice, const RECT* pRect, IDirect3DTexture9* pTexture,
                         int alpha, int, bool bBlendEnable, D3DCOLOR color)
{
    DrawScreenRect(pDevice, pRect, pTexture, alpha, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                   bBlendEnable, color);
}

void DrwaRect(IDirect3DDevice9* pDevice, int width, int height, IDirect3DTexture9* pTexture)
{
    if (!pDevice)
        return;
    static const std::shared_ptr<CManagedVertexBuffer> s_pVertices =
        CVertexBufferManager::GetInstance()->CreateBuffer(
            4 * sizeof(TexturedVertex), kTexturedVertexFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
            D3DPOOL_DEFAULT, true, "DXUtil::DrwaRect");
    const auto right = static_cast<float>(width) - 0.5f;
    const auto bottom = static_cast<float>(height) - 0.5f;
    const TexturedVertex vertices[4] = {
        {-0.5f, -0.5f, 0, 1, 0, 0},
        {right, -0.5f, 0, 1, 1, 0},
        {-0.5f, bottom, 0, 1, 0, 1},
        {right, bottom, 0, 1, 1, 1},
    };
    std::memcpy(s_pVertices->GetData(true), vertices, sizeof(vertices));
    static const std::shared_ptr<CManagedIndexBuffer> s_pIndices =
        CreateQuadIndexBuffer(true, "DXUtil::DrwaRect");

    s_pVertices->Commit();
    s_pIndices->Commit();
    pDevice->SetStreamSource(0, s_pVertices->GetBuffer(), s_pVertices->GetOffset(),
                             sizeof(TexturedVertex));
    pDevice->SetIndices(s_pIndices->GetBuffer());
    pDevice->SetFVF(kTexturedVertexFvf);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetTexture(0, pTexture);
    pDevice->SetTexture(1, nullptr);
    pDevice->SetTexture(2, nullptr);

    RenderStateManager* pManager = GetRenderStateManager();
    pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    pManager->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        pManager->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pManager->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    SetOverlayRenderStates(pManager);
    pManager->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    pManager->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    // The index buffer is exclusive, so its indices start at 0.
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
}

float Timer(int command)
{
    // Counter ticks, or seconds when there is no performance counter.
    static LARGE_INTEGER s_Frequency = {};
    static const bool s_bUseCounter =
        Platform::QueryPerformanceFrequency(&s_Frequency) != FALSE && s_Frequency.QuadPart > 0;
    static double s_Base = 0.0;
    static double s_StopTime = 0.0;

    double now = 0.0;
    if (s_StopTime != 0.0 && command != kTimerStart) {
        now = s_StopTime;
    } else if (s_bUseCounter) {
        LARGE_INTEGER count = {};
        Platform::QueryPerformanceCounter(&count);
        now = static_cast<double>(count.QuadPart);
    } else {
        now = Platform::timeGetTime() * 0.001;
    }
    const double unitsPerSecond = s_bUseCounter ? static_cast<double>(s_Frequency.QuadPart) : 1.0;
    switch (command) {
    case kTimerGetAppTime:
        return static_cast<float>((now - s_Base) / unitsPerSecond);
    case kTimerStart:
        s_Base += now - s_StopTime;
        s_StopTime = 0.0;
        return 0.0f;
    case kTimerStop:
        s_StopTime = now;
        return 0.0f;
    default:
        return -1.0f;
    }
}

int ScaleGammaEntry(WORD entry, double parameter)
{
    return static_cast<int>(entry * parameter);
}

int CurveGammaEntry(WORD entry, double parameter)
{
    return static_cast<int>(65535.0 * std::pow(entry * (1.0 / 65535.0), 1.0 / parameter));
}

namespace {

// The ramp found at the first SetGammaRamp, as it was and shifted left by 8 bits.
struct SavedGammaRamp {
    bool bSaved = false;
    D3DGAMMARAMP Initial = {};
    D3DGAMMARAMP Shifted = {};
};

SavedGammaRamp& GetSavedGammaRamp()
{
    static SavedGammaRamp s_Saved;
    return s_Saved;
}

}  // namespace

void SetGammaRamp(IDirect3DDevice9* pDevice, GammaTransform transform, double parameter)
{
    SavedGammaRamp& saved = GetSavedGammaRamp();
    if (!saved.bSaved) {
        pDevice->GetGammaRamp(0, &saved.Initial);
        saved.bSaved = true;
        saved.Shifted = saved.Initial;
        for (WORD* pChannel : {saved.Shifted.red, saved.Shifted.green, saved.Shifted.blue}) {
            for (int i = 0; i < 256; ++i)
                pChannel[i] = static_cast<WORD>(pChannel[i] << 8);
        }
    }
    D3DGAMMARAMP ramp = saved.Shifted;
    for (WORD* pChannel : {ramp.red, ramp.green, ramp.blue}) {
        for (int i = 2; i < 256; ++i)
            pChannel[i] = static_cast<WORD>(transform(pChannel[i], parameter));
    }
    pDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

void RestoreGammaRamp(IDirect3DDevice9* pDevice)
{
    const SavedGammaRamp& saved = GetSavedGammaRamp();
    if (pDevice && saved.bSaved)
        pDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &saved.Initial);
}

float PlaneDotPoint(const float* pPlane, const float* pPoint)
{
    return pPlane[0] * pPoint[0] + pPlane[1] * pPoint[1] + pPlane[2] * pPoint[2] + pPlane[3];
}

bool PointInFrustum(const float (*pPlanes)[4], const float* pPoint)
{
    for (int plane = 0; plane < 6; ++plane) {
        if (PlaneDotPoint(pPlanes[plane], pPoint) < 0.0f)
            return false;
    }
    return true;
}

}  // namespace DXUtil

std::vector<BYTE> ReadStorageFile(const char* pName)
{
    std::vector<BYTE> bytes;
    Storage::CMainStorage* pStorage = GetMainStorage();
    Storage::IStorageFile* pFile = pStorage->OpenFile(pName);
    if (!pFile)
        return bytes;
    bytes.resize(pFile->GetSize());
    pFile->Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    pStorage->CloseFile(pFile);
    return bytes;
}

IDirect3DTexture9* LoadTextureFromStorage(const char* pName)
{
    RenderStateManager* pManager = GetRenderStateManager();
    const std::vector<BYTE> bytes = ReadStorageFile(pName);
    if (bytes.empty())
        return nullptr;
    IDirect3DTexture9* pTexture = nullptr;
    if (FAILED(pManager->CreateTextureFromFileInMemory(bytes.data(),
                                                       static_cast<UINT>(bytes.size()), &pTexture)))
        return nullptr;
    return pTexture;
}

IDirect3DCubeTexture9* LoadEnvironmentCube()
{
    RenderStateManager* pManager = GetRenderStateManager();
    const std::vector<BYTE> bytes = ReadStorageFile("Environment.dds");
    if (bytes.empty())
        return nullptr;
    IDirect3DCubeTexture9* pTexture = nullptr;
    if (FAILED(pManager->CreateCubeTextureFromFileInMemory(
            bytes.data(), static_cast<UINT>(bytes.size()), &pTexture)))
        return nullptr;
    return pTexture;
}

ViewportPoint ProjectToViewport(const float* pPoint)
{
    D3DVIEWPORT9 viewport = {};
    GetRenderStateManager()->GetDevice()->GetViewport(&viewport);
    float screen[3];
    ProjectToScreen(screen, pPoint);
    ViewportPoint point{screen[0],
                        screen[1],
                        screen[2],
                        static_cast<float>(viewport.Width),
                        static_cast<float>(viewport.Height),
                        false};
    point.bOnScreen = point.X >= 0.0f && point.X < point.Width && point.Y >= 0.0f &&
                      point.Y < point.Height && point.Depth > 0.0f;
    return point;
}

float* ProjectToScreen(float* pOut, const float* pPoint)
{
    RenderStateManager* pManager = GetRenderStateManager();
    D3DVIEWPORT9 viewport = {};
    pManager->GetDevice()->GetViewport(&viewport);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(
        &viewProjection, static_cast<const D3DXMATRIX*>(pManager->GetTransformSlot(D3DTS_VIEW)),
        static_cast<const D3DXMATRIX*>(pManager->GetTransformSlot(D3DTS_PROJECTION)));
    const D3DXVECTOR3 point(pPoint[0], pPoint[1], pPoint[2]);
    D3DXVECTOR4 v;
    D3DXVec3Transform(&v, &point, &viewProjection);
    pOut[0] = (v.x / v.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width);
    pOut[1] = (0.5f - v.y / v.w * 0.5f) * static_cast<float>(viewport.Height);
    pOut[2] = v.z;
    return pOut;
}
