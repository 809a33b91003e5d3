#include "Platform/Window/DesktopWindow.h"

#include "Platform/Window/X11.h"

#include "Platform/System/Clock.h"
#include "Platform/System/LogSink.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

namespace Platform::DesktopWindow {
namespace {

// _NET_WM_DESKTOP's value for a window on every workspace.
constexpr unsigned long kAllDesktops = 0xFFFFFFFFul;
// Which desktop windows are covered is worked out again at most this often while windows move:
// a window dragged across the screen is reported at every step, and each look asks the server
// about every top-level window.
constexpr DWORD kCoverCheckMilliseconds = 250;

// A monitor as RandR reports it, in root window coordinates.
struct CMonitor {
    int x = 0, y = 0, width = 0, height = 0;
    bool bPrimary = false;
    bool operator==(const CMonitor&) const = default;
};

Display* g_pDisplay = nullptr;
std::vector<Window> g_Windows;
// Where the keyboard focus was before a desktop window was last mapped: it goes back there.
Window g_FocusBeforeMap = PointerRoot;
// The desktop windows that other windows cover whole, as last worked out; the stack changed
// since then, and when that was.
std::vector<Window> g_Covered;
bool g_bStackChanged = true;
std::optional<DWORD> g_LastCoverCheck;
// RandR's first event number (no RandR: -1), and the monitors as last read.
int g_RandrEventBase = -1;
std::vector<CMonitor> g_Monitors;

// The monitors as the server has them now (RandR 1.5), the primary one marked.
std::vector<CMonitor> ReadMonitors(Display* display)
{
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    std::vector<CMonitor> read;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        read.push_back({monitor.x, monitor.y, monitor.width, monitor.height, monitor.primary != 0});
    }
    if (monitors) {
        XRRFreeMonitors(monitors);
    }
    return read;
}

// RandR tells of every change of a monitor's mode, position or connection; without RandR 1.5
// the monitors are not followed.
void WatchMonitors(Display* display)
{
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display, &g_RandrEventBase, &errorBase) ||
        !XRRQueryVersion(display, &major, &minor) || major * 100 + minor < 105) {
        g_RandrEventBase = -1;
        Platform::LogLine("The X server has no RandR 1.5: the desktop windows do not follow "
                          "changes of the monitors\n");
        return;
    }
    XRRSelectInput(display, DefaultRootWindow(display),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    g_Monitors = ReadMonitors(display);
}

Display* Connection()
{
    if (!g_pDisplay) {
        g_pDisplay = XOpenDisplay(nullptr);
        if (g_pDisplay) {
            // Every top-level window mapped, moved or restacked is reported.
            XSelectInput(g_pDisplay, DefaultRootWindow(g_pDisplay), SubstructureNotifyMask);
            WatchMonitors(g_pDisplay);
        }
    }
    return g_pDisplay;
}

Atom Intern(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

void SetAtoms(Display* display, Window window, const char* property,
              const std::vector<const char*>& names)
{
    std::vector<Atom> atoms;
    for (const char* name : names) {
        atoms.push_back(Intern(display, name));
    }
    XChangeProperty(display, window, Intern(display, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
}

// Neither the window manager nor the server ever gives the window the keyboard: input False,
// and no WM_TAKE_FOCUS, which would let the window manager ask the window to take it.
void RefuseFocus(Display* display, Window window)
{
    XWMHints* hints = XGetWMHints(display, window);
    XWMHints none = {};
    XWMHints* edited = hints ? hints : &none;
    edited->flags |= InputHint;
    edited->input = False;
    XSetWMHints(display, window, edited);
    if (hints) {
        XFree(hints);
    }
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) && protocols) {
        const Atom takeFocus = Intern(display, "WM_TAKE_FOCUS");
        Atom* end = std::remove(protocols, protocols + count, takeFocus);
        XSetWMProtocols(display, window, protocols, static_cast<int>(end - protocols));
        XFree(protocols);
    }
}

// An empty input shape: the pointer's events go to whatever lies beneath the window.
void LetClicksThrough(Display* display, Window window)
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase)) {
        static bool s_bLogged = false;
        if (!std::exchange(s_bLogged, true)) {
            Platform::LogLine("The X server has no shape extension: clicks on the desktop "
                              "window do not reach the desktop\n");
        }
        return;
    }
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

