/*
 * Builds the menu as a plain list from the state it is given, keeping nothing between calls and
 * running on the caller's thread. Small helpers append a text entry, a check-mark entry or a
 * separator, so the order of the calls is the order on screen.
 */
#include "D3DApplication/TrayMenu.h"

#include "D3DApplication/ScreensaverApp.h"

std::vector<Platform::TrayMenuItem>
TrayMenuThread(const TrayMenuState& state,
               const std::function<std::string(const std::string&)>& translate)
{
    std::vector<Platform::TrayMenuItem> items;
    // The returned reference points into the vector and is good only until the next entry is
    // appended, so callers use it at once.
    const auto add = [&](unsigned id, const char* text) -> Platform::TrayMenuItem& {
        return items.emplace_back(Platform::TrayMenuItem{id, translate(text)});
    };
    const auto addSwitch = [&](unsigned id, const char* text, bool on) {
        Platform::TrayMenuItem& item = add(id, text);
        item.bCheckable = true;
        item.bChecked = on;
    };
    const auto addSeparator = [&] { items.emplace_back(); };

    add(ID_TRAY_START, "Start").bGrayed = state.bActive;
    add(ID_TRAY_STOP, "Stop").bGrayed = !state.bActive;
    addSeparator();
    add(ID_TRAY_RESTART, "Restart");
    addSeparator();
    if (state.bSoundsItem)
        addSwitch(ID_TRAY_SOUNDS, "Enable sounds", state.bSoundsInWallpaper);
    if (state.bMusicItem)
        addSwitch(ID_TRAY_MUSIC, "Enable music", state.bMusicInWallpaper);
    addSeparator();
    add(ID_TRAY_SETTINGS, "Settings...");
    addSeparator();
    addSwitch(ID_TRAY_AUTOSTART, "Run at login", state.bAutostart);
    addSeparator();
    add(ID_TRAY_EXIT, "Exit");
    return items;
}
