// The main thread's message queue: SDL's events become window messages, posted messages wait in
// order, then WM_QUIT, then due timers, as on Windows.
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/MouseMotion.h"
#include "Platform/Window/ScriptedInput.h"

#include "Platform/System/Clock.h"
#include "Platform/System/LogSink.h"
#include "Platform/Window/DesktopWindow.h"
#include "Platform/Window/Keys.h"
#include "Platform/Window/Video.h"
#include "Platform/Window/Window.h"
#include "Platform/Window/WindowTable.h"
#include "Platform/Window/X11.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace Platform {
namespace {

// Posted messages may come from any thread.
std::mutex g_PostedMutex;
std::condition_variable g_PostedSignal;
std::deque<MSG> g_Posted;

bool g_bQuitPosted = false;
int g_QuitCode = 0;

struct CTimer {
    HWND m_hWnd;
    std::uintptr_t m_Id;
    UINT m_ElapseMs;
    TIMERPROC m_pProc;
    DWORD m_Due;  // timeGetTime reading
};
std::vector<CTimer> g_Timers;
std::uintptr_t g_LastThreadTimerId = 0;

WPARAM g_MouseButtons = 0;  // MK_ flags of the buttons held
bool g_bAppActive = false;

constexpr UINT kMinimumTimerMs = 10;

bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (window && msg.hwnd != window) {
        return false;
    }
    return (filterMin == 0 && filterMax == 0) ||
           (msg.message >= filterMin && msg.message <= filterMax);
}

bool IsDue(DWORD due, DWORD now)
{
    return static_cast<LONG>(now - due) >= 0;
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, POINT pt = {})
{
    {
        std::lock_guard<std::mutex> lock(g_PostedMutex);
        g_Posted.push_back({window, message, wParam, lParam, timeGetTime(), pt});
    }
    g_PostedSignal.notify_one();
}

WPARAM MouseFlags()
{
    const SDL_Keymod modifiers = SDL_GetModState();
    return g_MouseButtons | ((modifiers & KMOD_SHIFT) ? MK_SHIFT : 0) |
           ((modifiers & KMOD_CTRL) ? MK_CONTROL : 0);
}

void TranslateKey(const SDL_KeyboardEvent& key)
{
    const WindowTable::CWindow* window = WindowTable::FindSdl(key.windowID);
    const int virtualKey = Keys::VirtualKeyFromSdl(key.keysym.sym, key.keysym.scancode);
    if (!window || virtualKey == 0) {
        return;
    }
    // Repeat count 1; bit 30: the key was down before; bit 31: it is being released.
    LPARAM lParam = 1;
    if (key.type == SDL_KEYUP) {
        lParam |= LPARAM{3} << 30;
    } else if (key.repeat) {
        lParam |= LPARAM{1} << 30;
    }
    Post(window->m_hWnd, key.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP,
         static_cast<WPARAM>(virtualKey), lParam);
}

POINT GlobalPoint(const WindowTable::CWindow& window, int x, int y)
{
    int left = 0, top = 0;
    SDL_GetWindowPosition(window.m_pSdlWindow, &left, &top);
    return {left + x, top + y};
}

