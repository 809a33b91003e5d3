// Windows, the message queue, monitors and input in the shape of the Win32 calls the engine was
// written against, on SDL2 (and Xlib for what SDL does not do).
// - A window is an HWND handle: created from a registered class whose window procedure receives
//   its messages (WM_CREATE, WM_DESTROY, WM_CLOSE, WM_SYSCOMMAND SC_CLOSE when the user closes
//   it, WM_ACTIVATE, WM_ACTIVATEAPP, WM_SIZE, WM_SETCURSOR, WM_KEYDOWN/UP with virtual-key
//   codes, WM_MOUSEMOVE and the button messages, WM_TIMER, WM_DISPLAYCHANGE where SDL reports
//   monitor changes (SDL 2.26 does not on X11; there RandR does while desktop windows exist),
//   and whatever is posted or sent). The motion
//   event that the system reports when a window appears under the resting pointer is not user
//   input and gives no WM_MOUSEMOVE.
// - A popup window whose rectangle is exactly a monitor's is a borderless full-screen window on
//   that monitor, at the monitor's current mode: the display mode is never switched.
// - Monitors are the displays SDL reports ("\\.\DISPLAYn" devices, the first one primary), with
//   their rectangles, names and display modes.
// - In a Wayland session ($WAYLAND_DISPLAY names the compositor) the windows are the
//   compositor's own, and the monitors are its outputs; without a compositor there, or one
//   without a seat (SDL cannot serve it), the X display named by $DISPLAY serves.
// - Without a display (no X11 or Wayland), windows are off screen: they have their rectangle and
//   their messages but no native window, message boxes become log lines, and there are no
//   monitors.
// - A window created by another program (hosted mode) is taken by its X11 id, after checking
//   that the id names an existing window. It stays the other program's: never moved, resized,
//   shown or hidden. Its resizing gives WM_SIZE; when the other program destroys it, the window
//   gets one log line and WM_CLOSE, and no frame is drawn into it any more (its handle stays
//   until DestroyWindow). X errors about it never end the program.
// - A desktop window (CreateDesktopWindow) is the desktop's picture: on X11 the lowest window,
//   kept lowest as other windows appear, and transparent to the pointer; on a Wayland compositor
//   a surface on each output's bottom layer, over the compositor's own background.
// Main thread only, except PostMessageA, which any thread may call.
// Does not: create OpenGL contexts (the Direct3D layer does, through WindowNative.h), switch
// display modes, produce character messages, or own the process's signal handling.
#pragma once

#include "Platform/Window/WinUser.h"

namespace Platform {

// The display. A host's window (CreateWindowFromX11) is an X11 window, also in a Wayland session:
// called before the first window or monitor call, this keeps every window on the X display.
void UseX11Display();
// Whether a display was named ($WAYLAND_DISPLAY, $DISPLAY) but none could be opened or served
// (a Wayland compositor without a seat, with no X display to go to), after a log line saying so:
// windows are then off screen, where nobody sees them.
bool IsDisplayUnreachable();

// Window classes and windows.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param);
// Takes the X11 window `windowId`, created by another program, as a window of `className`; the
// window itself stays the other program's (DestroyWindow only lets go of it, SetWindowPos and
// ShowWindow leave it as it is). Null, with a log line, when there is no display or the id does
// not name an existing window.
HWND CreateWindowFromX11(LPCSTR className, unsigned long windowId);
// The id of the X11 root window (the whole screen), 0 without an X11 display.
unsigned long GetRootWindowId();
// A window of `className` that is part of the desktop. On X11, over the rectangle (root
// coordinates): below every other window, on every workspace, in no task bar, never focused, and
// clicks on it reach what lies beneath. On a Wayland compositor, one window for every output, the
// rectangle its frames' size: a surface on each output's bottom layer, over the compositor's
// background and beneath all windows, clear of docked panels, without input, whether shown or
// hidden; outputs that come later get one, outputs that go release theirs. Null, with a log
// line, without a display or where the compositor offers no layer shell (wlroots').
HWND CreateDesktopWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                         int height);
// Whether each monitor needs a desktop window of its own (X11), or one covers them all (Wayland).
BOOL IsDesktopWindowPerMonitor();
// Whether nothing of a desktop window can be seen. On X11: the windows above it cover all of it,
// by their rectangles (under a compositing manager windows that may be translucent cover
// nothing); known within a quarter of a second of windows coming, going or moving. On a Wayland
// compositor: it has shown none of the window's surfaces' frames for a second (it shows none, as
// beneath a full-screen window, or its outputs are off). FALSE for every other window.
BOOL IsWindowCovered(HWND window);
// False where the session has no place beneath its windows for a desktop window at all: a Wayland
// compositor without the layer shell. A choice of the desktop's, not a failure.
BOOL SessionOffersDesktopWindows();
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL CloseWindow(HWND window);  // minimises, as on Windows
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
LONG GetWindowLongA(HWND window, int index);  // GWL_STYLE and GWL_EXSTYLE
int GetWindowTextA(HWND window, char* text, int maxCount);
// The window of ours that has the keyboard focus; null when another program has it.
HWND GetForegroundWindow();
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The message queue of the main thread.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits (without spinning) for a message; 0 for WM_QUIT, else 1.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);  // no character messages: nothing reads them
LRESULT DispatchMessageA(const MSG* msg);
// Thread-safe. A null window posts a message for the thread itself.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Timers run on the message queue's clock (timeGetTime), so a FakeClock drives them in tests.
std::uintptr_t SetTimer(HWND window, std::uintptr_t id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND window, std::uintptr_t id);

// Keyboard and mouse. While a CScriptedInput (ScriptedInput.h) exists, the first three answer from
// it; the DirectInput mouse is in DirectInput.h.
SHORT GetKeyState(int virtualKey);  // 0x8000 while down; bit 0 toggled (Caps Lock, Num Lock)
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);  // the arrow, whatever is asked
HCURSOR SetCursor(HCURSOR cursor);                     // null hides the cursor
int ShowCursor(BOOL show);
// The user's last input anywhere on the display (X screen-saver extension); FALSE without it.
BOOL GetLastInputInfo(LASTINPUTINFO* info);

// Monitors and display modes.
BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA* displayDevice, DWORD flags);
// modeIndex ENUM_CURRENT_SETTINGS gives the current mode and the monitor's position.
BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeIndex, DEVMODEA* mode);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
int GetSystemMetrics(int index);

// Shows the message and waits for the user; a log line instead when there is no display.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
struct ChoiceButton {
    int id;
    LPCSTR text;
};
// Shows the text with two buttons, `cancel` left of `preferred`, and waits for the user: the id
// of the button chosen; Return chooses `preferred`, Escape and closing the box `cancel`. Without
// a display, `cancel` at once.
int ShowChoiceBox(LPCSTR caption, LPCSTR text, const ChoiceButton& preferred,
                  const ChoiceButton& cancel);

}  // namespace Platform
