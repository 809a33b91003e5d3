/*
 * Answers the adapter and format queries of a Direct3D 9 object and guards device creation, while
 * the facts themselves come from virtual hooks that a derived backend fills in. Calls naming an
 * adapter test its index first, because the hooks taking one expect an index below AdapterCount().
 * Past that test, a query combines yes-or-no hooks into D3D_OK or D3DERR_NOTAVAILABLE, or copies
 * the backend's data out to the caller. The class keeps no state of its own here, so queries may
 * come in any order. CreateDevice completes a copy of the presentation parameters before the
 * backend judges them and makes the device.
 */
#include "Platform/Direct3D/Direct3DFrontEnd.h"

#include "Platform/Direct3D/DeviceFrontEnd.h"
#include "Platform/System/LogSink.h"

#include <algorithm>

namespace {
constexpr const char* kNoSuchAdapter = "no such adapter";
}

// CheckDeviceType and CheckDeviceFormat apply this to the adapter format only. A8R8G8B8 is
// therefore refused as a desktop format, while its use as a back buffer or texture is left to the
// backend's hooks.
bool CDirect3DFrontEnd::IsDisplayFormat(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
}

// Handing result back lets a caller log and return in one statement.
HRESULT CDirect3DFrontEnd::Fail(const char* method, HRESULT result, const char* reason)
{
    Platform::LogLine("IDirect3D9::%s failed: %s\n", method, reason);
    return result;
}

UINT CDirect3DFrontEnd::GetAdapterCount()
{
    return AdapterCount();
}

HRESULT CDirect3DFrontEnd::GetAdapterIdentifier(UINT adapter, DWORD,
                                                D3DADAPTER_IDENTIFIER9* pIdentifier)
{
    if (!HasAdapter(adapter) || !pIdentifier)
        return Fail("GetAdapterIdentifier", D3DERR_INVALIDCALL, kNoSuchAdapter);
    *pIdentifier = AdapterIdentifier(adapter);
    return D3D_OK;
}

// Counts with the same format filter as EnumAdapterModes, so the indices valid there run from 0 to
// this count minus 1. An unknown adapter gives 0 without a log line, as the return type has no
// room for an error code.
UINT CDirect3DFrontEnd::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (!HasAdapter(adapter))
        return 0;
    const std::span<const D3DDISPLAYMODE> modes = AdapterModes(adapter);
    return static_cast<UINT>(std::count_if(
        modes.begin(), modes.end(), [&](const auto& mode) { return mode.Format == format; }));
}

HRESULT CDirect3DFrontEnd::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                            D3DDISPLAYMODE* pMode)
{
    if (!HasAdapter(adapter) || !pMode)
        return Fail("EnumAdapterModes", D3DERR_INVALIDCALL, kNoSuchAdapter);
    for (const D3DDISPLAYMODE& candidate : AdapterModes(adapter)) {
        // The index counts matching modes only: the format test comes first, so a mode of another
        // format leaves it alone. With modes X8R8G8B8, R5G6B5, X8R8G8B8 and index 1 for X8R8G8B8,
        // the first entry lowers it to 0, the second is skipped and the third is returned.
        if (candidate.Format == format && mode-- == 0) {
            *pMode = candidate;
            return D3D_OK;
        }
    }
    return Fail("EnumAdapterModes", D3DERR_INVALIDCALL, "no such mode");
}

HRESULT CDirect3DFrontEnd::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* pMode)
{
    if (!HasAdapter(adapter) || !pMode)
        return Fail("GetAdapterDisplayMode", D3DERR_INVALIDCALL, kNoSuchAdapter);
    *pMode = DesktopMode(adapter);
    return D3D_OK;
}

