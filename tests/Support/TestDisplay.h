// A private X server (Xvfb) for the window tests of one test program, and the helpers the tests
// share: a recording window class, waiting for messages, input through xdotool, and a fixture
// that destroys the windows a test made.
#pragma once

#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace WindowTest {

// Starts Xvfb on a display number of its own choosing (so test programs running side by side
// never collide) with one 1280x720 screen, and points DISPLAY at it.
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

}  // namespace WindowTest
