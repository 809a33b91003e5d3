// Render targets that are device objects: CRenderToTexture renders into a texture instead of the
// back buffer (saving and restoring the device's target, depth surface and viewport, adapting
// the size to a power-of-two restriction, sharing depth surfaces by size and format), and
// CManagedTexture is a reference-counted render-target texture created on first use. Both give
// up their textures before a device reset and create them again on their next use.
// Does not: register textures with the texture maps' memory accounting (that neighbour is not
// here; the render-state manager's counters are kept).
#pragma once

#include "Graphics/DeviceObject.h"
#include "Graphics/RefCounter.h"
#include "Platform/Direct3D/D3D9.h"

float NearestPowerOfTwo(float n);
bool IsPowerOfTwo(float n);
// "D3DFMT_A8R8G8B8" and the like for log lines; "UNKNOWN FORMAT" for values of no name.
const char* GetD3DFormatName(D3DFORMAT format);

class CRenderToTexture : public CDeviceObject {
public:
    CRenderToTexture() = default;
    ~CRenderToTexture() override;

    // A width or height of 0 means the back buffer's.
    HRESULT Init(IDirect3DDevice9* pDevice, UINT width, UINT height);
    HRESULT Create();
    HRESULT BeginRender();
    HRESULT EndRender();
    IDirect3DTexture9* GetTexture();
    IDirect3DSurface9* GetDepthSurface();
    HRESULT Clear();
    void SetViewport(const D3DVIEWPORT9& viewport) { m_Viewport = viewport; }
    bool IsValid() const { return m_bValid; }
    bool IsNonPow2Conditional() const { return m_bNonPow2Conditional; }
    bool IsDepthShared() const { return m_bShareDepthSurface; }
    void ApplyNonPow2SamplerStates(DWORD sampler);
    void ReleaseResources();
    HRESULT CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format,
                              IDirect3DSurface9** ppSurface);
    void OnLostDevice() override;

    UINT GetWidth() const { return m_Width; }
    UINT GetHeight() const { return m_Height; }
    void SetClearColor(float r, float g, float b, float a);

private:
    // Logs "Error in <file>, line <line>" and marks the target unusable; returns hr.
    HRESULT Fail(HRESULT hr, unsigned line);
    HRESULT CreateTextureOfSize(UINT width, UINT height);

    bool m_bValid = false;
    bool m_bUseDepthBuffer = false;
    bool m_bDepthHasStencil = false;
    bool m_bCapsValid = false;
    bool m_bCapsPow2 = false;
    bool m_bCapsSquareOnly = false;
    bool m_bCapsNonPow2Conditional = false;
    bool m_bNonPow2Conditional = false;
    bool m_bAllowNonPow2Conditional = false;
    UINT m_Width = 0;
    UINT m_Height = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC m_BackBufferDesc = {};
    bool m_bNoDepthClear = false;
    IDirect3DTexture9* m_pTexture = nullptr;
    IDirect3DSurface9* m_pSavedRenderTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepthSurface = nullptr;
    IDirect3DSurface9* m_pDepthSurface = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    bool m_bDepthParamsSet = false;
    UINT m_DepthWidth = 0;
    UINT m_DepthHeight = 0;
    D3DFORMAT m_DepthFormat = D3DFMT_UNKNOWN;
    D3DVIEWPORT9 m_SavedViewport = {};
    D3DVIEWPORT9 m_Viewport = {};
    bool m_bShareDepthSurface = false;
    float m_ClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

class CManagedTexture : public CDeviceObject, public RefCounter {
public:
    CManagedTexture(UINT width, UINT height, UINT levels, D3DFORMAT format, DWORD usage,
                    D3DPOOL pool);
    ~CManagedTexture() override;

    // Creates the texture on the render-state manager's device when there is none; null when
    // that fails (GetResult tells why; the next call tries again).
    IDirect3DTexture9* GetTexture();
    HRESULT GetResult() const { return m_Result; }
    void OnLostDevice() override;

    bool m_bKeep = false;  // keep the texture across device loss

private:
    IDirect3DTexture9* m_pTexture = nullptr;
    UINT m_Width, m_Height, m_Levels;
    D3DFORMAT m_Format;
    DWORD m_Usage;
    D3DPOOL m_Pool;
    HRESULT m_Result = S_OK;
};
