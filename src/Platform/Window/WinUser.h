// Win32-shaped types and constants of windows, messages, input and displays, with the numeric
// values the engine's message handling is written against. Only the subset the engine uses.
// Does not: declare functions (see Platform/Window/Window.h) or include any system header.
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstdint>

using CHAR = char;
using SHORT = std::int16_t;
using ATOM = WORD;
using LPCSTR = const char*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

using HINSTANCE = HMODULE;
using HICON = struct HICON__*;
using HCURSOR = struct HCURSOR__*;
using HBRUSH = struct HBRUSH__*;
using HMENU = struct HMENU__*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, std::uintptr_t, DWORD);

constexpr WORD LOWORD(std::uintptr_t value)
{
    // 0x12345678 gives 0x5678.
    return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t value)
{
    // Bits 32 and up of a 64-bit value are dropped: 0x12345678 gives 0x1234.
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
// Packs two 16-bit values (coordinates may be negative) the way window messages carry them.
constexpr LPARAM MAKELPARAM(int low, int high)
{
    // Each value is masked before the halves are joined, or the sign bits of a negative `low`
    // would overwrite the high half: (-2, 5) gives 0x0005FFFE.
    return static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(low) & 0xFFFF) |
                                                  ((static_cast<DWORD>(high) & 0xFFFF) << 16)));
}
// Signed coordinates of a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM lParam)
{
    // The cast to a signed 16-bit type brings the sign back: 0xFFFE becomes -2, where the bare
    // WORD would read as 65534.
    return static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
}
constexpr int GET_Y_LPARAM(LPARAM lParam)
{
    // The same for the upper half: 0x0005FFFE gives 5, and 0xFFFF0000 gives -1.
    return static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
}

