// Desktop windows on X11, through Xlib on SDL's windows: the desktop's own picture, as a file
// manager's desktop is. A desktop window is of the type _NET_WM_WINDOW_TYPE_DESKTOP, below every
// other window, on every workspace, in no task bar or pager, never focused, and transparent to
// the pointer (an empty input shape: clicks reach what lies beneath). It stays lowest also
// without a window manager: the root window's notices of windows mapped or restacked lower it
// again. It tells which desktop windows other windows cover whole, and when the monitors change
// (RandR), which SDL does not. Uses a connection of its own to the X server SDL runs on. Internal
// to the window module.
// Does not: create or map the SDL window, draw into it, or move it onto changed monitors.
#pragma once

#include "Platform/System/WinTypes.h"

#include <optional>

struct SDL_Window;

namespace Platform::DesktopWindow {

// Whether SDL's windows are X11 windows, which desktop windows need.
bool IsAvailable();
// Gives the SDL window, not yet mapped, the desktop window's properties; false (with a log line)
// when it is no X11 window.
bool PrepareBeforeMapping(SDL_Window* window);
// Once SDL has mapped a desktop window: lowest in the stack, and the keyboard focus where it was
// before (without a window manager SDL gives a window it maps the focus).
void NoteMapped(SDL_Window* window, unsigned long previousFocus);
// The window that has the keyboard focus now, for NoteMapped; 0 without a connection.
unsigned long GetFocus();
// Reads what the server reported: another window mapped or restacked lowers every desktop window
// again, a desktop window given the focus hands it back, and windows that came, went or moved
// decide anew which desktop windows are covered. The primary monitor's size (0 x 0 without
// monitors) when the monitors changed since the first desktop window was made or since the last
// change reported. Cheap when nothing arrived; nothing to do without desktop windows.
std::optional<SIZE> ReadEvents();
// Whether the viewable windows above the desktop window `windowId` cover all of it, by their
// rectangles (under a compositing manager, windows that may be translucent cover nothing), as
// ReadEvents last worked it out: within a quarter of a second of a change.
bool IsCovered(unsigned long windowId);
// Forgets the X11 window `windowId` before SDL destroys it; the connection closes with the last
// desktop window.
void Forget(unsigned long windowId);

}  // namespace Platform::DesktopWindow
