// What SDL does not do, through Xlib: windows of other programs by id (watched for their
// destruction and size, drawn into with images), the root window, and the user's idle time.
// Uses a connection of its own to the X server SDL runs on.
#include "Platform/Window/X11.h"
#include "Platform/System/Clock.h"
#include "Platform/Window/Video.h"
#include "Platform/Window/Window.h"
#include "Platform/Window/WindowNative.h"
#include "Platform/Window/WindowTable.h"

#include "Platform/System/LogSink.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

namespace Platform {
namespace {

// Our own connection; the error handler compares against it without opening it.
Display* g_pOwnDisplay = nullptr;

Display* OwnDisplay()
{
    static Display* display = g_pOwnDisplay = XOpenDisplay(nullptr);
    return display;
}

// A host's window as our connection knows it: what its pixels look like, and the graphics
// context frames are drawn with (made on the first frame).
struct CHostWindow {
    Visual* m_pVisual = nullptr;
    int m_Depth = 0;
    GC m_Gc = nullptr;
};
std::map<unsigned long, CHostWindow> g_HostWindows;
// Host windows that requests of our connection failed on since the last look: they went away.
std::vector<unsigned long> g_FailedHostWindows;

bool g_bRequestFailed = false;
int g_LoggedErrors = 0;
constexpr int kMaxLoggedErrors = 10;

// Xlib's own handler ends the process. An error on a host's window is recorded (the window has
// gone between the host's destruction and our noticing it); any other is logged.
int RecordError(Display* display, XErrorEvent* error)
{
    if (display == g_pOwnDisplay && g_HostWindows.count(error->resourceid)) {
        g_FailedHostWindows.push_back(error->resourceid);
        return 0;
    }
    if (g_LoggedErrors < kMaxLoggedErrors) {
        ++g_LoggedErrors;
        char text[128] = {};
        XGetErrorText(display, error->error_code, text, sizeof(text));
        Platform::LogLine("X error: %s (request %u) on 0x%lx\n", text,
                          static_cast<unsigned>(error->request_code), error->resourceid);
    }
    return 0;
}

int NoteRequestFailure(Display*, XErrorEvent*)
{
    g_bRequestFailed = true;
    return 0;
}

// The attributes of the window `windowId`, which our connection watches from then on for its
// destruction and its size; nothing when the id names no window (or a pixmap or another
// resource).
std::optional<XWindowAttributes> WatchWindow(Display* display, unsigned long windowId)
{
    if (windowId == 0) {
        return std::nullopt;
    }
    XSync(display, False);
    g_bRequestFailed = false;
    auto previous = XSetErrorHandler(NoteRequestFailure);
    XWindowAttributes attributes;
    const Status status = XGetWindowAttributes(display, windowId, &attributes);
    if (status != 0) {
        // Each client has its own event mask on a window: the host's stays as it is.
        XSelectInput(display, windowId, StructureNotifyMask);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (status == 0 || g_bRequestFailed) {
        return std::nullopt;
    }
    return attributes;
}

// The host destroyed its window: one log line, no more frames, and a WM_CLOSE as when a user
// closes a window of our own.
void NoteHostWindowGone(unsigned long windowId)
{
    for (HWND handle : WindowTable::AllWindows()) {
        WindowTable::CWindow* window = WindowTable::Find(handle);
        if (window->m_HostX11Window != windowId || window->m_bHostWindowGone) {
            continue;
        }
        window->m_bHostWindowGone = true;
        Platform::LogLine("The host's window 0x%lx went away\n", windowId);
        PostMessageA(handle, WM_CLOSE, 0, 0);
    }
}

// The host moved or resized its window: a new size gives WM_SIZE.
void NoteHostWindowGeometry(const XConfigureEvent& event)
{
    for (HWND handle : WindowTable::AllWindows()) {
        WindowTable::CWindow* window = WindowTable::Find(handle);
        if (window->m_HostX11Window != event.window || window->m_bHostWindowGone) {
            continue;
        }
        RECT& rect = window->m_rcOffScreen;
        const bool resized =
            rect.right - rect.left != event.width || rect.bottom - rect.top != event.height;
        rect = {event.x, event.y, event.x + event.width, event.y + event.height};
        if (resized) {
            PostMessageA(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(event.width, event.height));
        }
    }
}

// An image of the frame in the window's own pixel format: the frame itself when the window
// keeps 24-bit 0xRRGGBB pixels in 32-bit words of this machine's byte order, else a converted
// copy whose bits outside the colour masks (a 32-bit window's alpha) are all set: opaque.
XImage* MakeImage(Display* display, const CHostWindow& host, const std::uint32_t* pixels,
                  UINT width, UINT height)
{
    XImage* image = XCreateImage(display, host.m_pVisual, static_cast<unsigned>(host.m_Depth),
                                 ZPixmap, 0, nullptr, width, height, 32, 0);
    if (!image) {
        return nullptr;
    }
    const int nativeOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (host.m_Depth == 24 && image->bits_per_pixel == 32 && image->byte_order == nativeOrder &&
        image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
        image->data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels));
        return image;
    }
    image->data = static_cast<char*>(
        std::malloc(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height)));
    if (!image->data) {
        XDestroyImage(image);
        return nullptr;
    }
    // Each 8-bit channel scaled into the visual's mask for it.
    auto channel = [](std::uint32_t value, unsigned long mask) {
        if (mask == 0) {
            return 0ul;
        }
        const int shift = std::countr_zero(mask);
        return (static_cast<unsigned long>(value & 0xFF) * (mask >> shift) / 255) << shift;
    };
    const unsigned long depthBits = host.m_Depth >= 32 ? 0xFFFFFFFFul : (1ul << host.m_Depth) - 1;
    const unsigned long opaque =
        depthBits & ~(image->red_mask | image->green_mask | image->blue_mask);
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
            XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                      opaque | channel(pixel >> 16, image->red_mask) |
                          channel(pixel >> 8, image->green_mask) |
                          channel(pixel, image->blue_mask));
        }
    }
    return image;
}

