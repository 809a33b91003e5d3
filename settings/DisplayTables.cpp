/*
 * Lists the monitors and full-screen modes that can be chosen, from what Direct3D reports for each
 * adapter, and ties them to the stored settings. UsableModes collects an adapter's modes and keeps
 * those whose format passes the device checks; an adapter left with none enters neither table, so
 * an index means the same monitor in both. Once the tables are filled, the stored size and format
 * of each monitor are read by ReadMonitorValue and looked up by FindDisplayMode to give its
 * remembered mode.
 */
#include "DisplayTables.h"

#include "Platform/Window/Window.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr UINT kMinimumWidth = 640;
constexpr UINT kMinimumHeight = 480;
// Neither value is 0, which UsableModes relies on: there a Behavior of 0 marks a mode whose format
// did not pass.
constexpr DWORD kHardwareVertexProcessing = 64;
constexpr DWORD kSoftwareVertexProcessing = 32;
constexpr DWORD kActiveDevice = 1;  // DISPLAY_DEVICE_ACTIVE

// Behavior and DepthStencil are left out, so an entry made from just a size and a format can be
// compared with a finished one.
bool SameMode(const ModeEntry& a, const ModeEntry& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

// The adapter's modes of the format that are large enough, each size once.
std::vector<ModeEntry> CandidateModes(IDirect3D9* pD3D, UINT adapter, D3DFORMAT format)
{
    std::vector<ModeEntry> modes;
    const UINT count = pD3D->GetAdapterModeCount(adapter, format);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode = {};
        // A mode that cannot be read is skipped and the rest are still tried; its size is looked
        // at only after a successful call.
        if (FAILED(pD3D->EnumAdapterModes(adapter, format, i, &mode)) ||
            mode.Width < kMinimumWidth || mode.Height < kMinimumHeight)
            continue;
        const ModeEntry candidate{mode.Width, mode.Height, mode.Format};
        // Direct3D lists a size once per refresh rate: 1920 x 1080 at 60 and at 144 Hz become one
        // entry here.
        if (std::none_of(modes.begin(), modes.end(),
                         [&](const ModeEntry& known) { return SameMode(known, candidate); }))
            modes.push_back(candidate);
    }
    return modes;
}

// Takes the first format in the list that the adapter can use as a depth surface and that also
// goes with a render target of the display format. The output is written only when the result is
// true.
bool ChooseDepthStencilFormat(IDirect3D9* pD3D, UINT adapter, D3DFORMAT displayFormat,
                              D3DFORMAT* pDepthStencil)
{
    for (D3DFORMAT format : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16}) {
        if (SUCCEEDED(pD3D->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, displayFormat,
                                              D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format)) &&
            SUCCEEDED(pD3D->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, displayFormat,
                                                   displayFormat, format))) {
            *pDepthStencil = format;
            return true;
        }
    }
    return false;
}

// The adapter's usable full-screen modes in the list's order.
std::vector<ModeEntry> UsableModes(IDirect3D9* pD3D, UINT adapter, const D3DDISPLAYMODE& desktop)
{
    std::vector<ModeEntry> candidates = CandidateModes(pD3D, adapter, D3DFMT_X8R8G8B8);
    // Decided before the device checks: X8R8G8B8 modes that fail them later do not bring the
    // R5G6B5 ones back.
    if (candidates.empty())
        candidates = CandidateModes(pD3D, adapter, D3DFMT_R5G6B5);
    std::vector<D3DFORMAT> formats{desktop.Format};
    for (const ModeEntry& mode : candidates)
        if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
            formats.push_back(mode.Format);
    // The order matters beyond display: the cut to kMaxModes drops the smallest modes, and index
    // 0, FindDisplayMode's answer when nothing matches, is the largest.
    std::sort(candidates.begin(), candidates.end(), [](const ModeEntry& a, const ModeEntry& b) {
        if (a.Width != b.Width)
            return a.Width > b.Width;
        if (a.Height != b.Height)
            return a.Height > b.Height;
        return a.Format < b.Format;
    });

    D3DCAPS9 caps = {};
    pD3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
    std::vector<ModeEntry> modes;
    for (D3DFORMAT format : formats) {
        D3DFORMAT depthStencil = D3DFMT_UNKNOWN;
        // FALSE asks about full-screen use, with the same format for display and back buffer.
        // Modes of a format that fails keep Behavior 0 and are dropped below.
        if (FAILED(pD3D->CheckDeviceType(adapter, D3DDEVTYPE_HAL, format, format, FALSE)) ||
            !ChooseDepthStencilFormat(pD3D, adapter, format, &depthStencil))
            continue;
        // Every combination is accepted: hardware vertex processing where the adapter has it.
        const DWORD behavior = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                                   ? kHardwareVertexProcessing
                                   : kSoftwareVertexProcessing;
        for (ModeEntry& mode : candidates)
            if (mode.Format == format) {
                mode.Behavior = behavior;
                mode.DepthStencil = depthStencil;
            }
    }
    for (const ModeEntry& mode : candidates)
        if (mode.Behavior != 0)
            modes.push_back(mode);
    if (modes.size() > kMaxModes) {
        std::fprintf(stderr, "Display %u offers %zu modes; the %zu largest are listed\n", adapter,
                     modes.size(), kMaxModes);
        modes.resize(kMaxModes);
    }
    return modes;
}

}  // namespace

