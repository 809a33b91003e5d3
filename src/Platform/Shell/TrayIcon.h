// The notification-area icon: an icon with a tip, a popup menu whose entries the program gives as
// the menu is about to show, the chosen entry's identifier handed back, and balloon notes. Built
// on Qt's system tray (a StatusNotifierItem with its menu over dbusmenu, or an XEmbed icon where
// only a legacy tray runs), which lives in the Qt module (QtModule.h) with the Qt message boxes:
// it is loaded, and Qt with it, on the first use of either, so runs that show neither never load
// Qt.
// Main thread only. Pump runs the toolkit's pending events; the menu callbacks run inside it.
// Does not: work without an X display, or show anything while no tray host runs (Qt shows the
// icon once one appears and again after a host restarts).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// One entry of the tray menu; texts are UTF-8.
struct TrayMenuItem {
    unsigned id = 0;  // 0 with an empty text: a separator
    std::string text;
    bool bGrayed = false;     // shown, but cannot be chosen
    bool bCheckable = false;  // a switch, shown with a check mark when bChecked
    bool bChecked = false;
};

struct TrayIconDesc {
    std::string tip;                      // UTF-8
    std::vector<unsigned char> iconFile;  // an .ico file's bytes: every size it holds is offered
    // The menu as it is to show now; called as the menu is about to show.
    std::function<std::vector<TrayMenuItem>()> buildMenu;
    // The identifier of the entry the user chose.
    std::function<void(unsigned id)> onChosen;
};

class CTrayIcon {
public:
    virtual ~CTrayIcon() = default;
    // Handles what the toolkit has pending, for a few milliseconds at most.
    virtual void Pump() = 0;
    // A balloon note at the icon (a desktop notification where the host is a StatusNotifier one).
    virtual void ShowMessage(const std::string& title, const std::string& text,
                             int milliseconds) = 0;
};

// The icon, shown. nullptr with one log line when there is no X display or the module cannot be
// loaded; without a tray host the icon is made all the same (one log line) and waits for one.
// With ND_LOG_TRAY_PUMP set in the environment, the time its pumps took is logged when it goes.
std::unique_ptr<CTrayIcon> CreateTrayIcon(TrayIconDesc desc);

// The module's entry point: what CreateTrayIcon calls once the module is loaded. `log` receives
// whole lines.
using CreateTrayIconEntry = CTrayIcon* (*)(TrayIconDesc* desc, void (*log)(const char* line));
inline constexpr const char* kCreateTrayIconSymbol = "NdCreateQtTrayIcon";

}  // namespace Platform
