#include "Platform/System/Power.h"
#include "Platform/System/SystemInfo.h"

#include "Support/PlatformLogMark.h"
#include "Support/PrivateBus.h"
#include "Support/ScopedEnv.h"
#include "Support/TestDisplay.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace Platform;

namespace {

// Sends logind's PrepareForSleep signal on the test's bus, which stands in for the system bus.
bool SendPrepareForSleep(const CPrivateBus& bus, bool goingToSleep)
{
    const std::string command = "DBUS_SYSTEM_BUS_ADDRESS='" + bus.Address() +
                                "' dbus-send --system --type=signal /org/freedesktop/login1 "
                                "org.freedesktop.login1.Manager.PrepareForSleep boolean:" +
                                (goingToSleep ? "true" : "false");
    return std::system(command.c_str()) == 0;
}

// Polls until the watcher reports a resume, or a generous limit passes.
bool WaitForResume(CSleepWatcher& watcher)
{
    for (int i = 0; i < 2000; ++i) {
        if (watcher.PollResumed())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Power, NeutralAnswersWithoutDisplayOrBusAreLoggedOnce)
{
    CScopedEnv display("DISPLAY", "");
    CScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const CPlatformLogMark mark;
    const PowerTimeouts timeouts = GetPowerTimeouts();
    EXPECT_EQ(timeouts.monitorOffSeconds, 0u);
    EXPECT_EQ(timeouts.suspendSeconds, 0u);
    EXPECT_FALSE(IsMonitorOn().has_value());
    EXPECT_FALSE(TurnMonitorsOff());

    CSleepWatcher watcher;
    EXPECT_FALSE(watcher.IsAvailable());
    EXPECT_FALSE(watcher.PollResumed());
    CSleepWatcher second;
    EXPECT_FALSE(second.PollResumed());
    EXPECT_NE(mark.Text().find("PM: display power unavailable: no X display\n"), std::string::npos);
    EXPECT_NE(mark.Text().find("PM: sleep and resume unavailable: no system bus"),
              std::string::npos);
    EXPECT_EQ(mark.Lines(), 2u) << mark.Text();
}

TEST(Power, ServerWithoutDpmsAnswersNeutrally)
{
    // Xvfb has no DPMS extension.
    WindowTest::StartServer();
    const CPlatformLogMark mark;
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_FALSE(IsMonitorOn().has_value());
    EXPECT_FALSE(TurnMonitorsOff());
    EXPECT_EQ(GetPowerTimeouts().monitorOffSeconds, 0u);
    EXPECT_NE(mark.Text().find("PM: display power unavailable: the X server offers no DPMS\n"),
              std::string::npos)
        << mark.Text();
    EXPECT_EQ(mark.Lines(), 1u);
}

// The log's screen saver lines read the X server's own setting (in this suite for its server).
TEST(SystemInfo, X11ScreenSaverTimeoutIsTheServersSetting)
{
    int seconds = -1;
    {
        CScopedEnv display("DISPLAY", "");
        EXPECT_FALSE(GetX11ScreenSaverTimeout(&seconds));
    }
    WindowTest::StartServer();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for (const int timeout : {123, 0}) {
        XSetScreenSaver(display, timeout, 0, DefaultBlanking, DefaultExposures);
        XSync(display, False);
        ASSERT_TRUE(GetX11ScreenSaverTimeout(&seconds));
        EXPECT_EQ(seconds, timeout);
    }
    XCloseDisplay(display);
}

TEST(Power, ResumeFromSleepIsSeenOncePerResume)
{
    CPrivateBus bus;
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
    CScopedEnv busEnv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address());

    CSleepWatcher watcher;
    ASSERT_TRUE(watcher.IsAvailable());
    EXPECT_FALSE(watcher.PollResumed());
    // Going to sleep is not a resume; each resume is reported once.
    ASSERT_TRUE(SendPrepareForSleep(bus, true));
    ASSERT_TRUE(SendPrepareForSleep(bus, false));
    ASSERT_TRUE(SendPrepareForSleep(bus, false));
    EXPECT_TRUE(WaitForResume(watcher));
    EXPECT_TRUE(WaitForResume(watcher));
    EXPECT_FALSE(watcher.PollResumed());
    // No logind on this bus: no suspend time-out.
    EXPECT_EQ(GetPowerTimeouts().suspendSeconds, 0u);
}

}  // namespace
