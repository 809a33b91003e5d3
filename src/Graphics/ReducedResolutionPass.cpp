#include "Graphics/ReducedResolutionPass.h"

#include "Graphics/EdgeSmoothing.h"
#include "Platform/D3DX/D3DX9.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

namespace {

UINT Scaled(DWORD size, float scale)
{
    return std::max(1u, static_cast<UINT>(std::lround(static_cast<float>(size) * scale)));
}

}  // namespace

bool CReducedResolutionPass::Begin(IDirect3DDevice9* pDevice, D3DCOLOR clearColor)
{
    if (m_Scale >= 1.0f || m_Scale <= 0.0f || m_bFailed || !pDevice)
        return false;
    D3DVIEWPORT9 viewport = {};
    D3DSURFACE_DESC targetDesc = {};
    ComPtr<IDirect3DSurface9> pTarget;
    ComPtr<IDirect3DSurface9> pDepth;
    if (FAILED(pDevice->GetViewport(&viewport)) ||
        FAILED(pDevice->GetRenderTarget(0, pTarget.ReleaseAndGetAddressOf())) ||
        FAILED(pTarget->GetDesc(&targetDesc)))
        return false;
    D3DSURFACE_DESC depthDesc = {};
    depthDesc.Format = D3DFMT_D24X8;
    if (SUCCEEDED(pDevice->GetDepthStencilSurface(pDepth.ReleaseAndGetAddressOf())))
        pDepth->GetDesc(&depthDesc);
    const UINT width = Scaled(viewport.Width, m_Scale);
    const UINT height = Scaled(viewport.Height, m_Scale);
    if (pDevice != m_pDevice || !m_pTargetLevel || m_Viewport.Width != width ||
        m_Viewport.Height != height) {
        OnLostDevice();
        m_pDevice = pDevice;
        if (!MakeTarget(width, height, targetDesc.Format, depthDesc.Format))
            return false;
    }
    m_Viewport = {0, 0, width, height, viewport.MinZ, viewport.MaxZ};
    if (FAILED(pDevice->SetRenderTarget(0, m_pTargetLevel.Get())))
        return false;
    m_SavedViewport = viewport;
    m_pSavedTarget = pTarget;
    m_pSavedDepth = pDepth;
    pDevice->SetDepthStencilSurface(m_pDepth.Get());
    pDevice->SetViewport(&m_Viewport);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColor, 1.0f, 0);
    return true;
}

void CReducedResolutionPass::End()
{
    if (!m_pSavedTarget)
        return;
    IDirect3DSurface9* pPicture = SmoothEdges() ? m_pSmoothedLevel.Get() : m_pTargetLevel.Get();
    m_pDevice->SetRenderTarget(0, m_pSavedTarget.Get());
    m_pDevice->SetDepthStencilSurface(m_pSavedDepth.Get());
    m_pDevice->SetViewport(&m_SavedViewport);
    const RECT source = {0, 0, static_cast<LONG>(m_Viewport.Width),
                         static_cast<LONG>(m_Viewport.Height)};
    const RECT destination = {static_cast<LONG>(m_SavedViewport.X),
                              static_cast<LONG>(m_SavedViewport.Y),
                              static_cast<LONG>(m_SavedViewport.X + m_SavedViewport.Width),
                              static_cast<LONG>(m_SavedViewport.Y + m_SavedViewport.Height)};
    m_pDevice->StretchRect(pPicture, &source, m_pSavedTarget.Get(), &destination, D3DTEXF_LINEAR);
    m_pSavedTarget.Reset();
    m_pSavedDepth.Reset();
}

bool CReducedResolutionPass::SmoothEdges()
{
    if (!m_pSmoothedLevel ||
        FAILED(m_pDevice->GetRenderTargetData(m_pTargetLevel.Get(), m_pReadBack.Get())))
        return false;
    D3DLOCKED_RECT drawn = {}, smoothed = {};
    if (FAILED(m_pReadBack->LockRect(&drawn, nullptr, D3DLOCK_READONLY)))
        return false;
    const bool bLocked = SUCCEEDED(m_pSmoothed->LockRect(0, &smoothed, nullptr, D3DLOCK_DISCARD));
    if (bLocked) {
        EdgeSmoothing::Smooth(static_cast<const std::uint32_t*>(drawn.pBits), m_Viewport.Width,
                              m_Viewport.Height, static_cast<std::size_t>(drawn.Pitch) / 4,
                              static_cast<std::uint32_t*>(smoothed.pBits),
                              static_cast<std::size_t>(smoothed.Pitch) / 4);
        m_pSmoothed->UnlockRect(0);
    }
    m_pReadBack->UnlockRect();
    return bLocked;
}

void CReducedResolutionPass::OnLostDevice()
{
    m_pTargetLevel.Reset();
    m_pTarget.Reset();
    m_pReadBack.Reset();
    m_pSmoothedLevel.Reset();
    m_pSmoothed.Reset();
    m_pDepth.Reset();
    m_pSavedTarget.Reset();
    m_pSavedDepth.Reset();
    m_Viewport = {};
    m_bFailed = false;
}

void CReducedResolutionPass::MakeSmoothingSurfaces(UINT width, UINT height, D3DFORMAT format)
{
    // The smoothing reads and writes 32-bit pixels with the colour in the low three bytes.
    if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8)
        return;
    HRESULT hr = m_pDevice->CreateOffscreenPlainSurface(
        width, height, format, D3DPOOL_SYSTEMMEM, m_pReadBack.ReleaseAndGetAddressOf(), nullptr);
    if (SUCCEEDED(hr))
        hr = m_pDevice->CreateTexture(width, height, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT,
                                      m_pSmoothed.ReleaseAndGetAddressOf(), nullptr);
    if (SUCCEEDED(hr))
        hr = m_pSmoothed->GetSurfaceLevel(0, m_pSmoothedLevel.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        return;
    LogPrint(&g_Log, "Reduced-resolution pass: no %ux%u surfaces to smooth edges in (%s)\n", width,
             height, DXGetErrorString(hr));
    m_pSmoothedLevel.Reset();
}

bool CReducedResolutionPass::MakeTarget(UINT width, UINT height, D3DFORMAT format,
                                        D3DFORMAT depthFormat)
{
    HRESULT hr =
        m_pDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                 m_pTarget.ReleaseAndGetAddressOf(), nullptr);
    if (SUCCEEDED(hr))
        hr = m_pTarget->GetSurfaceLevel(0, m_pTargetLevel.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        MakeSmoothingSurfaces(width, height, format);
    if (SUCCEEDED(hr))
        hr =
            m_pDevice->CreateDepthStencilSurface(width, height, depthFormat, D3DMULTISAMPLE_NONE, 0,
                                                 TRUE, m_pDepth.ReleaseAndGetAddressOf(), nullptr);
    if (SUCCEEDED(hr))
        return true;
    LogPrint(&g_Log, "Reduced-resolution pass: no %ux%u target (%s); drawing at full size\n", width,
             height, DXGetErrorString(hr));
    OnLostDevice();
    m_bFailed = true;
    return false;
}
