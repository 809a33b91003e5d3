// The monitor table: the display devices attached to the desktop, in the order the window layer
// lists them, with their rectangles, refresh rates and adapter-table indices.
#include "D3DApplication/DisplayTables.h"
#include "Platform/Window/Window.h"
#include "Utils/Log.h"

#include <cstdio>
#include <cstring>

namespace {

// Cuts a text that is too long and still terminates it. The size comes from the array type, so a
// plain pointer does not compile as a target.
template <size_t N>
void CopyText(char (&target)[N], const char* text)
{
    std::snprintf(target, N, "%s", text);
}

// Returns the index of the first adapter with this device name, or -1 when there is none. The
// count is capped at the array's size, and the comparison at the name field's size, so neither
// runs past its array.
int FindAdapterOfDevice(const AdapterTable& adapters, const char* deviceName)
{
    const DWORD count =
        adapters.dwNumAdapters < MAX_ADAPTERS ? adapters.dwNumAdapters : MAX_ADAPTERS;
    for (DWORD i = 0; i < count; ++i) {
        const char* adapterName = adapters.adapters[i].d3dAdapterIdentifier.DeviceName;
        if (std::strncmp(adapterName, deviceName,
                         sizeof adapters.adapters[i].d3dAdapterIdentifier.DeviceName) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

void EnumerateMonitors(const AdapterTable& adapters, MonitorTable& table)
{
    const DisplayDeviceSource source = {Platform::EnumDisplayDevicesA,
                                        Platform::EnumDisplaySettingsA, Platform::MonitorFromRect};
    EnumerateMonitors(adapters, table, source);
}

// The device index and the table slot advance separately: a device that is passed over takes no
// slot. With devices 0 and 2 on the desktop and 1 detached, slots 0 and 1 are filled. A
// passed-over device may leave its texts in the slot after the last monitor, so readers must go by
// dwNumMonitors.
void EnumerateMonitors(const AdapterTable& adapters, MonitorTable& table,
                       const DisplayDeviceSource& source)
{
    std::memset(&table, 0, sizeof table);
    for (DWORD index = 0; table.dwNumMonitors < MAX_MONITORS; ++index) {
        DISPLAY_DEVICEA device = {};
        device.cb = sizeof device;
        if (!source.EnumDisplayDevices(nullptr, index, &device, 0))
            break;
        // A mirroring driver is a pseudo device that repeats the drawing of others and has no
        // screen of its own.
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        // Names the window layer fills are terminated; a truncated one must not be read past.
        device.DeviceName[sizeof device.DeviceName - 1] = '\0';
        device.DeviceString[sizeof device.DeviceString - 1] = '\0';

        MonitorInfo& monitor = table.monitors[table.dwNumMonitors];
        std::memset(&monitor, 0, sizeof monitor);
        DISPLAY_DEVICEA attached = {};
        attached.cb = sizeof attached;
        // Asked with a device name, the same call lists the monitors on that device. If it fails,
        // strMonitor stays empty from the clearing above.
        if (source.EnumDisplayDevices(device.DeviceName, 0, &attached, 0)) {
            attached.DeviceString[sizeof attached.DeviceString - 1] = '\0';
            CopyText(monitor.strMonitor, attached.DeviceString);
        }
        CopyText(monitor.strAdapter, device.DeviceString);
        monitor.nAdapter = FindAdapterOfDevice(adapters, device.DeviceName);

        if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;
        DEVMODEA mode = {};
        mode.dmSize = sizeof mode;
        // A device whose current mode cannot be read has no rectangle to offer.
        if (!source.EnumDisplaySettings(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
            continue;
        // The primary monitor defines the origin of the desktop, so the others can have negative
        // coordinates: one of 1920 x 1080 to its left spans -1920 to 0.
        const bool primary = (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
        monitor.rc.left = primary ? 0 : mode.dmPosition.x;
        monitor.rc.top = primary ? 0 : mode.dmPosition.y;
        monitor.rc.right = monitor.rc.left + static_cast<LONG>(mode.dmPelsWidth);
        monitor.rc.bottom = monitor.rc.top + static_cast<LONG>(mode.dmPelsHeight);
        // Needs the finished rectangle. The flag asks for a null handle, not the nearest monitor,
        // when nothing lies there.
        monitor.hMonitor = source.MonitorFromRect(&monitor.rc, MONITOR_DEFAULTTONULL);
        monitor.dwRefreshRate = mode.dmDisplayFrequency;
        LogPrint(&g_Log, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", table.dwNumMonitors,
                 monitor.rc.left, monitor.rc.right, monitor.rc.top, monitor.rc.bottom,
                 monitor.dwRefreshRate);
        ++table.dwNumMonitors;
    }
}