void LowerAll(Display* display)
{
    for (Window window : g_Windows) {
        XLowerWindow(display, window);
    }
    XFlush(display);
}

bool IsOurs(Window window)
{
    return std::find(g_Windows.begin(), g_Windows.end(), window) != g_Windows.end();
}

// Whether the desktop windows among the root window's children lie below all the others. Asked
// before lowering them again, so that a window manager that answers a lowering with a restack of
// its own never starts a round of lowerings; a desktop window it has framed is its to stack.
bool AreLowest(Display* display)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return true;
    }
    bool otherBelow = false;
    bool lowest = true;
    for (unsigned i = 0; i < count; ++i) {  // bottom first
        if (!IsOurs(children[i])) {
            otherBelow = true;
        } else if (otherBelow) {
            lowest = false;
        }
    }
    if (children) {
        XFree(children);
    }
    return lowest;
}

int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

// Whether a compositing manager runs: under one, a window with an alpha channel (32 bits deep)
// may be translucent; without one the server draws it opaque.
bool IsComposited(Display* display)
{
    char selection[32];
    std::snprintf(selection, sizeof selection, "_NET_WM_CM_S%d", DefaultScreen(display));
    return XGetSelectionOwner(display, Intern(display, selection)) != 0;
}

XRectangle ToXRectangle(int x, int y, int width, int height)
{
    const auto coordinate = [](int value) {
        return static_cast<short>(std::clamp(value, SHRT_MIN, SHRT_MAX));
    };
    const auto extent = [](int value) {
        return static_cast<unsigned short>(std::clamp(value, 0, USHRT_MAX));
    };
    return {coordinate(x), coordinate(y), extent(width), extent(height)};
}

// The desktop windows that the viewable windows above them cover whole, by their rectangles: a
// shaped window counts as its rectangle, one that may be translucent not at all.
std::vector<Window> FindCovered(Display* display)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return {};
    }
    // Windows may go while we ask about them: that is no error worth a line.
    auto previousHandler = XSetErrorHandler(IgnoreError);
    const bool bComposited = IsComposited(display);
    std::vector<Window> covered;
    Region above = XCreateRegion();  // what the windows looked at so far cover, from the top
    for (unsigned i = count; i-- > 0;) {
        XWindowAttributes attributes = {};
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable || attributes.c_class == InputOnly) {
            continue;
        }
        if (IsOurs(children[i])) {
            XRectangle own =
                ToXRectangle(attributes.x, attributes.y, attributes.width, attributes.height);
            Region visible = XCreateRegion();
            XUnionRectWithRegion(&own, visible, visible);
            XSubtractRegion(visible, above, visible);
            if (XEmptyRegion(visible)) {
                covered.push_back(children[i]);
            }
            XDestroyRegion(visible);
        } else if (!(bComposited && attributes.depth == 32)) {
            const int outside = 2 * attributes.border_width;
            XRectangle other = ToXRectangle(attributes.x, attributes.y, attributes.width + outside,
                                            attributes.height + outside);
            XUnionRectWithRegion(&other, above, above);
        }
    }
    XDestroyRegion(above);
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    if (children) {
        XFree(children);
    }
    return covered;
}

// The covered desktop windows again once windows came, went or moved, at most every
// kCoverCheckMilliseconds.
void UpdateCovered(Display* display)
{
    const DWORD now = timeGetTime();
    if (!g_bStackChanged ||
        (g_LastCoverCheck && now - *g_LastCoverCheck < kCoverCheckMilliseconds)) {
        return;
    }
    g_bStackChanged = false;
    g_LastCoverCheck = now;
    g_Covered = FindCovered(display);
}

}  // namespace

bool IsAvailable()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
}

