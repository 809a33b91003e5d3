#include "Platform/Direct3D/DeviceDefaults.h"
#include "Platform/Direct3D/Formats.h"
#include "Platform/Direct3D/Recording/RecordingResources.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace {

template <class T>
void AppendData(RecordedCall& call, const T* pData, size_t count = 1)
{
    if (!pData)
        return;
    const auto* bytes = reinterpret_cast<const BYTE*>(pData);
    call.Data.insert(call.Data.end(), bytes, bytes + sizeof(T) * count);
}

UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitives + 2;
    }
    return 0;
}

// Shader bytecode has no length: it runs to the end token, and instructions and comment blocks
// (whose tokens may hold anything) are skipped by their lengths. The scan stops at a bound so that
// garbage cannot run away; no real shader of ours comes near it.
constexpr size_t kMaxShaderTokens = 1u << 20;
constexpr DWORD kShaderEndToken = 0x0000FFFF;
constexpr DWORD kShaderCommentOpcode = 0xFFFE;

}  // namespace

CRecordingDevice::CRecordingDevice(CRecordingDirect3D* pDirect3D,
                                   const D3DDEVICE_CREATION_PARAMETERS& creation,
                                   const D3DPRESENT_PARAMETERS& parameters)
    : m_pDirect3D(pDirect3D), m_Creation(creation), m_Parameters(parameters)
{
    m_Lights.resize(8);
    CreateImplicitObjects();
    SetDefaultStates();
    std::memset(m_GammaRamp.red, 0, sizeof m_GammaRamp);
}

CRecordingDevice::~CRecordingDevice()
{
    ReleaseBindings();
    m_pSwapChain.Reset();
    m_pAutoDepthStencil.Reset();
    if (!m_Resources.empty()) {
        LogPrint(&g_Log, "IDirect3DDevice9::Release: the device goes with %zu objects alive\n",
                 m_Resources.size());
    }
    for (CRecordingResource* pResource : m_Resources)
        pResource->DetachFromDevice();
}

HRESULT CRecordingDevice::Reject(RecordedCall& call, HRESULT result, const char* reason)
{
    LogPrint(&g_Log, "IDirect3DDevice9::%s failed: %s\n", call.Method.c_str(), reason);
    call.Result = result;
    return result;
}

void CRecordingDevice::RegisterResource(CRecordingResource* pResource)
{
    m_Resources.push_back(pResource);
    if (pResource->Pool() == D3DPOOL_DEFAULT || pResource->Pool() == D3DPOOL_MANAGED)
        m_PooledBytes += static_cast<UINT>(pResource->Bytes());
}

void CRecordingDevice::UnregisterResource(CRecordingResource* pResource)
{
    std::erase(m_Resources, pResource);
    if (pResource->Pool() == D3DPOOL_DEFAULT || pResource->Pool() == D3DPOOL_MANAGED)
        m_PooledBytes -= static_cast<UINT>(pResource->Bytes());
}

size_t CRecordingDevice::CountLiveResources(D3DPOOL pool) const
{
    return static_cast<size_t>(
        std::count_if(m_Resources.begin(), m_Resources.end(), [&](CRecordingResource* p) {
            return p->ResourceType() != kNotAResource && p->Pool() == pool;
        }));
}

const D3DDISPLAYMODE& CRecordingDevice::GetAdapterMode() const
{
    return m_pDirect3D->m_Adapters[m_Creation.AdapterOrdinal].DisplayMode;
}

void CRecordingDevice::MakeResettable()
{
    if (m_CooperativeLevel == D3DERR_DEVICELOST)
        m_CooperativeLevel = D3DERR_DEVICENOTRESET;
}

void CRecordingDevice::CreateImplicitObjects()
{
    m_pSwapChain = ComPtr<CRecordingSwapChain>::Adopt(
        MakeComObject<CRecordingSwapChain>(this, m_Parameters, true));
    m_pRenderTarget = m_pSwapChain->BackBuffer(0);
    m_pAutoDepthStencil.Reset();
    if (m_Parameters.EnableAutoDepthStencil) {
        D3DSURFACE_DESC desc = {};
        desc.Format = m_Parameters.AutoDepthStencilFormat;
        desc.Type = D3DRTYPE_SURFACE;
        desc.Usage = D3DUSAGE_DEPTHSTENCIL;
        desc.Pool = D3DPOOL_DEFAULT;
        desc.MultiSampleType = m_Parameters.MultiSampleType;
        desc.Width = m_Parameters.BackBufferWidth;
        desc.Height = m_Parameters.BackBufferHeight;
        // Not registered: the automatic depth buffer is the device's own.
        m_pAutoDepthStencil = ComPtr<IDirect3DSurface9>::Adopt(MakeComObject<CRecordingSurface>(
            nullptr, desc, Platform::IsLockableDepthFormat(desc.Format), nullptr));
    }
    m_pDepthStencil = m_pAutoDepthStencil;
}

void CRecordingDevice::SetDefaultStates()
{
    ResetShadowedStates(m_Parameters);
    m_FVF = 0;
}

void CRecordingDevice::ReleaseBindings()
{
    for (auto& texture : m_Textures)
        texture.Reset();
    for (auto& stream : m_Streams)
        stream.Reset();
    m_pIndices.Reset();
    m_pDeclaration.Reset();
    m_pVertexShader.Reset();
    m_pPixelShader.Reset();
    m_pRenderTarget.Reset();
    m_pDepthStencil.Reset();
}

DWORD CRecordingDevice::GetSamplerStateValue(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    return sampler < kD3DMaxSamplers && type < kD3DSamplerStateCount
               ? m_SamplerStates[sampler][type]
               : 0;
}

BOOL CRecordingDevice::IsLightEnabled(DWORD index) const
{
    return index < m_Lights.size() ? m_Lights[index].bEnabled : FALSE;
}

// ---- Device and presentation --------------------------------------------------------------------

HRESULT CRecordingDevice::TestCooperativeLevel()
{
    RecordedCall& call = m_Recorder.Record("TestCooperativeLevel", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    call.Result = m_CooperativeLevel;
    return m_CooperativeLevel;
}

UINT CRecordingDevice::GetAvailableTextureMem()
{
    m_Recorder.Record("GetAvailableTextureMem", {});
    const UINT total = m_pDirect3D->m_VideoMemoryBytes;
    const UINT left = m_PooledBytes < total ? total - m_PooledBytes : 0;
    // Direct3D rounds to whole megabytes.
    return (left + (1u << 19)) & ~((1u << 20) - 1);
}

HRESULT CRecordingDevice::GetDirect3D(IDirect3D9** ppD3D9)
{
    RecordedCall& call = m_Recorder.Record("GetDirect3D", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!ppD3D9)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    *ppD3D9 = m_pDirect3D.CopyOut();
    return D3D_OK;
}

HRESULT CRecordingDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
    RecordedCall& call = m_Recorder.Record("GetDeviceCaps", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pCaps)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    *pCaps = m_pDirect3D->m_Adapters[m_Creation.AdapterOrdinal].Caps;
    pCaps->DeviceType = m_Creation.DeviceType;
    pCaps->AdapterOrdinal = m_Creation.AdapterOrdinal;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode)
{
    RecordedCall& call = m_Recorder.Record("GetDisplayMode", {iSwapChain});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (iSwapChain != 0 || !pMode)
        return Reject(call, D3DERR_INVALIDCALL, "no such swap chain, or a null argument");
    *pMode = GetAdapterMode();
    return D3D_OK;
}

