// The adapter table: for each Direct3D adapter the HAL device with the full-screen modes whose
// formats pass the application's requirements, and the mode look-ups over it.
#include "D3DApplication/DisplayTables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Bounds of the lists gathered per adapter; what lies beyond them is dropped.
constexpr DWORD kMaxCollectedModes = 100;
// Only the desktop format and the formats in kModeFormats are added, so at most three entries are
// used.
constexpr DWORD kMaxCandidateFormats = 20;

// Candidate formats are distinct, so each collected mode gives at most one listed mode.
static_assert(kMaxCollectedModes <= MAX_MODES_PER_DEVICE);

// A mode must reach both limits: 800x480 is kept, 640x400 is dropped.
constexpr UINT kMinModeWidth = 640;
constexpr UINT kMinModeHeight = 480;

// Full-screen back-buffer formats whose modes are offered.
constexpr D3DFORMAT kModeFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};

// What one adapter format allows: whether it is usable, with which vertex processing and depth
// buffer.
struct FormatChoice {
    D3DFORMAT Format;
    // The two fields below may be relied on only when this is true; a format that fails at the
    // depth-buffer step still has its behaviour flag set.
    bool bUsable;
    DWORD dwBehavior;
    // Stays D3DFMT_UNKNOWN when the application asks for no depth buffer.
    D3DFORMAT DepthStencilFormat;
};

// Working lists for a single adapter. The arrays are not initialised, so only entries below the
// matching count may be read.
struct CollectedModes {
    D3DDISPLAYMODE Modes[kMaxCollectedModes];
    DWORD dwNumModes = 0;
    FormatChoice Formats[kMaxCandidateFormats];
    DWORD dwNumFormats = 0;

    // Keeps formats in the order first seen, which FillDevice relies on to find the desktop format
    // at index 0. A new entry starts as unusable until ChooseFormat has judged it.
    void AddFormat(D3DFORMAT format)
    {
        for (DWORD i = 0; i < dwNumFormats; ++i) {
            if (Formats[i].Format == format)
                return;
        }
        if (dwNumFormats < kMaxCandidateFormats)
            Formats[dwNumFormats++] = {format, false, 0, D3DFMT_UNKNOWN};
    }

    // Modes that differ only in refresh rate become one entry: 1024x768 at 60 Hz and at 75 Hz in
    // the same format are stored once.
    void AddMode(const D3DDISPLAYMODE& mode)
    {
        for (DWORD i = 0; i < dwNumModes; ++i) {
            if (Modes[i].Width == mode.Width && Modes[i].Height == mode.Height &&
                Modes[i].Format == mode.Format)
                return;
        }
        // Leaving here also skips AddFormat, so a dropped mode adds no candidate format.
        if (dwNumModes == kMaxCollectedModes)
            return;
        Modes[dwNumModes] = mode;
        // The entry stands for all rates of this size and format, so the rate of whichever came
        // first is cleared.
        Modes[dwNumModes].RefreshRate = 0;
        ++dwNumModes;
        AddFormat(mode.Format);
    }
};

// Direct3D 9 lists modes separately for each format, hence the outer loop over formats.
void CollectModes(IDirect3D9& d3d, UINT ordinal, CollectedModes& collected)
{
    for (D3DFORMAT format : kModeFormats) {
        const UINT count = d3d.GetAdapterModeCount(ordinal, format);
        for (UINT index = 0; index < count; ++index) {
            D3DDISPLAYMODE mode = {};
            // A failed query costs only this one index; the remaining modes are still read.
            if (FAILED(d3d.EnumAdapterModes(ordinal, format, index, &mode)))
                continue;
            if (mode.Width >= kMinModeWidth && mode.Height >= kMinModeHeight)
                collected.AddMode(mode);
        }
    }
}

// Packs the version as major * 10 + minor, so 1.4 becomes 14 and 2.0 becomes 20. The required
// minimum it is compared with must use the same scale.
DWORD PixelShaderVersion(const D3DCAPS9& caps)
{
    return D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion) * 10 +
           D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion);
}

// An empty callback accepts every combination; otherwise any success code counts as consent.
bool Confirms(const ConfirmDeviceFn& confirmDevice, const D3DCAPS9& caps, DWORD behavior,
              D3DFORMAT format)
{
    return !confirmDevice || SUCCEEDED(confirmDevice(caps, behavior, format));
}

