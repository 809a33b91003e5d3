// Wallpaper mode's tray icon in a legacy tray, through Qt's tray: with no StatusNotifier watcher
// on the session bus, Qt docks the icon in the XEmbed tray that owns the screen's tray selection,
// and a right-click on the icon opens Qt's own popup menu, whose entries post their commands.
// A suite of its own, because Qt settles once per process whether a watcher runs. The docked
// icon's and the open menu's pictures go beside the suite, for a person to look at.
#include "WallpaperTrayTestSupport.h"

#include "Platform/System/Synchronization.h"
#include "Support/XEmbedTray.h"

#include <stb_image_write.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using TrayTest::CXEmbedTray;
using TrayTest::WindowBox;
using WindowTest::WindowPicture;

// The window's parent; 0 when the window is gone.
Window ParentOf(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent;
}

// The window's box with x and y on the screen; nullopt unless it is viewable.
std::optional<WindowBox> ViewableBox(Display* display, Window window)
{
    XWindowAttributes attributes = {};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    WindowBox box{window, 0, 0, attributes.width, attributes.height};
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &box.x, &box.y,
                          &child);
    return box;
}

// The popup showing on the screen: a window that bypasses the window manager, as popups do,
// other than the tray's panel; nullopt while none is.
std::optional<WindowBox> FindPopup(Display* display, Window panel)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<WindowBox> found;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes = {};
        if (children[i] != panel && XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.override_redirect)
            found = ViewableBox(display, children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

// The menu's rows as the picture shows them, top to bottom: each a run of rows of the picture
// that differ from the menu's background, as [first, last]. An entry's text is a tall run, a
// separator's line a thin one. The frame, at the picture's edges, is left out.
std::vector<std::pair<int, int>> MenuRows(const WindowPicture& menu)
{
    constexpr int kFrame = 3;
    const unsigned long background = menu.Pixel(kFrame, kFrame);
    std::vector<std::pair<int, int>> rows;
    bool inRow = false;
    for (int y = kFrame; y < menu.height - kFrame; ++y) {
        bool marked = false;
        for (int x = kFrame; x < menu.width - kFrame && !marked; ++x)
            marked = menu.Pixel(x, y) != background;
        if (marked && !inRow)
            rows.emplace_back(y, y);
        if (marked)
            rows.back().second = y;
        inRow = marked;
    }
    return rows;
}

// The menu's shape from its rows: "entry" for a tall one, "-" for a thin separator line.
std::vector<std::string> MenuShape(const std::vector<std::pair<int, int>>& rows)
{
    constexpr int kThickestLine = 2;
    std::vector<std::string> shape;
    for (const auto& [first, last] : rows)
        shape.emplace_back(last - first + 1 <= kThickestLine ? "-" : "entry");
    return shape;
}

// Whether the window is one of the root window's children.
bool IsTopLevel(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    const bool found = std::find(children, children + count, window) != children + count;
    if (children)
        XFree(children);
    return found;
}

class WallpaperTrayXEmbedTest : public CWallpaperTrayTest {
protected:
    void SetUp() override
    {
        CWallpaperTrayTest::SetUp();
        m_pDisplay = XOpenDisplay(DisplayName().c_str());
        ASSERT_NE(m_pDisplay, nullptr);
    }
    void TearDown() override
    {
        StopTray();
        CWallpaperTrayTest::TearDown();
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }

    void StartTray()
    {
        m_Tray.emplace(DisplayName());
        ASSERT_TRUE(m_Tray->IsServing());
    }
    // The tray quits, handing the icon's window back to the root window, and Qt, once it has
    // seen the tray go, takes that window down: waited for, so that what comes next (the next
    // test too) starts on a desktop without a tray.
    void StopTray()
    {
        if (!m_Tray)
            return;
        const Window icon = m_Tray->RequestedIcon().window;
        m_Tray.reset();
        if (icon != 0 && m_pApp)
            PumpUntil([&] { return !IsTopLevel(m_pDisplay, icon); });
    }

    // The icon's window, once it shows in the tray's panel; 0 before. Qt makes the window anew
    // whenever the tray changes, and asks to dock each: the last one asked for counts.
    Window DockedIcon()
    {
        const Window window = m_Tray->RequestedIcon().window;
        if (window == 0 || ParentOf(m_pDisplay, window) != m_Tray->Panel().window)
            return 0;
        return ViewableBox(m_pDisplay, window) ? window : 0;
    }

    // The picture of the window that `window` names, once it is drawn: not all one colour, and
    // the same twice running.
    WindowPicture WaitForDrawnPicture(const std::function<Window()>& window)
    {
        WindowPicture previous;
        WindowPicture picture;
        PumpUntil([&] {
            const Window shown = window();
            if (shown == 0)
                return false;
            previous = std::exchange(picture, WindowTest::TakePicture(m_pDisplay, shown));
            return !picture.rgb.empty() && !picture.IsUniform() && picture == previous;
        });
        return picture;
    }
    // The docked icon on the screen, once it is drawn; nullopt when that never happened.
    std::optional<WindowBox> WaitForDrawnIcon()
    {
        WaitForDrawnPicture([this] { return DockedIcon(); });
        const Window icon = DockedIcon();
        return icon != 0 ? ViewableBox(m_pDisplay, icon) : std::nullopt;
    }

    void WritePicture(const WindowPicture& picture, const std::string& name)
    {
        const std::string path = ND_PICTURE_DIR "/" + name;
        EXPECT_NE(stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.rgb.data(),
                                 picture.width * 3),
                  0)
            << path;
    }

    // Clicks the mouse button at the point of the screen.
    static bool ClickAt(int x, int y, int button)
    {
        const CScopedEnv display("DISPLAY", DisplayName());
        return WindowTest::Xdotool("mousemove --sync " + std::to_string(x) + " " +
                                   std::to_string(y) + " click " + std::to_string(button));
    }

    Display* m_pDisplay = nullptr;
    std::optional<CXEmbedTray> m_Tray;
};

