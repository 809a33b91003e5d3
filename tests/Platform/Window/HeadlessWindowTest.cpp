// Without a display: off-screen windows, the message queue and its timers, and what cannot be
// had without a display.
#include "Support/PlatformLogMark.h"
#include "Support/TestDisplay.h"

#include "Platform/System/Clock.h"
#include "Platform/Window/Keys.h"
#include "Platform/Window/WindowNative.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace WindowTest;

namespace {

// Constructed before main runs, so it is in place before the first test creates a window.
const CPlatformLogMark g_Logged;

// Runs each test without a display server and with an empty message queue.
class HeadlessWindowTest : public WindowKeepingTest {
protected:
    // Runs once before the first test, so that a desktop session the tests were started from isn't
    // picked up.
    static void SetUpTestSuite()
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
    }
    void SetUp() override
    {
        // The queue outlives a single test; a message left by an earlier one would upset the
        // counts and the order checked here.
        MSG msg;
        while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        g_Received.clear();
    }
};

std::vector<DWORD> g_TimerCalls;
// Notes the id it is called with, which tells which timer fired.
void RecordTimer(HWND, UINT, std::uintptr_t id, DWORD)
{
    g_TimerCalls.push_back(static_cast<DWORD>(id));
}

// Empties the queue and returns how many messages it held. Peeking doesn't wait, so with nothing
// due it returns 0 at once.
int DispatchAll()
{
    int count = 0;
    MSG msg;
    while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        Platform::DispatchMessageA(&msg);
        ++count;
    }
    return count;
}

TEST_F(HeadlessWindowTest, WindowsStayOffScreenWithTheirRectangleAndMessages)
{
    HWND window = Keep(CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 100, 50, 640, 480));
    EXPECT_NE(g_Logged.Text().find("No display: windows stay off screen"), std::string::npos);
    EXPECT_EQ(Platform::GetSdlWindow(window), nullptr);
    EXPECT_EQ(Platform::GetX11Window(window), 0u);
    RECT rect;
    ASSERT_TRUE(Platform::GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 100);
    // The top at 50 plus the height of 480.
    EXPECT_EQ(rect.bottom, 530);
    // SWP_NOMOVE makes the call ignore the position 0, 0: only the size changes, and the left edge
    // is still 100 below.
    ASSERT_TRUE(Platform::SetWindowPos(window, nullptr, 0, 0, 320, 200, SWP_NOMOVE));
    ASSERT_TRUE(Platform::GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 200);
    ASSERT_TRUE(Platform::GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 100);

    // Closing through the default handling destroys the window.
    Platform::PostMessageA(window, WM_CLOSE, 0, 0);
    DispatchAll();
    EXPECT_EQ(g_Received.back().message, WM_DESTROY);
    EXPECT_FALSE(Platform::IsWindow(window));
}

TEST_F(HeadlessWindowTest, PostedMessagesComeInOrderThenQuit)
{
    HWND window = Keep(CreateRecordedWindow(WS_POPUP, 0, 0, 10, 10));
    Platform::PostMessageA(window, WM_USER, 1, 0);
    // Posted between other messages on purpose: the quit must not overtake those posted after it.
    Platform::PostQuitMessage(3);
    Platform::PostMessageA(window, WM_USER + 1, 2, 0);
    // Has no window, so it takes its place in the order but reaches no window procedure.
    Platform::PostMessageA(nullptr, WM_COMMAND, 1001, 0);

    MSG msg;
    // A look without removing, and a filtered look, leave the queue as it was.
    ASSERT_TRUE(Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    // The filter admits only WM_USER + 1, so the look skips the WM_USER message ahead of it.
    ASSERT_TRUE(Platform::PeekMessageA(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u);

    std::vector<UINT> order;
    // GetMessageA returns 0 for WM_QUIT, which ends the loop with msg still holding the exit code
    // from PostQuitMessage.
    while (Platform::GetMessageA(&msg, nullptr, 0, 0)) {
        order.push_back(msg.message);
        Platform::DispatchMessageA(&msg);
    }
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_COMMAND}));
    EXPECT_EQ(ReceivedOf(WM_USER).size(), 1u);
    // The quit was delivered once and isn't reported again.
    EXPECT_FALSE(Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(HeadlessWindowTest, SendMessageCallsTheWindowProcedureAtOnce)
{
    HWND window = Keep(CreateRecordedWindow(WS_POPUP, 0, 0, 10, 10));
    // Drops what creating the window recorded, so that entry 0 is the message sent next.
    g_Received.clear();
    EXPECT_EQ(Platform::SendMessageA(window, WM_NCHITTEST, 0, 0), HTCLIENT);
    ASSERT_EQ(g_Received.size(), 1u);
    EXPECT_EQ(g_Received[0].message, WM_NCHITTEST);
    // A value that is no window's handle gives 0 instead of being followed as a pointer.
    EXPECT_EQ(Platform::SendMessageA(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0), 0);
}

TEST_F(HeadlessWindowTest, TimersFireOnTheQueueClock)
{
    // Has to exist before the timers are set, so that their periods count from the fake time.
    Platform::FakeClock clock(1'000'000'000);
    HWND window = Keep(CreateRecordedWindow(WS_POPUP, 0, 0, 10, 10));
    // A timer without a window is known by the id returned here; the checks below use that one,
    // not the 77 passed in.
    const std::uintptr_t threadTimer = Platform::SetTimer(nullptr, 77, 20, RecordTimer);
    ASSERT_NE(threadTimer, 0u);
    ASSERT_TRUE(Platform::SetTimer(window, 5, 100, nullptr));
    g_TimerCalls.clear();
    g_Received.clear();

    // 19 of 20 ms: nothing is due yet, and one more millisecond makes the timer fire.
    clock.AdvanceSeconds(0.019);
    EXPECT_EQ(DispatchAll(), 0);
    clock.AdvanceSeconds(0.001);
    EXPECT_EQ(DispatchAll(), 1);
    EXPECT_EQ(g_TimerCalls, std::vector<DWORD>{static_cast<DWORD>(threadTimer)});
    EXPECT_EQ(DispatchAll(), 0);  // one WM_TIMER per period, however long the wait

    // Now at 100 ms. The 20 ms timer has passed 40, 60, 80 and 100 but yields one message; the
    // window's timer yields the other, hence 2.
    clock.AdvanceSeconds(0.080);
    EXPECT_EQ(DispatchAll(), 2);
    const std::vector<MSG> timers = ReceivedOf(WM_TIMER);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].hwnd, window);
    EXPECT_EQ(timers[0].wParam, 5u);

    EXPECT_TRUE(Platform::KillTimer(nullptr, threadTimer));
    // The id is no longer known after the first call.
    EXPECT_FALSE(Platform::KillTimer(nullptr, threadTimer));
    ASSERT_TRUE(Platform::DestroyWindow(window));  // takes its timers along
    clock.AdvanceSeconds(1.0);
    EXPECT_EQ(DispatchAll(), 0);
    // A destroyed window can't get a new timer; 0 means none was set.
    EXPECT_EQ(Platform::SetTimer(window, 1, 10, nullptr), 0u);
}