void TranslateMotion(const SDL_MouseMotionEvent& motion)
{
    WindowTable::CWindow* window = WindowTable::FindSdl(motion.windowID);
    if (!window) {
        return;
    }
    const HWND handle = window->m_hWnd;
    const POINT pt = GlobalPoint(*window, motion.x, motion.y);
    SendMessageA(handle, WM_SETCURSOR, reinterpret_cast<WPARAM>(handle),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    window = WindowTable::Find(handle);
    if (!window) {
        return;
    }
    if (window->m_bCheckFirstMotion) {
        window->m_bCheckFirstMotion = false;
        if (pt.x == window->m_ptPointerAtShow.x && pt.y == window->m_ptPointerAtShow.y) {
            return;  // the resting pointer reported as the window appeared
        }
    }
    Post(handle, WM_MOUSEMOVE, MouseFlags(), MAKELPARAM(motion.x, motion.y), pt);
}

void TranslateButton(const SDL_MouseButtonEvent& button)
{
    struct CButton {
        UINT m_Down;
        UINT m_Up;
        WPARAM m_Flag;
    };
    CButton messages;
    switch (button.button) {
    case SDL_BUTTON_LEFT:
        messages = {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON};
        break;
    case SDL_BUTTON_RIGHT:
        messages = {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON};
        break;
    case SDL_BUTTON_MIDDLE:
        messages = {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON};
        break;
    default:
        return;
    }
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    g_MouseButtons =
        down ? (g_MouseButtons | messages.m_Flag) : (g_MouseButtons & ~messages.m_Flag);
    const WindowTable::CWindow* window = WindowTable::FindSdl(button.windowID);
    if (!window) {
        return;
    }
    const HWND handle = window->m_hWnd;
    const POINT pt = GlobalPoint(*window, button.x, button.y);
    const UINT message = down ? messages.m_Down : messages.m_Up;
    if (down) {
        SendMessageA(handle, WM_SETCURSOR, reinterpret_cast<WPARAM>(handle),
                     MAKELPARAM(HTCLIENT, message));
    }
    Post(handle, message, MouseFlags(), MAKELPARAM(button.x, button.y), pt);
}

void TranslateWindowEvent(const SDL_WindowEvent& event)
{
    const WindowTable::CWindow* window = WindowTable::FindSdl(event.windowID);
    if (!window) {
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        Post(window->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Post(window->m_hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Post(window->m_hWnd, WM_ACTIVATE, WA_INACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        Post(window->m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(event.data1, event.data2));
        break;
    default:
        break;
    }
}

// The primary monitor's size, when the caller knows it better than SDL.
void PostDisplayChange(std::optional<SIZE> primarySize = std::nullopt)
{
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) {
        return;
    }
    const WPARAM bitsPerPixel = SDL_BYTESPERPIXEL(mode.format) * 8u;
    const SIZE size = primarySize.value_or(SIZE{mode.w, mode.h});
    for (HWND window : WindowTable::AllWindows()) {
        Post(window, WM_DISPLAYCHANGE, bitsPerPixel, MAKELPARAM(size.cx, size.cy));
    }
}

// SDL_QUIT comes only when the display server went away (a Wayland compositor that ended):
// closing is otherwise per window, and signals are the program's. Every window gets WM_CLOSE,
// as a host's window that its host destroyed does.
void CloseAllOnDisplayLoss()
{
    Platform::LogLine("The display server closed the connection: the windows close\n");
    for (HWND window : WindowTable::AllWindows()) {
        Post(window, WM_CLOSE, 0, 0);
    }
}

// WM_ACTIVATEAPP tells every window when the focus comes to or leaves the program as a whole;
// focus moving between the program's own windows does not count.
void UpdateAppActivation()
{
    SDL_Window* focus = SDL_GetKeyboardFocus();
    bool active = false;
    for (HWND window : WindowTable::AllWindows()) {
        active = active || (focus && WindowTable::Find(window)->m_pSdlWindow == focus);
    }
    // Focus passing between two of our windows is first a loss, then a gain.
    active = active || (g_bAppActive && X11::FocusIsOnOurWindow());
    if (active == g_bAppActive) {
        return;
    }
    g_bAppActive = active;
    for (HWND window : WindowTable::AllWindows()) {
        Post(window, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
    }
}

void PumpPlatformEvents()
{
    if (!Video::HasDisplay()) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            TranslateKey(event.key);
            break;
        case SDL_MOUSEMOTION:
            TranslateMotion(event.motion);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            TranslateButton(event.button);
            break;
        case SDL_MOUSEWHEEL:
            MouseMotion::NoteWheel(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y
                                                                                   : event.wheel.y);
            break;
        case SDL_WINDOWEVENT:
            TranslateWindowEvent(event.window);
            break;
        case SDL_DISPLAYEVENT:
            PostDisplayChange();
            break;
        case SDL_QUIT:
            CloseAllOnDisplayLoss();
            break;
        default:
            break;
        }
    }
    X11::PumpHostWindowEvents();
    // SDL 2.26 does not tell of monitors changed on X11; RandR does.
    if (const std::optional<SIZE> primarySize = DesktopWindow::ReadEvents()) {
        PostDisplayChange(primarySize);
    }
    UpdateAppActivation();
}

bool TakePosted(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove)
{
    std::lock_guard<std::mutex> lock(g_PostedMutex);
    auto found = std::find_if(g_Posted.begin(), g_Posted.end(), [&](const MSG& posted) {
        return Matches(posted, window, filterMin, filterMax);
    });
    if (found == g_Posted.end()) {
        return false;
    }
    *msg = *found;
    if (remove) {
        g_Posted.erase(found);
    }
    return true;
}

bool TakeTimer(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove)
{
    const DWORD now = timeGetTime();
    for (CTimer& timer : g_Timers) {
        const MSG candidate = {
            timer.m_hWnd, WM_TIMER, timer.m_Id, reinterpret_cast<LPARAM>(timer.m_pProc), now, {}};
        if (IsDue(timer.m_Due, now) && Matches(candidate, window, filterMin, filterMax)) {
            *msg = candidate;
            if (remove) {
                timer.m_Due = now + timer.m_ElapseMs;
            }
            return true;
        }
    }
    return false;
}

void WaitForMessage()
{
    int timeoutMs = -1;
    const DWORD now = timeGetTime();
    for (const CTimer& timer : g_Timers) {
        const int left = std::max<LONG>(0, static_cast<LONG>(timer.m_Due - now));
        timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
    }
    if (Video::HasDisplay()) {
        // Another thread's PostMessageA pushes an SDL event to end this wait.
        if (timeoutMs < 0) {
            SDL_WaitEvent(nullptr);
        } else {
            SDL_WaitEventTimeout(nullptr, timeoutMs);
        }
        return;
    }
    std::unique_lock<std::mutex> lock(g_PostedMutex);
    const auto posted = [] { return !g_Posted.empty(); };
    if (timeoutMs < 0) {
        g_PostedSignal.wait(lock, posted);
    } else {
        g_PostedSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), posted);
    }
}

}  // namespace

