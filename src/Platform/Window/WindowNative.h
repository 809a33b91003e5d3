// What the Direct3D layer needs of a window to make an OpenGL context on it: the SDL window (null
// for an off-screen window) and the X11 window id (0 when there is none). Only code under
// src/Platform includes this header; it names SDL's type without including SDL.
#pragma once

#include "Platform/System/WinTypes.h"

struct SDL_Window;

namespace Platform {

SDL_Window* GetSdlWindow(HWND window);
unsigned long GetX11Window(HWND window);

}  // namespace Platform
