// The wallpaper on a Wayland compositor: on each output, a surface on the compositor's bottom
// layer (wlroots' layer shell), over the compositor's own background picture and beneath every
// window, that covers the output but for the room docked panels take, takes neither keyboard nor
// pointer input, and shows the frames drawn for it through EGL. An output that comes
// later gets a surface of its own; one that goes releases its surface. The objects live on the
// display connection SDL opened, on its default event queue, which SDL reads and dispatches
// whenever it pumps its events. Internal to the window module; main thread only.
// Does not: draw (the Direct3D layer draws into the EGL native windows it is given).
#pragma once

#include "Platform/Window/WaylandProbe.h"
#include "Platform/Window/WinUser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_compositor;
struct wl_display;
struct wl_registry;
struct zwlr_layer_shell_v1;

namespace Platform {

class CWaylandBackground {
public:
    // Surfaces on every output of SDL's compositor, under `name` (what the compositor is told
    // the surfaces are for); null, after one log line naming the missing protocol, when the
    // compositor offers no layer shell.
    static std::unique_ptr<CWaylandBackground> Create(const char* name);
    ~CWaylandBackground();
    CWaylandBackground(const CWaylandBackground&) = delete;
    CWaylandBackground& operator=(const CWaylandBackground&) = delete;

    // The EGL native windows (wl_egl_window) of the surfaces the compositor has sized, one per
    // output; each stays valid while it is held, also after its output went away.
    std::vector<std::shared_ptr<void>> EglWindows() const;
    // Before a frame goes to the EGL windows: the compositor is asked to tell when it shows it,
    // on each surface whose last frame it has shown.
    void AskWhenFrameShown();
    // Whether the compositor has shown no surface's last frame for a while: it shows none of
    // them (every output covered by a full-screen window, or off), or there are none.
    bool IsHidden() const;

    struct COutput;

private:
    explicit CWaylandBackground(wl_display* pDisplay, const char* name);
    void AddGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void RemoveGlobal(std::uint32_t name);
    void AddSurface(COutput& output);

    wl_display* m_pDisplay;
    std::string m_Name;
    wl_registry* m_pRegistry = nullptr;
    wl_compositor* m_pCompositor = nullptr;
    zwlr_layer_shell_v1* m_pLayerShell = nullptr;
    // Outputs announced before the first round trip get their surfaces once the shell is known.
    bool m_bListed = false;
    std::vector<std::unique_ptr<COutput>> m_Outputs;
};

// Whether SDL's display is a Wayland compositor's.
bool IsWaylandDisplay();
// The desktop window on the Wayland compositor the windows are meant for, as CreateDesktopWindow
// (Window.h) describes it; null, after a line, where the compositor or SDL cannot serve one.
HWND CreateWaylandDesktopWindow(const CWaylandOffer& compositor, LPCSTR className,
                                LPCSTR windowName, DWORD style, int x, int y, int width,
                                int height);

}  // namespace Platform