// Decides whether an adapter format can run the device full screen, and how.
void ChooseFormat(IDirect3D9& d3d, UINT ordinal, const DeviceRequirements& requirements,
                  const ConfirmDeviceFn& confirmDevice, const D3DCAPS9& caps, FormatChoice& choice)
{
    const D3DFORMAT format = choice.Format;
    // Everything except the format is reset, so each early return below leaves the entry marked
    // unusable.
    choice = {format, false, 0, D3DFMT_UNKNOWN};
    // The same format is used for display and back buffer, and FALSE asks about full-screen use.
    if (FAILED(d3d.CheckDeviceType(ordinal, D3DDEVTYPE_HAL, format, format, FALSE)))
        return;

    // Transform and lighting in hardware is enough unless the application also needs vertex
    // shaders; then a vertex shader major version of 0 rules hardware processing out.
    const bool hardwareVertexProcessing = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                                          !(requirements.bHwVertexProcessingNeedsVs &&
                                            D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion) == 0);
    // Hardware is offered to the callback first. Software is tried both when the hardware lacks
    // the ability and when the callback refuses it, so the callback may run twice for one format.
    if (hardwareVertexProcessing &&
        Confirms(confirmDevice, caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format))
        choice.dwBehavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    else if (Confirms(confirmDevice, caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format))
        choice.dwBehavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    else
        return;

    // The depth format is looked up last, and a format without a suitable one stays unusable even
    // though its vertex processing was accepted.
    if (requirements.bUseDepthBuffer &&
        !FindDepthStencilFormat(d3d, requirements, ordinal, D3DDEVTYPE_HAL, format,
                                &choice.DepthStencilFormat))
        return;
    choice.bUsable = true;
}

// Fills the HAL device of one adapter; false when the adapter has no usable device.
bool FillDevice(IDirect3D9& d3d, UINT ordinal, const DeviceRequirements& requirements,
                const ConfirmDeviceFn& confirmDevice, CollectedModes& collected, DeviceInfo& device)
{
    // Sets the mode count and the current mode to 0, which the appending loop below depends on.
    std::memset(&device, 0, sizeof device);
    device.DeviceType = D3DDEVTYPE_HAL;
    device.strDesc = "HAL";
    device.MultiSampleType = D3DMULTISAMPLE_NONE;
    if (FAILED(d3d.GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.d3dCaps)))
        return false;
    // With a minimum of 20, a card reporting 1.4 gives 14 and the adapter is rejected.
    if (PixelShaderVersion(device.d3dCaps) < requirements.dwMinPixelShaderVersion)
        return false;

    // Each format is judged once here, and the verdict is then shared by all modes of that format.
    for (DWORD i = 0; i < collected.dwNumFormats; ++i)
        ChooseFormat(d3d, ordinal, requirements, confirmDevice, device.d3dCaps,
                     collected.Formats[i]);

    // Modes are copied in their sorted order, so indexes into device.modes follow
    // CompareDisplayModes. Modes whose format is unusable leave no gap.
    for (DWORD m = 0; m < collected.dwNumModes; ++m) {
        const D3DDISPLAYMODE& mode = collected.Modes[m];
        for (DWORD f = 0; f < collected.dwNumFormats; ++f) {
            const FormatChoice& choice = collected.Formats[f];
            if (!choice.bUsable || choice.Format != mode.Format)
                continue;
            device.modes[device.dwNumModes++] = {mode.Width, mode.Height, mode.Format,
                                                 choice.dwBehavior, choice.DepthStencilFormat};
        }
    }

    // The desktop format is the first candidate.
    device.bCanDoWindowed = device.bWindowed = collected.Formats[0].bUsable;
    // Windowed ability alone is not enough: a device with no full-screen mode is refused.
    return device.dwNumModes > 0;
}

}  // namespace

