// Wallpaper mode's tray icon, through Qt's tray to a tray host on a private session bus: the tip
// and the icon, the menu and what its entries do, the note when the wallpaper stops, and a host
// that restarts. Qt talks to an Xvfb of the suite's own. Every test starts the host before the
// icon: Qt looks for a host once, at the process's first icon, and keeps what it found, so the
// run without any host is tested in the legacy tray's suite.
#include "WallpaperTrayTestSupport.h"

#include "Platform/Shell/Autostart.h"
#include "Platform/System/Paths.h"
#include "Support/TrayHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using TrayTest::CTrayHost;
using TrayTest::MenuEntry;

// An entry as a line: its label, then " grey", " [x]" or " [ ]"; "-" for a separator.
std::vector<std::string> Describe(const std::vector<MenuEntry>& entries)
{
    std::vector<std::string> lines;
    for (const MenuEntry& entry : entries) {
        if (entry.type == "separator") {
            lines.emplace_back("-");
            continue;
        }
        std::string line = entry.label;
        if (!entry.enabled)
            line += " grey";
        if (entry.toggleType == "checkmark")
            line += entry.toggleState == 1 ? " [x]" : " [ ]";
        lines.push_back(line);
    }
    return lines;
}

// The menu entry's dbusmenu identifier by its label; -1 when there is none.
int FindEntry(const std::vector<MenuEntry>& entries, const std::string& label)
{
    for (const MenuEntry& entry : entries)
        if (entry.label == label)
            return entry.id;
    return -1;
}

class WallpaperTrayTest : public CWallpaperTrayTest {
protected:
    void SetUp() override
    {
        CWallpaperTrayTest::SetUp();
        m_pSetter = XOpenDisplay(DisplayName().c_str());
    }
    void TearDown() override
    {
        CWallpaperTrayTest::TearDown();
        if (m_pSetter)
            XCloseDisplay(m_pSetter);
    }

    CTrayHost::Pump Pumper()
    {
        return [this] { Pump(); };
    }
    std::vector<std::string> Menu(CTrayHost& host)
    {
        const std::optional<std::vector<MenuEntry>> entries = host.ReadMenu(Pumper());
        return entries ? Describe(*entries) : std::vector<std::string>{"no menu"};
    }
    // Clicks the entry with that label as the menu shows it now.
    void Click(CTrayHost& host, const std::string& label)
    {
        const std::optional<std::vector<MenuEntry>> entries = host.ReadMenu(Pumper());
        ASSERT_TRUE(entries.has_value());
        const int id = FindEntry(*entries, label);
        ASSERT_GE(id, 0) << label;
        ASSERT_TRUE(host.Click(id, Pumper())) << label;
        // The click's command is posted to the queue, and runs on the next pump.
        Pump();
    }

    std::string StoredSetting(const char* name)
    {
        std::string value;
        ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Brightvane\\Test 3D Screensaver", name,
                           value, false);
        return value;
    }

    Display* m_pSetter = nullptr;
};

TEST_F(WallpaperTrayTest, TheHostSeesTheTipTheIconAndTheMenuWhoseEntriesAct)
{
    CTrayHost host(Bus().Address());
    ASSERT_TRUE(host.IsServing());
    CTestTitle& app = MakeWallpaper();
    ASSERT_TRUE(host.WaitForItem(Pumper()));

    EXPECT_EQ(host.ReadToolTipTitle(Pumper()), kWallpaperName);
    const std::optional<std::vector<TrayTest::IconPixmap>> pixmaps = host.ReadIconPixmaps(Pumper());
    ASSERT_TRUE(pixmaps.has_value());
    ASSERT_FALSE(pixmaps->empty()) << "the program's icon";
    for (const TrayTest::IconPixmap& pixmap : *pixmaps)
        EXPECT_EQ(pixmap.bytes, static_cast<size_t>(pixmap.width * pixmap.height * 4));

    const bool musicOn = app.IsMusicInWallpaper();
    const std::string music = std::string("Enable music") + (musicOn ? " [x]" : " [ ]");
    EXPECT_EQ(Menu(host), (std::vector<std::string>{"Start grey", "Stop", "-", "Restart", "-",
                                                    "Enable sounds [x]", music, "-", "Settings...",
                                                    "-", "Run at login [ ]", "-", "Exit"}));

    Click(host, "Stop");
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(Menu(host)[0], "Start");
    EXPECT_EQ(Menu(host)[1], "Stop grey");
    Click(host, "Start");
    EXPECT_TRUE(app.m_bActive);
    EXPECT_EQ(Menu(host)[0], "Start grey");

    Click(host, "Enable sounds");
    EXPECT_EQ(StoredSetting("SoundsInWallpaper"), "2: 0");
    EXPECT_EQ(Menu(host)[5], "Enable sounds [ ]");

    Click(host, "Run at login");
    EXPECT_TRUE(app.m_bAutostart);
    EXPECT_EQ(Platform::ReadAutostartEntry("BrightvaneAnimatedWallpaper",
                                           {Platform::GetProgramPath(), "/w"}),
              true);
    EXPECT_EQ(Menu(host)[10], "Run at login [x]");

    Click(host, "Settings...");
    EXPECT_EQ(m_System.m_Starts,
              (std::vector<CFakeSystemServices::Start>{{GetSettingsProgramPath(), {"/c"}}}));

    EXPECT_EQ(m_nCloses, 0);
    Click(host, "Exit");
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(m_nCloses, 1);
}

TEST_F(WallpaperTrayTest, AStoppedWallpaperSendsItsNoteToTheNotificationService)
{
    CTrayHost host(Bus().Address());
    CTestTitle& app = MakeWallpaper();
    ASSERT_TRUE(host.WaitForItem(Pumper()));
    ASSERT_NE(m_pSetter, nullptr);

    // The user's own desktop picture stops the wallpaper, which says so at its icon.
    const unsigned long pixmap = 0x500001;
    XChangeProperty(m_pSetter, DefaultRootWindow(m_pSetter),
                    XInternAtom(m_pSetter, "_XROOTPMAP_ID", False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pixmap), 1);
    XSync(m_pSetter, False);
    PumpUntil([&] {
        app.RenderFrame();
        return !app.m_bActive;
    });
    ASSERT_FALSE(app.m_bActive);
    PumpUntil([&] { return !host.Notifications().empty(); });
    const std::vector<TrayTest::Notification> notes = host.Notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].summary, kWallpaperName);
    EXPECT_EQ(notes[0].body, "Wallpaper has been stopped.");
    EXPECT_EQ(notes[0].timeoutMilliseconds, 3000);
}

TEST_F(WallpaperTrayTest, ARestartedHostGetsTheIconBack)
{
    CTrayHost host(Bus().Address());
    MakeWallpaper();
    ASSERT_TRUE(host.WaitForItem(Pumper()));
    host.Restart();
    ASSERT_TRUE(host.IsServing());
    ASSERT_TRUE(host.WaitForItem(Pumper())) << "the icon registers again";
    EXPECT_EQ(host.ReadToolTipTitle(Pumper()), kWallpaperName);
    EXPECT_EQ(Menu(host).back(), "Exit");
}

}  // namespace
