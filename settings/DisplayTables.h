// The display side of the settings dialog: the Direct3D adapters that have a usable full-screen
// mode, each with its modes (at least 640 x 480, X8R8G8B8, or R5G6B5 only where no X8R8G8B8 mode
// is, listed once whatever their refresh rates, largest first) and the monitor it drives. A monitor
// index is a position in these tables; each record keeps the Direct3D ordinal of its adapter, so
// a skipped adapter moves no later monitor onto another's ordinal. Also the per-monitor names of
// the display-mode values.
// Does not: show anything, or read the monitors' friendly names from EDID itself (the window
// layer's display devices name them).
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Utils/Node.h"

#include <functional>
#include <string>
#include <vector>

struct ModeEntry {
    UINT Width = 0;
    UINT Height = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    DWORD Behavior = 0;  // vertex processing: 64 hardware, 32 software
    D3DFORMAT DepthStencil = D3DFMT_UNKNOWN;
};

struct AdapterRecord {
    UINT Ordinal = 0;
    D3DADAPTER_IDENTIFIER9 Identifier = {};
    D3DDISPLAYMODE DesktopMode = {};
    std::vector<ModeEntry> Modes;
    // The monitor's chosen mode in Modes, kept while the dialog is open.
    size_t RememberedIndex = 0;
};

struct MonitorEntry {
    std::string AdapterDescription;
    std::string Name;  // shown in the monitor list
};

struct DisplayTables {
    std::vector<AdapterRecord> Adapters;  // record k drives monitor k
    std::vector<MonitorEntry> Monitors;
    D3DCAPS9 Caps = {};  // adapter 0's, for the hardware device
};

// The name of the monitor of a display device ("\\.\DISPLAY1"): the device string of its first
// active monitor device, or the display device's own name when it has none.
std::string NameMonitorOfDisplay(const std::string& displayDevice);

inline constexpr size_t kMaxMonitors = 9;
inline constexpr size_t kMaxModes = 150;

// Fills the tables from pD3D (empty when it is null); a stored "CurMonitor" beyond the monitors
// found becomes 0 in the settings.
DisplayTables EnumerateDisplays(
    IDirect3D9* pD3D, Node& settings,
    const std::function<std::string(const std::string&)>& nameMonitor = NameMonitorOfDisplay);

// The index in monitor m's modes of the first of that size and format; 0 when it has none.
size_t FindDisplayMode(const DisplayTables& tables, size_t monitor, UINT width, UINT height,
                       D3DFORMAT format);

// "ModeWidth" for monitor 0 (and below), "ModeWidth2" for monitor 2.
std::string MonitorValueName(const char* name, int monitor);
// The per-monitor value ("ModeWidth0" also for monitor 0), or the plain one when it is not set.
int ReadMonitorValue(Node& settings, const char* name, int monitor);
