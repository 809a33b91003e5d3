// The SDL video subsystem of the window module, started on first use. Internal to the module.
#pragma once

#include "Platform/Window/WaylandProbe.h"

#include <SDL.h>

namespace Platform::Video {

// True when a display is there and SDL's video subsystem runs; the first call without one logs
// a line and every later call answers false at once.
bool HasDisplay();
// Whether the video subsystem runs, without starting it; any thread may ask.
bool IsRunning();
// The event type PostMessageA pushes to wake a waiting GetMessageA from another thread.
Uint32 WakeEventType();
// What the Wayland compositor the windows are meant for offers, also when SDL cannot serve it
// (HasDisplay is then false); null when they are meant for the X display or for none.
const CWaylandOffer* WaylandCompositor();

}  // namespace Platform::Video
