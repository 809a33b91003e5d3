// What the Wayland compositor at $WAYLAND_DISPLAY offers, asked over a connection of our own
// before SDL's Wayland driver starts: that driver (SDL 2.26) crashes while it starts on a
// compositor without a seat (one without input devices: headless and kiosk compositors), and the
// wallpaper needs the layer shell. Internal to the window module; main thread only.
// Does not: keep the connection, or bind anything (SDL's connection and WaylandBackground do).
#pragma once

#include <optional>

namespace Platform {

inline constexpr const char* kLayerShellInterface = "zwlr_layer_shell_v1";

struct CWaylandOffer {
    bool bSeat = false;        // wl_seat: input, without which SDL cannot serve the compositor
    bool bLayerShell = false;  // zwlr_layer_shell_v1: surfaces beneath the windows
};

// The globals of the compositor at $WAYLAND_DISPLAY, after one round trip; nullopt when none
// answers there.
std::optional<CWaylandOffer> ProbeWaylandCompositor();

}  // namespace Platform
