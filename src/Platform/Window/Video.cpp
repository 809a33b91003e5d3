#include "Platform/Window/Video.h"

#include "Platform/Window/WaylandProbe.h"
#include "Platform/Window/X11.h"

#include "Platform/System/LogSink.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Video {
namespace {

enum class State { Unknown, Running, Absent, Unreachable };
// Read by PostMessageA on any thread.
std::atomic<State> g_State = State::Unknown;
std::atomic<Uint32> g_WakeEventType = 0;
bool g_bX11Only = false;
// The compositor the windows are meant for; kept also when SDL cannot serve it.
std::optional<CWaylandOffer> g_WaylandCompositor;

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

bool DisplayNamed()
{
    // SDL would otherwise try the console's own drivers when no display server is named.
    return IsSet("SDL_VIDEODRIVER") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

// In a Wayland session the windows are the compositor's own (SDL prefers X11, which there is
// the compositor's X11 server). A driver the user chose through SDL stays.
bool WantsWayland()
{
    return !g_bX11Only && IsSet("WAYLAND_DISPLAY") && !IsSet("SDL_VIDEODRIVER");
}

// Chooses SDL's driver for windows meant for the compositor at $WAYLAND_DISPLAY: its Wayland
// driver where the compositor answers and has a seat; else the X display, if one is named, after
// a line saying why. False, after the line, when the windows have nowhere to go.
bool ChooseWaylandDriver()
{
    g_WaylandCompositor = ProbeWaylandCompositor();
    if (g_WaylandCompositor && g_WaylandCompositor->bSeat) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        return true;
    }
    const std::string socket = std::getenv("WAYLAND_DISPLAY");
    const std::string why = g_WaylandCompositor ? "The Wayland compositor at \"" + socket +
                                                      "\" offers no wl_seat, which SDL needs"
                                                : "No Wayland compositor at \"" + socket + "\"";
    if (!IsSet("DISPLAY")) {
        Platform::LogLine("%s, and no X display is named: no windows can be shown\n", why.c_str());
        return false;
    }
    Platform::LogLine("%s: the windows are on the X display\n", why.c_str());
    g_WaylandCompositor.reset();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return true;
}

// Mesa's DRI driver, loaded by GLX for OpenGL windows, keeps blocks it allocates once per
// process. SDL_Quit at exit closes the display and GLX unloads the driver, so the leak checker
// of the sanitized builds, which runs after it, would report those blocks with nothing left to
// name them. Marking the driver never to be unloaded keeps them reachable; the program ends
// right after anyway.
void KeepGlDriversLoaded()
{
    // Collected first: dlopen must not run inside dl_iterate_phdr, which holds the loader's lock.
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* pDrivers) {
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            if (path.ends_with("_dri.so")) {
                static_cast<std::vector<std::string>*>(pDrivers)->emplace_back(path);
            }
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers) {
        dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

void QuitAtExit()
{
    KeepGlDriversLoaded();
    SDL_Quit();
}

}  // namespace

bool HasDisplay()
{
    const State state = g_State;
    if (state != State::Unknown) {
        return state == State::Running;
    }
    g_State = State::Absent;
    if (!DisplayNamed()) {
        Platform::LogLine("No display: windows stay off screen\n");
        return false;
    }
    // Signals belong to the program; the screen saver and power management of the session keep
    // running while our windows are up; full-screen windows stay when they lose the focus.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // SDL_QUIT then means that the display server went away (see MessageQueue.cpp).
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (WantsWayland()) {
        if (!ChooseWaylandDriver()) {
            g_State = State::Unreachable;
            return false;
        }
    } else if (g_bX11Only && !IsSet("SDL_VIDEODRIVER")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Platform::LogLine("No display (%s): windows stay off screen\n", SDL_GetError());
        g_State = State::Unreachable;
        return false;
    }
    if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") {
        X11::LogErrorsInsteadOfExiting();
    }
    // SDL's helpers (D-Bus among them) are released when the program ends.
    std::atexit(QuitAtExit);
    g_WakeEventType = SDL_RegisterEvents(1);
    g_State = State::Running;
    return true;
}

bool IsRunning()
{
    return g_State == State::Running;
}

Uint32 WakeEventType()
{
    return g_WakeEventType;
}

const CWaylandOffer* WaylandCompositor()
{
    HasDisplay();
    return g_WaylandCompositor ? &*g_WaylandCompositor : nullptr;
}

}  // namespace Platform::Video

namespace Platform {

void UseX11Display()
{
    Video::g_bX11Only = true;
}

bool IsDisplayUnreachable()
{
    return Video::g_State == Video::State::Unreachable;
}

}  // namespace Platform
