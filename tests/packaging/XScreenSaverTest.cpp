// The installed player as the real XScreenSaver runs it: a fresh install of this tree, a private
// Xvfb server, and a private HOME whose ~/.xscreensaver names the installed player as the README
// says. On activation the player draws into XScreenSaver's window; on deactivation it ends in
// order. XScreenSaver starts no screensaver as root, so a test run as root runs it as nobody.
#include "Support/HostedPlayerChecks.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Hang guards only, generous for a sanitized build on a busy machine: no check here times the
// player or XScreenSaver.
constexpr auto kAnswerLimit = 60s;
constexpr auto kPlayerLimit = 300s;
constexpr auto kExitLimit = 60s;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

class XScreenSaverTest : public WindowTest::HostWindowTest {
protected:
    void SetUp() override
    {
        HostWindowTest::SetUp();
        // XScreenSaver and the player, run as nobody, reach the install and the home folder.
        ASSERT_EQ(chmod(m_Folder.Path().c_str(), 0755), 0);
        const std::string prefix = m_Folder / "prefix";
        const std::string install = std::string("\"") + ND_CMAKE_COMMAND + "\" --install \"" +
                                    ND_BUILD_TREE + "\" --strip --prefix \"" + prefix + "\" >\"" +
                                    (m_Folder / "install.out") + "\" 2>&1";
        ASSERT_EQ(std::system(install.c_str()), 0) << m_Folder.Read("install.out");
        // The README's line with this install's path. Without a version line of its own the file
        // reads as an old one, to which XScreenSaver adds its own screensavers: "mode: one"
        // keeps the first of the list, the player.
        m_Folder.Write("home/.xscreensaver",
                       "programs: \"Nivor Dorvin 3D\" " + prefix +
                           "/bin/nivor-dorvin-3d-screensaver\n"
                           "lock: False\nmode: one\nselected: 0\nfade: False\nunfade: False\n");
        ASSERT_EQ(mkdir((m_Folder / "home/run").c_str(), 0700), 0);
        if (getuid() == 0) {
            for (const char* name : {"home", "home/.xscreensaver", "home/run"})
                ASSERT_EQ(chown((m_Folder / name).c_str(), kNobody, kNoGroup), 0);
        }
    }

    void TearDown() override
    {
        if (IsRunning()) {
            Command("-exit");
            WaitForExit(kExitLimit);
        }
        HostWindowTest::TearDown();
    }

    void StartXScreenSaver()
    {
        const std::string output = m_Folder / "xscreensaver.out";
        const std::string home = m_Folder / "home";
        StartChild("/usr/bin/xscreensaver", {"-no-splash", "-verbose"}, [&] {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
            unsetenv("XDG_STATE_HOME");
            unsetenv("XDG_CONFIG_HOME");
            setenv("ALSOFT_DRIVERS", "null", 1);
            // SDL's D-Bus connection keeps blocks that only libdbus refers to.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            if (getuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0))
                _exit(126);
        });
    }

    // Runs xscreensaver-command with the switch; its exit status.
    int Command(const std::string& option)
    {
        return std::system(
            ("xscreensaver-command " + option + " >>\"" + (m_Folder / "command.out") + "\" 2>&1")
                .c_str());
    }

    // Whether XScreenSaver answers its command before it ends or the limit passes.
    bool WaitUntilAnswering()
    {
        const auto end = Clock::now() + kAnswerLimit;
        while (IsRunning() && Clock::now() < end) {
            if (Command("-time") == 0)
                return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    void WaitUntil(const std::function<bool()>& condition, const std::string& what)
    {
        const auto end = Clock::now() + kPlayerLimit;
        while (!condition() && Clock::now() < end)
            std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(condition()) << what << "\n" << Diagnostics();
    }

    // XScreenSaver's window covers the screen: the screen's picture is its window's.
    double ScreenDrawnShare()
    {
        const int screen = DefaultScreen(m_pDisplay);
        return HostedPlayer::DrawnShare(m_pDisplay, DefaultRootWindow(m_pDisplay),
                                        DisplayWidth(m_pDisplay, screen),
                                        DisplayHeight(m_pDisplay, screen), 0x000000);
    }

    std::string Log() const
    {
        return m_Folder.Read("home/.local/state/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log");
    }
    std::string Diagnostics() const
    {
        return "player's log:\n" + Log() + "\nxscreensaver:\n" + m_Folder.Read("xscreensaver.out") +
               "\nxscreensaver-command:\n" + m_Folder.Read("command.out");
    }
    static std::string LastLine(const std::string& text)
    {
        const size_t end = text.find_last_not_of('\n');
        if (end == std::string::npos)
            return "(no output)";
        const size_t newline = text.rfind('\n', end);
        const size_t start = newline == std::string::npos ? 0 : newline + 1;
        return text.substr(start, end + 1 - start);
    }
};

TEST_F(XScreenSaverTest, RunsTheInstalledPlayerInItsWindowAndEndsItInOrder)
{
    StartXScreenSaver();
    if (!WaitUntilAnswering())
        GTEST_SKIP() << "xscreensaver cannot start here: "
                     << LastLine(m_Folder.Read("xscreensaver.out"));

    ASSERT_EQ(Command("-activate"), 0) << Diagnostics();
    // The first frame's statistics, then the frames over most of the black window.
    WaitUntil([&] { return Log().find("Total video memory used") != std::string::npos; },
              "the player drew no frame");
    WaitUntil([&] { return ScreenDrawnShare() >= 0.5; }, "the player's frames are not on screen");

    ASSERT_EQ(Command("-deactivate"), 0) << Diagnostics();
    WaitUntil([&] { return Log().find("FinalCleanup\n") != std::string::npos; },
              "the player did not end");
    EXPECT_TRUE(HostedPlayer::ShowsOrderlyEnd(Log(), {"SIGTERM received\n", "The host's window "}));
}

}  // namespace
