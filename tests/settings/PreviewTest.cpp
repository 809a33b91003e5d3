#include "Support/TempFolder.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: only a hang would take this long.
constexpr auto kLimit = 60s;
constexpr unsigned kWidth = 152, kHeight = 112;

// "/p <window>" of the settings program into windows of the test's own, on a private Xvfb server.
class SettingsPreview : public ::testing::Test {
protected:
    static void SetUpTestSuite() { WindowTest::StartServer(); }

    void SetUp() override
    {
        m_pDisplay = XOpenDisplay(nullptr);
        ASSERT_NE(m_pDisplay, nullptr);
    }
    void TearDown() override
    {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }

    Window CreateParent()
    {
        const Window window = XCreateSimpleWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), 0, 0,
                                                  kWidth, kHeight, 0, 0, 0);
        XMapWindow(m_pDisplay, window);
        XSync(m_pDisplay, False);
        return window;
    }
    void StartPreview(const std::string& window)
    {
        m_Pid = fork();
        ASSERT_GE(m_Pid, 0);
        if (m_Pid == 0) {
            setenv("XDG_CONFIG_HOME", (m_Folder / "config").c_str(), 1);
            execl(ND_SETTINGS_PROGRAM, ND_SETTINGS_PROGRAM, "/p", window.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // The program's wait status, or nullopt when it still runs at the limit.
    std::optional<int> WaitForExit()
    {
        const auto end = Clock::now() + kLimit;
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    // The window's children, once it has one (or none at the limit).
    unsigned WaitForChild(Window parent)
    {
        const auto end = Clock::now() + kLimit;
        for (;;) {
            Window root = 0, parentOfParent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            XQueryTree(m_pDisplay, parent, &root, &parentOfParent, &children, &count);
            if (children)
                XFree(children);
            if (count > 0 || Clock::now() >= end)
                return count;
            std::this_thread::sleep_for(10ms);
        }
    }

    Display* m_pDisplay = nullptr;
    pid_t m_Pid = -1;
    CTempFolder m_Folder;
};

TEST_F(SettingsPreview, CoversTheWindowUntilItIsDestroyed)
{
    const Window parent = CreateParent();
    StartPreview(std::to_string(parent));
    EXPECT_EQ(WaitForChild(parent), 1u);

    XDestroyWindow(m_pDisplay, parent);
    XSync(m_pDisplay, False);
    const std::optional<int> status = WaitForExit();
    ASSERT_TRUE(status.has_value()) << "the preview outlived its window";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(SettingsPreview, AWindowThatIsGoneEndsItAtOnce)
{
    const Window gone = CreateParent();
    XDestroyWindow(m_pDisplay, gone);
    XSync(m_pDisplay, False);
    for (const std::string& id : {std::to_string(gone), std::string("0"), std::string("x")}) {
        StartPreview(id);
        const std::optional<int> status = WaitForExit();
        ASSERT_TRUE(status.has_value()) << id;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << id;
    }
}

}  // namespace
