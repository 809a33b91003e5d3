// Where the Gl backend meets windows: the interface the window module implements so that
// devices draw for windows, one presenter per swap chain window, and IDirect3D9 has an adapter
// per monitor. Without an installed window system every device is headless (an EGL surfaceless
// context; frames are read back with GetFrontBufferData) and there is one virtual adapter.
// Does not: create windows itself (the window module does), or decide which window a swap chain
// belongs to (its hDeviceWindow, else the device's focus window).
#pragma once

#include "Platform/Direct3D/D3D9Types.h"
#include "Platform/Direct3D/Gl/GlContext.h"
#include "Platform/System/WinTypes.h"

#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <vector>

// A monitor as an adapter shows it: the window module's display device and monitor handle, and
// the display modes the monitor offers, the desktop's last.
struct GlMonitor {
    std::string DeviceName;   // the display device's name ("\\.\DISPLAYn")
    std::string Description;  // the monitor's own name
    HMONITOR hMonitor = nullptr;
    std::vector<D3DDISPLAYMODE> Modes;
};

// Shows a swap chain's presented frames in its window.
class CGlWindowPresenter {
public:
    virtual ~CGlWindowPresenter() = default;
    // Shows the frame in texture (a texture of the device's context, upper-left origin: row 0
    // is the top), blitting it flipped to the window. Called with the device's context current;
    // false when the window is gone (the swap chain then stops presenting to it), after a log
    // line that says so: the window layer's own line, where it reports the window's end.
    virtual bool PresentFrame(GLuint texture, UINT width, UINT height) = 0;
};

class CGlWindowSystem {
public:
    virtual ~CGlWindowSystem() = default;
    // The device's own context, whose textures the presenters show (a context per window shares
    // its objects: making one context current on several windows in turn is slow); null when
    // none can be made.
    virtual std::unique_ptr<CGlContext> CreateDeviceContext(HWND hFocusWindow) = 0;
    // The presenter of a swap chain's window, waiting for vertical sync when presentationInterval
    // (a D3DPRESENT_INTERVAL_ value) asks for it and the display allows; null when hWindow is not
    // a window it knows.
    virtual std::unique_ptr<CGlWindowPresenter>
    CreatePresenter(HWND hWindow, CGlContext& deviceContext, UINT presentationInterval) = 0;
    // The monitors, the primary first, each with at least its desktop mode; empty when none can
    // be listed (IDirect3D9 then has one virtual adapter).
    virtual std::vector<GlMonitor> Monitors() = 0;
};

namespace Platform {
// Installs the window system devices created from now on use (null: headless); returns the
// previous one. The caller keeps it alive while such devices live.
CGlWindowSystem* SetGlWindowSystem(CGlWindowSystem* pWindowSystem);
CGlWindowSystem* GetGlWindowSystem();
}  // namespace Platform