struct MSG {
    HWND hwnd;
    UINT message;
    // What the two parameters hold depends on `message`; both are pointer-sized, so they can carry
    // an address.
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// The fields stand in Win32's order, so a positional initialiser written for the Win32 struct
// fits; keep the order.
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// With a four-byte DWORD there is no padding: 4 + 32 + 128 + 4 + 128 + 128 = 424 bytes, as in
// Win32.
struct DISPLAY_DEVICEA {
    DWORD cb;
    // Room for 31 characters and the terminating zero.
    CHAR DeviceName[32];
    CHAR DeviceString[128];
    DWORD StateFlags;
    CHAR DeviceID[128];
    CHAR DeviceKey[128];
};

// The fields of a display mode that the engine reads; not the full Win32 layout.
struct DEVMODEA {
    // The size of this shorter struct, so take it from sizeof and not from the Win32 figure.
    WORD dmSize;
    // Signed: a monitor left of or above the primary one has negative coordinates.
    POINT dmPosition;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};

struct LASTINPUTINFO {
    UINT cbSize;
    // Subtract as DWORD to get the idle time, which stays right when the clock wraps: input at
    // 0xFFFFFFF0 and now 0x10 give 0x20 milliseconds.
    DWORD dwTime;  // timeGetTime() reading of the user's last input
};

// Window messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
// Ends a message loop: GetMessageA returns 0 for it and 1 for other messages.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SETTINGCHANGE = 0x001A;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
// The button numbers run in threes; the third of each (0x0203, 0x0206, 0x0209) is Win32's double
// click, not declared here.
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr UINT WM_DWMCOMPOSITIONCHANGED = 0x031E;
// Win32 leaves the numbers from here to 0x7FFF to the program, so private messages are WM_USER +
// n.
inline constexpr UINT WM_USER = 0x0400;

// WM_SIZE kinds, WM_ACTIVATE states, WM_SETCURSOR / WM_NCHITTEST codes, WM_MOUSEACTIVATE result.
inline constexpr WPARAM SIZE_RESTORED = 0;
// In Win32 the state is the low word of wParam and the high word tells whether the window is
// minimised, so compare LOWORD(wParam).
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
// Negative, so it must stay in the signed LRESULT; as a WORD it would be 65535.
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT MA_NOACTIVATE = 3;

// WM_SYSCOMMAND commands.
inline constexpr WPARAM SC_SIZE = 0xF000;
// Win32 uses the low four bits of wParam itself, so mask before comparing: 0xF012 & 0xFFF0 is
// SC_MOVE.
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_KEYMENU = 0xF100;
inline constexpr WPARAM SC_SCREENSAVE = 0xF140;
inline constexpr WPARAM SC_MONITORPOWER = 0xF170;

// Button and modifier flags in the wParam of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
// These are bits that combine: the left button with Shift held is 0x0005. They are not the VK_
// codes: MK_MBUTTON has the value of VK_SHIFT.
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

// PeekMessage options.
inline constexpr UINT PM_NOREMOVE = 0x0000;
// Test this bit; PM_NOREMOVE is zero, so masking with it finds nothing.
inline constexpr UINT PM_REMOVE = 0x0001;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
// The top bit: GetWindowLongA returns a signed LONG, so cast a popup's style back to DWORD before
// comparing it as a number.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, so a test for a caption must compare (style & WS_CAPTION) == WS_CAPTION; a non-zero
// result may come from one of them alone.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// Adds up to 0x00CF0000; WS_OVERLAPPED contributes no bits.
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
// The extended styles are a word of their own: this bit means WS_SYSMENU in the ordinary style, so
// the two must not be mixed.
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
// Negative as in Win32, where indexes from 0 up address a window's extra bytes.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
// The commands are plain numbers, not flags: 3 is not 1 and 2 together, so compare them with ==.
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;  // shown, not activated
inline constexpr int SW_RESTORE = 9;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
// Each SWP_NO flag makes the call ignore some of its arguments: with SWP_NOSIZE and SWP_NOMOVE
// together (0x0003) the rectangle passed in has no effect.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
inline constexpr UINT SWP_NOSENDCHANGING = 0x0400;

// Message box types and results.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
// The icon is a four-bit field, not separate flags: 0x30 contains MB_ICONERROR's bit, so mask with
// 0xF0 and compare the whole.
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr int IDOK = 1;

// System metrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CMONITORS = 80;

// Monitors and display devices.
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
// Decides what MonitorFromRect gives for a rectangle that touches no monitor: the primary one
// here, null with MONITOR_DEFAULTTONULL.
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
// A bit beside the attached one: an attached primary display has both, 0x00000005.
inline constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
inline constexpr DWORD DISPLAY_DEVICE_MIRRORING_DRIVER = 0x00000008;
// The largest DWORD, so it can't be confused with a mode index counted up from 0.
inline constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFF;

// The one cursor the engine loads (LoadCursorA(NULL, IDC_ARROW)).
inline const LPCSTR IDC_ARROW = reinterpret_cast<LPCSTR>(std::uintptr_t{32512});

// Virtual-key codes. Letters and digits are their upper-case ASCII codes ('A'..'Z', '0'..'9').
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
// Not 0x03, which is Win32's VK_CANCEL.
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
// The Alt key.
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
// Page Up; VK_NEXT is Page Down.
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_SNAPSHOT = 0x2C;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_RWIN = 0x5C;
inline constexpr int VK_APPS = 0x5D;
// VK_NUMPAD0 + d is digit d: 7 is 0x67, and 9 ends at 0x69, just below VK_MULTIPLY.
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;  // VK_F1 + n - 1 is Fn, up to F24
inline constexpr int VK_F2 = 0x71;
inline constexpr int VK_F9 = 0x78;
// The last function key, by the rule at VK_F1: 0x70 + 24 - 1 = 0x87.
inline constexpr int VK_F24 = 0x87;
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
// From here to VK_RMENU the codes tell left from right; VK_SHIFT, VK_CONTROL and VK_MENU stand for
// either side.
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
// The characters noted beside the numbered VK_OEM_ codes are those of a US keyboard; other layouts
// put others there.
inline constexpr int VK_OEM_1 = 0xBA;  // ;:
inline constexpr int VK_OEM_PLUS = 0xBB;
inline constexpr int VK_OEM_COMMA = 0xBC;
inline constexpr int VK_OEM_MINUS = 0xBD;
inline constexpr int VK_OEM_PERIOD = 0xBE;
inline constexpr int VK_OEM_2 = 0xBF;  // /?
inline constexpr int VK_OEM_3 = 0xC0;  // `~
inline constexpr int VK_OEM_4 = 0xDB;  // [{
inline constexpr int VK_OEM_5 = 0xDC;  // \|
inline constexpr int VK_OEM_6 = 0xDD;  // ]}
inline constexpr int VK_OEM_7 = 0xDE;  // '"
// The extra key of 102-key keyboards, beside the left Shift, which US keyboards lack.
inline constexpr int VK_OEM_102 = 0xE2;