HRESULT CDirect3DFrontEnd::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType,
                                           D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                           BOOL)
{
    if (!HasAdapter(adapter))
        return Fail("CheckDeviceType", D3DERR_INVALIDCALL, kNoSuchAdapter);
    return IsDeviceTypeAvailable(deviceType) && IsDisplayFormat(adapterFormat) &&
                   IsBackBufferFormat(adapterFormat, backBufferFormat)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

HRESULT CDirect3DFrontEnd::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType,
                                             D3DFORMAT adapterFormat, DWORD usage,
                                             D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    if (!HasAdapter(adapter))
        return Fail("CheckDeviceFormat", D3DERR_INVALIDCALL, kNoSuchAdapter);
    return IsDeviceTypeAvailable(deviceType) && IsDisplayFormat(adapterFormat) &&
                   IsFormatSupported(usage, resourceType, checkFormat)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

HRESULT CDirect3DFrontEnd::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType,
                                                      D3DFORMAT, BOOL,
                                                      D3DMULTISAMPLE_TYPE multiSampleType,
                                                      DWORD* pQualityLevels)
{
    if (!HasAdapter(adapter))
        return Fail("CheckDeviceMultiSampleType", D3DERR_INVALIDCALL, kNoSuchAdapter);
    // A local receives the levels so that the hook always has somewhere to write. The caller's
    // pointer may then be null, and its value stays untouched when the answer is
    // D3DERR_NOTAVAILABLE.
    DWORD levels = 0;
    if (!IsDeviceTypeAvailable(deviceType) || !MultiSampleQualityLevels(multiSampleType, &levels))
        return D3DERR_NOTAVAILABLE;
    if (pQualityLevels)
        *pQualityLevels = levels;
    return D3D_OK;
}

HRESULT CDirect3DFrontEnd::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT,
                                                  D3DFORMAT renderTargetFormat,
                                                  D3DFORMAT depthStencilFormat)
{
    if (!HasAdapter(adapter))
        return Fail("CheckDepthStencilMatch", D3DERR_INVALIDCALL, kNoSuchAdapter);
    // Each format is asked about on its own, as a render target and as a depth-stencil surface;
    // the adapter format plays no part.
    return IsDeviceTypeAvailable(deviceType) &&
                   IsFormatSupported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, renderTargetFormat) &&
                   IsFormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthStencilFormat)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

UINT CDirect3DFrontEnd::GetAdapterVideoMemory(UINT adapter)
{
    return HasAdapter(adapter) ? AdapterVideoMemory(adapter) : 0;
}

HRESULT CDirect3DFrontEnd::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* pCaps)
{
    if (!HasAdapter(adapter) || !pCaps)
        return Fail("GetDeviceCaps", D3DERR_INVALIDCALL, kNoSuchAdapter);
    if (!IsDeviceTypeAvailable(deviceType))
        return D3DERR_NOTAVAILABLE;
    *pCaps = AdapterCaps(adapter);
    // These fields depend on the call, so they are set after the whole-structure copy, which would
    // otherwise overwrite them.
    pCaps->DeviceType = deviceType;
    // Each adapter is a group of its own.
    pCaps->AdapterOrdinal = pCaps->MasterAdapterOrdinal = adapter;
    return D3D_OK;
}

HRESULT CDirect3DFrontEnd::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow,
                                        DWORD behaviorFlags,
                                        D3DPRESENT_PARAMETERS* pPresentationParameters,
                                        IDirect3DDevice9** ppReturnedDeviceInterface)
{
    if (!pPresentationParameters || !ppReturnedDeviceInterface)
        return Fail("CreateDevice", D3DERR_INVALIDCALL, "null argument");
    *ppReturnedDeviceInterface = nullptr;
    if (!HasAdapter(adapter))
        return Fail("CreateDevice", D3DERR_INVALIDCALL, kNoSuchAdapter);
    if (!IsDeviceTypeAvailable(deviceType))
        return Fail("CreateDevice", D3DERR_NOTAVAILABLE, "the device type is not available");
    // Work goes on in a copy, so a refused or failed creation leaves the caller's structure as it
    // was.
    D3DPRESENT_PARAMETERS parameters = *pPresentationParameters;
    // Must precede the support check and NewDevice, which both expect completed parameters: a
    // windowed request may leave its size and format open, to be taken from the desktop mode.
    Platform::CompletePresentParameters(parameters, DesktopMode(adapter));
    if (!ArePresentParametersSupported(parameters))
        return Fail("CreateDevice", D3DERR_INVALIDCALL,
                    "the presentation parameters are not supported");
    const D3DDEVICE_CREATION_PARAMETERS creation = {adapter, deviceType, hFocusWindow,
                                                    behaviorFlags};
    const HRESULT hr = NewDevice(creation, parameters, ppReturnedDeviceInterface);
    // Only a successful creation shows the caller the completed values, such as a back-buffer
    // count of 0 turned into 1. A failure code from NewDevice is passed on unchanged.
    if (SUCCEEDED(hr))
        *pPresentationParameters = parameters;
    return hr;
}
