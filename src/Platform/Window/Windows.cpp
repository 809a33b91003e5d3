// Window classes, the window table and the calls on single windows.
#include "Platform/Window/DesktopWindow.h"
#include "Platform/Window/Icons.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/Video.h"
#include "Platform/Window/WaylandBackground.h"
#include "Platform/Window/Window.h"
#include "Platform/Window/WindowNative.h"
#include "Platform/Window/WindowTable.h"
#include "Platform/Window/X11.h"

#include "Platform/System/LogSink.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <utility>

namespace Platform {
namespace {

// What a registered class passes on to its windows. WindowTable::Add copies both values into the
// new CWindow, so later messages use the window's own copy and not g_Classes.
struct CWindowClass {
    WNDPROC m_pWndProc;
    HCURSOR m_hCursor;
};

// Class names are matched without regard to case, as on Windows.
std::string ClassKey(LPCSTR name)
{
    // A std::string can't be built from a null pointer, so a null name is treated as an empty one.
    std::string key = name ? name : "";
    // std::tolower is undefined for negative values, which a plain char above 127 can be, so the
    // lambda takes unsigned char. "Main" and "MAIN" both give "main".
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// Keyed by ClassKey, so insertion and lookup must both go through it.
std::map<std::string, CWindowClass> g_Classes;
// Raised before it is returned, so the first atom is 1; 0 is left to mean failure.
ATOM g_LastAtom = 0;
// Handles count up and are never reused, so a stale handle never names a newer window.
std::map<HWND, WindowTable::CWindow> g_Windows;
// Add raises it before use, so the first handle is 0x10001 and null is not handed out.
std::uintptr_t g_LastHandle = 0x10000;

// Only the address matters: a non-null HCURSOR that stands for the arrow. The value is not read.
int g_ArrowCursor;
// Null means that the pointer is hidden. ApplyCursor tests only for null and sets no shape.
HCURSOR g_hCursor = reinterpret_cast<HCURSOR>(&g_ArrowCursor);
int g_CursorShowCount = 0;

// Brings SDL's pointer in line with the two variables above. It shows only with a cursor set and a
// count of 0 or more; without a display only the variables change.
void ApplyCursor()
{
    if (Video::HasDisplay()) {
        SDL_ShowCursor(g_hCursor && g_CursorShowCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
}

// Shows the icon in the window's frame and task switcher; the previous icon.
HICON SetBigIcon(HWND window, HICON icon)
{
    WindowTable::CWindow* found = WindowTable::Find(window);
    if (!found)
        return nullptr;
    // Recorded even when there is no SDL window to show it, so that WM_GETICON can return it.
    const HICON previous = std::exchange(found->m_hIcon, icon);
    IconImage image;
    if (found->m_pSdlWindow && GetIconImage(icon, &image)) {
        // The surface borrows image.pixels without copying, so `image` must outlive it;
        // SDL_SetWindowIcon makes its own copy, so the surface can be freed right after. The masks
        // describe 0xAARRGGBB pixels, and a row of 32 pixels is 128 bytes long.
        SDL_Surface* pSurface = SDL_CreateRGBSurfaceFrom(
            image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 32,
            static_cast<int>(image.width * sizeof(std::uint32_t)), 0x00FF0000, 0x0000FF00,
            0x000000FF, 0xFF000000);
        if (pSurface) {
            SDL_SetWindowIcon(found->m_pSdlWindow, pSurface);
            SDL_FreeSurface(pSurface);
        }
    }
    return previous;
}

// SDL's own flag decides where there is an SDL window, as the stored style may not match what is
// on screen. The other windows have only their WS_VISIBLE bit.
bool IsVisible(const WindowTable::CWindow& window)
{
    if (window.m_pSdlWindow) {
        return (SDL_GetWindowFlags(window.m_pSdlWindow) & SDL_WINDOW_SHOWN) != 0;
    }
    return (window.m_dwStyle & WS_VISIBLE) != 0;
}

// Arms the first-motion check of CWindow. Our own X11 connection is asked first for the pointer;
// SDL's answer serves when that query fails.
void NoteShown(WindowTable::CWindow& window)
{
    if (!window.m_pSdlWindow) {
        return;
    }
    int x = 0;
    int y = 0;
    if (!X11::QueryPointer(&x, &y)) {
        SDL_GetGlobalMouseState(&x, &y);
    }
    window.m_ptPointerAtShow = {x, y};
    window.m_bCheckFirstMotion = true;
}

// The rectangle must equal a display's bounds exactly. With two 1920x1080 monitors side by side,
// 1920,0 with 1920x1080 matches the second one; a window one pixel smaller matches none.
bool IsMonitorRectangle(int x, int y, int width, int height)
{
    for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.x == x && bounds.y == y &&
            bounds.w == width && bounds.h == height) {
            return true;
        }
    }
    return false;
}

SDL_Window* CreateSdlWindow(const char* title, DWORD exStyle, DWORD style, int x, int y, int width,
                            int height)
{
    // Every window can carry an OpenGL context: the Direct3D layer draws into it.
    Uint32 flags = SDL_WINDOW_OPENGL;
    bool fullScreen = false;
    // Only a borderless window can become full screen; a framed one of a monitor's size stays an
    // ordinary window. WS_POPUP or WS_CHILD also wins over WS_THICKFRAME, so such a window isn't
    // resizable.
    if (style & (WS_POPUP | WS_CHILD)) {
        flags |= SDL_WINDOW_BORDERLESS;
        fullScreen = IsMonitorRectangle(x, y, width, height);
    } else if (style & WS_THICKFRAME) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (exStyle & WS_EX_TOPMOST) {
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    }
    // On X11 a full-screen window is asked for while it is still unmapped (see
    // X11::RequestFullScreenBeforeMapping), and shown after.
    const bool fullScreenByX11 = fullScreen && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
    if (fullScreen && !fullScreenByX11) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    const bool showNow = (style & WS_VISIBLE) && !fullScreenByX11;
    flags |= showNow ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    SDL_Window* window =
        SDL_CreateWindow(title, x, y, std::max(width, 1), std::max(height, 1), flags);
    if (!window) {
        Platform::LogLine("Can't create a window: %s\n", SDL_GetError());
        return nullptr;
    }
    if (fullScreenByX11) {
        X11::RequestFullScreenBeforeMapping(window);
        if (style & WS_VISIBLE) {
            SDL_ShowWindow(window);
        }
    }
    return window;
}

}  // namespace

namespace WindowTable {

// The pointer leads into the map: adding other windows leaves it valid, erasing this one does not.
// Look the handle up again after sending a message, since the window procedure may have destroyed
// the window.
CWindow* Find(HWND window)
{
    auto found = g_Windows.find(window);
    return found == g_Windows.end() ? nullptr : &found->second;
}

// Windows without an SDL window are passed over and match no id.
CWindow* FindSdl(Uint32 sdlWindowId)
{
    for (auto& [handle, window] : g_Windows) {
        if (window.m_pSdlWindow && SDL_GetWindowID(window.m_pSdlWindow) == sdlWindowId) {
            return &window;
        }
    }
    return nullptr;
}

// A copy, so a caller may add or destroy windows while walking it. A handle in it can be stale by
// the time it is reached, and Find then gives null.
std::vector<HWND> AllWindows()
{
    std::vector<HWND> handles;
    for (const auto& entry : g_Windows) {
        handles.push_back(entry.first);
    }
    return handles;
}

// Takes over the SDL window in `window`: when it returns null, that SDL window is destroyed, here
// or through DestroyWindow, and the caller must not destroy it again.
HWND Add(LPCSTR className, CWindow window)
{
    auto windowClass = g_Classes.find(ClassKey(className));
    if (windowClass == g_Classes.end()) {
        Platform::LogLine("Can't create a window of the unknown class \"%s\"\n",
                          className ? className : "");
        if (window.m_pSdlWindow) {
            SDL_DestroyWindow(window.m_pSdlWindow);
        }
        return nullptr;
    }
    window.m_pWndProc = windowClass->second.m_pWndProc;
    window.m_hClassCursor = windowClass->second.m_hCursor;
    g_LastHandle += 1;
    const HWND handle = reinterpret_cast<HWND>(g_LastHandle);
    window.m_hWnd = handle;
    // In the table before WM_CREATE is sent, so that the window procedure can already use the
    // handle in calls such as GetClientRect.
    CWindow& added = g_Windows.emplace(handle, std::move(window)).first->second;
    if (IsVisible(added)) {
        NoteShown(added);
    }
    // A refused window goes the normal way out, so its procedure also gets WM_DESTROY.
    if (SendMessageA(handle, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    return handle;
}

WNDPROC ProcedureOf(HWND window)
{
    const CWindow* found = Find(window);
    return found ? found->m_pWndProc : nullptr;
}

}  // namespace WindowTable

// Returns 0 without a procedure or name, and for a name already taken, even in another case; the
// earlier class then stays as it was.
ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
        g_Classes.count(ClassKey(windowClass->lpszClassName))) {
        return 0;
    }
    g_Classes[ClassKey(windowClass->lpszClassName)] = {windowClass->lpfnWndProc,
                                                       windowClass->hCursor};
    return ++g_LastAtom;
}

// Makes an SDL window when there is a display, else just a rectangle. The last four arguments are
// ignored, and WM_CREATE carries no creation data: both its parameters are 0.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND /*parent*/, HMENU /*menu*/, HINSTANCE /*instance*/,
                     void* /*param*/)
{
    WindowTable::CWindow window;
    window.m_strTitle = windowName ? windowName : "";
    window.m_dwStyle = style;
    window.m_dwExStyle = exStyle;
    if (Video::HasDisplay()) {
        window.m_pSdlWindow =
            CreateSdlWindow(window.m_strTitle.c_str(), exStyle, style, x, y, width, height);
        if (!window.m_pSdlWindow) {
            return nullptr;
        }
    } else {
        // Right and bottom lie just outside the window: x 10 and width 100 give right 110.
        window.m_rcOffScreen = {x, y, x + width, y + height};
    }
    return WindowTable::Add(className, std::move(window));
}

BOOL IsDesktopWindowPerMonitor()
{
    return IsWaylandDisplay() ? FALSE : TRUE;
}

// The Wayland surfaces are asked first, as such a window has no SDL window to get an X11 id from.
// Ordinary windows and unknown handles count as not covered.
BOOL IsWindowCovered(HWND window)
{
    const WindowTable::CWindow* found = WindowTable::Find(window);
    if (!found) {
        return FALSE;
    }
    if (found->m_pWaylandBackground) {
        return found->m_pWaylandBackground->IsHidden() ? TRUE : FALSE;
    }
    return found->m_bDesktopWindow && DesktopWindow::IsCovered(X11::WindowOf(found->m_pSdlWindow))
               ? TRUE
               : FALSE;
}

// FALSE only for a Wayland compositor without the layer shell. TRUE is no promise:
// CreateDesktopWindow can still fail, for instance without an X11 display.
BOOL SessionOffersDesktopWindows()
{
    const CWaylandOffer* pCompositor = Video::WaylandCompositor();
    return pCompositor && !pCompositor->bLayerShell ? FALSE : TRUE;
}

// A Wayland compositor takes over the whole call. On X11 the order is fixed: create hidden,
// prepare, register, then show.
HWND CreateDesktopWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                         int height)
{
    if (const CWaylandOffer* pCompositor = Video::WaylandCompositor()) {
        return CreateWaylandDesktopWindow(*pCompositor, className, windowName, style, x, y, width,
                                          height);
    }
    if (!Video::HasDisplay() || !DesktopWindow::IsAvailable()) {
        Platform::LogLine("Can't create a desktop window: no X11 display\n");
        return nullptr;
    }
    WindowTable::CWindow window;
    window.m_strTitle = windowName ? windowName : "";
    window.m_dwStyle = style;
    window.m_bDesktopWindow = true;
    // Mapped only once it is a desktop window: a window manager reads the type as it maps it.
    window.m_pSdlWindow =
        SDL_CreateWindow(window.m_strTitle.c_str(), x, y, std::max(width, 1), std::max(height, 1),
                         SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (!window.m_pSdlWindow) {
        Platform::LogLine("Can't create a window: %s\n", SDL_GetError());
        return nullptr;
    }
    // Kept for the failure path: when Add returns null the SDL window is gone and can't be asked
    // for its id, which Forget needs.
    const unsigned long x11Window = X11::WindowOf(window.m_pSdlWindow);
    if (!DesktopWindow::PrepareBeforeMapping(window.m_pSdlWindow)) {
        // Add has not taken the SDL window over yet, so it is destroyed here.
        SDL_DestroyWindow(window.m_pSdlWindow);
        return nullptr;
    }
    const HWND handle = WindowTable::Add(className, std::move(window));
    if (!handle) {
        DesktopWindow::Forget(x11Window);
        return nullptr;
    }
    // ShowWindow, unlike a bare SDL_ShowWindow, also hands the earlier focus to DesktopWindow and
    // arms the first-motion check.
    if (style & WS_VISIBLE) {
        ShowWindow(handle, SW_SHOWNA);
    }
    return handle;
}

// WM_DESTROY goes out while the handle still works; only then do the table entry, the window's
// messages and the native window go.
BOOL DestroyWindow(HWND window)
{
    if (!WindowTable::Find(window)) {
        return FALSE;
    }
    SendMessageA(window, WM_DESTROY, 0, 0);
    WindowTable::CWindow* destroyed = WindowTable::Find(window);
    if (!destroyed) {
        return TRUE;  // the window procedure destroyed it already
    }
    // Copied out, because the erase below ends the entry that `destroyed` points to.
    SDL_Window* sdlWindow = destroyed->m_pSdlWindow;
    const unsigned long hostWindow = destroyed->m_HostX11Window;
    const bool bHostWindowGone = destroyed->m_bHostWindowGone;
    // The X11 id can be read only while the SDL window exists, so this comes before
    // SDL_DestroyWindow.
    if (destroyed->m_bDesktopWindow) {
        DesktopWindow::Forget(X11::WindowOf(sdlWindow));
    }
    g_Windows.erase(window);
    MessageQueue::ForgetWindow(window);
    if (sdlWindow) {
        SDL_DestroyWindow(sdlWindow);
    }
    // Must follow the erase: ReleaseHostWindow does nothing while a table entry still names the
    // host's window. With two handles on one window, the second destruction releases it.
    if (hostWindow) {
        X11::ReleaseHostWindow(hostWindow, bHostWindowGone);
    }
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return WindowTable::Find(window) ? TRUE : FALSE;
}

// Returns whether the window was visible before, not whether the call worked; an unknown handle
// gives FALSE too. For a window without an SDL window only the style bit changes.
BOOL ShowWindow(HWND window, int command)
{
    WindowTable::CWindow* found = WindowTable::Find(window);
    if (!found) {
        return FALSE;
    }
    const bool wasVisible = IsVisible(*found);
    if (command == SW_HIDE) {
        found->m_dwStyle &= ~WS_VISIBLE;
    } else {
        found->m_dwStyle |= WS_VISIBLE;
    }
    if (SDL_Window* sdlWindow = found->m_pSdlWindow) {
        if (command == SW_HIDE) {
            SDL_HideWindow(sdlWindow);
        } else {
            // Read before the window is mapped, since mapping can move the focus; NoteMapped gets
            // the earlier state.
            const unsigned long focus = found->m_bDesktopWindow ? DesktopWindow::GetFocus() : 0;
            SDL_ShowWindow(sdlWindow);
            if (found->m_bDesktopWindow) {
                DesktopWindow::NoteMapped(sdlWindow, focus);
            }
            // Commands not named here, such as SW_SHOW and SW_SHOWNA, only show the window.
            if (command == SW_SHOWMAXIMIZED) {
                SDL_MaximizeWindow(sdlWindow);
            } else if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE) {
                SDL_MinimizeWindow(sdlWindow);
            } else if (command == SW_RESTORE) {
                SDL_RestoreWindow(sdlWindow);
            }
        }
    }
    // Only a change from hidden to shown arms the check; showing a visible window again leaves it
    // alone.
    if (!wasVisible && command != SW_HIDE) {
        NoteShown(*found);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window)
{
    return IsWindow(window);  // frames are drawn continuously; nothing is pending
}

// Minimizes, as on Windows; destroying is the work of WM_CLOSE and DestroyWindow. A window without
// an SDL window is left as it is.
BOOL CloseWindow(HWND window)
{
    WindowTable::CWindow* found = WindowTable::Find(window);
    if (!found) {
        return FALSE;
    }
    if (found->m_pSdlWindow) {
        SDL_MinimizeWindow(found->m_pSdlWindow);
    }
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND /*insertAfter*/, int x, int y, int width, int height,
                  UINT flags)
{
    WindowTable::CWindow* found = WindowTable::Find(window);
    if (!found) {
        return FALSE;
    }
    if (found->m_HostX11Window) {
        return TRUE;  // the host's window keeps the geometry and visibility the host gives it
    }
    if (SDL_Window* sdlWindow = found->m_pSdlWindow) {
        if (!(flags & SWP_NOMOVE)) {
            SDL_SetWindowPosition(sdlWindow, x, y);
        }
        // SDL accepts no size below 1, hence the lower limit.
        if (!(flags & SWP_NOSIZE)) {
            SDL_SetWindowSize(sdlWindow, std::max(width, 1), std::max(height, 1));
        }
    } else {
        RECT& rect = found->m_rcOffScreen;
        if (!(flags & SWP_NOMOVE)) {
            // Moves the rectangle and keeps its size: {0, 0, 100, 50} moved to 10,20 becomes {10,
            // 20, 110, 70}. The size step below builds on the new left and top, so it comes
            // second.
            rect = {x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
        }
        if (!(flags & SWP_NOSIZE)) {
            rect.right = rect.left + width;
            rect.bottom = rect.top + height;
        }
    }
    // Showing wins when both flags are given.
    if (flags & SWP_SHOWWINDOW) {
        ShowWindow(window, SW_SHOW);
    } else if (flags & SWP_HIDEWINDOW) {
        ShowWindow(window, SW_HIDE);
    }
    return TRUE;
}

// SDL is asked each time, so moves and resizes by the user are included. SDL's values leave out
// the frame, which is why GetClientRect can use the same size.
BOOL GetWindowRect(HWND window, RECT* rect)
{
    const WindowTable::CWindow* found = WindowTable::Find(window);
    if (!found || !rect) {
        return FALSE;
    }
    if (found->m_pSdlWindow) {
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(found->m_pSdlWindow, &x, &y);
        SDL_GetWindowSize(found->m_pSdlWindow, &width, &height);
        *rect = {x, y, x + width, y + height};
    } else {
        *rect = found->m_rcOffScreen;
    }
    return TRUE;
}

// The window rectangle moved to the origin: {100, 50, 900, 650} gives {0, 0, 800, 600}.
BOOL GetClientRect(HWND window, RECT* rect)
{
    RECT bounds;
    if (!rect || !GetWindowRect(window, &bounds)) {
        return FALSE;
    }
    *rect = {0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    return TRUE;
}

LONG GetWindowLongA(HWND window, int index)
{
    const WindowTable::CWindow* found = WindowTable::Find(window);
    if (!found) {
        return 0;
    }
    // WS_VISIBLE is worked out afresh through IsVisible, and the stored bit is masked away first.
    if (index == GWL_STYLE) {
        const DWORD visible = IsVisible(*found) ? WS_VISIBLE : 0;
        return static_cast<LONG>((found->m_dwStyle & ~WS_VISIBLE) | visible);
    }
    return index == GWL_EXSTYLE ? static_cast<LONG>(found->m_dwExStyle) : 0;
}

int GetWindowTextA(HWND window, char* text, int maxCount)
{
    const WindowTable::CWindow* found = WindowTable::Find(window);
    if (!found || !text || maxCount <= 0) {
        return 0;
    }
    // One character is kept for the terminator: "Wallpaper" with maxCount 5 gives "Wall" and
    // returns 4. The check above must come first, as a negative maxCount would turn into a huge
    // size_t.
    const size_t length = std::min(found->m_strTitle.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(text, found->m_strTitle.data(), length);
    text[length] = '\0';
    return static_cast<int>(length);
}

HWND GetForegroundWindow()
{
    if (!Video::IsRunning()) {
        return nullptr;
    }
    SDL_Window* focus = SDL_GetKeyboardFocus();
    for (const auto& [handle, window] : g_Windows) {
        // Without the test of `focus`, a null focus would match the first window that has no SDL
        // window.
        if (focus && window.m_pSdlWindow == focus) {
            return handle;
        }
    }
    return nullptr;
}

// Closing runs in steps, SC_CLOSE to WM_CLOSE to DestroyWindow. WM_CLOSE is sent through the
// window procedure, which can handle it itself and keep the window.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command internally, so they are masked off: 0xF063
        // still counts as SC_CLOSE, 0xF060.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            SendMessageA(window, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_SETCURSOR:
        // The low word of lParam is the hit-test result. Over the client area the class cursor is
        // set, and a class without one hides the pointer.
        if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT) {
            const WindowTable::CWindow* found = WindowTable::Find(window);
            SetCursor(found ? found->m_hClassCursor : nullptr);
            return TRUE;
        }
        return FALSE;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_SETICON:
        // Gives back the previous big icon. Other icon sizes are not stored, so setting or asking
        // for them gives 0.
        return wParam == ICON_BIG
                   ? reinterpret_cast<LRESULT>(SetBigIcon(window, reinterpret_cast<HICON>(lParam)))
                   : 0;
    case WM_GETICON: {
        const WindowTable::CWindow* found = WindowTable::Find(window);
        return wParam == ICON_BIG && found ? reinterpret_cast<LRESULT>(found->m_hIcon) : 0;
    }
    default:
        return 0;
    }
}

// Whatever the name, the result is the same arrow.
HCURSOR LoadCursorA(HINSTANCE /*instance*/, LPCSTR /*name*/)
{
    return reinterpret_cast<HCURSOR>(&g_ArrowCursor);
}

// Null hides the pointer. The previous cursor is returned so that a caller can put it back.
HCURSOR SetCursor(HCURSOR cursor)
{
    const HCURSOR previous = g_hCursor;
    g_hCursor = cursor;
    ApplyCursor();
    return previous;
}

// Calls add up: from a count of 2 it takes three calls with FALSE to reach -1 and hide the
// pointer.
int ShowCursor(BOOL show)
{
    g_CursorShowCount += show ? 1 : -1;
    ApplyCursor();
    return g_CursorShowCount;
}

// The table keeps ownership: the pointer is good only until DestroyWindow, and callers must not
// destroy it.
SDL_Window* GetSdlWindow(HWND window)
{
    const WindowTable::CWindow* found = WindowTable::Find(window);
    return found ? found->m_pSdlWindow : nullptr;
}

}  // namespace Platform
