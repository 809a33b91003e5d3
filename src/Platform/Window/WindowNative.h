// What the Direct3D layer needs of a window to show frames in it: the SDL window to make an
// OpenGL context on (null for an off-screen window and a host's window), the X11 window id (0
// when there is none), and the way into a host's window. Only code under src/Platform includes
// this header; it names SDL's type without including SDL.
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstdint>

struct SDL_Window;

namespace Platform {

SDL_Window* GetSdlWindow(HWND window);
unsigned long GetX11Window(HWND window);

// Draws a frame of 32-bit 0xXXRRGGBB pixels (`width` of them a row, the top row first) into
// the upper-left corner of a host's window (one taken with CreateWindowFromX11, which has no SDL
// window). Waits until the X server has drawn it. FALSE, and nothing more drawn, once the host
// destroyed the window, even when that happens during the call: an error about a vanished
// window is recorded, never fatal.
BOOL PutWindowPixels(HWND window, const std::uint32_t* pixels, UINT width, UINT height);

}  // namespace Platform
