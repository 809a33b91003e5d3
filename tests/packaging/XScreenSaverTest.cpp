// The installed player as the real XScreenSaver runs it: a fresh install of this tree, a private
// Xvfb server, and a private HOME whose ~/.xscreensaver names the installed player with the
// arguments of its installed description, as XScreenSaver's settings write the line. On
// activation the player draws into XScreenSaver's window and on deactivation it ends in order;
// in the preview of xscreensaver-settings it draws into the preview pane and nowhere on the root
// window. XScreenSaver starts no screensaver as root, so a test run as root runs it as nobody.
#include "Support/HostedPlayerChecks.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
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
#include <vector>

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
constexpr const char* kPreviewName = "XScreenSaver Settings Preview";

// The arguments that the screensaver's description gives the program: its <command arg="..."/>
// elements, in order, joined by blanks.
std::string DescriptionArguments(const std::string& description)
{
    std::string arguments;
    const std::string element = "<command arg=\"";
    for (size_t at = description.find(element); at != std::string::npos;
         at = description.find(element, at)) {
        at += element.size();
        const size_t end = description.find('"', at);
        if (end == std::string::npos)
            break;
        arguments += " " + description.substr(at, end - at);
    }
    return arguments;
}

// The rectangles of the root window's viewable children.
std::vector<XRectangle> ViewableTopLevels(Display* display)
{
    std::vector<XRectangle> rectangles;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return rectangles;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes = {};
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            rectangles.push_back({static_cast<short>(attributes.x),
                                  static_cast<short>(attributes.y),
                                  static_cast<unsigned short>(attributes.width),
                                  static_cast<unsigned short>(attributes.height)});
    }
    if (children)
        XFree(children);
    return rectangles;
}

// The child of the root window that holds `window`.
Window TopLevelOf(Display* display, Window window)
{
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return window;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

// The window named `name` among the descendants of `window`; 0 when there is none.
Window FindNamedWindow(Display* display, Window window, const std::string& name)
{
    char* windowName = nullptr;
    const bool named = XFetchName(display, window, &windowName) && windowName;
    const bool found = named && name == windowName;
    if (windowName)
        XFree(windowName);
    if (found)
        return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window inside = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && inside == 0; ++i)
            inside = FindNamedWindow(display, children[i], name);
    }
    if (children)
        XFree(children);
    return inside;
}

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
        const std::string arguments = DescriptionArguments(
            m_Folder.Read("prefix/share/xscreensaver/config/nivor-dorvin-3d-screensaver.xml"));
        m_Folder.Write("home/.xscreensaver",
                       "programs: \"Nivor Dorvin 3D\" " + prefix +
                           "/bin/nivor-dorvin-3d-screensaver" + arguments +
                           "\nlock: False\nmode: one\nselected: 0\nfade: False\nunfade: False\n");
        ASSERT_EQ(mkdir((m_Folder / "home/run").c_str(), 0700), 0);
        if (getuid() == 0) {
            for (const char* name : {"home", "home/.xscreensaver", "home/run"})
                ASSERT_EQ(chown((m_Folder / name).c_str(), kNobody, kNoGroup), 0);
        }
    }

    void TearDown() override
    {
        Kill(m_SettingsPid);
        if (IsRunning()) {
            Command("-exit");
            WaitForExit(kExitLimit);
        }
        HostWindowTest::TearDown();
    }

    void StartXScreenSaver()
    {
        m_Pid =
            StartAsUser("/usr/bin/xscreensaver", {"-no-splash", "-verbose"}, "xscreensaver.out");
    }

    // Runs one of XScreenSaver's programs in the test's home, as nobody when the test is root.
    pid_t StartAsUser(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& outputName)
    {
        const std::string output = m_Folder / outputName;
        const std::string home = m_Folder / "home";
        return StartProcess(program, arguments, [&] {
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
               "\nxscreensaver-command:\n" + m_Folder.Read("command.out") +
               "\nxscreensaver-settings:\n" + m_Folder.Read("settings.out");
    }

    pid_t m_SettingsPid = -1;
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

TEST_F(XScreenSaverTest, PreviewsThePlayerInTheSettingsPaneAndDrawsNothingOnTheRoot)
{
    StartXScreenSaver();
    if (!WaitUntilAnswering())
        GTEST_SKIP() << "xscreensaver cannot start here: "
                     << LastLine(m_Folder.Read("xscreensaver.out"));
    const Window root = DefaultRootWindow(m_pDisplay);
    const WindowTest::WindowPicture screenBefore = WindowTest::TakePicture(m_pDisplay, root);

    // The settings window previews the selected screensaver, the player, at once.
    m_SettingsPid = StartAsUser("/usr/bin/xscreensaver-settings", {}, "settings.out");
    Window preview = 0;
    WaitUntil([&] { return (preview = FindNamedWindow(m_pDisplay, root, kPreviewName)) != 0; },
              "no preview pane");
    // The title's scene, past the loading screen.
    WaitUntil([&] { return Log().find("Deleting splash screen") != std::string::npos; },
              "the player did not load the title");
    XWindowAttributes pane = {};
    ASSERT_TRUE(XGetWindowAttributes(m_pDisplay, preview, &pane));
    WaitUntil(
        [&] {
            return HostedPlayer::DrawnShare(m_pDisplay, preview, pane.width, pane.height,
                                            0x000000) >= 0.5;
        },
        "the player's frames are not in the preview pane");

    // Where no window covers the root, the screen is as before: the player drew nothing there.
    const std::vector<XRectangle> covered = ViewableTopLevels(m_pDisplay);
    const WindowTest::WindowPicture screen = WindowTest::TakePicture(m_pDisplay, root);
    ASSERT_EQ(screen.width, screenBefore.width);
    int bareRoot = 0;
    int changed = 0;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            if (std::any_of(covered.begin(), covered.end(), [&](const XRectangle& r) {
                    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                }))
                continue;
            ++bareRoot;
            changed += screen.Pixel(x, y) != screenBefore.Pixel(x, y);
        }
    }
    EXPECT_GT(bareRoot, 0) << "the settings window covers the whole screen";
    EXPECT_EQ(changed, 0) << "of " << bareRoot << " pixels of the bare root window";
    const WindowTest::WindowPicture picture =
        WindowTest::TakePicture(m_pDisplay, TopLevelOf(m_pDisplay, preview));
    EXPECT_NE(stbi_write_png(ND_PICTURE_DIR "/xscreensaver-preview.png", picture.width,
                             picture.height, 3, picture.rgb.data(), picture.width * 3),
              0);

    // Closing the settings destroys the pane, which ends the player in order.
    Kill(m_SettingsPid);
    WaitUntil([&] { return Log().find("FinalCleanup\n") != std::string::npos; },
              "the player did not end");
}

}  // namespace
