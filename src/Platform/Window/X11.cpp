// What SDL does not do, through Xlib: windows of other programs by id, the root window, and the
// user's idle time. Uses a connection of its own to the X server SDL runs on.
#include "Platform/Window/X11.h"
#include "Platform/System/Clock.h"
#include "Platform/Window/Video.h"
#include "Platform/Window/Window.h"
#include "Platform/Window/WindowNative.h"
#include "Platform/Window/WindowTable.h"

#include "Utils/Log.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstring>

namespace Platform {
namespace {

Display* OwnDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

bool g_bRequestFailed = false;
int g_LoggedErrors = 0;
constexpr int kMaxLoggedErrors = 10;

int LogError(Display* display, XErrorEvent* error)
{
    if (g_LoggedErrors < kMaxLoggedErrors) {
        ++g_LoggedErrors;
        char text[128] = {};
        XGetErrorText(display, error->error_code, text, sizeof(text));
        LogPrint(&g_Log, "X error: %s (request %u) on 0x%lx\n", text,
                 static_cast<unsigned>(error->request_code), error->resourceid);
    }
    return 0;
}

int NoteRequestFailure(Display*, XErrorEvent*)
{
    g_bRequestFailed = true;
    return 0;
}

// An id that names nothing, or a pixmap or another resource, fails the attribute request.
bool IsExistingWindow(Display* display, unsigned long windowId)
{
    if (windowId == 0) {
        return false;
    }
    XSync(display, False);
    g_bRequestFailed = false;
    auto previous = XSetErrorHandler(NoteRequestFailure);
    XWindowAttributes attributes;
    const Status status = XGetWindowAttributes(display, windowId, &attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    return status != 0 && !g_bRequestFailed;
}

unsigned long X11WindowOf(SDL_Window* sdlWindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdlWindow || !SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}

}  // namespace

namespace X11 {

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
    XSetErrorHandler(LogError);
}

bool RequestFullScreenBeforeMapping(SDL_Window* sdlWindow)
{
    Display* display = OwnDisplay();
    const unsigned long window = X11WindowOf(sdlWindow);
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
    if (!Video::HasDisplay() || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0 ||
        !OwnDisplay()) {
        LogPrint(&g_Log, "Can't use window 0x%lx: no X11 display\n", windowId);
        return nullptr;
    }
    if (!IsExistingWindow(OwnDisplay(), windowId)) {
        LogPrint(&g_Log, "Window 0x%lx does not exist or is not a window\n", windowId);
        return nullptr;
    }
    // The Direct3D layer makes OpenGL contexts on the window, as on windows of our own.
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    SDL_Window* sdlWindow = SDL_CreateWindowFrom(reinterpret_cast<void*>(windowId));
    if (!sdlWindow) {
        LogPrint(&g_Log, "Can't use window 0x%lx: %s\n", windowId, SDL_GetError());
        return nullptr;
    }
    WindowTable::CWindow window;
    window.m_pSdlWindow = sdlWindow;
    window.m_strTitle = SDL_GetWindowTitle(sdlWindow);
    window.m_dwStyle = WS_CHILD;
    return WindowTable::Add(className, std::move(window));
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
    return X11WindowOf(GetSdlWindow(window));
}

}  // namespace Platform