HRESULT CRecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    RecordedCall& call = m_Recorder.Record("GetCreationParameters", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pParameters)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    *pParameters = m_Creation;
    return D3D_OK;
}

HRESULT CRecordingDevice::SetCursorProperties(UINT xHotSpot, UINT yHotSpot,
                                              IDirect3DSurface9* pCursorBitmap)
{
    RecordedCall& call =
        m_Recorder.Record("SetCursorProperties", {xHotSpot, yHotSpot}, pCursorBitmap);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    CRecordingSurface* pSurface = AsRecordingSurface(pCursorBitmap);
    if (!pSurface || pSurface->Desc().Format != D3DFMT_A8R8G8B8)
        return Reject(call, D3DERR_INVALIDCALL, "the cursor must be an A8R8G8B8 surface");
    if (xHotSpot >= pSurface->Desc().Width || yHotSpot >= pSurface->Desc().Height)
        return Reject(call, D3DERR_INVALIDCALL, "the hot spot is outside the cursor");
    return D3D_OK;
}

BOOL CRecordingDevice::ShowCursor(BOOL bShow)
{
    m_Recorder.Record("ShowCursor", {static_cast<DWORD>(bShow)});
    return std::exchange(m_bCursorShown, bShow ? TRUE : FALSE);
}

HRESULT CRecordingDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                    IDirect3DSwapChain9** ppSwapChain)
{
    RecordedCall& call = m_Recorder.Record("CreateAdditionalSwapChain", {});
    AppendData(call, pPresentationParameters);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pPresentationParameters || !ppSwapChain)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    D3DPRESENT_PARAMETERS& pp = *pPresentationParameters;
    if (pp.BackBufferWidth == 0)
        pp.BackBufferWidth = m_Parameters.BackBufferWidth;
    if (pp.BackBufferHeight == 0)
        pp.BackBufferHeight = m_Parameters.BackBufferHeight;
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN)
        pp.BackBufferFormat = m_Parameters.BackBufferFormat;
    if (pp.BackBufferCount == 0)
        pp.BackBufferCount = 1;
    if (!m_pDirect3D->IsFormatSupported(D3DUSAGE_RENDERTARGET, pp.BackBufferFormat))
        return Reject(call, D3DERR_INVALIDCALL, "the back buffer format is not supported");
    *ppSwapChain = MakeComObject<CRecordingSwapChain>(this, pp, false);
    return D3D_OK;
}

HRESULT CRecordingDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** ppSwapChain)
{
    RecordedCall& call = m_Recorder.Record("GetSwapChain", {iSwapChain});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (iSwapChain != 0 || !ppSwapChain)
        return Reject(call, D3DERR_INVALIDCALL, "no such swap chain, or a null argument");
    *ppSwapChain = m_pSwapChain.CopyOut();
    return D3D_OK;
}

UINT CRecordingDevice::GetNumberOfSwapChains()
{
    m_Recorder.Record("GetNumberOfSwapChains", {});
    return 1;
}

HRESULT CRecordingDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    RecordedCall& call = m_Recorder.Record("Reset", {});
    AppendData(call, pPresentationParameters);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pPresentationParameters)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    if (m_CooperativeLevel == D3DERR_DEVICELOST)
        return Reject(call, D3DERR_DEVICELOST, "the device is lost and cannot be reset yet");

    // Direct3D drops every binding and refuses while the caller holds default-pool objects.
    ReleaseBindings();
    size_t held = 0;
    for (const CRecordingResource* pResource : m_Resources) {
        if (pResource->ResourceType() == kNotAResource || pResource->Pool() != D3DPOOL_DEFAULT)
            continue;
        LogPrint(&g_Log,
                 "IDirect3DDevice9::Reset: a default-pool object (type %u, %zu bytes) "
                 "is still held\n",
                 static_cast<unsigned>(pResource->ResourceType()), pResource->Bytes());
        ++held;
    }
    if (held > 0) {
        m_CooperativeLevel = D3DERR_DEVICENOTRESET;
        return Reject(call, D3DERR_INVALIDCALL, "default-pool objects are still held");
    }

    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    if (pp.Windowed) {
        if (pp.BackBufferWidth == 0)
            pp.BackBufferWidth = GetAdapterMode().Width;
        if (pp.BackBufferHeight == 0)
            pp.BackBufferHeight = GetAdapterMode().Height;
        if (pp.BackBufferFormat == D3DFMT_UNKNOWN)
            pp.BackBufferFormat = GetAdapterMode().Format;
    }
    if (pp.BackBufferCount == 0)
        pp.BackBufferCount = 1;
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0 ||
        !m_pDirect3D->IsFormatSupported(D3DUSAGE_RENDERTARGET, pp.BackBufferFormat) ||
        (pp.EnableAutoDepthStencil &&
         !m_pDirect3D->IsFormatSupported(D3DUSAGE_DEPTHSTENCIL, pp.AutoDepthStencilFormat))) {
        m_CooperativeLevel = D3DERR_DEVICENOTRESET;
        return Reject(call, D3DERR_INVALIDCALL, "the presentation parameters are not supported");
    }
    *pPresentationParameters = pp;
    m_Parameters = pp;
    CreateImplicitObjects();
    SetDefaultStates();
    m_bInScene = false;
    m_CooperativeLevel = D3D_OK;
    return D3D_OK;
}

HRESULT CRecordingDevice::Present(const RECT* pSourceRect, const RECT* pDestRect,
                                  HWND hDestWindowOverride, const RGNDATA* pDirtyRegion)
{
    RecordedCall& call =
        m_Recorder.Record("Present", {RecordArg(pSourceRect), RecordArg(pDestRect),
                                      RecordArg(hDestWindowOverride), RecordArg(pDirtyRegion)});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (m_CooperativeLevel != D3D_OK) {
        call.Result = D3DERR_DEVICELOST;
        return D3DERR_DEVICELOST;
    }
    if (m_bInScene)
        return Reject(call, D3DERR_INVALIDCALL, "Present inside BeginScene/EndScene");
    return D3D_OK;
}

HRESULT CRecordingDevice::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9** ppBackBuffer)
{
    RecordedCall& call = m_Recorder.Record("GetBackBuffer", {iSwapChain, iBackBuffer, type});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (iSwapChain != 0)
        return Reject(call, D3DERR_INVALIDCALL, "no such swap chain");
    HRESULT hr = m_pSwapChain->GetBackBuffer(iBackBuffer, type, ppBackBuffer);
    return FAILED(hr) ? Reject(call, hr, "no such back buffer, or a null argument") : hr;
}

void CRecordingDevice::SetGammaRamp(UINT iSwapChain, DWORD flags, const D3DGAMMARAMP* pRamp)
{
    RecordedCall& call = m_Recorder.Record("SetGammaRamp", {iSwapChain, flags});
    AppendData(call, pRamp);
    if (pRamp && iSwapChain == 0)
        m_GammaRamp = *pRamp;
}

