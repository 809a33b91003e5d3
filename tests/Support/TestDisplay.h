// A private X server (Xvfb) for the window tests of one test program, and the helpers the tests
// share: a recording window class, waiting for messages, input through xdotool, a fixture that
// destroys the windows a test made, and one that hosts another program in windows of its own.
#pragma once

#include "Platform/Window/Window.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's display connection; a test that uses it includes <X11/Xlib.h> after its other headers
// (Xlib's macros None, Bool and Status would break them).
struct _XDisplay;

namespace WindowTest {

// Starts Xvfb on a display number of its own choosing (so test programs running side by side
// never collide) with one 1280x720 screen, and points DISPLAY at it. The servers end with the
// test program, or earlier at StopServer, which stops every one it started.
void StartServer();
void StopServer();
// Starts an X server with two 1920x1080 monitors side by side (Xorg's dummy driver, through the
// team's two-monitor tool) and points DISPLAY at it; false when the tool or Xorg is missing.
bool StartTwoMonitorServer();

// Every message that reaches a window of the class "Recorded", in order; the class's window
// procedure records and then passes each message to DefWindowProcA.
extern std::vector<MSG> g_Received;
void RegisterRecordedClass();
HWND CreateRecordedWindow(DWORD style, int x, int y, int width, int height);
HWND CreateFullScreenWindow();
// Whether the window asks the window manager to show it full screen (_NET_WM_STATE_FULLSCREEN).
bool AsksForFullScreen(HWND window);

// Dispatches messages until one that was received satisfies `found`, or until a generous limit
// passes (the test then fails on its own expectation). Returns the message found.
MSG PumpUntil(const std::function<bool(const MSG&)>& found);
// Dispatches messages until `condition` holds, or until the same limit passes.
void PumpUntilTrue(const std::function<bool()>& condition);
// Dispatches whatever is pending now, including what the X server still has on its way.
void PumpPending();
std::vector<MSG> ReceivedOf(UINT message);

// Runs xdotool with the arguments; true when it succeeded.
bool Xdotool(const std::string& arguments);

// A window's pixels as RGB bytes, rows top first.
struct WindowPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool operator==(const WindowPicture&) const = default;
    bool IsUniform() const;
    // The pixel as 0xRRGGBB.
    unsigned long Pixel(int x, int y) const;
};
// What the X server shows in the window (the root window: the whole screen); empty when the
// window does not exist.
WindowPicture TakePicture(_XDisplay* display, unsigned long window);

// For tests that look at another program's windows, which may go at any moment: from now on a
// request about one that is already gone (BadWindow) is no fault of the test's, where Xlib's own
// handler would end the test program. Other X errors fail the test.
void IgnoreVanishedWindows();

// A test whose windows, once kept, are destroyed when it ends.
class WindowKeepingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (HWND window : m_Windows)
            Platform::DestroyWindow(window);
    }
    HWND Keep(HWND window)
    {
        EXPECT_NE(window, nullptr);
        m_Windows.push_back(window);
        return window;
    }

    std::vector<HWND> m_Windows;
};

// A test that plays a screen-saver host: it makes windows of its own on the suite's Xvfb server,
// through a display connection of its own, and runs a program in a child process that draws into
// them. The child still running when the test ends is killed; the folder is the test's.
class HostWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartServer(); }
    void SetUp() override;
    void TearDown() override;

    // A mapped window of the size, filled with the background pixel value; its X id.
    unsigned long CreateHostWindow(int width, int height, unsigned long background);
    // Runs the program with the arguments in a child process, once `prepare` has set up the
    // child's environment and output there; the child's pid (-1 when none could be made).
    static pid_t StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                              const std::function<void()>& prepare);
    // Waits for the child to end: its wait status, and its pid then -1; or nullopt when it still
    // runs at the limit.
    static std::optional<int> WaitForExit(pid_t& pid, std::chrono::seconds limit);
    // Whether the child still runs; one that ended is left to WaitForExit, with its status.
    static bool IsRunning(pid_t pid);
    // Kills the child if there is one and reaps it.
    static void Kill(pid_t& pid);

    // The same for the test's one child, m_Pid.
    void StartChild(const std::string& program, const std::vector<std::string>& arguments,
                    const std::function<void()>& prepare)
    {
        m_Pid = StartProcess(program, arguments, prepare);
    }
    std::optional<int> WaitForExit(std::chrono::seconds limit) { return WaitForExit(m_Pid, limit); }
    bool IsRunning() const { return IsRunning(m_Pid); }

    CTempFolder m_Folder;
    _XDisplay* m_pDisplay = nullptr;
    pid_t m_Pid = -1;
};

}  // namespace WindowTest
