// The part of a Direct3D 9 object that every backend shares: the rules of its calls (each
// argument check with its HRESULT and one log line "IDirect3D9::<method> failed: <reason>"),
// the display formats, and the completion and check of a new device's presentation parameters.
// A backend derives from it and supplies what its adapters offer (identifiers, modes, formats,
// caps) and the making of its devices. A backend that must see a call itself (the recording
// backend logs every call) overrides the interface method and calls the front end's.
// An unknown adapter is refused (D3DERR_INVALIDCALL, logged) by every call that names one; a
// device type, format or sample type the adapter does not offer is an answer
// (D3DERR_NOTAVAILABLE, not logged).
// Does not: know any backend's formats or caps, or create devices.
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Platform/System/ComObject.h"

#include <span>

class CDirect3DFrontEnd : public CComObject<IDirect3D9> {
public:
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
    // The presentation parameters are completed (CompletePresentParameters) and written back
    // once the device is made; the behaviour flags are kept, not checked.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow,
                         DWORD behaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

    // The formats a desktop may have: X8R8G8B8 and R5G6B5.
    static bool IsDisplayFormat(D3DFORMAT format);

    // The adapter's video memory in bytes, as far as the backend knows it without a device (0:
    // unknown, or no such adapter). Not a Direct3D 9 call: Platform::QueryAdapterHardware asks.
    virtual UINT GetAdapterVideoMemory(UINT adapter);

protected:
    // Logs "IDirect3D9::<method> failed: <reason>" and returns result.
    static HRESULT Fail(const char* method, HRESULT result, const char* reason);

    // ---- What the backend supplies (adapter < AdapterCount()) ----
    virtual UINT AdapterCount() const = 0;
    virtual const D3DADAPTER_IDENTIFIER9& AdapterIdentifier(UINT adapter) const = 0;
    virtual std::span<const D3DDISPLAYMODE> AdapterModes(UINT adapter) const = 0;
    virtual const D3DDISPLAYMODE& DesktopMode(UINT adapter) const = 0;
    virtual D3DCAPS9 AdapterCaps(UINT adapter) const = 0;
    virtual UINT AdapterVideoMemory(UINT adapter) const = 0;
    virtual bool IsDeviceTypeAvailable(D3DDEVTYPE deviceType) const = 0;
    // A back-buffer format the adapter offers on a desktop of that (display) format.
    virtual bool IsBackBufferFormat(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat) const = 0;
    // Whether a format serves that usage (texture, render target, depth) and resource type.
    virtual bool IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const = 0;
    // The quality levels of a sample type, or false when the adapter has none of it.
    virtual bool MultiSampleQualityLevels(D3DMULTISAMPLE_TYPE type, DWORD* pLevels) const = 0;
    // Whether completed presentation parameters are ones the adapters can serve.
    virtual bool ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& parameters) const = 0;
    // A device of checked creation and complete, supported parameters; the backend may still
    // fail with its own reason.
    virtual HRESULT NewDevice(const D3DDEVICE_CREATION_PARAMETERS& creation,
                              const D3DPRESENT_PARAMETERS& parameters,
                              IDirect3DDevice9** ppDevice) = 0;

private:
    bool HasAdapter(UINT adapter) const { return adapter < AdapterCount(); }
};
