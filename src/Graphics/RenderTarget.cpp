#include "Graphics/RenderTarget.h"

#include "Graphics/ResourceManager.h"

#include "Graphics/RenderStateManager.h"
#include "Graphics/VideoMemory.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Platform/Direct3D/Formats.h"
#include "Platform/System/ComObject.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace {

// Depth surfaces shared by size and format among all render targets. The cache holds a
// reference of its own, so an entry never outlives its surface; it lets go of a surface when
// the last render target using it does, and of all of them before a device reset.
std::vector<IDirect3DSurface9*>& DepthBufferCache()
{
    static std::vector<IDirect3DSurface9*> s_Cache;
    return s_Cache;
}

void ReleaseDepthSurface(IDirect3DSurface9*& pSurface)
{
    if (!pSurface)
        return;
    std::vector<IDirect3DSurface9*>& cache = DepthBufferCache();
    const auto it = std::find(cache.begin(), cache.end(), pSurface);
    if (pSurface->Release() == 1 && it != cache.end()) {
        cache.erase(it);
        pSurface->Release();
    }
    pSurface = nullptr;
}

void CountCreatedTexture(UINT bytes)
{
    RenderStateManager* pManager = GetRenderStateManager();
    pManager->m_VideoMemoryUsed += static_cast<int>(bytes);
    pManager->m_CreatedTextureMemory += static_cast<int>(bytes);
}

float Log2(float n)
{
    return std::log(n) * 1.442695f;
}

template <class T>
void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The formats the log names; others are "UNKNOWN FORMAT".
struct NamedFormat {
    D3DFORMAT Format;
    const char* Name;
};

