// The windows of the process and their classes, shared by the parts of the window module.
// Internal to the module; main thread only.
#pragma once

#include "Platform/Window/WinUser.h"

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

namespace Platform {
class CWaylandBackground;
}

namespace Platform::WindowTable {

struct CWindow {
    HWND m_hWnd = nullptr;
    WNDPROC m_pWndProc = nullptr;
    HCURSOR m_hClassCursor = nullptr;
    HICON m_hIcon = nullptr;  // the big icon WM_SETICON gave
    std::string m_strTitle;
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
    SDL_Window* m_pSdlWindow = nullptr;  // null for an off-screen window and a host's window
    RECT m_rcOffScreen = {};             // the rectangle of a window without an SDL window
    // Another program's X11 window (hosted mode), 0 for windows of our own. Its rectangle
    // follows the X server's notifications; it is gone once the host destroyed it.
    unsigned long m_HostX11Window = 0;
    bool m_bHostWindowGone = false;
    bool m_bDesktopWindow = false;  // made by CreateDesktopWindow
    // The wallpaper's surfaces on a Wayland compositor (CreateDesktopWindow), which stand for
    // the window instead of an SDL window.
    std::shared_ptr<CWaylandBackground> m_pWaylandBackground;
    // When the window appears, the system reports the resting pointer as a motion; that first
    // motion is dropped when it lies where the pointer was when the window was shown.
    bool m_bCheckFirstMotion = false;
    POINT m_ptPointerAtShow = {};
};

CWindow* Find(HWND window);
CWindow* FindSdl(Uint32 sdlWindowId);
std::vector<HWND> AllWindows();
// Registers a window of a known class and sends it WM_CREATE; null when the class is unknown or
// the window procedure refuses the window.
HWND Add(LPCSTR className, CWindow window);
// The window procedure of `window`, or null when the handle is not (or no longer) a window.
WNDPROC ProcedureOf(HWND window);

}  // namespace Platform::WindowTable
