// The player in hosted mode on a private Xvfb server: it draws into a window this test creates,
// as a screensaver host does, follows the window's size, ends in order on SIGTERM and when the
// host destroys the window (before or after its SIGTERM), and refuses an id that names no window.
#include "Title/PlayerProcessTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using PlayerTest::kStartLimit;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr unsigned long kBackground = 0xFF00FF;  // a colour the title never clears to

std::string WindowIdText(unsigned long id)
{
    std::ostringstream text;
    text << "0x" << std::hex << id;
    return text.str();
}

class HostedPlayerTest : public PlayerTest::PlayerProcessTest {
protected:
    // Starts the player with "-window-id <id>".
    void StartPlayer(const std::string& id)
    {
        PlayerProcessTest::StartPlayer({"-window-id", id}, [] { unsetenv("XSCREENSAVER_WINDOW"); });
    }

    double DrawnShare(Window window, int width = kWidth, int height = kHeight)
    {
        return HostedPlayer::DrawnShare(m_pDisplay, window, width, height, kBackground);
    }

    // Starts the player on a new host window and waits until it has drawn into all of it.
    Window StartDrawingPlayer()
    {
        // Filled with kBackground, as a host prepares it.
        const Window window = CreateHostWindow(kWidth, kHeight, kBackground);
        StartPlayer(WindowIdText(window));
        WaitUntilDrawn(window, kWidth, kHeight);
        return window;
    }
    void WaitUntilDrawn(Window window, int width, int height)
    {
        const auto end = Clock::now() + kStartLimit;
        while (IsRunning() && DrawnShare(window, width, height) < 0.9 && Clock::now() < end)
            std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(IsRunning()) << Diagnostics();
        ASSERT_GE(DrawnShare(window, width, height), 0.9)
            << "the player did not draw into the window's " << width << "x" << height << "\n"
            << Diagnostics();
    }

    // The viewable windows on the screen other than `window`: a player that opened a window of
    // its own would show its picture over the host's.
    int OtherViewableWindows(Window window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(m_pDisplay, DefaultRootWindow(m_pDisplay), &root, &parent, &children, &count);
        int viewable = 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes = {};
            if (children[i] != window &&
                XGetWindowAttributes(m_pDisplay, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                ++viewable;
        }
        if (children)
            XFree(children);
        return viewable;
    }
};

TEST_F(HostedPlayerTest, DrawsIntoTheHostWindowAndEndsInOrderOnSigterm)
{
    const Window window = StartDrawingPlayer();
    EXPECT_EQ(OtherViewableWindows(window), 0) << "the player opened a window of its own";

    ASSERT_EQ(kill(m_Pid, SIGTERM), 0);
    ExpectOrderlyEnd({"SIGTERM received\n"});
    // The window stays the host's, as the host made it.
    XWindowAttributes attributes = {};
    ASSERT_NE(XGetWindowAttributes(m_pDisplay, window, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable);
}

TEST_F(HostedPlayerTest, AHostThatDestroysItsWindowEndsTheRunInOrder)
{
    // A host may destroy its window before or after it sends SIGTERM, or not send it at all,
    // while the player shows its loading screen (usually, when its first picture is there) or
    // its frames.
    enum class Order { DestroyOnly, DestroyThenSigterm, SigtermThenDestroy };
    const struct {
        Order order;
        bool running;
    } cases[] = {
        {Order::DestroyOnly, false},
        {Order::DestroyOnly, true},
        {Order::DestroyThenSigterm, true},
        {Order::SigtermThenDestroy, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::Message() << "order " << static_cast<int>(test.order)
                                          << (test.running ? ", running" : ", loading"));
        const Window window = StartDrawingPlayer();
        if (test.running)
            WaitForLogLine("Total video memory used");  // the first frame's statistics
        if (test.order == Order::SigtermThenDestroy) {
            ASSERT_EQ(kill(m_Pid, SIGTERM), 0);
        }
        XDestroyWindow(m_pDisplay, window);
        XSync(m_pDisplay, False);
        if (test.order == Order::DestroyThenSigterm) {
            ASSERT_EQ(kill(m_Pid, SIGTERM), 0);
        }
        // The player may notice the signal or the window's end first.
        const std::string gone = "The host's window " + WindowIdText(window) + " went away\n";
        if (test.order == Order::DestroyOnly)
            ExpectOrderlyEnd({gone});
        else
            ExpectOrderlyEnd({gone, "SIGTERM received\n"});
    }
}

TEST_F(HostedPlayerTest, FollowsTheHostWindowsSize)
{
    const Window window = StartDrawingPlayer();
    // Wider and lower: drawing at the old size would leave a third of the window as it was.
    constexpr int kNewWidth = 480;
    constexpr int kNewHeight = 200;
    XResizeWindow(m_pDisplay, window, kNewWidth, kNewHeight);
    XSync(m_pDisplay, False);
    WaitUntilDrawn(window, kNewWidth, kNewHeight);
    EXPECT_NE(Log().find("Back buffer resized to the window: 480x200\n"), std::string::npos)
        << Diagnostics();
    ASSERT_EQ(kill(m_Pid, SIGTERM), 0);
    ExpectOrderlyEnd({"SIGTERM received\n"});
}

TEST_F(HostedPlayerTest, AnIdThatNamesNoWindowEndsTheRunWithAFailure)
{
    const Pixmap pixmap =
        XCreatePixmap(m_pDisplay, DefaultRootWindow(m_pDisplay), 8, 8,
                      static_cast<unsigned>(DefaultDepth(m_pDisplay, DefaultScreen(m_pDisplay))));
    XSync(m_pDisplay, False);
    const std::string notAWindow = " does not exist or is not a window\n";
    const struct {
        std::string id;
        std::string logLine;
    } cases[] = {
        // No such resource at all; an existing resource that is not a window; an id beyond
        // the 29 bits of X11 ids.
        {"0x1fffffff", "Window 0x1fffffff" + notAWindow},
        {WindowIdText(pixmap), "Window " + WindowIdText(pixmap) + notAWindow},
        {"0x7fffffff", "Hosted mode: the host's window id is not a window id\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.id);
        StartPlayer(test.id);
        const std::optional<int> status = WaitForExit(kStartLimit);
        ASSERT_TRUE(status.has_value()) << "the player runs without its window\n" << Diagnostics();
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                        << Diagnostics();
        EXPECT_NE(WEXITSTATUS(*status), 0) << Diagnostics();
        EXPECT_NE(Log().find(test.logLine), std::string::npos) << Diagnostics();
    }
    XFreePixmap(m_pDisplay, pixmap);
}

}  // namespace
