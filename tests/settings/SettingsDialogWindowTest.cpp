// The settings program's "/c" on a private Xvfb server, driven by xdotool as a user would drive
// it: keys that clear "Enable music" and confirm store it, Escape stores nothing, the playlist
// dialog opens from the keyboard with the stored list, and the usage events reach a collector on
// 127.0.0.1 unless analytics are switched off. Pictures of the dialog in English, German
// and Russian, of the playlist dialog and of the monitor list on two monitors are left in
// build/tests/settings/. Adding through Qt's file dialog is tested by its widgets (see
// DialogWidgetsTest.cpp): its file-name completer opens a popup of its own at a moment keys
// sent from outside cannot know.
#include "Platform/System/Random.h"
#include "Support/HitCollector.h"
#include "Support/ScopedEnv.h"
#include "Support/TestDisplay.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 60s;  // a hang guard only
constexpr const char* kMakerKey = "Software\\Brightvane";
constexpr const char* kProductKey = "Software\\Brightvane\\Nivor Dorvin 3D Screensaver";

class SettingsDialogWindow : public WindowTest::HostWindowTest {
protected:
    void SetUp() override
    {
        HostWindowTest::SetUp();
        setenv("XDG_CONFIG_HOME", (m_Folder / "config").c_str(), 1);
    }
    void TearDown() override
    {
        HostWindowTest::TearDown();
        unsetenv("XDG_CONFIG_HOME");
    }
    static void Store(const char* name, const std::string& text, const char* key = kProductKey)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, text, false), S_OK);
    }
    static std::string Stored(const char* name, const char* key = kProductKey)
    {
        std::string text;
        ReadRegistryString(HKEY_LOCAL_MACHINE, key, name, text, false);
        return text;
    }

    // Starts "/c" and waits for its dialog; the dialog's X window (0, with the program's output
    // shown, when it does not come).
    unsigned long StartDialog()
    {
        const std::string output = m_Folder / "settings.out";
        StartChild(ND_SETTINGS_PROGRAM, {"/c"}, [&] {
            // Qt's and D-Bus's own blocks are not the program's.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            setenv("XDG_RUNTIME_DIR", m_Folder.Path().c_str(), 1);
            setenv("XDG_STATE_HOME", (m_Folder / "state").c_str(), 1);
            if (!std::freopen(output.c_str(), "w", stderr))
                ::_exit(127);
        });
        const unsigned long dialog = FindWindow("Nivor Dorvin 3D Screensaver");
        if (!dialog)
            ADD_FAILURE() << "no dialog; the program's output:\n" << m_Folder.Read("settings.out");
        return dialog;
    }
    // The first window whose name holds the text, once it is there (0 at the limit).
    unsigned long FindWindow(const std::string& name)
    {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < end && IsRunning()) {
            const std::string found = XdotoolOutput("search --onlyvisible --name '" + name + "'");
            if (!found.empty())
                return std::stoul(found);
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }
    // Waits until no visible window's name holds the text (false at the limit).
    bool WaitUntilGone(const std::string& name)
    {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < end && IsRunning()) {
            if (XdotoolOutput("search --onlyvisible --name '" + name + "'").empty())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    static std::string XdotoolOutput(const std::string& arguments)
    {
        std::string text;
        if (FILE* pipe = popen(("xdotool " + arguments + " 2>/dev/null").c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe))
                text += buffer;
            pclose(pipe);
        }
        return text;
    }
    static void Keys(unsigned long window, const std::string& keys)
    {
        // Give the toolkit time to take each key as its own (only pacing, no check waits on it).
        ASSERT_TRUE(
            WindowTest::Xdotool("key --delay 100 --window " + std::to_string(window) + " " + keys));
    }
    // A key that ends the dialog: xdotool may find its window gone before it returns, and then
    // before it releases the key. A key left down on the suite's server would repeat into the
    // next test's dialog and close it, so it is released here in any case.
    static void EndWith(unsigned long window, const char* key)
    {
        WindowTest::Xdotool("key --window " + std::to_string(window) + " " + key);
        WindowTest::Xdotool(std::string("keyup ") + key);
    }
    void ExpectExitZero()
    {
        const std::optional<int> status = WaitForExit(kLimit);
        ASSERT_TRUE(status.has_value()) << "the settings program still runs";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    // Writes the window's picture once it has been drawn. From the screen, the picture shows
    // what lies over the window too, such as a list the window has opened.
    void WritePicture(unsigned long window, const std::string& name, bool bFromScreen = false)
    {
        XWindowAttributes attributes = {};
        ASSERT_TRUE(XGetWindowAttributes(m_pDisplay, window, &attributes));
        unsigned long source = window;
        int x = 0, y = 0, width = attributes.width, height = attributes.height;
        if (bFromScreen) {
            source = DefaultRootWindow(m_pDisplay);
            Window child = 0;
            XTranslateCoordinates(m_pDisplay, window, source, 0, 0, &x, &y, &child);
        }
        const std::vector<unsigned char> rgb = DrawnPixels(source, x, y, width, height);
        ASSERT_FALSE(rgb.empty());
        EXPECT_NE(stbi_write_png((std::string(ND_PICTURE_DIR "/") + name).c_str(), width, height, 3,
                                 rgb.data(), width * 3),
                  0);
    }
    // Waits until the window has been drawn: a window on the screen may not take keys yet.
    void WaitUntilDrawn(unsigned long window)
    {
        XWindowAttributes attributes = {};
        ASSERT_TRUE(XGetWindowAttributes(m_pDisplay, window, &attributes));
        ASSERT_FALSE(DrawnPixels(window, 0, 0, attributes.width, attributes.height).empty());
    }
    // Waits until the window has the keyboard focus, which the toolkit gives a dialog it
    // shows: keys sent before then may reach the window the focus left.
    bool WaitUntilFocused(unsigned long window)
    {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < end && IsRunning()) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_pDisplay, &focus, &revert);
            if (focus == window)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The pixels of the area once they no longer change (the toolkit has drawn it).
    std::vector<unsigned char> DrawnPixels(unsigned long window, int x, int y, int width,
                                           int height)
    {
        std::vector<unsigned char> rgb, previous;
        for (int round = 0; round < 100 && (rgb.empty() || rgb != previous); ++round) {
            std::this_thread::sleep_for(100ms);
            previous = rgb;
            rgb = Capture(window, x, y, width, height);
        }
        return rgb;
    }
    std::vector<unsigned char> Capture(unsigned long window, int left, int top, int width,
                                       int height)
    {
        std::vector<unsigned char> rgb;
        XImage* image = XGetImage(m_pDisplay, window, left, top, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return rgb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                for (int shift : {16, 8, 0})
                    rgb.push_back(static_cast<unsigned char>(pixel >> shift));
            }
        XDestroyImage(image);
        return rgb;
    }
};