// For each adapter the steps are collect, sort, then fill, since FillDevice keeps the order it is
// given. When no adapter qualifies, an error is returned and windowed keeps its old value.
HRESULT BuildDeviceList(IDirect3D9& d3d, const DeviceRequirements& requirements,
                        const ConfirmDeviceFn& confirmDevice, AdapterTable& table, BOOL& windowed)
{
    std::memset(&table, 0, sizeof table);
    const UINT adapterCount = d3d.GetAdapterCount();
    // The table position advances only for accepted adapters. If ordinal 0 is refused, ordinal 1
    // is written to entry 0.
    for (UINT ordinal = 0; ordinal < adapterCount && table.dwNumAdapters < MAX_ADAPTERS;
         ++ordinal) {
        AdapterInfo& adapter = table.adapters[table.dwNumAdapters];
        // A refused adapter leaves its data in this entry, so it is cleared again before reuse.
        std::memset(&adapter, 0, sizeof adapter);
        d3d.GetAdapterIdentifier(ordinal, 0, &adapter.d3dAdapterIdentifier);
        d3d.GetAdapterDisplayMode(ordinal, &adapter.d3ddmDesktop);

        CollectedModes collected;
        // Must come before CollectModes, so that the desktop format takes index 0.
        collected.AddFormat(adapter.d3ddmDesktop.Format);
        CollectModes(d3d, ordinal, collected);
        std::qsort(collected.Modes, collected.dwNumModes, sizeof(D3DDISPLAYMODE),
                   CompareDisplayModes);

        // The device count is still 0 here, so devices[0] is filled; it is counted only on
        // success.
        if (FillDevice(d3d, ordinal, requirements, confirmDevice, collected,
                       adapter.devices[adapter.dwNumDevices])) {
            adapter.dwNumDevices = 1;
            ++table.dwNumAdapters;
        }
    }
    if (table.dwNumAdapters == 0)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;

    D3DDISPLAYMODE desktop = {};
    d3d.GetAdapterDisplayMode(0, &desktop);
    AdapterInfo& first = table.adapters[0];
    first.dwCurrentDevice = 0;
    DeviceInfo& device = first.devices[0];
    // Starts the first adapter in the mode that matches the desktop. If none matches, the look-up
    // gives 0 and the first listed mode is chosen.
    const DWORD mode = FindDisplayMode(table, 0, desktop.Width, desktop.Height, desktop.RefreshRate,
                                       desktop.Format);
    device.dwCurrentMode = mode < device.dwNumModes ? mode : 0;
    windowed = device.bWindowed;
    return S_OK;
}