void DestroyImage(XImage* image, const std::uint32_t* pixels)
{
    if (image->data == reinterpret_cast<const char*>(pixels)) {
        image->data = nullptr;  // the caller's frame, not Xlib's to free
    }
    XDestroyImage(image);
}

}  // namespace

namespace X11 {

unsigned long WindowOf(SDL_Window* sdlWindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdlWindow || !SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}

bool FocusIsOnOurWindow()
{
    Display* display = OwnDisplay();
    if (!display) {
        return false;
    }
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    for (HWND window : WindowTable::AllWindows()) {
        if (focus != 0 && GetX11Window(window) == focus) {
            return true;
        }
    }
    return false;
}

void LogErrorsInsteadOfExiting()
{
    XSetErrorHandler(RecordError);
}

void PumpHostWindowEvents()
{
    Display* display = g_pOwnDisplay;
    if (!display || g_HostWindows.empty()) {
        return;
    }
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify) {
            NoteHostWindowGone(event.xdestroywindow.window);
        } else if (event.type == ConfigureNotify) {
            NoteHostWindowGeometry(event.xconfigure);
        }
    }
    std::vector<unsigned long> failed;
    failed.swap(g_FailedHostWindows);
    for (unsigned long windowId : failed) {
        NoteHostWindowGone(windowId);
    }
}

void ReleaseHostWindow(unsigned long windowId, bool bGone)
{
    auto found = g_HostWindows.find(windowId);
    if (found == g_HostWindows.end()) {
        return;
    }
    for (HWND handle : WindowTable::AllWindows()) {
        if (WindowTable::Find(handle)->m_HostX11Window == windowId) {
            return;  // another handle still draws into it
        }
    }
    Display* display = OwnDisplay();
    if (!bGone) {
        XSelectInput(display, windowId, NoEventMask);
    }
    if (found->second.m_Gc) {
        XFreeGC(display, found->second.m_Gc);
    }
    // Errors on the window (should it go meanwhile) still arrive as recorded ones, then are
    // dropped: no handle names it any more.
    XSync(display, False);
    g_HostWindows.erase(found);
    std::erase(g_FailedHostWindows, windowId);
}

bool RequestFullScreenBeforeMapping(SDL_Window* sdlWindow)
{
    Display* display = OwnDisplay();
    const unsigned long window = X11::WindowOf(sdlWindow);
    if (!display || window == 0) {
        return false;
    }
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeAppend, reinterpret_cast<const unsigned char*>(&fullScreen), 1);
    // SDL maps the window through a connection of its own: the state must be there before.
    XSync(display, False);
    return true;
}