TEST_F(WallpaperTrayXEmbedTest, TheIconDocksInTheTrayAtItsOwnSizeAndIsDrawn)
{
    const CLogMark log;
    ASSERT_NO_FATAL_FAILURE(StartTray());
    MakeWallpaper();
    const std::optional<WindowBox> icon = WaitForDrawnIcon();
    ASSERT_TRUE(icon.has_value()) << "the icon never docked, or was never drawn";
    const WindowBox requested = m_Tray->RequestedIcon();
    EXPECT_EQ(std::pair(icon->width, icon->height), std::pair(requested.width, requested.height));
    EXPECT_GE(icon->width, 16);
    EXPECT_GE(icon->height, 16);
    WritePicture(WindowTest::TakePicture(m_pDisplay, m_Tray->Panel().window),
                 "tray-xembed-icon.png");
    EXPECT_EQ(log.Count("Tray: no tray host runs; the icon shows once one starts\n"), 0)
        << log.Text();
}

TEST_F(WallpaperTrayXEmbedTest, ARightClickShowsTheMenuWhoseStopEntryStopsTheWallpaper)
{
    ASSERT_NO_FATAL_FAILURE(StartTray());
    CTestTitle& app = MakeWallpaper();
    const std::optional<WindowBox> icon = WaitForDrawnIcon();
    ASSERT_TRUE(icon.has_value()) << "the icon never docked, or was never drawn";

    const Window panel = m_Tray->Panel().window;
    ASSERT_TRUE(ClickAt(icon->x + icon->width / 2, icon->y + icon->height / 2, 3));
    std::optional<WindowBox> menu;
    PumpUntil([&] { return (menu = FindPopup(m_pDisplay, panel)).has_value(); });
    ASSERT_TRUE(menu.has_value()) << "no popup menu";
    const WindowPicture menuPicture = WaitForDrawnPicture([&] { return menu->window; });
    WritePicture(WindowTest::TakePicture(m_pDisplay, DefaultRootWindow(m_pDisplay)),
                 "tray-xembed-menu.png");

    // The entries as the menu's table has them, with sounds and music both offered.
    const std::vector<std::pair<int, int>> rows = MenuRows(menuPicture);
    ASSERT_EQ(MenuShape(rows),
              (std::vector<std::string>{"entry", "entry", "-", "entry", "-", "entry", "entry", "-",
                                        "entry", "-", "entry", "-", "entry"}));
    EXPECT_TRUE(app.m_bActive);
    const int stopRow = (rows[1].first + rows[1].second) / 2;
    ASSERT_TRUE(ClickAt(menu->x + menu->width / 2, menu->y + stopRow, 1));
    PumpUntil([&] { return !m_Commands.empty(); });
    EXPECT_EQ(m_Commands, std::vector<WORD>{ID_TRAY_STOP});
    EXPECT_FALSE(app.m_bActive);
    PumpUntil([&] { return !FindPopup(m_pDisplay, panel).has_value(); });
    EXPECT_FALSE(FindPopup(m_pDisplay, panel).has_value()) << "the menu closes";
}

// Neither a StatusNotifier watcher nor a legacy tray.
TEST_F(WallpaperTrayXEmbedTest, WithoutAnyTrayALineIsLoggedAndTheQuitEventStillEndsTheRun)
{
    const CLogMark log;
    CTestTitle& app = MakeWallpaper();
    EXPECT_EQ(log.Count("Tray: no tray host runs; the icon shows once one starts\n"), 1)
        << log.Text();
    HANDLE quit = Platform::CreateEventA(nullptr, FALSE, FALSE, "WallpaperTrayXEmbedTest quit");
    app.m_SingleInstance.hQuitEvent = quit;
    for (int i = 0; i < 3; ++i)
        Pump();
    EXPECT_EQ(m_nCloses, 0);
    Platform::SetEvent(quit);
    Pump();
    EXPECT_EQ(m_nCloses, 1);
    EXPECT_FALSE(app.m_bActive);
    app.m_SingleInstance.hQuitEvent = nullptr;
    Platform::CloseHandle(quit);
}

// A desktop whose tray comes up after the program, and then restarts.
TEST_F(WallpaperTrayXEmbedTest, ATrayThatStartsLaterOrRestartsGetsTheIcon)
{
    MakeWallpaper();
    for (int i = 0; i < 3; ++i)
        Pump();
    for (int start = 0; start < 2; ++start) {
        StopTray();
        ASSERT_NO_FATAL_FAILURE(StartTray());
        EXPECT_TRUE(WaitForDrawnIcon().has_value()) << "start " << start;
    }
}

}  // namespace
