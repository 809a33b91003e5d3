// The Direct3D object of the Gl backend: an adapter per monitor of the installed window system
// (one virtual adapter without one: the EGL surfaceless context's), each answering modes, formats
// and caps of the one GL renderer, and creating CGlDevice devices.
// Does not: multisample, or offer formats the GL renderer cannot draw.
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Platform/Direct3D/Gl/GlWindowSystem.h"
#include "Platform/System/ComObject.h"

#include <cstdint>
#include <vector>

class CGlDirect3D : public CComObject<IDirect3D9> {
public:
    // One adapter per monitor, all of the one GL renderer that identifier describes (its Driver
    // and Description); no monitors: one virtual adapter with a list of common modes.
    CGlDirect3D(const D3DCAPS9& caps, const D3DADAPTER_IDENTIFIER9& identifier,
                const std::vector<GlMonitor>& monitors);

    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                                 D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                             D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                              DWORD usage, D3DRESOURCETYPE resourceType,
                              D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat,
                                       BOOL windowed, D3DMULTISAMPLE_TYPE multiSampleType,
                                       DWORD* pQualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* pCaps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow,
                         DWORD behaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

    // The adapter's desktop mode; adapter must exist.
    const D3DDISPLAYMODE& DisplayMode(UINT adapter) const
    {
        return m_Adapters[adapter].Modes.back();
    }
    // The window module's monitor that the adapter stands for (null for the virtual adapter or
    // an unknown one).
    HMONITOR GetAdapterMonitor(UINT adapter) const;
    // Whether a format passes CheckDeviceFormat for that usage (texture, render target, depth).
    bool IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const;
    // Whether completed presentation parameters are ones the adapters can serve.
    bool ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& parameters) const;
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

private:
    struct Adapter {
        D3DADAPTER_IDENTIFIER9 Identifier;
        std::vector<D3DDISPLAYMODE> Modes;  // the last is the desktop's
        HMONITOR hMonitor = nullptr;
    };
    bool HasAdapter(UINT adapter) const { return adapter < m_Adapters.size(); }

    D3DCAPS9 m_Caps;
    std::vector<Adapter> m_Adapters;
    std::uint16_t m_RefusedShaderModels = 0;
};