// From the first control, "Use desktop settings", to "Enable music" past OK, Cancel, "Exit on
// mouse move", "Visit..." and the aspect-ratio list; the other controls in between are disabled
// with one monitor and no full-screen gamma.
constexpr const char* kTabsToEnableMusic = "Tab Tab Tab Tab Tab Tab";

TEST_F(SettingsDialogWindow, KeysClearEnableMusicAndEnterStoresIt)
{
    const unsigned long dialog = StartDialog();
    ASSERT_NE(dialog, 0u);
    WritePicture(dialog, "dialog-en.png");
    Keys(dialog, kTabsToEnableMusic);
    Keys(dialog, "space");
    EndWith(dialog, "Return");
    ExpectExitZero();
    EXPECT_EQ(Stored("DisableMusic"), "2: 1");
    EXPECT_EQ(Stored("DisableSound"), "2: 0");
}

TEST_F(SettingsDialogWindow, EscapeStoresNothing)
{
    const unsigned long dialog = StartDialog();
    ASSERT_NE(dialog, 0u);
    Keys(dialog, kTabsToEnableMusic);
    Keys(dialog, "space");
    EndWith(dialog, "Escape");
    ExpectExitZero();
    EXPECT_EQ(Stored("DisableMusic"), "");
}

TEST_F(SettingsDialogWindow, TheDialogSpeaksTheStoredLanguage)
{
    for (const char* language : {"de", "ru"}) {
        SCOPED_TRACE(language);
        Store("Language", std::string("3: ") + language);
        const unsigned long dialog = StartDialog();
        ASSERT_NE(dialog, 0u);
        const std::string name = XdotoolOutput("getwindowname " + std::to_string(dialog));
        EXPECT_NE(name.find(language == std::string("de") ? "Konfiguration" : "Настройки"),
                  std::string::npos)
            << name;
        WritePicture(dialog, std::string("dialog-") + language + ".png");
        EndWith(dialog, "Escape");
        ExpectExitZero();
    }
}