bool QueryPointer(int* x, int* y)
{
    Display* display = OwnDisplay();
    if (!display) {
        return false;
    }
    Window root = 0;
    Window child = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int buttons = 0;
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, x, y, &windowX,
                         &windowY, &buttons) != False;
}

}  // namespace X11

HWND CreateWindowFromX11(LPCSTR className, unsigned long windowId)
{
    Display* display = Video::HasDisplay() && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0
                           ? OwnDisplay()
                           : nullptr;
    if (!display) {
        Platform::LogLine("Can't use window 0x%lx: no X11 display\n", windowId);
        return nullptr;
    }
    const std::optional<XWindowAttributes> attributes = WatchWindow(display, windowId);
    if (!attributes) {
        Platform::LogLine("Window 0x%lx does not exist or is not a window\n", windowId);
        return nullptr;
    }
    CHostWindow& host = g_HostWindows[windowId];
    host.m_pVisual = attributes->visual;
    host.m_Depth = attributes->depth;
    // No SDL window and no OpenGL context on it: either would make requests on the window from
    // connections and threads we do not control, and the host may destroy it at any time.
    WindowTable::CWindow window;
    window.m_HostX11Window = windowId;
    window.m_rcOffScreen = {attributes->x, attributes->y, attributes->x + attributes->width,
                            attributes->y + attributes->height};
    window.m_dwStyle = WS_CHILD | (attributes->map_state != IsUnmapped ? WS_VISIBLE : 0);
    char* name = nullptr;
    if (XFetchName(display, windowId, &name) && name) {
        window.m_strTitle = name;
        XFree(name);
    }
    const HWND handle = WindowTable::Add(className, std::move(window));
    if (!handle) {
        X11::ReleaseHostWindow(windowId, false);
    }
    return handle;
}

BOOL PutWindowPixels(HWND window, const std::uint32_t* pixels, UINT width, UINT height)
{
    // A destruction reported already stops the frame before it is drawn.
    X11::PumpHostWindowEvents();
    const WindowTable::CWindow* found = WindowTable::Find(window);
    Display* display = g_pOwnDisplay;
    if (!found || !found->m_HostX11Window || found->m_bHostWindowGone || !display || !pixels) {
        return FALSE;
    }
    const unsigned long windowId = found->m_HostX11Window;
    CHostWindow& host = g_HostWindows[windowId];
    if (!host.m_Gc) {
        host.m_Gc = XCreateGC(display, windowId, 0, nullptr);
    }
    XImage* image = MakeImage(display, host, pixels, width, height);
    if (!image) {
        Platform::LogLine("No image of %ux%u pixels for the host's window 0x%lx\n", width, height,
                          windowId);
        return FALSE;
    }
    XPutImage(display, windowId, host.m_Gc, image, 0, 0, 0, 0, width, height);
    DestroyImage(image, pixels);
    // The window may have gone after the look above: the server's error about it comes back
    // now, as a recorded error. Waiting here also keeps frames from queuing up.
    XSync(display, False);
    X11::PumpHostWindowEvents();
    found = WindowTable::Find(window);
    return found && !found->m_bHostWindowGone ? TRUE : FALSE;
}

unsigned long GetRootWindowId()
{
    Display* display = OwnDisplay();
    return display ? DefaultRootWindow(display) : 0;
}

BOOL GetLastInputInfo(LASTINPUTINFO* info)
{
    Display* display = OwnDisplay();
    int eventBase = 0;
    int errorBase = 0;
    if (!info || !display || !XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        return FALSE;
    }
    XScreenSaverInfo* saverInfo = XScreenSaverAllocInfo();
    if (!saverInfo) {
        return FALSE;
    }
    const Status status = XScreenSaverQueryInfo(display, DefaultRootWindow(display), saverInfo);
    const unsigned long idleMs = saverInfo->idle;
    XFree(saverInfo);
    if (!status) {
        return FALSE;
    }
    info->dwTime = timeGetTime() - static_cast<DWORD>(idleMs);
    return TRUE;
}

unsigned long GetX11Window(HWND window)
{
    if (const WindowTable::CWindow* found = WindowTable::Find(window);
        found && found->m_HostX11Window) {
        return found->m_HostX11Window;
    }
    return X11::WindowOf(GetSdlWindow(window));
}

}  // namespace Platform