std::string NameMonitorOfDisplay(const std::string& displayDevice)
{
    DISPLAY_DEVICEA device = {};
    // The structure carries its own size, which must be set before the first call.
    device.cb = sizeof device;
    for (DWORD index = 0; Platform::EnumDisplayDevicesA(displayDevice.c_str(), index, &device, 0);
         ++index)
        if (device.StateFlags & kActiveDevice)
            return device.DeviceString;
    return displayDevice;
}

DisplayTables EnumerateDisplays(IDirect3D9* pD3D, Node& settings,
                                const std::function<std::string(const std::string&)>& nameMonitor)
{
    DisplayTables tables;
    // Returns before the settings are touched, so a stored "CurMonitor" survives a run without
    // Direct3D.
    if (!pD3D) {
        std::fprintf(stderr, "Displays: no Direct3D; no monitor or mode can be chosen\n");
        return tables;
    }
    pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &tables.Caps);
    const UINT adapters = pD3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapters; ++ordinal) {
        // Counts the monitors kept, not the ordinals, so skipped adapters use up no place.
        if (tables.Monitors.size() == kMaxMonitors) {
            std::fprintf(stderr, "Displays: only the first %zu monitors can be chosen\n",
                         kMaxMonitors);
            break;
        }
        AdapterRecord record;
        record.Ordinal = ordinal;
        pD3D->GetAdapterIdentifier(ordinal, 0, &record.Identifier);
        pD3D->GetAdapterDisplayMode(ordinal, &record.DesktopMode);
        record.Modes = UsableModes(pD3D, ordinal, record.DesktopMode);
        // If adapter 1 of 0, 1 and 2 has no usable mode, monitor 1 is the record with Ordinal 2.
        if (record.Modes.empty())
            continue;
        MonitorEntry monitor;
        monitor.AdapterDescription = record.Identifier.Description;
        monitor.Name = nameMonitor(record.Identifier.DeviceName);
        // The record is moved from here, so the monitor's texts had to be taken from it before.
        // Both lists must grow together.
        tables.Adapters.push_back(std::move(record));
        tables.Monitors.push_back(std::move(monitor));
    }
    // Each monitor remembers its own stored mode until the user chooses another.
    for (size_t m = 0; m < tables.Adapters.size(); ++m) {
        const int monitor = static_cast<int>(m);
        tables.Adapters[m].RememberedIndex = FindDisplayMode(
            tables, m, static_cast<UINT>(ReadMonitorValue(settings, "ModeWidth", monitor)),
            static_cast<UINT>(ReadMonitorValue(settings, "ModeHeight", monitor)),
            static_cast<D3DFORMAT>(ReadMonitorValue(settings, "ModeFormat", monitor)));
    }
    NodeValue& current = *settings.GetNode("CurMonitor");
    // The cast also catches negative values: -1 becomes the largest unsigned number and is reset
    // like an index that is too high. Without monitors the value stays as it is.
    if (!tables.Monitors.empty() &&
        static_cast<unsigned>(current.GetInt()) >= tables.Monitors.size())
        current = NodeValue(0);
    return tables;
}

// The result 0 can mean the first mode or no match, and also stands for a monitor beyond the
// tables; a caller cannot tell these apart.
size_t FindDisplayMode(const DisplayTables& tables, size_t monitor, UINT width, UINT height,
                       D3DFORMAT format)
{
    if (monitor >= tables.Adapters.size())
        return 0;
    const std::vector<ModeEntry>& modes = tables.Adapters[monitor].Modes;
    const ModeEntry wanted{width, height, format};
    const auto found = std::find_if(modes.begin(), modes.end(),
                                    [&](const ModeEntry& mode) { return SameMode(mode, wanted); });
    return found == modes.end() ? 0 : static_cast<size_t>(found - modes.begin());
}

std::string MonitorValueName(const char* name, int monitor)
{
    std::string text = name;
    if (monitor > 0)
        text += std::to_string(monitor);
    return text;
}

int ReadMonitorValue(Node& settings, const char* name, int monitor)
{
    std::string perMonitor = name;
    perMonitor += std::to_string(monitor);
    // For monitor 2 "ModeWidth2" is tried, then "ModeWidth". A per-monitor value that is not an
    // integer counts as not set.
    if (settings.HasNodeOfType(perMonitor, NodeValue::kInt))
        return settings.GetNode(perMonitor)->GetInt();
    return settings.GetNode(name)->GetInt();
}
