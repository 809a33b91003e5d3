#include "Graphics/RenderStateManager.h"

#include "Graphics/DeviceObject.h"
#include "Platform/Direct3D/DeviceDefaults.h"
#include "Platform/System/Clock.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t TextureStageIndex(DWORD stage, DWORD type)
{
    return stage * kD3DTextureStageStateCount + type;
}

constexpr size_t SamplerIndex(DWORD sampler, DWORD type)
{
    return sampler * kD3DSamplerStateCount + type;
}

constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

}  // namespace

RenderStateManager* GetRenderStateManager()
{
    // Never destroyed: device objects that outlive static destruction still find it.
    static RenderStateManager* const s_pInstance = new RenderStateManager();
    return s_pInstance;
}

RenderStateManager::RenderStateManager()
{
    m_Transforms.fill(kIdentity);
}

void RenderStateManager::SetDevice(IDirect3DDevice9* pDevice)
{
    m_pDevice = pDevice;
    // The caches start from Direct3D's own defaults, those every backend starts from, so that a
    // filtered set is skipped only when the device really holds the value. ZEnable assumes the
    // automatic depth buffer that the player's device always has.
    DWORD renderStates[kD3DRenderStateCount];
    Platform::SetDefaultRenderStates(renderStates, true);
    std::copy(std::begin(renderStates), std::end(renderStates), m_RenderStates.m_Values.begin());
    DWORD stageStates[kD3DMaxTextureStages][kD3DTextureStageStateCount];
    Platform::SetDefaultTextureStageStates(stageStates);
    std::copy_n(stageStates[0], kCachedTextureStageStates, m_TextureStageStates.m_Values.begin());
    DWORD samplerStates[kD3DMaxSamplers][kD3DSamplerStateCount];
    Platform::SetDefaultSamplerStates(samplerStates);
    std::copy_n(samplerStates[0], kCachedSamplerStates, m_SamplerStates.m_Values.begin());
}

void RenderStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (state >= kCachedRenderStates) {
        LogPrint(&g_Log, "RenderStateManager: render state %u out of range\n",
                 static_cast<unsigned>(state));
        return;
    }
    if (m_RenderStates.Change(state, value, m_SaveLevel))
        m_pDevice->SetRenderState(state, value);
}

void RenderStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                              DWORD value)
{
    if (stage >= kCachedTextureStages || type >= kD3DTextureStageStateCount) {
        LogPrint(&g_Log, "RenderStateManager: texture stage %u state %u out of range\n",
                 static_cast<unsigned>(stage), static_cast<unsigned>(type));
        return;
    }
    if (m_TextureStageStates.Change(TextureStageIndex(stage, type), value, m_SaveLevel))
        m_pDevice->SetTextureStageState(stage, type, value);
}

void RenderStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kCachedSamplers || type >= kD3DSamplerStateCount) {
        LogPrint(&g_Log, "RenderStateManager: sampler %u state %u out of range\n",
                 static_cast<unsigned>(sampler), static_cast<unsigned>(type));
        return;
    }
    if (m_SamplerStates.Change(SamplerIndex(sampler, type), value, m_SaveLevel))
        m_pDevice->SetSamplerState(sampler, type, value);
}

DWORD RenderStateManager::GetRenderState(D3DRENDERSTATETYPE state) const
{
    return state < kCachedRenderStates ? m_RenderStates.m_Values[state] : 0;
}

DWORD RenderStateManager::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    if (stage >= kCachedTextureStages || type >= kD3DTextureStageStateCount)
        return 0;
    return m_TextureStageStates.m_Values[TextureStageIndex(stage, type)];
}

DWORD RenderStateManager::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    if (sampler >= kCachedSamplers || type >= kD3DSamplerStateCount)
        return 0;
    return m_SamplerStates.m_Values[SamplerIndex(sampler, type)];
}