void CRecordingDevice::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp)
{
    m_Recorder.Record("GetGammaRamp", {iSwapChain});
    if (pRamp)
        *pRamp = m_GammaRamp;
}

// ---- Resources ----------------------------------------------------------------------------------

HRESULT CRecordingDevice::CheckNewResource(RecordedCall& call, void* pOut, HANDLE* pSharedHandle,
                                           DWORD usage, D3DPOOL pool, size_t bytes)
{
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (const char* why = Platform::CheckResourceRequest(pOut, pSharedHandle, usage, pool))
        return Reject(call, D3DERR_INVALIDCALL, why);
    if (bytes == 0)
        return Reject(call, D3DERR_INVALIDCALL, "empty or oversized resource");
    if (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED) {
        const UINT total = m_pDirect3D->m_VideoMemoryBytes;
        if (bytes > total || m_PooledBytes > total - bytes)
            return Reject(call, D3DERR_OUTOFVIDEOMEMORY, "video memory is used up");
    }
    return D3D_OK;
}

namespace {

size_t ChainBytes(D3DFORMAT format, UINT width, UINT height, UINT levels, UINT faces)
{
    size_t total = 0;
    for (UINT level = 0; level < levels; ++level) {
        const size_t bytes = Platform::GetSurfaceByteSize(format, std::max(1u, width >> level),
                                                          std::max(1u, height >> level));
        if (bytes == 0)
            return 0;
        total += bytes * faces;
    }
    return total > UINT32_MAX ? 0 : total;
}

}  // namespace

HRESULT CRecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle)
{
    RecordedCall& call =
        m_Recorder.Record("CreateTexture", {width, height, levels, usage, format, pool});
    const UINT fullChain = Platform::FullChainLevels(width, height);
    const UINT levelCount = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : levels == 0 ? fullChain : levels;
    if (width == 0 || height == 0 || levelCount > fullChain ||
        width > m_pDirect3D->m_Adapters[0].Caps.MaxTextureWidth ||
        height > m_pDirect3D->m_Adapters[0].Caps.MaxTextureHeight)
        return Reject(call, D3DERR_INVALIDCALL, "the size or level count is not supported");
    if (pool != D3DPOOL_SCRATCH && !m_pDirect3D->IsFormatSupported(usage, format))
        return Reject(call, D3DERR_INVALIDCALL, "the format is not supported");
    const size_t bytes = ChainBytes(format, width, height, levelCount, 1);
    if (HRESULT hr = CheckNewResource(call, ppTexture, pSharedHandle, usage, pool, bytes);
        FAILED(hr))
        return hr;
    *ppTexture = MakeComObject<CRecordingTexture>(this, width, height, levelCount, usage, format,
                                                  pool, bytes);
    call.Object = *ppTexture;
    return D3D_OK;
}

HRESULT CRecordingDevice::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** ppCubeTexture,
                                            HANDLE* pSharedHandle)
{
    RecordedCall& call =
        m_Recorder.Record("CreateCubeTexture", {edgeLength, levels, usage, format, pool});
    const UINT fullChain = Platform::FullChainLevels(edgeLength, edgeLength);
    const UINT levelCount = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : levels == 0 ? fullChain : levels;
    if (edgeLength == 0 || levelCount > fullChain ||
        edgeLength > m_pDirect3D->m_Adapters[0].Caps.MaxTextureWidth)
        return Reject(call, D3DERR_INVALIDCALL, "the size or level count is not supported");
    if (pool != D3DPOOL_SCRATCH && !m_pDirect3D->IsFormatSupported(usage, format))
        return Reject(call, D3DERR_INVALIDCALL, "the format is not supported");
    const size_t bytes = ChainBytes(format, edgeLength, edgeLength, levelCount, 6);
    if (HRESULT hr = CheckNewResource(call, ppCubeTexture, pSharedHandle, usage, pool, bytes);
        FAILED(hr))
        return hr;
    *ppCubeTexture = MakeComObject<CRecordingCubeTexture>(this, edgeLength, levelCount, usage,
                                                          format, pool, bytes);
    call.Object = *ppCubeTexture;
    return D3D_OK;
}

HRESULT CRecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** ppVertexBuffer,
                                             HANDLE* pSharedHandle)
{
    RecordedCall& call = m_Recorder.Record("CreateVertexBuffer", {length, usage, fvf, pool});
    if (HRESULT hr = CheckNewResource(call, ppVertexBuffer, pSharedHandle, usage, pool, length);
        FAILED(hr))
        return hr;
    const D3DVERTEXBUFFER_DESC desc = {
        D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    *ppVertexBuffer = MakeComObject<CRecordingVertexBuffer>(this, desc);
    call.Object = *ppVertexBuffer;
    return D3D_OK;
}

HRESULT CRecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DIndexBuffer9** ppIndexBuffer,
                                            HANDLE* pSharedHandle)
{
    RecordedCall& call = m_Recorder.Record("CreateIndexBuffer", {length, usage, format, pool});
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
        return Reject(call, D3DERR_INVALIDCALL, "indices are D3DFMT_INDEX16 or D3DFMT_INDEX32");
    if (HRESULT hr = CheckNewResource(call, ppIndexBuffer, pSharedHandle, usage, pool, length);
        FAILED(hr))
        return hr;
    const D3DINDEXBUFFER_DESC desc = {format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    *ppIndexBuffer = MakeComObject<CRecordingIndexBuffer>(this, desc);
    call.Object = *ppIndexBuffer;
    return D3D_OK;
}

HRESULT CRecordingDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample,
                                                    DWORD multisampleQuality, BOOL discard,
                                                    IDirect3DSurface9** ppSurface,
                                                    HANDLE* pSharedHandle)
{
    RecordedCall& call = m_Recorder.Record(
        "CreateDepthStencilSurface",
        {width, height, format, multiSample, multisampleQuality, static_cast<DWORD>(discard)});
    if (!m_pDirect3D->IsFormatSupported(D3DUSAGE_DEPTHSTENCIL, format))
        return Reject(call, D3DERR_INVALIDCALL, "the depth format is not supported");
    const size_t bytes = Platform::GetSurfaceByteSize(format, width, height);
    if (HRESULT hr = CheckNewResource(call, ppSurface, pSharedHandle, D3DUSAGE_DEPTHSTENCIL,
                                      D3DPOOL_DEFAULT, width && height ? bytes : 0);
        FAILED(hr))
        return hr;
    D3DSURFACE_DESC desc = {format,
                            D3DRTYPE_SURFACE,
                            D3DUSAGE_DEPTHSTENCIL,
                            D3DPOOL_DEFAULT,
                            multiSample,
                            multisampleQuality,
                            width,
                            height};
    *ppSurface = MakeComObject<CRecordingSurface>(this, desc,
                                                  Platform::IsLockableDepthFormat(format), nullptr);
    call.Object = *ppSurface;
    return D3D_OK;
}