// Returns the first candidate that meets both minimums and that the device supports. For 24 depth
// and 8 stencil bits, D32 and D24X8 are passed over for having no stencil, and D24S8 is the first
// one tested. On false, the output is left untouched.
bool FindDepthStencilFormat(IDirect3D9& d3d, const DeviceRequirements& requirements, UINT adapter,
                            D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT* depthFormat)
{
    struct DepthCandidate {
        D3DFORMAT Format;
        DWORD dwDepthBits;
        DWORD dwStencilBits;
    };
    // Deepest first; a format qualifies when it has at least the bits asked for.
    static constexpr DepthCandidate kCandidates[] = {
        {D3DFMT_D32, 32, 0},     {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
        {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},
    };
    for (const DepthCandidate& candidate : kCandidates) {
        if (requirements.dwMinDepthBits > candidate.dwDepthBits ||
            requirements.dwMinStencilBits > candidate.dwStencilBits)
            continue;
        // Two separate questions: whether the format can be a depth-stencil surface in this
        // display mode, and whether it works together with a render target of the adapter format.
        if (SUCCEEDED(d3d.CheckDeviceFormat(adapter, deviceType, adapterFormat,
                                            D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                            candidate.Format)) &&
            SUCCEEDED(d3d.CheckDepthStencilMatch(adapter, deviceType, adapterFormat, adapterFormat,
                                                 candidate.Format))) {
            *depthFormat = candidate.Format;
            return true;
        }
    }
    return false;
}

namespace {

// Calls visit(mode, index within its device) for every mode of the adapter's devices in order,
// until it returns true.
template <class Visit>
void ForEachMode(const AdapterTable& table, UINT adapter, Visit visit)
{
    // Counts are capped at the array sizes here and in the loops below, so a bad count cannot lead
    // past the arrays. An adapter out of range visits nothing.
    if (adapter >= std::min(table.dwNumAdapters, MAX_ADAPTERS))
        return;
    const AdapterInfo& info = table.adapters[adapter];
    for (DWORD d = 0; d < std::min(info.dwNumDevices, MAX_DEVICES_PER_ADAPTER); ++d) {
        const DeviceInfo& device = info.devices[d];
        for (DWORD m = 0; m < std::min(device.dwNumModes, MAX_MODES_PER_DEVICE); ++m) {
            // Returning leaves both loops, so no later device is visited either.
            if (visit(device.modes[m], m))
                return;
        }
    }
}

}  // namespace

// The refresh rate is ignored because the table holds one entry per size and format. A result of 0
// means either the first mode or no match, so a caller that must tell them apart has to compare
// the mode itself.
DWORD FindDisplayMode(const AdapterTable& table, UINT adapter, UINT width, UINT height,
                      UINT /*refreshRate*/, D3DFORMAT format)
{
    DWORD found = 0;
    ForEachMode(table, adapter, [&](const ModeInfo& mode, DWORD index) {
        if (mode.Width != width || mode.Height != height || mode.Format != format)
            return false;
        found = index;
        return true;
    });
    return found;
}

// The match is exact and case-sensitive, and deviceName must not be null. Returns -1 when no entry
// has the name.
int FindAdapterByDeviceName(const AdapterTable& table, const char* deviceName)
{
    const DWORD count = std::min(table.dwNumAdapters, MAX_ADAPTERS);
    for (DWORD i = 0; i < count; ++i) {
        if (std::strcmp(table.adapters[i].d3dAdapterIdentifier.DeviceName, deviceName) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int FindMonitorIndex(const MonitorTable& table, HMONITOR monitor)
{
    const DWORD count = std::min(table.dwNumMonitors, MAX_MONITORS);
    // A null handle ends the loop at once and gives -1, so it cannot match an entry whose handle
    // is zero.
    for (DWORD i = 0; monitor && i < count; ++i) {
        if (table.monitors[i].hMonitor == monitor)
            return static_cast<int>(i);
    }
    return -1;
}

// Compares the present desktop size with the one stored when the table was built; a change of
// format or refresh rate alone is not reported. An unknown adapter or a failed query counts as
// changed.
bool HasDisplayModeChanged(IDirect3D9& d3d, const AdapterTable& table, UINT adapter)
{
    D3DDISPLAYMODE mode = {};
    if (adapter >= std::min(table.dwNumAdapters, MAX_ADAPTERS) ||
        FAILED(d3d.GetAdapterDisplayMode(adapter, &mode)))
        return true;
    const D3DDISPLAYMODE& desktop = table.adapters[adapter].d3ddmDesktop;
    return mode.Width != desktop.Width || mode.Height != desktop.Height;
}

DWORD FindLargestDisplayMode(const AdapterTable& table, UINT adapter)
{
    DWORD largest = 0;
    UINT width = 0;
    UINT height = 0;
    ForEachMode(table, adapter, [&](const ModeInfo& mode, DWORD index) {
        // A mode replaces the current choice only if it is both wider and higher. With 640x480 and
        // 800x600 each listed in two formats, indexes 0 and 2 are taken in turn and the result is
        // 2, the first entry of the 800x600 pair.
        if (mode.Width > width && mode.Height > height) {
            largest = index;
            width = mode.Width;
            height = mode.Height;
        }
        // False keeps the walk going, as every mode has to be looked at.
        return false;
    });
    return largest;
}

// Ordering for qsort: width, then height, both ascending, then format. Values are compared rather
// than subtracted, because the fields are unsigned and a difference would wrap.
int CompareDisplayModes(const void* first, const void* second)
{
    const auto& a = *static_cast<const D3DDISPLAYMODE*>(first);
    const auto& b = *static_cast<const D3DDISPLAYMODE*>(second);
    if (a.Width != b.Width)
        return a.Width < b.Width ? -1 : 1;
    if (a.Height != b.Height)
        return a.Height < b.Height ? -1 : 1;
    // The higher format value comes first, so at equal size D3DFMT_R5G6B5 (23) precedes
    // D3DFMT_X8R8G8B8 (22).
    if (a.Format != b.Format)
        return a.Format > b.Format ? -1 : 1;
    return 0;
}