void RenderStateManager::PushStates()
{
    if (m_SaveLevel == kMaxStateSaveLevels) {
        // The changes of this level are kept on the top level and restored by its pop.
        LogPrint(&g_Log, "RenderStateManager: more than %d nested PushStates\n",
                 kMaxStateSaveLevels);
        ++m_OverflowPushes;
        return;
    }
    ++m_SaveLevel;
    m_RenderStates.Open(m_SaveLevel);
    m_TextureStageStates.Open(m_SaveLevel);
    m_SamplerStates.Open(m_SaveLevel);
}

void RenderStateManager::PopStates()
{
    if (m_OverflowPushes > 0) {
        --m_OverflowPushes;
        return;
    }
    if (m_SaveLevel == 0) {
        LogPrint(&g_Log, "RenderStateManager: PopStates without PushStates\n");
        return;
    }
    m_RenderStates.Close(m_SaveLevel, [this](DWORD index, DWORD value) {
        m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(index), value);
    });
    m_TextureStageStates.Close(m_SaveLevel, [this](DWORD index, DWORD value) {
        m_pDevice->SetTextureStageState(
            index / kD3DTextureStageStateCount,
            static_cast<D3DTEXTURESTAGESTATETYPE>(index % kD3DTextureStageStateCount), value);
    });
    m_SamplerStates.Close(m_SaveLevel, [this](DWORD index, DWORD value) {
        m_pDevice->SetSamplerState(index / kD3DSamplerStateCount,
                                   static_cast<D3DSAMPLERSTATETYPE>(index % kD3DSamplerStateCount),
                                   value);
    });
    --m_SaveLevel;
}

D3DMATRIX* RenderStateManager::GetTransformSlot(D3DTRANSFORMSTATETYPE type)
{
    switch (type) {
    case D3DTS_VIEW:
        return &m_Transforms[1];
    case D3DTS_WORLD:
        return &m_Transforms[2];
    case D3DTS_PROJECTION:
        return &m_Transforms[3];
    case D3DTS_WORLD1:
    case D3DTS_WORLD2:
    case D3DTS_WORLD3:
        return &m_Transforms[4 + (type - D3DTS_WORLD1)];
    default:
        if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
            return &m_Transforms[7 + (type - D3DTS_TEXTURE0)];
        return &m_Transforms[0];
    }
}

void RenderStateManager::SetTransformCached(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* pMatrix)
{
    *GetTransformSlot(type) = *pMatrix;
    const D3DMATRIX& m = *pMatrix;
    if (type == D3DTS_PROJECTION && m_NearPlaneScale > FLT_EPSILON &&
        std::fabs(m._33) > FLT_EPSILON) {
        // Read the perspective back from the left-handed projection and push its near plane.
        const float zf = m._43 / (1.0f - m._33);
        const float fov = 2.0f * std::atan(1.0f / m._22);
        const float aspect = m._22 / m._11;
        const float zn = (1.0f - 1.0f / m._33) * zf;
        D3DXMATRIX pushed;
        D3DXMatrixPerspectiveFovLH(&pushed, fov, aspect, zn * (1.0f + m_NearPlaneScale), zf);
        m_pDevice->SetTransform(type, &pushed);
    } else {
        m_pDevice->SetTransform(type, pMatrix);
    }
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_bClipPlaneDirty = true;
}

void RenderStateManager::SetNearPlaneScale(float scale)
{
    if (std::fabs(m_NearPlaneScale - scale) > FLT_EPSILON) {
        m_NearPlaneScale = scale;
        const D3DMATRIX projection = *GetTransformSlot(D3DTS_PROJECTION);
        SetTransformCached(D3DTS_PROJECTION, &projection);
    }
}

HRESULT RenderStateManager::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kCachedLights)
        return E_INVALIDARG;
    RenderStateLight& slot = m_Lights[index];
    if (enable == slot.bEnabled)
        return S_OK;
    const HRESULT hr = m_pDevice->LightEnable(index, enable);
    if (FAILED(hr))
        return hr;
    slot.bEnabled = enable;
    m_EnabledLightCount += enable ? 1 : -1;
    return hr;
}

HRESULT RenderStateManager::SetLight(DWORD index, const D3DLIGHT9* pLight)
{
    if (index >= kCachedLights || !pLight)
        return E_INVALIDARG;
    const HRESULT hr = m_pDevice->SetLight(index, pLight);
    if (SUCCEEDED(hr))
        m_Lights[index].Light = *pLight;
    return hr;
}

