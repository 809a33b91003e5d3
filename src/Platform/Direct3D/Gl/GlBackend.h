// What a program that renders through the Gl backend needs of it, and nothing of GL: the
// factory of its Direct3D object and the installation of its window system.
#pragma once

#include "Platform/Direct3D/D3D9.h"

namespace Platform {

// A new Direct3D object of the Gl backend (one reference, the caller's); null with a log line
// when no OpenGL 4.5 context can be made. Fits SetDirect3DFactory.
IDirect3D9* CreateGlDirect3D9();

// Installs the SDL window system for the devices created from then on when a display is there
// (true); without one, nothing changes and devices stay headless (false). The application calls
// it once at start, on the main thread, before it creates its IDirect3D9; the window system
// lives until the process ends.
bool InstallSdlGlWindowSystem();

}  // namespace Platform
