// The window system of the Gl backend on SDL2 windows: a device's context is an SDL OpenGL 4.5
// core context on a hidden window of its own (so it outlives any window it draws for), and each
// swap chain's window gets a context of its own that shares the device context's objects, into
// which Present blits the frame (a context per window: one context made current on several
// windows in turn is many times slower). Vertical sync follows the swap chain's presentation
// interval where the display allows it (Xvfb refuses: frames are then paced by the caller).
// A host's window (hosted mode) gets no context: its frames are read back and drawn into it by
// the window module, which survives the host destroying the window at any moment.
// Does not: create or own the swap chains' windows (the window module does), or run without a
// display (devices are then headless).
#pragma once

#include "Platform/Direct3D/Gl/GlBackend.h"
#include "Platform/Direct3D/Gl/GlWindowSystem.h"

class CGlSdlWindowSystem : public CGlWindowSystem {
public:
    std::unique_ptr<CGlContext> CreateDeviceContext(HWND hFocusWindow) override;
    std::unique_ptr<CGlWindowPresenter> CreatePresenter(HWND hWindow, CGlContext& deviceContext,
                                                        UINT presentationInterval) override;
    // The window module's monitors (its display devices), with their display modes.
    std::vector<GlMonitor> Monitors() override;
};