namespace MessageQueue {

void ForgetWindow(HWND window)
{
    {
        std::lock_guard<std::mutex> lock(g_PostedMutex);
        std::erase_if(g_Posted, [window](const MSG& msg) { return msg.hwnd == window; });
    }
    std::erase_if(g_Timers, [window](const CTimer& timer) { return timer.m_hWnd == window; });
}

}  // namespace MessageQueue

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg) {
        return FALSE;
    }
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    PumpPlatformEvents();
    if (TakePosted(msg, window, filterMin, filterMax, remove)) {
        return TRUE;
    }
    if (g_bQuitPosted) {
        *msg = {nullptr, WM_QUIT, static_cast<WPARAM>(g_QuitCode), 0, timeGetTime(), {}};
        g_bQuitPosted = g_bQuitPosted && !remove;
        return TRUE;
    }
    return TakeTimer(msg, window, filterMin, filterMax, remove) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        return FALSE;
    }
    while (!PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE)) {
        WaitForMessage();
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* msg)
{
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg) {
        return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    WNDPROC proc = WindowTable::ProcedureOf(msg->hwnd);
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Post(window, message, wParam, lParam);
    if (Video::IsRunning()) {
        SDL_Event wake{};
        wake.type = Video::WakeEventType();
        SDL_PushEvent(&wake);
    }
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = WindowTable::ProcedureOf(window);
    return proc ? proc(window, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode)
{
    g_bQuitPosted = true;
    g_QuitCode = exitCode;
}

std::uintptr_t SetTimer(HWND window, std::uintptr_t id, UINT elapseMs, TIMERPROC proc)
{
    if (window && !IsWindow(window)) {
        return 0;
    }
    elapseMs = std::max(elapseMs, kMinimumTimerMs);
    auto existing = std::find_if(g_Timers.begin(), g_Timers.end(), [&](const CTimer& timer) {
        return timer.m_hWnd == window && timer.m_Id == id;
    });
    const DWORD due = timeGetTime() + elapseMs;
    if (existing != g_Timers.end()) {
        *existing = {window, id, elapseMs, proc, due};
        return window ? TRUE : id;
    }
    // A timer without a window gets an id of its own, whatever was asked.
    const std::uintptr_t timerId = window ? id : ++g_LastThreadTimerId;
    g_Timers.push_back({window, timerId, elapseMs, proc, due});
    return window ? TRUE : timerId;
}

BOOL KillTimer(HWND window, std::uintptr_t id)
{
    const auto removed = std::erase_if(
        g_Timers, [&](const CTimer& timer) { return timer.m_hWnd == window && timer.m_Id == id; });
    return removed ? TRUE : FALSE;
}

SHORT GetKeyState(int virtualKey)
{
    if (const CScriptedInput* script = GetScriptedInput()) {
        return script->KeyState(virtualKey);
    }
    if (!Video::IsRunning()) {
        return 0;
    }
    WPARAM buttonFlag = 0;
    switch (virtualKey) {
    case VK_LBUTTON:
        buttonFlag = MK_LBUTTON;
        break;
    case VK_RBUTTON:
        buttonFlag = MK_RBUTTON;
        break;
    case VK_MBUTTON:
        buttonFlag = MK_MBUTTON;
        break;
    default:
        break;
    }
    bool down = (g_MouseButtons & buttonFlag) != 0;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (int scancode = 0; !buttonFlag && !down && scancode < count; ++scancode) {
        down = keys[scancode] &&
               Keys::ScancodeMatches(static_cast<SDL_Scancode>(scancode), virtualKey);
    }
    const SDL_Keymod modifiers = SDL_GetModState();
    const bool toggled = (virtualKey == VK_CAPITAL && (modifiers & KMOD_CAPS)) ||
                         (virtualKey == VK_NUMLOCK && (modifiers & KMOD_NUM)) ||
                         (virtualKey == VK_SCROLL && (modifiers & KMOD_SCROLL));
    return static_cast<SHORT>((down ? 0x8000 : 0) | (toggled ? 1 : 0));
}

BOOL GetCursorPos(POINT* point)
{
    if (const CScriptedInput* script = GetScriptedInput(); script && point) {
        *point = script->GetCursor();
        return TRUE;
    }
    if (!point || !Video::HasDisplay()) {
        return FALSE;
    }
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *point = {x, y};
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    if (CScriptedInput* script = GetScriptedInput()) {
        script->Warp(x, y);
        return TRUE;
    }
    if (!Video::HasDisplay() || SDL_WarpMouseGlobal(x, y) != 0) {
        return FALSE;
    }
    MouseMotion::NoteWarp(x, y);
    return TRUE;
}

}  // namespace Platform
