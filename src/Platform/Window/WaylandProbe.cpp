/*
 * Connects to the compositor, lets its registry announce each global to a listener that sets the
 * matching flags, and disconnects on return; one round trip is enough, since the existing globals
 * are announced before its answer arrives.
 */
#include "Platform/Window/WaylandProbe.h"

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace Platform {

std::optional<CWaylandOffer> ProbeWaylandCompositor()
{
    const std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> pDisplay(
        wl_display_connect(nullptr), wl_display_disconnect);
    if (!pDisplay)
        return std::nullopt;
    static const wl_registry_listener s_Listener = {
        [](void* pData, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
            auto& offer = *static_cast<CWaylandOffer*>(pData);
            const std::string_view kind = interface;
            // Each global comes in a call of its own, so the flags accumulate: a plain assignment
            // would let the next interface clear them.
            offer.bSeat |= kind == wl_seat_interface.name;
            offer.bLayerShell |= kind == kLayerShellInterface;
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    CWaylandOffer offer;
    wl_registry* pRegistry = wl_display_get_registry(pDisplay.get());
    wl_registry_add_listener(pRegistry, &s_Listener, &offer);
    const bool bAnswered = wl_display_roundtrip(pDisplay.get()) >= 0;
    wl_registry_destroy(pRegistry);
    return bAnswered ? std::optional(offer) : std::nullopt;
}

}  // namespace Platform