HRESULT CRecordingDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                      D3DPOOL pool, IDirect3DSurface9** ppSurface,
                                                      HANDLE* pSharedHandle)
{
    RecordedCall& call =
        m_Recorder.Record("CreateOffscreenPlainSurface", {width, height, format, pool});
    if (pool == D3DPOOL_MANAGED)
        return Reject(call, D3DERR_INVALIDCALL, "plain surfaces cannot be managed");
    if (!Platform::GetFormatLayout(format, nullptr) || Platform::IsDepthStencilFormat(format))
        return Reject(call, D3DERR_INVALIDCALL, "the format is not supported");
    const size_t bytes = width && height ? Platform::GetSurfaceByteSize(format, width, height) : 0;
    if (HRESULT hr = CheckNewResource(call, ppSurface, pSharedHandle, 0, pool, bytes); FAILED(hr))
        return hr;
    D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width,
                            height};
    *ppSurface = MakeComObject<CRecordingSurface>(this, desc, true, nullptr);
    call.Object = *ppSurface;
    return D3D_OK;
}

namespace {

// Copies src into dst when both have one layout; the caller has checked the sizes.
void CopySurfaceBits(CRecordingSurface& src, CRecordingSurface& dst)
{
    std::copy(src.Bits().begin(), src.Bits().end(), dst.Bits().begin());
}

bool SameShape(const D3DSURFACE_DESC& a, const D3DSURFACE_DESC& b)
{
    return a.Format == b.Format && a.Width == b.Width && a.Height == b.Height;
}

}  // namespace

HRESULT CRecordingDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                              IDirect3DSurface9* pDestSurface)
{
    RecordedCall& call =
        m_Recorder.Record("GetRenderTargetData", {RecordArg(pDestSurface)}, pRenderTarget);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    CRecordingSurface* pSource = AsRecordingSurface(pRenderTarget);
    CRecordingSurface* pDest = AsRecordingSurface(pDestSurface);
    if (!pSource || !pDest || !(pSource->Desc().Usage & D3DUSAGE_RENDERTARGET) ||
        pDest->Desc().Pool != D3DPOOL_SYSTEMMEM || !SameShape(pSource->Desc(), pDest->Desc()))
        return Reject(call, D3DERR_INVALIDCALL,
                      "needs a render target and a system-memory "
                      "surface of its size and format");
    CopySurfaceBits(*pSource, *pDest);
    return D3D_OK;
}

HRESULT CRecordingDevice::GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface)
{
    RecordedCall& call = m_Recorder.Record("GetFrontBufferData", {iSwapChain}, pDestSurface);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    CRecordingSurface* pDest = AsRecordingSurface(pDestSurface);
    const D3DDISPLAYMODE& mode = GetAdapterMode();
    if (iSwapChain != 0 || !pDest || pDest->Desc().Format != D3DFMT_A8R8G8B8 ||
        pDest->Desc().Width != mode.Width || pDest->Desc().Height != mode.Height ||
        pDest->Desc().Pool == D3DPOOL_DEFAULT)
        return Reject(call, D3DERR_INVALIDCALL,
                      "needs an A8R8G8B8 surface of the display's size "
                      "in system memory");
    // The front buffer is what the last Present showed: the back buffer, where it matches.
    CRecordingSurface* pBack = m_pSwapChain->BackBuffer(0);
    D3DSURFACE_DESC backDesc = pBack->Desc();
    backDesc.Format = backDesc.Format == D3DFMT_X8R8G8B8 ? D3DFMT_A8R8G8B8 : backDesc.Format;
    if (SameShape(backDesc, pDest->Desc()))
        CopySurfaceBits(*pBack, *pDest);
    else
        std::fill(pDest->Bits().begin(), pDest->Bits().end(), BYTE{0});
    return D3D_OK;
}

HRESULT CRecordingDevice::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                      IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                                      D3DTEXTUREFILTERTYPE filter)
{
    RecordedCall& call = m_Recorder.Record(
        "StretchRect",
        {RecordArg(pSourceRect), RecordArg(pDestSurface), RecordArg(pDestRect), filter},
        pSourceSurface);
    AppendData(call, pSourceRect);
    AppendData(call, pDestRect);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    CRecordingSurface* pSource = AsRecordingSurface(pSourceSurface);
    CRecordingSurface* pDest = AsRecordingSurface(pDestSurface);
    if (!pSource || !pDest || pSource->Desc().Pool != D3DPOOL_DEFAULT ||
        pDest->Desc().Pool != D3DPOOL_DEFAULT || pSource->Desc().Format != pDest->Desc().Format ||
        Platform::IsCompressedFormat(pSource->Desc().Format))
        return Reject(call, D3DERR_INVALIDCALL,
                      "needs two default-pool surfaces of one uncompressed format");
    auto whole = [](const D3DSURFACE_DESC& d) {
        return RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
    };
    const RECT src = pSourceRect ? *pSourceRect : whole(pSource->Desc());
    const RECT dst = pDestRect ? *pDestRect : whole(pDest->Desc());
    auto inside = [](const RECT& r, const D3DSURFACE_DESC& d) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= static_cast<LONG>(d.Width) && r.bottom <= static_cast<LONG>(d.Height);
    };
    if (!inside(src, pSource->Desc()) || !inside(dst, pDest->Desc()))
        return Reject(call, D3DERR_INVALIDCALL, "a rectangle is outside its surface");
    // Nearest-texel copy: the recording device does not filter.
    D3DFormatLayout layout;
    Platform::GetFormatLayout(pSource->Desc().Format, &layout);
    const LONG srcW = src.right - src.left, srcH = src.bottom - src.top;
    const LONG dstW = dst.right - dst.left, dstH = dst.bottom - dst.top;
    for (LONG y = 0; y < dstH; ++y) {
        const LONG sy = src.top + y * srcH / dstH;
        for (LONG x = 0; x < dstW; ++x) {
            const LONG sx = src.left + x * srcW / dstW;
            std::memcpy(pDest->Bits().data() + static_cast<size_t>(dst.top + y) * pDest->Pitch() +
                            static_cast<size_t>(dst.left + x) * layout.BlockBytes,
                        pSource->Bits().data() + static_cast<size_t>(sy) * pSource->Pitch() +
                            static_cast<size_t>(sx) * layout.BlockBytes,
                        layout.BlockBytes);
        }
    }
    return D3D_OK;
}

// ---- Targets and scenes -------------------------------------------------------------------------