constexpr NamedFormat kFormatNames[] = {
    {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8"},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"},
    {D3DFMT_R3G3B2, "D3DFMT_R3G3B2"},
    {D3DFMT_A8, "D3DFMT_A8"},
    {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2"},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4"},
    {D3DFMT_A8P8, "D3DFMT_A8P8"},
    {D3DFMT_P8, "D3DFMT_P8"},
    {D3DFMT_L8, "D3DFMT_L8"},
    {D3DFMT_A8L8, "D3DFMT_A8L8"},
    {D3DFMT_A4L4, "D3DFMT_A4L4"},
    {D3DFMT_V8U8, "D3DFMT_V8U8"},
    {D3DFMT_L6V5U5, "D3DFMT_L6V5U5"},
    {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8"},
    {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8"},
    {D3DFMT_V16U16, "D3DFMT_V16U16"},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE"},
    {D3DFMT_D32, "D3DFMT_D32"},
    {D3DFMT_D15S1, "D3DFMT_D15S1"},
    {D3DFMT_D24S8, "D3DFMT_D24S8"},
    {D3DFMT_D24X8, "D3DFMT_D24X8"},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4"},
    {D3DFMT_D16, "D3DFMT_D16"},
    {D3DFMT_L16, "D3DFMT_L16"},
    {D3DFMT_D32_LOCKABLE, "D3DFMT_D32_LOCKABLE"},
    {D3DFMT_S8_LOCKABLE, "D3DFMT_S8_LOCKABLE"},
    {D3DFMT_VERTEXDATA, "D3DFMT_VERTEXDATA"},
    {D3DFMT_INDEX16, "D3DFMT_INDEX16"},
    {D3DFMT_INDEX32, "D3DFMT_INDEX32"},
    {D3DFMT_Q16W16V16U16, "D3DFMT_Q16W16V16U16"},
    {D3DFMT_R16F, "D3DFMT_R16F"},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F"},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F"},
    {D3DFMT_R32F, "D3DFMT_R32F"},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F"},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
    {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
    {D3DFMT_UYVY, "D3DFMT_UYVY"},
    {D3DFMT_YUY2, "D3DFMT_YUY2"},
    {D3DFMT_DXT1, "D3DFMT_DXT1"},
    {D3DFMT_DXT2, "D3DFMT_DXT2"},
    {D3DFMT_DXT3, "D3DFMT_DXT3"},
    {D3DFMT_DXT4, "D3DFMT_DXT4"},
    {D3DFMT_DXT5, "D3DFMT_DXT5"},
    {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"},
};

}  // namespace

float NearestPowerOfTwo(float n)
{
    const float l = Log2(n);
    const float f = std::floor(l);
    return std::pow(2.0f, l - f < 0.5f ? f : f + 1.0f);
}

bool IsPowerOfTwo(float n)
{
    const float l = Log2(n);
    return l - std::floor(l) < 1e-6f;
}

const char* GetD3DFormatName(D3DFORMAT format)
{
    for (const NamedFormat& named : kFormatNames) {
        if (named.Format == format)
            return named.Name;
    }
    return "UNKNOWN FORMAT";
}

// ---- CRenderToTexture ----

CRenderToTexture::~CRenderToTexture()
{
    ReleaseResources();
    ReleaseAndClear(m_pDevice);
}

HRESULT CRenderToTexture::Fail(HRESULT hr, unsigned line)
{
    LogPrint(&g_Log, "Error in %s, line %u\n", std::filesystem::path(__FILE__).filename().c_str(),
             line);
    m_bValid = false;
    return hr;
}

void CRenderToTexture::SetClearColor(float r, float g, float b, float a)
{
    m_ClearColor[0] = r;
    m_ClearColor[1] = g;
    m_ClearColor[2] = b;
    m_ClearColor[3] = a;
}

HRESULT CRenderToTexture::Init(IDirect3DDevice9* pDevice, UINT width, UINT height)
{
    m_bValid = m_bCapsValid = m_bCapsPow2 = m_bCapsSquareOnly = m_bCapsNonPow2Conditional = false;
    m_bNonPow2Conditional = m_bAllowNonPow2Conditional = m_bNoDepthClear = false;
    D3DCAPS9 caps = {};
    if (SUCCEEDED(pDevice->GetDeviceCaps(&caps))) {
        m_bCapsValid = true;
        m_bCapsPow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
        m_bCapsSquareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
        m_bCapsNonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    }
    m_bUseDepthBuffer = false;
    ReleaseResources();
    ReleaseAndClear(m_pSavedRenderTarget);
    ReleaseAndClear(m_pSavedDepthSurface);
    pDevice->AddRef();
    ReleaseAndClear(m_pDevice);
    m_pDevice = pDevice;

    HRESULT hr = pDevice->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return Fail(hr, __LINE__);
    ComPtr<IDirect3DSurface9> pBackBuffer;
    hr = pDevice->GetRenderTarget(0, pBackBuffer.ReleaseAndGetAddressOf());
    if (FAILED(hr) || FAILED(hr = pBackBuffer->GetDesc(&m_BackBufferDesc)))
        return Fail(hr, __LINE__);
    m_Format = m_BackBufferDesc.Format;
    ComPtr<IDirect3DSurface9> pDeviceDepth;
    hr = pDevice->GetDepthStencilSurface(pDeviceDepth.ReleaseAndGetAddressOf());
    if (FAILED(hr) && hr != D3DERR_NOTFOUND)
        return Fail(hr, __LINE__);

    m_Width = width ? width : m_BackBufferDesc.Width;
    m_Height = height ? height : m_BackBufferDesc.Height;
    hr = Create();
    if (FAILED(hr))
        return hr;
    if (m_bUseDepthBuffer) {
        D3DSURFACE_DESC depthDesc = {};
        if (pDeviceDepth)
            pDeviceDepth->GetDesc(&depthDesc);
        hr = CreateDepthBuffer(m_Width, m_Height, depthDesc.Format, &m_pDepthSurface);
        if (FAILED(hr))
            hr = CreateDepthBuffer(m_Width, m_Height, D3DFMT_D16, &m_pDepthSurface);
        if (FAILED(hr)) {
            ReleaseResources();
            return Fail(hr, __LINE__);
        }
        D3DSURFACE_DESC ownDesc = {};
        m_pDepthSurface->GetDesc(&ownDesc);
        m_bDepthHasStencil = ownDesc.Format == D3DFMT_D24S8 || ownDesc.Format == D3DFMT_D24X4S4 ||
                             ownDesc.Format == D3DFMT_D24FS8;
    }
    m_Viewport = {0, 0, m_Width, m_Height, 0.0f, 1.0f};
    m_bValid = true;
    return S_OK;
}

HRESULT CRenderToTexture::CreateTextureOfSize(UINT width, UINT height)
{
    const HRESULT hr = D3DXCreateTexture(m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET,
                                         m_Format, D3DPOOL_DEFAULT, &m_pTexture);
    if (SUCCEEDED(hr))
        CountCreatedTexture(GetTextureMemorySize(m_pTexture));
    return hr;
}

HRESULT CRenderToTexture::Create()
{
    const auto nearestWidth = static_cast<UINT>(NearestPowerOfTwo(static_cast<float>(m_Width)));
    const auto nearestHeight = static_cast<UINT>(NearestPowerOfTwo(static_cast<float>(m_Height)));
    const bool bPowerOfTwo =
        IsPowerOfTwo(static_cast<float>(m_Width)) && IsPowerOfTwo(static_cast<float>(m_Height));
    bool bCreated = false;
    if (m_bAllowNonPow2Conditional && m_bCapsValid && !m_bCapsPow2 && !bPowerOfTwo &&
        SUCCEEDED(m_pDevice->CreateTexture(m_Width, m_Height, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                           D3DPOOL_DEFAULT, &m_pTexture, nullptr))) {
        CountCreatedTexture(GetTextureMemorySize(m_pTexture));
        m_bNonPow2Conditional = true;
        LogPrint(&g_Log,
                 " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ",
                 m_Width, m_Height, GetD3DFormatName(m_Format));
        bCreated = true;
    }
    if (!bCreated) {
        if (m_bCapsValid && m_bCapsPow2 && !bPowerOfTwo) {
            m_Width = nearestWidth;
            m_Height = nearestHeight;
        }
        LogPrint(&g_Log, " RenderToTexture: Creating render target %u x %u x %s... ", m_Width,
                 m_Height, GetD3DFormatName(m_Format));
        const HRESULT hr = CreateTextureOfSize(m_Width, m_Height);
        if (FAILED(hr)) {
            LogPrint(&g_Log, "error %x - %s\n", static_cast<unsigned>(hr), DXGetErrorString(hr));
            return Fail(hr, __LINE__);
        }
    }
    D3DSURFACE_DESC desc = {};
    m_pTexture->GetLevelDesc(0, &desc);
    LogPrint(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    if ((desc.Width != m_Width && desc.Width != nearestWidth) ||
        (desc.Height != m_Height && desc.Height != nearestHeight)) {
        m_Width = nearestWidth;
        m_Height = nearestHeight;
        ReleaseAndClear(m_pTexture);
        LogPrint(&g_Log, " RenderToTexture:  adjusting params to %u x %u x %s... ", m_Width,
                 m_Height, GetD3DFormatName(m_Format));
        const HRESULT hr = CreateTextureOfSize(m_Width, m_Height);
        if (FAILED(hr)) {
            LogPrint(&g_Log, "error %x\n", static_cast<unsigned>(hr));
            return Fail(hr, __LINE__);
        }
        m_pTexture->GetLevelDesc(0, &desc);
        LogPrint(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    }
    m_Width = desc.Width;
    m_Height = desc.Height;
    GetResourceManager()->AddTexture("RenderToTexture", m_pTexture);
    return S_OK;
}

HRESULT CRenderToTexture::CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format,
                                            IDirect3DSurface9** ppSurface)
{
    LogPrint(&g_Log, " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
             GetD3DFormatName(format));
    m_DepthWidth = width;
    m_DepthHeight = height;
    m_DepthFormat = format;
    m_bDepthParamsSet = true;
    for (IDirect3DSurface9* pCached : DepthBufferCache()) {
        D3DSURFACE_DESC desc = {};
        pCached->GetDesc(&desc);
        if (desc.Width == width && desc.Height == height && desc.Format == format) {
            LogPrint(&g_Log, "found in cache\n");
            pCached->AddRef();
            *ppSurface = pCached;
            return S_OK;
        }
    }
    const HRESULT hr = m_pDevice->CreateDepthStencilSurface(
        width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, ppSurface, nullptr);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "error %x\n", static_cast<unsigned>(hr));
        return hr;
    }
    D3DSURFACE_DESC desc = {};
    (*ppSurface)->GetDesc(&desc);
    CountCreatedTexture(GetLevelMemorySize(desc.Width, desc.Height, desc.Format));
    LogPrint(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    (*ppSurface)->AddRef();
    DepthBufferCache().push_back(*ppSurface);
    return S_OK;
}

IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    if (!m_pTexture && m_pDevice)
        Create();
    return m_pTexture;
}

IDirect3DSurface9* CRenderToTexture::GetDepthSurface()
{
    if (!m_pDepthSurface && m_bDepthParamsSet)
        CreateDepthBuffer(m_DepthWidth, m_DepthHeight, m_DepthFormat, &m_pDepthSurface);
    return m_pDepthSurface;
}

HRESULT CRenderToTexture::Clear()
{
    if (!m_bValid)
        return E_FAIL;
    DWORD flags = D3DCLEAR_TARGET;
    if (m_bUseDepthBuffer && !m_bNoDepthClear)
        flags |= D3DCLEAR_ZBUFFER;
    return m_pDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
}

HRESULT CRenderToTexture::BeginRender()
{
    if (!m_bValid)
        return Fail(E_FAIL, __LINE__);
    if (!m_pTexture)
        Create();
    HRESULT hr = m_pDevice->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return Fail(hr, __LINE__);
    hr = m_pDevice->GetRenderTarget(0, &m_pSavedRenderTarget);
    if (FAILED(hr))
        return Fail(hr, __LINE__);
    hr = m_pDevice->GetDepthStencilSurface(&m_pSavedDepthSurface);
    if (FAILED(hr) && hr != D3DERR_NOTFOUND)
        return Fail(hr, __LINE__);
    if (!m_pTexture)
        return Fail(E_FAIL, __LINE__);
    ComPtr<IDirect3DSurface9> pLevel;
    hr = m_pTexture->GetSurfaceLevel(0, pLevel.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return Fail(hr, __LINE__);
    if (m_bUseDepthBuffer && !m_pDepthSurface) {
        if (m_bShareDepthSurface && m_pSavedDepthSurface) {
            m_pDepthSurface = m_pSavedDepthSurface;
            m_pDepthSurface->AddRef();
        } else {
            CreateDepthBuffer(m_DepthWidth, m_DepthHeight, m_DepthFormat, &m_pDepthSurface);
        }
    }
    hr = m_pDevice->SetRenderTarget(0, pLevel.Get());
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_bUseDepthBuffer ? m_pDepthSurface : nullptr);
    if (FAILED(hr))
        return Fail(hr, __LINE__);
    hr = m_pDevice->SetViewport(&m_Viewport);
    if (FAILED(hr)) {
        m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
        m_pDevice->SetDepthStencilSurface(m_pSavedDepthSurface);
        m_pDevice->SetViewport(&m_SavedViewport);
        return Fail(hr, __LINE__);
    }
    DWORD flags = D3DCLEAR_TARGET;
    if (m_bUseDepthBuffer && !m_bNoDepthClear)
        flags |= D3DCLEAR_ZBUFFER;
    if (m_bDepthHasStencil)
        flags |= D3DCLEAR_STENCIL;
    m_pDevice->Clear(
        0, nullptr, flags,
        FloatsToD3DColor(m_ClearColor[0], m_ClearColor[1], m_ClearColor[2], m_ClearColor[3]), 1.0f,
        0);
    return hr;
}

HRESULT CRenderToTexture::EndRender()
{
    if (!m_bValid)
        return E_FAIL;
    HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepthSurface);
    if (FAILED(hr))
        return Fail(hr, __LINE__);
    ReleaseAndClear(m_pSavedRenderTarget);
    ReleaseAndClear(m_pSavedDepthSurface);
    hr = m_pDevice->SetViewport(&m_SavedViewport);
    if (FAILED(hr))
        Fail(hr, __LINE__);
    return hr;
}

