// The player as the desktop's animated wallpaper ("/w"), run by the test in a child process on a
// private X server without a window manager: a desktop window on each monitor (two with the
// two-monitor server), lowest in the stack, that lets clicks through to the root window and shows
// the title behind another program's window (a picture of the screen goes beside the suite),
// pauses while a screensaver instance of the player runs beside it and while another window
// covers it, and starts anew on the monitors as they are when one changes its mode.
// Without an X display the start fails with the wallpaper's message.
#include "D3DApplication/ShellSettings.h"
#include "Support/MakerSettings.h"
#include "Support/ScopedEnv.h"
#include "Title/PlayerProcessTest.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using PlayerTest::kStartLimit;
using WindowTest::WindowPicture;

constexpr unsigned long kOtherColour = 0xFF00FF;  // a colour the title never shows

struct Rectangle {
    int x, y, width, height;
    bool operator==(const Rectangle&) const = default;
};

class WallpaperPlayerTest : public PlayerTest::PlayerProcessTest {
protected:
    // The viewable top-level windows, lowest first.
    std::vector<Window> ViewableWindows()
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(m_pDisplay, DefaultRootWindow(m_pDisplay), &root, &parent, &children, &count);
        std::vector<Window> viewable;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes = {};
            if (XGetWindowAttributes(m_pDisplay, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                viewable.push_back(children[i]);
        }
        if (children)
            XFree(children);
        return viewable;
    }

    bool IsDesktopWindow(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool desktop = false;
        if (XGetWindowProperty(m_pDisplay, window,
                               XInternAtom(m_pDisplay, "_NET_WM_WINDOW_TYPE", False), 0, 1, False,
                               XA_ATOM, &type, &format, &count, &after, &data) == Success &&
            data) {
            desktop =
                count == 1 && *reinterpret_cast<const Atom*>(data) ==
                                  XInternAtom(m_pDisplay, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
            XFree(data);
        }
        return desktop;
    }

    std::vector<Window> DesktopWindows()
    {
        std::vector<Window> desktop;
        for (Window window : ViewableWindows())
            if (IsDesktopWindow(window))
                desktop.push_back(window);
        return desktop;
    }

    Rectangle Geometry(Window window)
    {
        XWindowAttributes attributes = {};
        XGetWindowAttributes(m_pDisplay, window, &attributes);
        return {attributes.x, attributes.y, attributes.width, attributes.height};
    }

    // Starts the wallpaper and waits for its `count` desktop windows; they are the lowest
    // windows on the screen.
    std::vector<Window> StartWallpaper(size_t count)
    {
        StartPlayer({"/w"});
        const auto end = Clock::now() + kStartLimit;
        while (IsRunning() && DesktopWindows().size() < count && Clock::now() < end)
            std::this_thread::sleep_for(100ms);
        const std::vector<Window> desktop = DesktopWindows();
        EXPECT_EQ(desktop.size(), count) << Diagnostics();
        const std::vector<Window> viewable = ViewableWindows();
        EXPECT_TRUE(viewable.size() >= desktop.size() &&
                    std::equal(desktop.begin(), desktop.end(), viewable.begin()))
            << "the desktop windows are not the lowest";
        return desktop;
    }

    // The share of the rectangle's pixels in the picture that the title drew: neither black
    // nor white (the empty root window's weave is both).
    static double TitleShare(const WindowPicture& picture, const Rectangle& area)
    {
        int drawn = 0;
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x) {
                const unsigned long pixel = picture.Pixel(x, y);
                drawn += pixel != 0 && pixel != 0xFFFFFF && pixel != kOtherColour;
            }
        return static_cast<double>(drawn) / (area.width * area.height);
    }

    // The screen, once the opening fade is over and the title shows on most of every area.
    WindowPicture WaitForTitle(const std::vector<Rectangle>& areas)
    {
        WaitForLogLine("Deleting splash screen\n");
        const auto shown = [&](const WindowPicture& picture) {
            return std::all_of(areas.begin(), areas.end(), [&](const Rectangle& area) {
                return TitleShare(picture, area) > 0.5;
            });
        };
        WindowPicture screen;
        const auto end = Clock::now() + kStartLimit;
        do {
            screen = WindowTest::TakePicture(m_pDisplay, DefaultRootWindow(m_pDisplay));
            if (shown(screen))
                break;
            std::this_thread::sleep_for(100ms);
        } while (IsRunning() && Clock::now() < end);
        EXPECT_TRUE(shown(screen)) << "the title is not on the screen\n" << Diagnostics();
        return screen;
    }