TEST_F(HeadlessWindowTest, WhatNeedsADisplayFailsSafely)
{
    // Returns at once with IDOK, as nobody could press a button, and puts the text in the log
    // instead.
    EXPECT_EQ(Platform::MessageBoxA(nullptr, "Not enough memory.", "Player", MB_ICONERROR), IDOK);
    EXPECT_NE(g_Logged.Text().find("Message box \"Player\": Not enough memory."),
              std::string::npos);

    DISPLAY_DEVICEA device;
    DEVMODEA mode;
    EXPECT_FALSE(Platform::EnumDisplayDevicesA(nullptr, 0, &device, 0));
    EXPECT_FALSE(Platform::EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    const RECT rect = {0, 0, 10, 10};
    EXPECT_EQ(Platform::MonitorFromRect(&rect, MONITOR_DEFAULTTOPRIMARY), nullptr);
    EXPECT_EQ(Platform::GetSystemMetrics(SM_CXSCREEN), 0);

    // With the class registered, the missing display is what makes the two window calls below
    // fail.
    RegisterRecordedClass();
    EXPECT_EQ(Platform::CreateWindowFromX11("Recorded", 0x400001), nullptr);
    EXPECT_NE(g_Logged.Text().find("Can't use window 0x400001: no X11 display"), std::string::npos);
    EXPECT_EQ(Platform::GetRootWindowId(), 0u);
    EXPECT_EQ(
        Platform::CreateDesktopWindow("Recorded", "Desktop", WS_CHILD | WS_VISIBLE, 0, 0, 64, 64),
        nullptr);
    EXPECT_NE(g_Logged.Text().find("Can't create a desktop window: no X11 display"),
              std::string::npos);
    // The first field is the structure's size, which Win32 callers must fill in before the call.
    LASTINPUTINFO info = {sizeof(LASTINPUTINFO), 0};
    EXPECT_FALSE(Platform::GetLastInputInfo(&info));
    POINT point;
    EXPECT_FALSE(Platform::GetCursorPos(&point));
    EXPECT_EQ(Platform::GetKeyState(VK_ESCAPE), 0);
}

// Needs no fixture, as the mapping depends only on the two values passed in.
TEST(VirtualKeyTest, LettersFollowTheLayoutAndEverythingElseThePosition)
{
    // A Latin letter in the keycode wins: SDLK_z at the position of Y gives 'Z'. Otherwise the
    // scancode decides: 0x0444 is no Latin letter, so position A gives 'A', and '&' at position 1
    // gives '1'. Left and right modifiers share one code, and keys without a counterpart give 0.
    const struct {
        SDL_Keycode m_Keycode;
        SDL_Scancode m_Scancode;
        int m_VirtualKey;
    } keys[] = {
        {SDLK_z, SDL_SCANCODE_Y, 'Z'},          // German layout: Z where US has Y
        {0x0444, SDL_SCANCODE_A, 'A'},          // Russian layout: a Cyrillic letter
        {SDLK_AMPERSAND, SDL_SCANCODE_1, '1'},  // French layout: digits need Shift
        {SDLK_0, SDL_SCANCODE_0, '0'},
        {SDLK_KP_1, SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1},
        {SDLK_1, SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1},  // a keypad digit stays a keypad key
        {SDLK_F24, SDL_SCANCODE_F24, VK_F24},
        {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL},
        {SDLK_RALT, SDL_SCANCODE_RALT, VK_MENU},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, VK_OEM_1},
        {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0},
        {SDLK_MUTE, SDL_SCANCODE_MUTE, 0},
    };
    for (const auto& key : keys) {
        // Names the scancode in a failure, since the loop checks all rows with the same line.
        SCOPED_TRACE(key.m_Scancode);
        EXPECT_EQ(Platform::Keys::VirtualKeyFromSdl(key.m_Keycode, key.m_Scancode),
                  key.m_VirtualKey);
    }
}

}  // namespace