HRESULT CRecordingDevice::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* pRenderTarget)
{
    RecordedCall& call = m_Recorder.Record("SetRenderTarget", {renderTargetIndex}, pRenderTarget);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    CRecordingSurface* pSurface = AsRecordingSurface(pRenderTarget);
    if (renderTargetIndex != 0 || !pSurface || !(pSurface->Desc().Usage & D3DUSAGE_RENDERTARGET))
        return Reject(call, D3DERR_INVALIDCALL, "target 0 must be a render-target surface");
    m_pRenderTarget = pRenderTarget;
    // Setting a target resets the viewport to the whole target, as Direct3D does.
    m_Viewport = {0, 0, pSurface->Desc().Width, pSurface->Desc().Height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT CRecordingDevice::GetRenderTarget(DWORD renderTargetIndex,
                                          IDirect3DSurface9** ppRenderTarget)
{
    RecordedCall& call = m_Recorder.Record("GetRenderTarget", {renderTargetIndex});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!ppRenderTarget)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    if (renderTargetIndex != 0 || !m_pRenderTarget) {
        *ppRenderTarget = nullptr;
        call.Result = D3DERR_NOTFOUND;
        return D3DERR_NOTFOUND;
    }
    *ppRenderTarget = m_pRenderTarget.CopyOut();
    return D3D_OK;
}

HRESULT CRecordingDevice::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil)
{
    RecordedCall& call = m_Recorder.Record("SetDepthStencilSurface", {}, pNewZStencil);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    CRecordingSurface* pSurface = AsRecordingSurface(pNewZStencil);
    if (pNewZStencil && (!pSurface || !(pSurface->Desc().Usage & D3DUSAGE_DEPTHSTENCIL)))
        return Reject(call, D3DERR_INVALIDCALL, "not a depth-stencil surface");
    m_pDepthStencil = pNewZStencil;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    RecordedCall& call = m_Recorder.Record("GetDepthStencilSurface", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!ppZStencilSurface)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    *ppZStencilSurface = m_pDepthStencil.CopyOut();
    if (!m_pDepthStencil) {
        call.Result = D3DERR_NOTFOUND;
        return D3DERR_NOTFOUND;
    }
    return D3D_OK;
}

HRESULT CRecordingDevice::BeginScene()
{
    RecordedCall& call = m_Recorder.Record("BeginScene", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (m_bInScene)
        return Reject(call, D3DERR_INVALIDCALL, "a scene is open already");
    m_bInScene = true;
    return D3D_OK;
}

HRESULT CRecordingDevice::EndScene()
{
    RecordedCall& call = m_Recorder.Record("EndScene", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!m_bInScene)
        return Reject(call, D3DERR_INVALIDCALL, "no scene is open");
    m_bInScene = false;
    return D3D_OK;
}

HRESULT CRecordingDevice::Clear(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color,
                                float z, DWORD stencil)
{
    RecordedCall& call = m_Recorder.Record("Clear", {count, flags, color, RecordArg(z), stencil});
    AppendData(call, pRects, pRects ? count : 0);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if ((count != 0) != (pRects != nullptr))
        return Reject(call, D3DERR_INVALIDCALL, "rectangle count and pointer disagree");
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_pDepthStencil)
        return Reject(call, D3DERR_INVALIDCALL, "no depth buffer to clear");
    CRecordingSurface* pTarget = AsRecordingSurface(m_pRenderTarget.Get());
    if (!(flags & D3DCLEAR_TARGET) || !pTarget)
        return D3D_OK;
    D3DFormatLayout layout;
    if (!Platform::GetFormatLayout(pTarget->Desc().Format, &layout) || layout.BlockBytes != 4 ||
        layout.BlockSize != 1)
        return D3D_OK;
    // The colour fills the viewport, cut to each rectangle when rectangles are given.
    const LONG vx0 = static_cast<LONG>(m_Viewport.X), vy0 = static_cast<LONG>(m_Viewport.Y);
    const LONG vx1 = std::min<LONG>(vx0 + m_Viewport.Width, pTarget->Desc().Width);
    const LONG vy1 = std::min<LONG>(vy0 + m_Viewport.Height, pTarget->Desc().Height);
    const D3DRECT whole = {vx0, vy0, vx1, vy1};
    for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
        const D3DRECT& r = count ? pRects[i] : whole;
        const LONG x0 = std::max(r.x1, vx0), y0 = std::max(r.y1, vy0);
        const LONG x1 = std::min(r.x2, vx1), y1 = std::min(r.y2, vy1);
        for (LONG y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<DWORD*>(pTarget->Bits().data() +
                                                 static_cast<size_t>(y) * pTarget->Pitch());
            std::fill(row + x0, row + std::max(x0, x1), color);
        }
    }
    return D3D_OK;
}

// ---- Fixed-function state -----------------------------------------------------------------------

HRESULT CRecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* pMatrix)
{
    RecordedCall& call = m_Recorder.Record("SetTransform", {state});
    AppendData(call, pMatrix);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pMatrix || state >= std::size(m_Transforms))
        return Reject(call, D3DERR_INVALIDCALL, "unknown transform, or a null matrix");
    m_Transforms[state] = *pMatrix;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* pMatrix)
{
    RecordedCall& call = m_Recorder.Record("GetTransform", {state});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pMatrix || state >= std::size(m_Transforms))
        return Reject(call, D3DERR_INVALIDCALL, "unknown transform, or a null matrix");
    *pMatrix = m_Transforms[state];
    return D3D_OK;
}

HRESULT CRecordingDevice::SetViewport(const D3DVIEWPORT9* pViewport)
{
    RecordedCall& call = m_Recorder.Record("SetViewport", {});
    AppendData(call, pViewport);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pViewport)
        return Reject(call, D3DERR_INVALIDCALL, "null viewport");
    CRecordingSurface* pTarget = AsRecordingSurface(m_pRenderTarget.Get());
    if (pTarget && (std::uint64_t{pViewport->X} + pViewport->Width > pTarget->Desc().Width ||
                    std::uint64_t{pViewport->Y} + pViewport->Height > pTarget->Desc().Height))
        return Reject(call, D3DERR_INVALIDCALL, "the viewport is outside the render target");
    m_Viewport = *pViewport;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetViewport(D3DVIEWPORT9* pViewport)
{
    RecordedCall& call = m_Recorder.Record("GetViewport", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pViewport)
        return Reject(call, D3DERR_INVALIDCALL, "null viewport");
    *pViewport = m_Viewport;
    return D3D_OK;
}

HRESULT CRecordingDevice::SetMaterial(const D3DMATERIAL9* pMaterial)
{
    RecordedCall& call = m_Recorder.Record("SetMaterial", {});
    AppendData(call, pMaterial);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pMaterial)
        return Reject(call, D3DERR_INVALIDCALL, "null material");
    m_Material = *pMaterial;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetMaterial(D3DMATERIAL9* pMaterial)
{
    RecordedCall& call = m_Recorder.Record("GetMaterial", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pMaterial)
        return Reject(call, D3DERR_INVALIDCALL, "null material");
    *pMaterial = m_Material;
    return D3D_OK;
}

HRESULT CRecordingDevice::SetLight(DWORD index, const D3DLIGHT9* pLight)
{
    RecordedCall& call = m_Recorder.Record("SetLight", {index});
    AppendData(call, pLight);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pLight || pLight->Type < D3DLIGHT_POINT || pLight->Type > D3DLIGHT_DIRECTIONAL)
        return Reject(call, D3DERR_INVALIDCALL, "null light or unknown light type");
    if (index >= 4096)
        return Reject(call, D3DERR_INVALIDCALL, "light index out of range");
    if (index >= m_Lights.size())
        m_Lights.resize(index + 1);
    m_Lights[index].Light = *pLight;
    m_Lights[index].bSet = true;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetLight(DWORD index, D3DLIGHT9* pLight)
{
    RecordedCall& call = m_Recorder.Record("GetLight", {index});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pLight || index >= m_Lights.size() || !m_Lights[index].bSet)
        return Reject(call, D3DERR_INVALIDCALL, "the light was never set");
    *pLight = m_Lights[index].Light;
    return D3D_OK;
}

