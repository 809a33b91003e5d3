// A message box through Qt, for where SDL shows none (a Wayland session without the zenity
// program that SDL's Wayland boxes run): the box is Qt's own, made by the Qt module.
// Main thread only; the box is modal and waits for the user.
#pragma once

#include "Platform/Shell/QtModule.h"

#include <optional>
#include <string>
#include <vector>

namespace Platform {

struct QtMessageBoxButton {
    int id = 0;
    std::string text;  // UTF-8
};

struct QtMessageBoxDesc {
    enum class Icon { Information, Warning, Error };
    std::string platform;  // Qt's platform for the box: "wayland" or "xcb"
    std::string caption;   // UTF-8
    std::string text;      // UTF-8
    Icon icon = Icon::Information;
    // At least one: the last is the default (Return); `escapeId` is chosen by Escape and by
    // closing the box.
    std::vector<QtMessageBoxButton> buttons;
    int escapeId = 0;
};

// Shows the box and waits: the id of the button chosen; nullopt, with a log line, when Qt could
// not show one. The platform's display must answer (Qt ends the process when it does not).
std::optional<int> ShowQtMessageBox(const QtMessageBoxDesc& desc);

// The module's entry point: the id chosen, or -1 when no box could be shown.
using ShowQtMessageBoxEntry = int (*)(const QtMessageBoxDesc* desc, QtModuleLog log);
inline constexpr const char* kShowQtMessageBoxSymbol = "NdShowQtMessageBox";

}  // namespace Platform
