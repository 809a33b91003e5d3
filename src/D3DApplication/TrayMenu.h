// The wallpaper's tray menu as the entries to show for the application's state: identifiers,
// translated texts, and which entries are grey or checked. A pure function, run each time the
// menu is about to show; the entry the user chooses comes back as WM_COMMAND with its identifier.
#pragma once

#include "Platform/Shell/TrayIcon.h"

#include <functional>
#include <string>
#include <vector>

// What the menu shows, read from the application as the menu opens.
struct TrayMenuState {
    bool bActive = false;  // not stopped by the user: "Stop" is offered, "Start" grayed
    bool bSoundsItem = true;
    bool bSoundsInWallpaper = false;
    bool bMusicItem = true;
    bool bMusicInWallpaper = false;
    bool bAutostart = false;
};

// The entries in display order, separators as id 0; `translate` gives each text as UTF-8.
std::vector<Platform::TrayMenuItem>
TrayMenuThread(const TrayMenuState& state,
               const std::function<std::string(const std::string&)>& translate);
