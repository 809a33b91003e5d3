// Draws a pass into a target smaller than the current viewport, with a depth buffer of its own,
// and stretches the result into that viewport of the target that was current. A software
// rasteriser then shades a fraction of the pixels, for a softer picture of what the pass draws.
// The target is made on first use and again after a device reset or a change of the viewport's
// size; when it cannot be made, the pass draws at full size (Begin says so, and logs it once).
// Does not: keep the depth of the pass (the target's depth buffer is its own), or stretch with
// anything but the device's linear filter.
#pragma once

#include "Graphics/DeviceObject.h"
#include "Platform/Direct3D/D3D9.h"
#include "Platform/System/ComObject.h"

class CReducedResolutionPass : public CDeviceObject {
public:
    // A scale of 1 or more, or not above 0, draws at full size.
    void SetScale(float scale) { m_Scale = scale; }

    // Makes the reduced target current with a viewport of the current one's shape, cleared to
    // the colour and the far depth; false, with the device unchanged, when the pass draws at full
    // size instead.
    bool Begin(IDirect3DDevice9* pDevice, D3DCOLOR clearColor);
    // Restores the target, depth buffer and viewport of Begin and stretches the reduced picture
    // into that viewport. Only after a Begin that returned true.
    void End();

    void OnLostDevice() override;

private:
    bool MakeTarget(UINT width, UINT height, D3DFORMAT format, D3DFORMAT depthFormat);

    float m_Scale = 1.0f;
    bool m_bFailed = false;  // the target could not be made: full size until the next reset
    IDirect3DDevice9* m_pDevice = nullptr;
    ComPtr<IDirect3DTexture9> m_pTarget;
    ComPtr<IDirect3DSurface9> m_pTargetLevel;
    ComPtr<IDirect3DSurface9> m_pDepth;
    ComPtr<IDirect3DSurface9> m_pSavedTarget;
    ComPtr<IDirect3DSurface9> m_pSavedDepth;
    D3DVIEWPORT9 m_SavedViewport = {};
    D3DVIEWPORT9 m_Viewport = {};
};