bool PrepareBeforeMapping(SDL_Window* sdlWindow)
{
    const Window window = X11::WindowOf(sdlWindow);
    Display* display = window ? Connection() : nullptr;
    if (!display) {
        Platform::LogLine("Can't make a desktop window: no X11 window or no connection\n");
        return false;
    }
    SetAtoms(display, window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DESKTOP"});
    SetAtoms(display, window, "_NET_WM_STATE",
             {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
              "_NET_WM_STATE_SKIP_PAGER"});
    XChangeProperty(display, window, Intern(display, "_NET_WM_DESKTOP"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&kAllDesktops), 1);
    RefuseFocus(display, window);
    LetClicksThrough(display, window);
    // Without a window manager SDL gives a window it maps the focus, at a moment of its own.
    XSelectInput(display, window, FocusChangeMask);
    // SDL maps the window through a connection of its own: all this must be there before.
    XSync(display, False);
    g_Windows.push_back(window);
    return true;
}

unsigned long GetFocus()
{
    Display* display = Connection();
    Window focus = 0;
    int revertTo = 0;
    if (display) {
        XGetInputFocus(display, &focus, &revertTo);
    }
    return focus;
}

void NoteMapped(SDL_Window* sdlWindow, unsigned long previousFocus)
{
    Display* display = g_pDisplay;
    const Window window = X11::WindowOf(sdlWindow);
    if (!display || !IsOurs(window)) {
        return;
    }
    if (!IsOurs(previousFocus)) {
        g_FocusBeforeMap = previousFocus;
    }
    if (GetFocus() == window) {
        XSetInputFocus(display, g_FocusBeforeMap, RevertToPointerRoot, CurrentTime);
    }
    LowerAll(display);
    XSync(display, False);
}

std::optional<SIZE> ReadEvents()
{
    Display* display = g_pDisplay;
    if (!display || g_Windows.empty()) {
        return std::nullopt;
    }
    bool restacked = false;
    bool focused = false;
    bool monitorsTold = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // With the focus on the pointer's root, the window under the pointer hears of it too.
        focused = focused || (event.type == FocusIn && event.xfocus.detail != NotifyPointer &&
                              IsOurs(event.xfocus.window));
        // Our own lowering reports our windows configured: only others' changes count, and
        // our own windows being mapped (SDL raises what it maps).
        if (event.type == MapNotify) {
            restacked = true;
        } else if (event.type == ConfigureNotify && !IsOurs(event.xconfigure.window)) {
            restacked = true;
        } else if (event.type == CirculateNotify && !IsOurs(event.xcirculate.window)) {
            restacked = true;
        }
        // Whatever comes, goes, moves or is restacked may cover or uncover a desktop window.
        g_bStackChanged = g_bStackChanged || event.type == MapNotify || event.type == UnmapNotify ||
                          event.type == ConfigureNotify || event.type == CirculateNotify ||
                          event.type == DestroyNotify || event.type == ReparentNotify ||
                          event.type == GravityNotify;
        if (g_RandrEventBase >= 0 && (event.type == g_RandrEventBase + RRScreenChangeNotify ||
                                      event.type == g_RandrEventBase + RRNotify)) {
            XRRUpdateConfiguration(&event);
            monitorsTold = true;
        }
    }
    if (focused) {
        XSetInputFocus(display, g_FocusBeforeMap, RevertToPointerRoot, CurrentTime);
        XFlush(display);
    }
    if (restacked && !AreLowest(display)) {
        LowerAll(display);
    }
    UpdateCovered(display);
    if (!monitorsTold) {
        return std::nullopt;
    }
    std::vector<CMonitor> monitors = ReadMonitors(display);
    if (monitors == g_Monitors) {
        return std::nullopt;
    }
    g_Monitors = std::move(monitors);
    if (g_Monitors.empty()) {
        return SIZE{0, 0};
    }
    // Without a primary output the first monitor is the primary one, as SDL counts them.
    const auto primary = std::find_if(g_Monitors.begin(), g_Monitors.end(),
                                      [](const CMonitor& monitor) { return monitor.bPrimary; });
    const CMonitor& first = primary != g_Monitors.end() ? *primary : g_Monitors.front();
    return SIZE{first.width, first.height};
}

bool IsCovered(unsigned long window)
{
    return std::find(g_Covered.begin(), g_Covered.end(), window) != g_Covered.end();
}

void Forget(unsigned long window)
{
    if (!IsOurs(window)) {
        return;
    }
    std::erase(g_Windows, window);
    std::erase(g_Covered, window);
    if (g_Windows.empty() && g_pDisplay) {
        XCloseDisplay(g_pDisplay);
        g_pDisplay = nullptr;
        g_bStackChanged = true;
        g_LastCoverCheck.reset();
        g_Monitors.clear();
    }
}

}  // namespace Platform::DesktopWindow