HRESULT CRecordingDevice::LightEnable(DWORD index, BOOL enable)
{
    RecordedCall& call = m_Recorder.Record("LightEnable", {index, static_cast<DWORD>(enable)});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (index >= 4096)
        return Reject(call, D3DERR_INVALIDCALL, "light index out of range");
    if (index >= m_Lights.size())
        m_Lights.resize(index + 1);
    LightSlot& slot = m_Lights[index];
    if (!slot.bSet) {
        // Enabling a light never set gives Direct3D's default: white, directional, along +z.
        slot.Light = {};
        slot.Light.Type = D3DLIGHT_DIRECTIONAL;
        slot.Light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        slot.Light.Direction = {0.0f, 0.0f, 1.0f};
        slot.bSet = true;
    }
    slot.bEnabled = enable ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT CRecordingDevice::SetClipPlane(DWORD index, const float* pPlane)
{
    RecordedCall& call = m_Recorder.Record("SetClipPlane", {index});
    AppendData(call, pPlane, pPlane ? 4 : 0);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pPlane || index >= kD3DMaxUserClipPlanes)
        return Reject(call, D3DERR_INVALIDCALL, "clip plane index out of range, or null plane");
    std::copy(pPlane, pPlane + 4, m_ClipPlanes[index]);
    return D3D_OK;
}

HRESULT CRecordingDevice::GetClipPlane(DWORD index, float* pPlane)
{
    RecordedCall& call = m_Recorder.Record("GetClipPlane", {index});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pPlane || index >= kD3DMaxUserClipPlanes)
        return Reject(call, D3DERR_INVALIDCALL, "clip plane index out of range, or null plane");
    std::copy(m_ClipPlanes[index], m_ClipPlanes[index] + 4, pPlane);
    return D3D_OK;
}

HRESULT CRecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    RecordedCall& call = m_Recorder.Record("SetRenderState", {state, value});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (state >= kD3DRenderStateCount)
        return Reject(call, D3DERR_INVALIDCALL, "unknown render state");
    m_RenderStates[state] = value;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue)
{
    RecordedCall& call = m_Recorder.Record("GetRenderState", {state});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pValue || state >= kD3DRenderStateCount)
        return Reject(call, D3DERR_INVALIDCALL, "unknown render state, or a null pointer");
    *pValue = m_RenderStates[state];
    return D3D_OK;
}

HRESULT CRecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* pTexture)
{
    RecordedCall& call = m_Recorder.Record("SetTexture", {stage}, pTexture);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (stage >= kD3DMaxSamplers)
        return Reject(call, D3DERR_INVALIDCALL, "stage out of range");
    auto* pResource = dynamic_cast<CRecordingResource*>(pTexture);
    if (pTexture && (!pResource || pResource->Pool() == D3DPOOL_SYSTEMMEM ||
                     pResource->Pool() == D3DPOOL_SCRATCH))
        return Reject(call, D3DERR_INVALIDCALL, "the texture is not in a drawable pool");
    m_Textures[stage] = pTexture;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** ppTexture)
{
    RecordedCall& call = m_Recorder.Record("GetTexture", {stage});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!ppTexture || stage >= kD3DMaxSamplers)
        return Reject(call, D3DERR_INVALIDCALL, "stage out of range, or a null pointer");
    *ppTexture = m_Textures[stage].CopyOut();
    return D3D_OK;
}

HRESULT CRecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD value)
{
    RecordedCall& call = m_Recorder.Record("SetTextureStageState", {stage, type, value});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (stage >= kD3DMaxTextureStages || type >= kD3DTextureStageStateCount)
        return Reject(call, D3DERR_INVALIDCALL, "stage or state out of range");
    m_TextureStageStates[stage][type] = value;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD* pValue)
{
    RecordedCall& call = m_Recorder.Record("GetTextureStageState", {stage, type});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pValue || stage >= kD3DMaxTextureStages || type >= kD3DTextureStageStateCount)
        return Reject(call, D3DERR_INVALIDCALL, "stage or state out of range, or a null pointer");
    *pValue = m_TextureStageStates[stage][type];
    return D3D_OK;
}

HRESULT CRecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    RecordedCall& call = m_Recorder.Record("SetSamplerState", {sampler, type, value});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (sampler >= kD3DMaxSamplers || type >= kD3DSamplerStateCount)
        return Reject(call, D3DERR_INVALIDCALL, "sampler or state out of range");
    m_SamplerStates[sampler][type] = value;
    return D3D_OK;
}

HRESULT CRecordingDevice::ValidateDevice(DWORD* pNumPasses)
{
    RecordedCall& call = m_Recorder.Record("ValidateDevice", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (pNumPasses)
        *pNumPasses = 1;
    return D3D_OK;
}

// ---- Drawing ------------------------------------------------------------------------------------

HRESULT CRecordingDevice::CheckDraw(RecordedCall& call)
{
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!m_bInScene)
        return Reject(call, D3DERR_INVALIDCALL, "drawing outside BeginScene/EndScene");
    if (!m_pDeclaration && m_FVF == 0 && !m_pVertexShader)
        return Reject(call, D3DERR_INVALIDCALL, "no vertex declaration or FVF is set");
    return D3D_OK;
}

HRESULT CRecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                               UINT minVertexIndex, UINT numVertices,
                                               UINT startIndex, UINT primCount)
{
    RecordedCall& call = m_Recorder.Record("DrawIndexedPrimitive",
                                           {type, static_cast<DWORD>(baseVertexIndex),
                                            minVertexIndex, numVertices, startIndex, primCount},
                                           m_pIndices.Get());
    if (HRESULT hr = CheckDraw(call); FAILED(hr))
        return hr;
    auto* pIndices = static_cast<CRecordingIndexBuffer*>(m_pIndices.Get());
    auto* pStream = static_cast<CRecordingVertexBuffer*>(m_Streams[0].Get());
    if (!pIndices || !pStream)
        return Reject(call, D3DERR_INVALIDCALL, "no index buffer or stream 0 is set");
    D3DINDEXBUFFER_DESC desc;
    pIndices->GetDesc(&desc);
    const size_t indexBytes = desc.Format == D3DFMT_INDEX16 ? 2 : 4;
    const size_t indexCount = VertexCount(type, primCount);
    if (primCount == 0 || indexCount == 0 ||
        (std::uint64_t{startIndex} + indexCount) * indexBytes > desc.Size)
        return Reject(call, D3DERR_INVALIDCALL, "the indices run past the index buffer");
    // Every index must land inside the declared vertex range and the bound stream.
    const BYTE* bytes = pIndices->Bytes().data() + startIndex * indexBytes;
    const std::uint64_t streamVertices =
        m_StreamStrides[0] ? (pStream->Bytes().size() -
                              std::min<size_t>(m_StreamOffsets[0], pStream->Bytes().size())) /
                                 m_StreamStrides[0]
                           : 0;
    for (size_t i = 0; i < indexCount; ++i) {
        DWORD index = 0;
        std::memcpy(&index, bytes + i * indexBytes, indexBytes);
        const std::int64_t vertex = std::int64_t{baseVertexIndex} + index;
        if (index < minVertexIndex || index >= std::uint64_t{minVertexIndex} + numVertices ||
            vertex < 0 || static_cast<std::uint64_t>(vertex) >= streamVertices)
            return Reject(call, D3DERR_INVALIDCALL, "an index is outside the vertex range");
    }
    return D3D_OK;
}

