// Draws a pass into a target smaller than the current viewport, with a depth buffer of its own,
// and stretches the result into that viewport of the target that was current. A software
// rasteriser then shades a fraction of the pixels, for a softer picture of what the pass draws.
// Before the stretch the small picture's stair-stepped edges are smoothed (EdgeSmoothing.h):
// stretched, their steps would grow to two pixels or more. The smoothing runs on the processor,
// not in a shader pass: this pass serves software rasterisers, where one more pass over the
// picture costs several times what reading it back and writing it again does.
// The target is made on first use and again after a device reset or a change of the viewport's
// size; when it cannot be made, the pass draws at full size (Begin says so, and logs it once).
// Does not: keep the depth of the pass (the target's depth buffer is its own), smooth a target
// of other than 32-bit colour, or stretch with anything but the device's linear filter.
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
    // Restores the target, depth buffer and viewport of Begin and stretches the reduced picture,
    // its edges smoothed, into that viewport. Only after a Begin that returned true.
    void End();

    void OnLostDevice() override;

private:
    bool MakeTarget(UINT width, UINT height, D3DFORMAT format, D3DFORMAT depthFormat);
    // Without them the picture is stretched as drawn (logged).
    void MakeSmoothingSurfaces(UINT width, UINT height, D3DFORMAT format);
    // Reads the drawn picture back and writes it, smoothed, to m_pSmoothed; false when it cannot.
    bool SmoothEdges();

    float m_Scale = 1.0f;
    bool m_bFailed = false;  // the target could not be made: full size until the next reset
    IDirect3DDevice9* m_pDevice = nullptr;
    ComPtr<IDirect3DTexture9> m_pTarget;
    ComPtr<IDirect3DSurface9> m_pTargetLevel;
    ComPtr<IDirect3DSurface9> m_pDepth;
    ComPtr<IDirect3DSurface9> m_pReadBack;  // the drawn picture, in memory
    ComPtr<IDirect3DTexture9> m_pSmoothed;  // the same smoothed, stretched from
    ComPtr<IDirect3DSurface9> m_pSmoothedLevel;
    ComPtr<IDirect3DSurface9> m_pSavedTarget;
    ComPtr<IDirect3DSurface9> m_pSavedDepth;
    D3DVIEWPORT9 m_SavedViewport = {};
    D3DVIEWPORT9 m_Viewport = {};
};
