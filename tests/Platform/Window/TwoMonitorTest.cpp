// Two monitors side by side (Xorg's dummy driver): their devices, rectangles and modes, a
// full-screen window on the second one, and the notice a desktop window gets when a monitor's
// mode changes (RandR).
#include "Support/TestDisplay.h"

#include "Platform/Window/WindowNative.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <tuple>

using namespace WindowTest;

namespace {

class TwoMonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_bServer = StartTwoMonitorServer(); }
    void SetUp() override
    {
        if (!s_bServer) {
            GTEST_SKIP() << "no two-monitor X server (Xorg's dummy driver) on this machine";
        }
        g_Received.clear();
    }

    static bool s_bServer;
};
bool TwoMonitorTest::s_bServer = false;

TEST_F(TwoMonitorTest, EachMonitorIsADisplayDeviceWithItsRectangleAndModes)
{
    DISPLAY_DEVICEA adapters[2];
    ASSERT_TRUE(Platform::EnumDisplayDevicesA(nullptr, 0, &adapters[0], 0));
    ASSERT_TRUE(Platform::EnumDisplayDevicesA(nullptr, 1, &adapters[1], 0));
    EXPECT_FALSE(Platform::EnumDisplayDevicesA(nullptr, 2, &adapters[0], 0));
    EXPECT_STREQ(adapters[1].DeviceName, "\\\\.\\DISPLAY2");
    EXPECT_NE(adapters[0].StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u);
    EXPECT_EQ(adapters[1].StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
    DISPLAY_DEVICEA monitor;
    ASSERT_TRUE(Platform::EnumDisplayDevicesA(adapters[1].DeviceName, 0, &monitor, 0));
    EXPECT_STREQ(monitor.DeviceString, "DUMMY1");

    DEVMODEA mode;
    ASSERT_TRUE(
        Platform::EnumDisplaySettingsA(adapters[1].DeviceName, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPosition.x, 1920);
    EXPECT_EQ(mode.dmPosition.y, 0);
    EXPECT_EQ(mode.dmPelsWidth, 1920u);
    EXPECT_EQ(mode.dmPelsHeight, 1080u);
    EXPECT_EQ(mode.dmDisplayFrequency, 60u);
    int modes = 0;
    bool listsTheCurrentSize = false;
    while (Platform::EnumDisplaySettingsA(adapters[1].DeviceName, modes, &mode)) {
        listsTheCurrentSize =
            listsTheCurrentSize || (mode.dmPelsWidth == 1920 && mode.dmPelsHeight == 1080);
        ++modes;
    }
    EXPECT_GT(modes, 1);
    EXPECT_TRUE(listsTheCurrentSize);

    // A rectangle belongs to the monitor that holds most of it.
    const RECT mostlySecond = {1800, 0, 2200, 100};
    const RECT first = {0, 0, 10, 10};
    EXPECT_NE(Platform::MonitorFromRect(&mostlySecond, MONITOR_DEFAULTTONULL),
              Platform::MonitorFromRect(&first, MONITOR_DEFAULTTONULL));
    EXPECT_EQ(Platform::GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(Platform::GetSystemMetrics(SM_CXSCREEN), 1920);
}

TEST_F(TwoMonitorTest, FullScreenWindowOnTheSecondMonitor)
{
    HWND second = CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 1920, 0, 1920, 1080);
    ASSERT_NE(second, nullptr);
    SDL_Window* sdlWindow = Platform::GetSdlWindow(second);
    EXPECT_EQ(SDL_GetWindowDisplayIndex(sdlWindow), 1);
    EXPECT_TRUE(AsksForFullScreen(second));
    RECT rect;
    ASSERT_TRUE(Platform::GetWindowRect(second, &rect));
    EXPECT_EQ(rect.left, 1920);
    EXPECT_EQ(rect.right, 3840);

    Platform::DestroyWindow(second);
}

// Runs xrandr on the test's server; true when it succeeded.
bool Xrandr(const std::string& arguments)
{
    return std::system(("xrandr " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The monitors as the server started them, once the test is over.
struct CMonitorsRestored {
    ~CMonitorsRestored()
    {
        Xrandr("--output DUMMY0 --mode 1920x1080 --pos 0x0 --output DUMMY1 --mode 1920x1080 "
               "--right-of DUMMY0");
    }
};

TEST_F(TwoMonitorTest, DesktopWindowsHearOfAMonitorsNewMode)
{
    RegisterRecordedClass();
    const HWND desktop = Platform::CreateDesktopWindow("Recorded", "Desktop", WS_CHILD | WS_VISIBLE,
                                                       1920, 0, 1920, 1080);
    ASSERT_NE(desktop, nullptr);
    PumpPending();
    const CMonitorsRestored restored;
    const auto displayChange = [&](const MSG& msg) {
        return msg.hwnd == desktop && msg.message == WM_DISPLAYCHANGE;
    };
    // The primary monitor's size comes with the notice.
    for (const auto& [mode, width, height] :
         {std::tuple{"1280x720", 1280, 720}, std::tuple{"1920x1080", 1920, 1080}}) {
        SCOPED_TRACE(mode);
        g_Received.clear();
        ASSERT_TRUE(Xrandr(std::string("--output DUMMY0 --mode ") + mode));
        const MSG change = PumpUntil(displayChange);
        EXPECT_EQ(change.message, WM_DISPLAYCHANGE);
        EXPECT_EQ(LOWORD(change.lParam), width);
        EXPECT_EQ(HIWORD(change.lParam), height);
    }
    Platform::DestroyWindow(desktop);
}

}  // namespace