    void WritePicture(const WindowPicture& picture, const std::string& name)
    {
        const std::string path = std::string(ND_PICTURE_DIR) + "/" + name;
        EXPECT_NE(stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.rgb.data(),
                                 picture.width * 3),
                  0)
            << path;
    }

    void EndWallpaper()
    {
        ASSERT_EQ(kill(m_Pid, SIGTERM), 0);
        ExpectOrderlyEnd({"SIGTERM received\n"});
    }
};

TEST_F(WallpaperPlayerTest, DrawsBehindOtherWindowsAndLetsClicksThrough)
{
    const std::vector<Window> desktop = StartWallpaper(1);
    ASSERT_EQ(desktop.size(), 1u);
    EXPECT_EQ(Geometry(desktop[0]), (Rectangle{0, 0, 1280, 720}));

    // Another program's window, mapped on top after the wallpaper.
    const Rectangle other = {80, 60, 320, 200};
    const Window window =
        CreateHostWindow(other.width, other.height, kOtherColour);  // at the origin
    XMoveWindow(m_pDisplay, window, other.x, other.y);
    XSync(m_pDisplay, False);

    const WindowPicture screen = WaitForTitle({{700, 300, 500, 400}});
    WritePicture(screen, "wallpaper-behind-a-window.png");
    int covered = 0;
    for (int y = other.y; y < other.y + other.height; ++y)
        for (int x = other.x; x < other.x + other.width; ++x)
            covered += screen.Pixel(x, y) == kOtherColour;
    EXPECT_EQ(covered, other.width * other.height) << "the wallpaper drew over the window";
    EXPECT_EQ(ViewableWindows().front(), desktop[0]);

    // A click on the wallpaper reaches the root window, as a click on an empty desktop does.
    const Window root = DefaultRootWindow(m_pDisplay);
    XSelectInput(m_pDisplay, root, ButtonPressMask);
    XSync(m_pDisplay, False);
    ASSERT_TRUE(WindowTest::Xdotool("mousemove 900 500 click 1"));
    XEvent event = {};
    const auto end = Clock::now() + 10s;
    while (!XCheckTypedWindowEvent(m_pDisplay, root, ButtonPress, &event) && Clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(event.type, ButtonPress) << "the click did not reach the root window";

    EndWallpaper();
}

TEST_F(WallpaperPlayerTest, PausesWhileAScreensaverRunsAndResumesWhenItEnds)
{
    StartWallpaper(1);
    WaitForLogLine("Deleting splash screen\n");  // frames run, so a pause has something to stop

    StartPlayer({}, {}, Player::Beside);  // the screensaver's full-screen run
    WaitForLogLine("Wallpaper paused: a screensaver started\n");

    // The screensaver ends on a key once its window is up; keys are sent until it ends, as one
    // that arrives before its window takes input is lost.
    WaitForLogLine("Total video memory used", Player::Beside);
    EXPECT_EQ(Log().find("Wallpaper resumed"), std::string::npos) << "resumed while it runs";
    std::optional<int> status;
    const auto end = Clock::now() + kStartLimit;
    while (!status && Clock::now() < end) {
        ASSERT_TRUE(WindowTest::Xdotool("key space"));
        status = WaitForPlayerExit(Player::Beside, 1s);
    }
    ASSERT_TRUE(status.has_value()) << "the screensaver still runs\n"
                                    << Diagnostics(Player::Beside);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Diagnostics(Player::Beside);

    WaitForLogLine("Wallpaper resumed: the screensaver has ended\n");
    EndWallpaper();

    // Each wrote its own log, whole: the wallpaper's from its first line to its end, with the
    // pause in between, and none of the other's lines.
    const std::string wallpaper = Log();
    const std::string screensaver = Log(Player::Beside);
    const std::string wallpaperHeader = " - Nivor Dorvin 3D Animated Wallpaper ";
    const std::string screensaverHeader = " - Nivor Dorvin 3D Screensaver ";
    EXPECT_EQ(wallpaper.find('\0'), std::string::npos) << "holes in the wallpaper's log";
    EXPECT_NE(wallpaper.find(wallpaperHeader), std::string::npos) << wallpaper;
    EXPECT_EQ(wallpaper.find(screensaverHeader), std::string::npos) << wallpaper;
    EXPECT_TRUE(HostedPlayer::ShowsOrderlyEnd(wallpaper, {"Wallpaper resumed"}));
    EXPECT_NE(screensaver.find(screensaverHeader), std::string::npos) << screensaver;
    EXPECT_EQ(screensaver.find(wallpaperHeader), std::string::npos) << screensaver;
    EXPECT_TRUE(HostedPlayer::ShowsOrderlyEnd(screensaver, {"Total video memory used"}));
}

TEST_F(WallpaperPlayerTest, PausesWhileAnotherWindowCoversItAndResumesWhenAPartShows)
{
    StartWallpaper(1);
    WaitForLogLine("Deleting splash screen\n");  // frames run, so a pause has something to stop

    const Window window = CreateHostWindow(1280, 720, kOtherColour);  // over the whole screen
    WaitForLogLine("Wallpaper paused: other windows cover it\n");

    // One row of the wallpaper shows again, and frames are drawn into it: the covering window's
    // colour is there until then.
    XMoveWindow(m_pDisplay, window, 0, 1);
    XSync(m_pDisplay, False);
    WaitForLogLine("Wallpaper resumed: a part of it shows again\n");
    const Rectangle row = {0, 0, 1280, 1};
    WindowPicture screen;
    for (const auto end = Clock::now() + kStartLimit; IsRunning() && Clock::now() < end;) {
        screen = WindowTest::TakePicture(m_pDisplay, DefaultRootWindow(m_pDisplay));
        if (TitleShare(screen, row) > 0.5)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(TitleShare(screen, row), 0.5) << "no frame in the row that shows\n" << Diagnostics();
    EndWallpaper();
}

TEST_F(WallpaperPlayerTest, WithoutAnXDisplayTheStartFailsWithTheWallpapersMessage)
{
    // The message names the maker's support address, or the issue tracker when it has none.
    const CScopedEnv config("XDG_CONFIG_HOME", m_Folder / "config");
    for (const std::string address : {"", "support@example.org"}) {
        SCOPED_TRACE(address);
        if (!address.empty()) {
            SetMakerSetting("SupportAddress", address);
        }
        StartPlayer({"/w"}, [] {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        });
        const std::optional<int> status = WaitForExit(PlayerTest::kExitLimit);
        ASSERT_TRUE(status.has_value()) << Diagnostics();
        ASSERT_TRUE(WIFEXITED(*status)) << Diagnostics();
        EXPECT_EQ(WEXITSTATUS(*status), 1) << Diagnostics();
        // The message box is a log line without a display; each of its lines is one.
        const std::string message =
            "Could not initialize wallpaper mode. Please write us at " +
            (address.empty() ? std::string("the project's issue tracker.") : address) + "\n";
        EXPECT_NE(Log().find(message), std::string::npos) << Diagnostics();
        EXPECT_NE(Log().find("This screensaver will now exit.\n"), std::string::npos);
    }
}

class WallpaperTwoMonitorPlayerTest : public WallpaperPlayerTest {
protected:
    static void SetUpTestSuite() { s_bServer = WindowTest::StartTwoMonitorServer(); }
    void SetUp() override
    {
        if (!s_bServer)
            GTEST_SKIP() << "no two-monitor X server (Xorg's dummy driver) on this machine";
        WallpaperPlayerTest::SetUp();
    }
    void TearDown() override
    {
        Kill(m_RestartedPid);
        WallpaperPlayerTest::TearDown();
    }

    // The process whose window it is, as SDL names it (_NET_WM_PID); -1 when unnamed.
    pid_t ProcessOf(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        if (XGetWindowProperty(m_pDisplay, window, XInternAtom(m_pDisplay, "_NET_WM_PID", False), 0,
                               1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (count == 1)
                pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data));
            XFree(data);
        }
        return pid;
    }

    static bool Xrandr(const std::string& arguments)
    {
        return std::system(("xrandr " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

    // A player the first one started in its stead; it is the test's to end.
    pid_t m_RestartedPid = -1;
    static bool s_bServer;
};
bool WallpaperTwoMonitorPlayerTest::s_bServer = false;

TEST_F(WallpaperTwoMonitorPlayerTest, DrawsOnEachMonitor)
{
    const std::vector<Window> desktop = StartWallpaper(2);
    ASSERT_EQ(desktop.size(), 2u);
    std::vector<Rectangle> monitors = {Geometry(desktop[0]), Geometry(desktop[1])};
    std::sort(monitors.begin(), monitors.end(),
              [](const Rectangle& a, const Rectangle& b) { return a.x < b.x; });
    EXPECT_EQ(monitors, (std::vector<Rectangle>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}));

    WritePicture(WaitForTitle({{200, 200, 400, 300}, {2120, 200, 400, 300}}),
                 "wallpaper-two-monitors.png");
    EndWallpaper();
}

TEST_F(WallpaperTwoMonitorPlayerTest, StartsAnewOnTheMonitorsAsTheyAreWhenOneChangesItsMode)
{
    // The new run the wallpaper starts outlives it: as the test's child, the test can end it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    StartWallpaper(2);
    WaitForLogLine("Deleting splash screen\n");
    struct CMonitorsRestored {
        ~CMonitorsRestored()
        {
            Xrandr("--output DUMMY0 --mode 1920x1080 --pos 0x0 --output DUMMY1 --mode 1920x1080 "
                   "--right-of DUMMY0");
        }
    } restored;
    ASSERT_TRUE(Xrandr("--output DUMMY1 --mode 1280x720"));

    // This run ends in order, and a new one makes its windows on the monitors as they are.
    const std::optional<int> status = WaitForPlayerExit(Player::First, kStartLimit);
    ASSERT_TRUE(status.has_value()) << "the wallpaper did not start anew\n" << Diagnostics();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Diagnostics();
    const std::vector<Rectangle> expected = {{0, 0, 1920, 1080}, {1920, 0, 1280, 720}};
    std::vector<Rectangle> monitors;
    for (const auto end = Clock::now() + kStartLimit; monitors != expected && Clock::now() < end;
         std::this_thread::sleep_for(100ms)) {
        monitors.clear();
        for (const Window window : DesktopWindows()) {
            monitors.push_back(Geometry(window));
            m_RestartedPid = ProcessOf(window);
        }
        std::sort(monitors.begin(), monitors.end(),
                  [](const Rectangle& a, const Rectangle& b) { return a.x < b.x; });
    }
    ASSERT_EQ(monitors, expected) << Diagnostics();
    ASSERT_GT(m_RestartedPid, 0);

    // The title shows on both, the smaller monitor's picture whole.
    const std::vector<Rectangle> areas = {{200, 200, 400, 300}, {1920, 0, 1280, 720}};
    WindowPicture screen;
    for (const auto end = Clock::now() + kStartLimit;
         IsRunning(m_RestartedPid) && Clock::now() < end; std::this_thread::sleep_for(100ms)) {
        screen = WindowTest::TakePicture(m_pDisplay, DefaultRootWindow(m_pDisplay));
        if (std::all_of(areas.begin(), areas.end(),
                        [&](const Rectangle& area) { return TitleShare(screen, area) > 0.5; }))
            break;
    }
    for (const Rectangle& area : areas)
        EXPECT_GT(TitleShare(screen, area), 0.5) << area.x << "\n" << Diagnostics();
    WritePicture(screen, "wallpaper-changed-monitor.png");
    ASSERT_EQ(kill(m_RestartedPid, SIGTERM), 0);
    const std::optional<int> restartedStatus = WaitForExit(m_RestartedPid, PlayerTest::kExitLimit);
    ASSERT_TRUE(restartedStatus.has_value()) << "the new run still runs\n" << Diagnostics();
    EXPECT_TRUE(WIFEXITED(*restartedStatus) && WEXITSTATUS(*restartedStatus) == 0);
}

}  // namespace
