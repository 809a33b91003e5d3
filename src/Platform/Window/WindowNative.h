// What the Direct3D layer needs of a window to show frames in it: the SDL window to make an
// OpenGL context on (null for an off-screen window and a host's window), the X11 window id (0
// when there is none), the EGL native windows of a wallpaper on a Wayland compositor, and the
// way into a host's window. Only code under src/Platform includes
// this header; it names SDL's type without including SDL.
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct SDL_Window;

namespace Platform {

SDL_Window* GetSdlWindow(HWND window);
unsigned long GetX11Window(HWND window);
// The EGL native windows (each a wl_egl_window of SDL's Wayland display connection) that a
// desktop window on a Wayland compositor shows its frames in: one per output that has sized its
// surface, each valid while it is held. Nullopt for every other window and for a handle that
// names no window.
std::optional<std::vector<std::shared_ptr<void>>> GetEglNativeWindows(HWND window);
// Called before each frame is swapped into those EGL native windows: the compositor is asked to
// tell when it shows the frame, which is how IsWindowCovered (Window.h) learns that it shows
// none of them.
void NoteEglFrame(HWND window);

// Draws a frame of 32-bit 0xXXRRGGBB pixels (`width` of them a row, the top row first) into
// the upper-left corner of a host's window (one taken with CreateWindowFromX11, which has no SDL
// window). Waits until the X server has drawn it. FALSE, and nothing more drawn, once the host
// destroyed the window, even when that happens during the call: an error about a vanished
// window is recorded, never fatal.
BOOL PutWindowPixels(HWND window, const std::uint32_t* pixels, UINT width, UINT height);

}  // namespace Platform
