#include "Platform/System/Power.h"
#include "Platform/System/SystemInfo.h"

#include "Support/PlatformLogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TestDisplay.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Platform;

namespace {

// A message bus of the test's own, standing in for the system bus.
class CPrivateBus {
public:
    CPrivateBus()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_Pid = ::fork();
        if (m_Pid == 0) {
            ::close(fds[0]);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDERR_FILENO);
            const std::string fd = "--print-address=" + std::to_string(fds[1]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", fd.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            m_Address += c;
        ::close(fds[0]);
    }
    ~CPrivateBus()
    {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGTERM);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    const std::string& Address() const { return m_Address; }

    // Sends logind's PrepareForSleep signal on the bus.
    bool SendPrepareForSleep(bool goingToSleep) const
    {
        const std::string command = "DBUS_SYSTEM_BUS_ADDRESS='" + m_Address +
                                    "' dbus-send --system --type=signal /org/freedesktop/login1 "
                                    "org.freedesktop.login1.Manager.PrepareForSleep boolean:" +
                                    (goingToSleep ? "true" : "false");
        return std::system(command.c_str()) == 0;
    }

private:
    pid_t m_Pid = -1;
    std::string m_Address;
};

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
    ASSERT_TRUE(bus.SendPrepareForSleep(true));
    ASSERT_TRUE(bus.SendPrepareForSleep(false));
    ASSERT_TRUE(bus.SendPrepareForSleep(false));
    EXPECT_TRUE(WaitForResume(watcher));
    EXPECT_TRUE(WaitForResume(watcher));
    EXPECT_FALSE(watcher.PollResumed());
    // No logind on this bus: no suspend time-out.
    EXPECT_EQ(GetPowerTimeouts().suspendSeconds, 0u);
}

}  // namespace