HRESULT CRecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                          const void* pVertexStreamZeroData,
                                          UINT vertexStreamZeroStride)
{
    RecordedCall& call =
        m_Recorder.Record("DrawPrimitiveUP", {type, primitiveCount, vertexStreamZeroStride});
    const size_t bytes = size_t{VertexCount(type, primitiveCount)} * vertexStreamZeroStride;
    AppendData(call, static_cast<const BYTE*>(pVertexStreamZeroData),
               pVertexStreamZeroData ? bytes : 0);
    if (HRESULT hr = CheckDraw(call); FAILED(hr))
        return hr;
    if (!pVertexStreamZeroData || bytes == 0)
        return Reject(call, D3DERR_INVALIDCALL, "no vertices");
    // Direct3D unbinds stream 0 after a user-pointer draw.
    m_Streams[0].Reset();
    return D3D_OK;
}

HRESULT CRecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                                 UINT numVertices, UINT primitiveCount,
                                                 const void* pIndexData, D3DFORMAT indexDataFormat,
                                                 const void* pVertexStreamZeroData,
                                                 UINT vertexStreamZeroStride)
{
    RecordedCall& call = m_Recorder.Record("DrawIndexedPrimitiveUP",
                                           {type, minVertexIndex, numVertices, primitiveCount,
                                            indexDataFormat, vertexStreamZeroStride});
    const size_t indexBytes = indexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    const size_t indexCount = VertexCount(type, primitiveCount);
    const size_t vertexBytes = (size_t{minVertexIndex} + numVertices) * vertexStreamZeroStride;
    // Data: the indices, then the vertices from 0 to the end of the declared range.
    AppendData(call, static_cast<const BYTE*>(pIndexData),
               pIndexData ? indexCount * indexBytes : 0);
    AppendData(call, static_cast<const BYTE*>(pVertexStreamZeroData),
               pVertexStreamZeroData ? vertexBytes : 0);
    if (HRESULT hr = CheckDraw(call); FAILED(hr))
        return hr;
    if (!pIndexData || !pVertexStreamZeroData || indexCount == 0 ||
        (indexDataFormat != D3DFMT_INDEX16 && indexDataFormat != D3DFMT_INDEX32))
        return Reject(call, D3DERR_INVALIDCALL, "no indices or vertices, or an unknown format");
    for (size_t i = 0; i < indexCount; ++i) {
        DWORD index = 0;
        std::memcpy(&index, static_cast<const BYTE*>(pIndexData) + i * indexBytes, indexBytes);
        if (index < minVertexIndex || index >= std::uint64_t{minVertexIndex} + numVertices)
            return Reject(call, D3DERR_INVALIDCALL, "an index is outside the vertex range");
    }
    m_Streams[0].Reset();
    m_pIndices.Reset();
    return D3D_OK;
}

HRESULT CRecordingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                                  IDirect3DVertexDeclaration9** ppDecl)
{
    RecordedCall& call = m_Recorder.Record("CreateVertexDeclaration", {});
    std::vector<D3DVERTEXELEMENT9> elements;
    if (pVertexElements) {
        for (UINT i = 0; i < MAXD3DDECLLENGTH + 1; ++i) {
            elements.push_back(pVertexElements[i]);
            if (pVertexElements[i].Stream == 0xFF)
                break;
        }
    }
    AppendData(call, elements.data(), elements.size());
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!ppDecl || elements.empty() || elements.back().Stream != 0xFF)
        return Reject(call, D3DERR_INVALIDCALL,
                      "the declaration has no end element within "
                      "MAXD3DDECLLENGTH elements");
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
        if (elements[i].Stream >= 16 || elements[i].Type >= D3DDECLTYPE_UNUSED ||
            elements[i].Usage > D3DDECLUSAGE_SAMPLE)
            return Reject(call, D3DERR_INVALIDCALL,
                          "an element has an unknown stream, type or "
                          "usage");
    }
    *ppDecl = MakeComObject<CRecordingVertexDeclaration>(this, std::move(elements));
    call.Object = *ppDecl;
    return D3D_OK;
}

HRESULT CRecordingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
    RecordedCall& call = m_Recorder.Record("SetVertexDeclaration", {}, pDecl);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    m_pDeclaration = pDecl;
    // A declaration replaces the FVF, as in Direct3D.
    m_FVF = 0;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    RecordedCall& call = m_Recorder.Record("GetVertexDeclaration", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!ppDecl)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    *ppDecl = m_pDeclaration.CopyOut();
    return D3D_OK;
}

HRESULT CRecordingDevice::SetFVF(DWORD fvf)
{
    RecordedCall& call = m_Recorder.Record("SetFVF", {fvf});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    m_FVF = fvf;
    if (fvf != 0)
        m_pDeclaration.Reset();
    return D3D_OK;
}

HRESULT CRecordingDevice::GetFVF(DWORD* pFVF)
{
    RecordedCall& call = m_Recorder.Record("GetFVF", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pFVF)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    *pFVF = m_FVF;
    return D3D_OK;
}

HRESULT CRecordingDevice::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* pStreamData,
                                          UINT offsetInBytes, UINT stride)
{
    RecordedCall& call =
        m_Recorder.Record("SetStreamSource", {streamNumber, offsetInBytes, stride}, pStreamData);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (streamNumber >= std::size(m_Streams))
        return Reject(call, D3DERR_INVALIDCALL, "stream out of range");
    m_Streams[streamNumber] = pStreamData;
    m_StreamOffsets[streamNumber] = offsetInBytes;
    m_StreamStrides[streamNumber] = stride;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                          UINT* pOffsetInBytes, UINT* pStride)
{
    RecordedCall& call = m_Recorder.Record("GetStreamSource", {streamNumber});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (streamNumber >= std::size(m_Streams) || !ppStreamData || !pOffsetInBytes || !pStride)
        return Reject(call, D3DERR_INVALIDCALL, "stream out of range, or a null pointer");
    *ppStreamData = m_Streams[streamNumber].CopyOut();
    *pOffsetInBytes = m_StreamOffsets[streamNumber];
    *pStride = m_StreamStrides[streamNumber];
    return D3D_OK;
}