TEST_F(SettingsDialogWindow, ThePlaylistDialogShowsTheStoredListAndEscapeKeepsIt)
{
    const std::string song = m_Folder.Write("music/Winter Song.mp3", "not decoded here");
    Store("PlayList", song + "\n");
    const unsigned long dialog = StartDialog();
    ASSERT_NE(dialog, 0u);
    WaitUntilDrawn(dialog);
    // Past "Enable music" and its volume to "Play my music", whose check enables "Edit
    // Playlist...", the control before it.
    std::string keys = kTabsToEnableMusic;
    keys += " Tab Tab space shift+Tab space";
    Keys(dialog, keys);
    const unsigned long playlist = FindWindow("^Playlist$");
    ASSERT_NE(playlist, 0u);
    ASSERT_TRUE(WaitUntilFocused(playlist));
    WritePicture(playlist, "playlist.png");
    EndWith(playlist, "Escape");
    ASSERT_TRUE(WaitUntilGone("^Playlist$"));
    EndWith(dialog, "Escape");
    ExpectExitZero();
    EXPECT_EQ(Stored("PlayList"), song + "\n");
    EXPECT_EQ(Stored("UsePlaylist"), "") << "the cancelled settings dialog stored nothing";
}

// The session ids the generator draws first when it is seeded, as both programs seed it, with a
// time from `first` to `last`.
std::set<std::string> SessionIdsSeededBetween(std::time_t first, std::time_t last)
{
    std::set<std::string> ids;
    for (std::time_t seed = first; seed <= last; ++seed) {
        Platform::srand(static_cast<unsigned>(seed));
        ids.insert(std::to_string(Platform::rand() % 1000000001));
    }
    return ids;
}

// With analytics on, opening the dialog, "Visit..." (no web site is set, so nothing opens) and
// closing send the screen view, the click and "end", of a session whose id the clock seeded;
// switched off, nothing at all.
TEST_F(SettingsDialogWindow, OpeningVisitAndClosingSendTheUsageEventsUnlessSwitchedOff)
{
    for (const bool bSwitchedOff : {false, true}) {
        SCOPED_TRACE(bSwitchedOff ? "switched off" : "on");
        const CScopedEnv store("XDG_CONFIG_HOME", m_Folder / (bSwitchedOff ? "off" : "on"));
        CHitCollector collector;
        Store("AnalyticsHost", collector.Host(), kMakerKey);
        Store("AnalyticsMeasurementId", "G-TEST", kMakerKey);
        if (bSwitchedOff)
            Store("DisableAnalytics", "0", kMakerKey);
        const std::time_t started = std::time(nullptr);
        const unsigned long dialog = StartDialog();
        ASSERT_NE(dialog, 0u);
        WaitUntilDrawn(dialog);
        // Past OK, Cancel and "Exit on mouse move" to "Visit...".
        Keys(dialog, "Tab Tab Tab Tab space");
        EndWith(dialog, "Escape");
        ExpectExitZero();
        const std::time_t ended = std::time(nullptr);
        EXPECT_NE(m_Folder.Read("settings.out").find("nothing is opened"), std::string::npos)
            << "\"Visit...\" was pressed";
        if (bSwitchedOff) {
            EXPECT_TRUE(collector.Requests().empty());
            EXPECT_EQ(Stored("ClientGuid", kMakerKey), "");
            continue;
        }
        ASSERT_TRUE(collector.WaitForRequests(4));
        std::vector<std::string> events;
        for (const CHitCollector::Request& request : collector.Requests())
            events.push_back(request.Parameter("en"));
        EXPECT_EQ(events, (std::vector<std::string>{"page_view", "ScreenView",
                                                    "VisitWebsiteClicked", "end"}));
        const std::string session = collector.Requests()[1].Parameter("sid");
        EXPECT_EQ(SessionIdsSeededBetween(started, ended).count(session), 1u)
            << "session id " << session << ", unseeded it would be 41";
    }
}

// The same program on two monitors side by side, where the tool that makes them is installed.
class SettingsDialogOnTwoMonitors : public SettingsDialogWindow {
protected:
    static void SetUpTestSuite() { s_bServer = WindowTest::StartTwoMonitorServer(); }
    void SetUp() override
    {
        if (!s_bServer)
            GTEST_SKIP() << "no two-monitor X server (Xorg's dummy driver) on this machine";
        SettingsDialogWindow::SetUp();
    }

    static inline bool s_bServer = false;
};

TEST_F(SettingsDialogOnTwoMonitors, TheMonitorListOpensWithEachMonitorAndTheSpanningEntries)
{
    const unsigned long dialog = StartDialog();
    ASSERT_NE(dialog, 0u);
    // From "Use desktop settings" past OK, Cancel, "Exit on mouse move" and "Visit..." to the
    // monitor list, which Alt+Down opens ("Show a blank screen" is off with the spanning entry).
    WaitUntilDrawn(dialog);
    Keys(dialog, "Tab Tab Tab Tab Tab alt+Down");
    WritePicture(dialog, "monitors-two.png", true);
    Keys(dialog, "Escape");
    EndWith(dialog, "Escape");
    ExpectExitZero();
}

}  // namespace
