// What a program that renders through the Gl backend needs of it, and nothing of GL: the
// factory of its Direct3D object, the installation of its window system and the early load of
// the driver.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <thread>

namespace Platform {

// A new Direct3D object of the Gl backend (one reference, the caller's); null with a log line
// when no OpenGL 4.5 context can be made. Fits SetDirect3DFactory.
IDirect3D9* CreateGlDirect3D9();

// Installs the SDL window system for the devices created from then on when a display is there
// (true); without one, nothing changes and devices stay headless (false). The application calls
// it once at start, on the main thread, before it creates its IDirect3D9; the window system
// lives until the process ends.
bool InstallSdlGlWindowSystem();

// Loads the OpenGL driver on a thread of its own while the program starts its other parts (the
// settings program its toolkit): the first context loads it otherwise, which takes a large part of
// a second on a software renderer. The driver stays loaded for the process. Wait before making
// anything of this backend: until then GL and EGL belong to the loading thread. When no thread
// can be started, or the driver does not load there, one line is logged and the first context
// loads it as before.
class CGlDriverLoad {
public:
    CGlDriverLoad();
    ~CGlDriverLoad() { Wait(); }
    CGlDriverLoad(const CGlDriverLoad&) = delete;
    CGlDriverLoad& operator=(const CGlDriverLoad&) = delete;

    void Wait();

private:
    std::thread m_Thread;
};

}  // namespace Platform
