// One entry of the shell's hotkey table: the key and the window message that trigger it, the
// action, and the two texts of the help list. The table keeps the order of registration, which
// is also the order in which the help list and the hotkey hints show the entries.
// Does not: decide which keys end the screensaver (CScreensaverApp::OnKeyDown does).
#pragma once

#include "Platform/Window/WinUser.h"

#include <functional>
#include <string>

struct Hotkey {
    int VirtualKey = 0;
    UINT Message = WM_KEYDOWN;
    // True when the key was used up; false lets the key go on to end the screensaver.
    std::function<bool(int)> Handler;
    std::string KeyText;
    std::string HelpText;  // already translated
    int Argument = 0;
};

// Virtual-key codes of the letter hotkeys (their ASCII upper-case codes).
inline constexpr int kHotkeyWidescreen = 0x57;  // W
inline constexpr int kHotkeyShowFPS = 0x46;     // F
inline constexpr int kHotkeyMute = 0x4D;        // M
inline constexpr int kHotkeyScreenshot = 0x50;  // P
inline constexpr int kHotkeySettings = 0x53;    // S
