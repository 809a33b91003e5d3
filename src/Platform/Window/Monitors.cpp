// Monitors as display devices: one "\\.\DISPLAYn" adapter with one monitor per SDL display, the
// first display being the primary one; display modes as SDL lists them.
#include "Platform/Window/Video.h"
#include "Platform/Window/Window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Platform {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\DISPLAY";

int DisplayCount()
{
    return Video::HasDisplay() ? SDL_GetNumVideoDisplays() : 0;
}

// The display a device name stands for; a null name is the primary display. -1 when unknown.
int DisplayOfDevice(LPCSTR deviceName)
{
    if (!deviceName) {
        return DisplayCount() > 0 ? 0 : -1;
    }
    const std::string_view name = deviceName;
    if (name.substr(0, kDevicePrefix.size()) != kDevicePrefix) {
        return -1;
    }
    const std::string_view number = name.substr(kDevicePrefix.size());
    int display = 0;
    for (char digit : number) {
        if (digit < '0' || digit > '9' || display > 1000) {
            return -1;
        }
        display = display * 10 + (digit - '0');
    }
    display -= 1;
    return !number.empty() && display >= 0 && display < DisplayCount() ? display : -1;
}

template <size_t N>
void CopyText(char (&target)[N], const char* text)
{
    std::snprintf(target, N, "%s", text ? text : "");
}

}  // namespace

BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA* displayDevice,
                         DWORD /*flags*/)
{
    if (!displayDevice) {
        return FALSE;
    }
    DISPLAY_DEVICEA result = {};
    result.cb = sizeof(result);
    if (!device) {
        if (index >= static_cast<DWORD>(DisplayCount())) {
            return FALSE;
        }
        std::snprintf(result.DeviceName, sizeof(result.DeviceName), "%s%u", kDevicePrefix.data(),
                      index + 1);
        std::snprintf(result.DeviceString, sizeof(result.DeviceString), "%s display",
                      SDL_GetCurrentVideoDriver());
        result.StateFlags =
            DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (index == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    } else {
        // The one monitor attached to a display device.
        const int display = DisplayOfDevice(device);
        if (display < 0 || index != 0) {
            return FALSE;
        }
        std::snprintf(result.DeviceName, sizeof(result.DeviceName), "%s\\Monitor0", device);
        CopyText(result.DeviceString, SDL_GetDisplayName(display));
        result.StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    }
    *displayDevice = result;
    return TRUE;
}

BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeIndex, DEVMODEA* mode)
{
    const int display = DisplayOfDevice(deviceName);
    if (!mode || display < 0) {
        return FALSE;
    }
    SDL_DisplayMode sdlMode{};
    const int result = modeIndex == ENUM_CURRENT_SETTINGS
                           ? SDL_GetCurrentDisplayMode(display, &sdlMode)
                           : SDL_GetDisplayMode(display, static_cast<int>(modeIndex), &sdlMode);
    SDL_Rect bounds{};
    if (result != 0 || SDL_GetDisplayBounds(display, &bounds) != 0) {
        return FALSE;
    }
    *mode = {};
    mode->dmSize = sizeof(DEVMODEA);
    mode->dmPosition = {bounds.x, bounds.y};
    mode->dmBitsPerPel = SDL_BYTESPERPIXEL(sdlMode.format) * 8u;
    mode->dmPelsWidth = static_cast<DWORD>(sdlMode.w);
    mode->dmPelsHeight = static_cast<DWORD>(sdlMode.h);
    mode->dmDisplayFrequency = static_cast<DWORD>(std::max(sdlMode.refresh_rate, 0));
    return TRUE;
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    if (!rect) {
        return nullptr;
    }
    int best = -1;
    long long bestArea = 0;
    for (int display = 0; display < DisplayCount(); ++display) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(display, &bounds) != 0) {
            continue;
        }
        const long long width = std::min<long long>(rect->right, bounds.x + bounds.w) -
                                std::max<long long>(rect->left, bounds.x);
        const long long height = std::min<long long>(rect->bottom, bounds.y + bounds.h) -
                                 std::max<long long>(rect->top, bounds.y);
        if (width > 0 && height > 0 && width * height > bestArea) {
            best = display;
            bestArea = width * height;
        }
    }
    if (best < 0 && flags != MONITOR_DEFAULTTONULL && DisplayCount() > 0) {
        best = 0;
    }
    return best < 0 ? nullptr : reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(best + 1));
}

int GetSystemMetrics(int index)
{
    SDL_Rect primary{};
    if (DisplayCount() == 0 || SDL_GetDisplayBounds(0, &primary) != 0) {
        return 0;
    }
    switch (index) {
    case SM_CXSCREEN:
        return primary.w;
    case SM_CYSCREEN:
        return primary.h;
    case SM_CMONITORS:
        return DisplayCount();
    default:
        return 0;
    }
}

}  // namespace Platform
