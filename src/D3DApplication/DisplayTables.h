// The adapter and monitor tables of the application: for every Direct3D adapter the device and
// the full-screen modes it can run with the application's requirements, and the monitors on
// the desktop with their rectangles, refresh rates and adapter ordinals. Filled once at start,
// before any window or device exists; read by device creation, the shell's mode choice and the
// copy to the other monitors.
// Does not: create windows or devices, switch display modes, or re-enumerate after a change.
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Platform/Window/WinUser.h"

#include <functional>

inline constexpr DWORD MAX_ADAPTERS = 10;
inline constexpr DWORD MAX_MONITORS = 9;
inline constexpr DWORD MAX_DEVICES_PER_ADAPTER = 5;
inline constexpr DWORD MAX_MODES_PER_DEVICE = 150;

// The framework's own result when no adapter has a usable device.
inline constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x82000003);

struct ModeInfo {
    UINT Width;
    UINT Height;
    D3DFORMAT Format;
    DWORD dwBehavior;              // D3DCREATE_HARDWARE_ or D3DCREATE_SOFTWARE_VERTEXPROCESSING
    D3DFORMAT DepthStencilFormat;  // D3DFMT_UNKNOWN when no depth buffer is wanted
};

struct DeviceInfo {
    D3DDEVTYPE DeviceType;
    D3DCAPS9 d3dCaps;
    const char* strDesc;
    BOOL bCanDoWindowed;
    DWORD dwNumModes;
    ModeInfo modes[MAX_MODES_PER_DEVICE];
    DWORD dwCurrentMode;
    BOOL bWindowed;
    D3DMULTISAMPLE_TYPE MultiSampleType;
};

struct AdapterInfo {
    D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
    D3DDISPLAYMODE d3ddmDesktop;
    DWORD dwNumDevices;
    DeviceInfo devices[MAX_DEVICES_PER_ADAPTER];
    DWORD dwCurrentDevice;
};

struct MonitorInfo {
    char strAdapter[128];
    char strMonitor[128];
    HMONITOR hMonitor;  // null: the record counts as absent
    RECT rc;
    int nAdapter;  // adapter table index, -1 when none matches
    HWND hWnd;     // the framework's window on this monitor, null until created
    DWORD dwRefreshRate;
};

// What a device must offer to be listed; the application's creation settings.
struct DeviceRequirements {
    DWORD dwMinPixelShaderVersion = 0;  // major * 10 + minor
    bool bHwVertexProcessingNeedsVs = true;
    bool bUseDepthBuffer = true;
    DWORD dwMinDepthBits = 16;
    DWORD dwMinStencilBits = 0;
};

// The application's veto on a device, adapter format and vertex-processing choice; a negative
// result rejects the choice.
using ConfirmDeviceFn =
    std::function<HRESULT(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT adapterFormat)>;

struct AdapterTable {
    AdapterInfo adapters[MAX_ADAPTERS];
    DWORD dwNumAdapters;
};

struct MonitorTable {
    MonitorInfo monitors[MAX_MONITORS];
    DWORD dwNumMonitors;
};

// Fills `table` (zeroed first) from every adapter of `d3d`. S_OK, or
// D3DAPPERR_NOCOMPATIBLEDEVICES when no adapter qualifies. `windowed` receives whether the
// desktop format of adapter 0 is usable in a window.
HRESULT BuildDeviceList(IDirect3D9& d3d, const DeviceRequirements& requirements,
                        const ConfirmDeviceFn& confirmDevice, AdapterTable& table, BOOL& windowed);

// Fills `table` (zeroed first) from the display devices on the desktop, matching each to the
// adapter whose identifier's DeviceName equals the display device's name.
void EnumerateMonitors(const AdapterTable& adapters, MonitorTable& table);

// Where monitors are read from: the window layer's display devices, or a test's own.
struct DisplayDeviceSource {
    std::function<BOOL(LPCSTR device, DWORD index, DISPLAY_DEVICEA* displayDevice, DWORD flags)>
        EnumDisplayDevices;
    std::function<BOOL(LPCSTR deviceName, DWORD modeIndex, DEVMODEA* mode)> EnumDisplaySettings;
    std::function<HMONITOR(const RECT* rect, DWORD flags)> MonitorFromRect;
};
void EnumerateMonitors(const AdapterTable& adapters, MonitorTable& table,
                       const DisplayDeviceSource& source);

// The first depth-stencil format that meets the requirements' depth and stencil bits and that
// the adapter accepts with `adapterFormat`; false when none does.
bool FindDepthStencilFormat(IDirect3D9& d3d, const DeviceRequirements& requirements, UINT adapter,
                            D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT* depthFormat);

// Index of the first mode of the adapter's devices with that size and format (refresh rate not
// compared); 0 when none matches.
DWORD FindDisplayMode(const AdapterTable& table, UINT adapter, UINT width, UINT height,
                      UINT refreshRate, D3DFORMAT format);
DWORD FindLargestDisplayMode(const AdapterTable& table, UINT adapter);

// Index of the first listed adapter whose identifier's DeviceName equals `deviceName` byte for
// byte; -1 when none does.
int FindAdapterByDeviceName(const AdapterTable& table, const char* deviceName);
// Index of the first listed monitor with that handle; -1 when none has it (a null handle marks an
// absent record, so it is never found).
int FindMonitorIndex(const MonitorTable& table, HMONITOR monitor);
// Whether the adapter's current display mode differs in size from the desktop mode recorded for
// it; also true when the mode cannot be read or the adapter is not listed.
bool HasDisplayModeChanged(IDirect3D9& d3d, const AdapterTable& table, UINT adapter);

// qsort order of modes: width, then height ascending, then format value descending.
int CompareDisplayModes(const void* first, const void* second);