HRESULT RenderStateManager::GetLight(DWORD index, D3DLIGHT9* pLight) const
{
    if (index >= kCachedLights || !pLight)
        return E_INVALIDARG;
    *pLight = m_Lights[index].Light;
    return m_Lights[index].bEnabled ? S_OK : E_FAIL;
}

bool RenderStateManager::IsLightEnabled(DWORD index) const
{
    return index < kCachedLights && m_Lights[index].bEnabled;
}

bool RenderStateManager::IsClipPlaneEnabled() const
{
    return (m_RenderStates.m_Values[D3DRS_CLIPPLANEENABLE] & 1) != 0;
}

bool RenderStateManager::TransformClipPlane()
{
    if (!m_bClipPlaneDirty)
        return false;
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection,
                       static_cast<const D3DXMATRIX*>(GetTransformSlot(D3DTS_VIEW)),
                       static_cast<const D3DXMATRIX*>(GetTransformSlot(D3DTS_PROJECTION)));
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    D3DXMATRIX inverseTranspose;
    D3DXMatrixTranspose(&inverseTranspose, &inverse);
    const D3DXPLANE world(m_ClipPlaneWorld[0], m_ClipPlaneWorld[1], m_ClipPlaneWorld[2],
                          m_ClipPlaneWorld[3]);
    D3DXPLANE clip;
    D3DXPlaneTransform(&clip, &world, &inverseTranspose);
    m_ClipPlaneClip[0] = clip.a;
    m_ClipPlaneClip[1] = clip.b;
    m_ClipPlaneClip[2] = clip.c;
    m_ClipPlaneClip[3] = clip.d;
    m_bClipPlaneDirty = false;
    return true;
}

bool RenderStateManager::UpdateClipPlane()
{
    if (!IsClipPlaneEnabled())
        return false;
    IDirect3DVertexShader9* pShader = nullptr;
    m_pDevice->GetVertexShader(&pShader);
    if (pShader) {
        pShader->Release();
        const bool bWorldWasOnDevice = m_bClipPlaneWorldOnDevice;
        ApplyClipPlaneClipSpace();
        return bWorldWasOnDevice;
    }
    ApplyClipPlaneWorldSpace();
    return false;
}

HRESULT RenderStateManager::SetClipPlane(DWORD index, const float* pPlane)
{
    m_bClipPlaneDirty = true;
    std::memcpy(m_ClipPlaneWorld, pPlane, sizeof(m_ClipPlaneWorld));
    return m_pDevice->SetClipPlane(index, pPlane);
}

void RenderStateManager::ApplyClipPlaneClipSpace()
{
    if (!IsClipPlaneEnabled())
        return;
    TransformClipPlane();
    m_pDevice->SetClipPlane(0, m_ClipPlaneClip);
    m_bClipPlaneWorldOnDevice = false;
}

void RenderStateManager::ApplyClipPlaneWorldSpace()
{
    if (!IsClipPlaneEnabled())
        return;
    m_pDevice->SetClipPlane(0, m_ClipPlaneWorld);
    m_bClipPlaneWorldOnDevice = true;
}

void RenderStateManager::LoseDeviceObjects()
{
    for (CDeviceObject* pObject : m_DeviceObjects)
        pObject->OnLostDevice();
}

bool RenderStateManager::ResetDevice(D3DPRESENT_PARAMETERS* pParameters)
{
    LoseDeviceObjects();
    const HRESULT hr = m_pDevice->Reset(pParameters);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "FAILED to reset device: %s\n", DXGetErrorString(hr));
        Platform::Sleep(500);
        return false;
    }
    SetDevice(m_pDevice);
    return true;
}

const D3DCAPS9* RenderStateManager::GetCaps()
{
    static D3DCAPS9 s_Caps;
    // Without a device nothing is capable: the pools then give every buffer its own.
    s_Caps = {};
    if (m_pDevice)
        m_pDevice->GetDeviceCaps(&s_Caps);
    return &s_Caps;
}