HRESULT CRecordingDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData)
{
    RecordedCall& call = m_Recorder.Record("SetIndices", {}, pIndexData);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    m_pIndices = pIndexData;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetIndices(IDirect3DIndexBuffer9** ppIndexData)
{
    RecordedCall& call = m_Recorder.Record("GetIndices", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!ppIndexData)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    *ppIndexData = m_pIndices.CopyOut();
    return D3D_OK;
}

// ---- Shaders ------------------------------------------------------------------------------------

template <class TShader, class TInterface>
HRESULT CRecordingDevice::CreateShader(RecordedCall& call, const DWORD* pFunction,
                                       DWORD versionType, TInterface** ppShader)
{
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pFunction || !ppShader)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    if ((pFunction[0] & 0xFFFF0000u) != versionType)
        return Reject(call, D3DERR_INVALIDCALL,
                      "the bytecode does not start with a version token "
                      "of its kind");
    if (Platform::Shader::ShaderVersion version;
        Platform::Shader::ReadShaderVersion(std::span(pFunction, 1), version) &&
        m_pDirect3D->IsShaderModelRefused(version.Model())) {
        const std::string reason = "the device does not support " + version.Name();
        return Reject(call, D3DERR_INVALIDCALL, reason.c_str());
    }
    std::vector<DWORD> tokens{pFunction[0]};
    size_t i = 1;
    while (true) {
        if (tokens.size() >= kMaxShaderTokens)
            return Reject(call, D3DERR_INVALIDCALL, "no end token");
        const DWORD token = pFunction[i++];
        tokens.push_back(token);
        if (token == kShaderEndToken)
            break;
        // The tokens that belong to this one are skipped whole: a def's raw values may look
        // like anything, the end token included.
        const size_t length =
            (token & 0xFFFF) == kShaderCommentOpcode ? (token >> 16) & 0x7FFF : (token >> 24) & 0xF;
        if (tokens.size() + length >= kMaxShaderTokens)
            return Reject(call, D3DERR_INVALIDCALL, "no end token");
        tokens.insert(tokens.end(), pFunction + i, pFunction + i + length);
        i += length;
    }
    AppendData(call, tokens.data(), tokens.size());
    *ppShader = MakeComObject<TShader>(this, std::move(tokens));
    call.Object = *ppShader;
    return D3D_OK;
}

HRESULT CRecordingDevice::CreateVertexShader(const DWORD* pFunction,
                                             IDirect3DVertexShader9** ppShader)
{
    RecordedCall& call = m_Recorder.Record("CreateVertexShader", {});
    return CreateShader<CRecordingVertexShader>(call, pFunction, 0xFFFE0000u, ppShader);
}

HRESULT CRecordingDevice::CreatePixelShader(const DWORD* pFunction,
                                            IDirect3DPixelShader9** ppShader)
{
    RecordedCall& call = m_Recorder.Record("CreatePixelShader", {});
    return CreateShader<CRecordingPixelShader>(call, pFunction, 0xFFFF0000u, ppShader);
}

HRESULT CRecordingDevice::SetVertexShader(IDirect3DVertexShader9* pShader)
{
    RecordedCall& call = m_Recorder.Record("SetVertexShader", {}, pShader);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    m_pVertexShader = pShader;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    RecordedCall& call = m_Recorder.Record("GetVertexShader", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!ppShader)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    *ppShader = m_pVertexShader.CopyOut();
    return D3D_OK;
}

HRESULT CRecordingDevice::SetPixelShader(IDirect3DPixelShader9* pShader)
{
    RecordedCall& call = m_Recorder.Record("SetPixelShader", {}, pShader);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    m_pPixelShader = pShader;
    return D3D_OK;
}

HRESULT CRecordingDevice::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    RecordedCall& call = m_Recorder.Record("GetPixelShader", {});
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!ppShader)
        return Reject(call, D3DERR_INVALIDCALL, "null argument");
    *ppShader = m_pPixelShader.CopyOut();
    return D3D_OK;
}

template <class T, size_t N>
HRESULT CRecordingDevice::SetConstants(RecordedCall& call, T (*registers)[N], UINT count,
                                       UINT start, const T* pData, UINT vectors)
{
    AppendData(call, pData, pData ? size_t{vectors} * N : 0);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pData || start > count || vectors > count - start)
        return Reject(call, D3DERR_INVALIDCALL, "the registers are out of range");
    std::memcpy(registers[start], pData, sizeof(T) * N * vectors);
    return D3D_OK;
}

template <size_t Count>
HRESULT CRecordingDevice::SetConstantsB(RecordedCall& call, BOOL (&registers)[Count], UINT start,
                                        const BOOL* pData, UINT count)
{
    AppendData(call, pData, pData ? count : 0);
    if (HRESULT hr = m_Recorder.TakeInjectedFailure(call); FAILED(hr))
        return hr;
    if (!pData || start > Count || count > Count - start)
        return Reject(call, D3DERR_INVALIDCALL, "the registers are out of range");
    std::copy(pData, pData + count, registers + start);
    return D3D_OK;
}

HRESULT CRecordingDevice::SetVertexShaderConstantF(UINT startRegister, const float* pConstantData,
                                                   UINT vector4fCount)
{
    RecordedCall& call =
        m_Recorder.Record("SetVertexShaderConstantF", {startRegister, vector4fCount});
    return SetConstants(call, m_VertexConstantsF, kD3DMaxVertexShaderConstantsF, startRegister,
                        pConstantData, vector4fCount);
}

HRESULT CRecordingDevice::SetVertexShaderConstantI(UINT startRegister, const int* pConstantData,
                                                   UINT vector4iCount)
{
    RecordedCall& call =
        m_Recorder.Record("SetVertexShaderConstantI", {startRegister, vector4iCount});
    return SetConstants(call, m_VertexConstantsI, kD3DMaxShaderConstantsI, startRegister,
                        pConstantData, vector4iCount);
}

HRESULT CRecordingDevice::SetVertexShaderConstantB(UINT startRegister, const BOOL* pConstantData,
                                                   UINT boolCount)
{
    RecordedCall& call = m_Recorder.Record("SetVertexShaderConstantB", {startRegister, boolCount});
    return SetConstantsB(call, m_VertexConstantsB, startRegister, pConstantData, boolCount);
}

HRESULT CRecordingDevice::SetPixelShaderConstantF(UINT startRegister, const float* pConstantData,
                                                  UINT vector4fCount)
{
    RecordedCall& call =
        m_Recorder.Record("SetPixelShaderConstantF", {startRegister, vector4fCount});
    return SetConstants(call, m_PixelConstantsF, kD3DMaxPixelShaderConstantsF, startRegister,
                        pConstantData, vector4fCount);
}

HRESULT CRecordingDevice::SetPixelShaderConstantI(UINT startRegister, const int* pConstantData,
                                                  UINT vector4iCount)
{
    RecordedCall& call =
        m_Recorder.Record("SetPixelShaderConstantI", {startRegister, vector4iCount});
    return SetConstants(call, m_PixelConstantsI, kD3DMaxShaderConstantsI, startRegister,
                        pConstantData, vector4iCount);
}

HRESULT CRecordingDevice::SetPixelShaderConstantB(UINT startRegister, const BOOL* pConstantData,
                                                  UINT boolCount)
{
    RecordedCall& call = m_Recorder.Record("SetPixelShaderConstantB", {startRegister, boolCount});
    return SetConstantsB(call, m_PixelConstantsB, startRegister, pConstantData, boolCount);
}