void CRenderToTexture::ApplyNonPow2SamplerStates(DWORD sampler)
{
    if (!m_bNonPow2Conditional)
        return;
    RenderStateManager* pManager = GetRenderStateManager();
    pManager->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    pManager->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    pManager->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    pManager->SetSamplerState(sampler, D3DSAMP_MINFILTER, 0);
    pManager->SetSamplerState(sampler, D3DSAMP_MIPFILTER, 0);
    pManager->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + sampler), 0);
}

void CRenderToTexture::ReleaseResources()
{
    ReleaseAndClear(m_pTexture);
    ReleaseDepthSurface(m_pDepthSurface);
}

void CRenderToTexture::OnLostDevice()
{
    ReleaseResources();
    for (IDirect3DSurface9* pCached : DepthBufferCache())
        pCached->Release();
    DepthBufferCache().clear();
}

// ---- CManagedTexture ----

CManagedTexture::CManagedTexture(UINT width, UINT height, UINT levels, D3DFORMAT format,
                                 DWORD usage, D3DPOOL pool)
    : m_Width(width), m_Height(height), m_Levels(levels), m_Format(format), m_Usage(usage),
      m_Pool(pool)
{
}

CManagedTexture::~CManagedTexture()
{
    ReleaseAndClear(m_pTexture);
}

IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (!m_pTexture) {
        m_Result = GetRenderStateManager()->GetDevice()->CreateTexture(
            m_Width, m_Height, m_Levels, m_Usage, m_Format, m_Pool, &m_pTexture, nullptr);
        if (FAILED(m_Result))
            m_pTexture = nullptr;
    }
    return m_pTexture;
}

void CManagedTexture::OnLostDevice()
{
    if (!m_bKeep)
        ReleaseAndClear(m_pTexture);
}
