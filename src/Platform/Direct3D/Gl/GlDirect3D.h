// The Direct3D object of the Gl backend: an adapter per monitor of the installed window system
// (one virtual adapter without one: the EGL surfaceless context's), each answering modes, formats
// and caps of the one GL renderer, and creating CGlDevice devices. As one renderer drives every
// monitor, the adapters form one group, as a multi-head card's do.
// Multisampling is offered up to the renderer's largest count of samples for colour and depth
// (MultiSample.h).
// Does not: offer formats the GL renderer cannot draw.
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Platform/Direct3D/Direct3DFrontEnd.h"
#include "Platform/Direct3D/Gl/GlWindowSystem.h"

#include <cstdint>
#include <span>
#include <vector>

class CGlDirect3D : public CDirect3DFrontEnd {
public:
    // One adapter per monitor, all of the one GL renderer that identifier describes (its Driver
    // and Description); no monitors: one virtual adapter with a list of common modes.
    CGlDirect3D(const D3DCAPS9& caps, const D3DADAPTER_IDENTIFIER9& identifier,
                const std::vector<GlMonitor>& monitors, UINT videoMemoryBytes, UINT maxSamples);

    // The adapter's desktop mode; adapter must exist.
    const D3DDISPLAYMODE& DisplayMode(UINT adapter) const
    {
        return m_Adapters[adapter].Modes.back();
    }
    // The caps of the one renderer; its monitors form one adapter group, adapter 0 its master.
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* pCaps) override;
    // The window module's monitor that the adapter stands for (null for the virtual adapter or
    // an unknown one).
    HMONITOR GetAdapterMonitor(UINT adapter) const;
    // Whether a format passes CheckDeviceFormat for that usage (texture, render target, depth).
    bool IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const override;
    // Whether completed presentation parameters are ones the adapters can serve.
    bool ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& parameters) const override;
    // Whether the renderer draws that type of multisampling at that quality level.
    bool OffersMultiSample(D3DMULTISAMPLE_TYPE type, DWORD quality) const;
    UINT MaxTextureSize() const { return static_cast<UINT>(m_Caps.MaxTextureWidth); }

    // Makes the adapter act as a weaker card, as the recording backend can: shaders of these
    // models (Platform::Shader ShaderModel bits; 0 refuses none) fail to create with
    // D3DERR_INVALIDCALL, and the caps report for each stage the highest version below the first
    // refused model.
    void RefuseShaderModels(std::uint16_t models);
    bool IsShaderModelRefused(std::uint16_t model) const
    {
        return (m_RefusedShaderModels & model) != 0;
    }

protected:
    UINT AdapterCount() const override;
    const D3DADAPTER_IDENTIFIER9& AdapterIdentifier(UINT adapter) const override;
    std::span<const D3DDISPLAYMODE> AdapterModes(UINT adapter) const override;
    const D3DDISPLAYMODE& DesktopMode(UINT adapter) const override { return DisplayMode(adapter); }
    D3DCAPS9 AdapterCaps(UINT adapter) const override;
    UINT AdapterVideoMemory(UINT) const override { return m_VideoMemoryBytes; }
    bool IsDeviceTypeAvailable(D3DDEVTYPE deviceType) const override;
    bool IsBackBufferFormat(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat) const override;
    bool MultiSampleQualityLevels(D3DMULTISAMPLE_TYPE type, DWORD* pLevels) const override;
    HRESULT NewDevice(const D3DDEVICE_CREATION_PARAMETERS& creation,
                      const D3DPRESENT_PARAMETERS& parameters,
                      IDirect3DDevice9** ppDevice) override;

private:
    struct Adapter {
        D3DADAPTER_IDENTIFIER9 Identifier;
        std::vector<D3DDISPLAYMODE> Modes;  // the last is the desktop's
        HMONITOR hMonitor = nullptr;
    };

    D3DCAPS9 m_Caps;
    std::vector<Adapter> m_Adapters;
    UINT m_VideoMemoryBytes;  // of the one renderer every adapter stands for
    UINT m_MaxSamples;        // a pixel, for colour and depth alike
    std::uint16_t m_RefusedShaderModels = 0;
};
