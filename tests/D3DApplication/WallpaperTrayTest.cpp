// Wallpaper mode's tray icon, through Qt's tray to a tray host on a private session bus: the tip
// and the icon, the menu and what its entries do, the note when the wallpaper stops, a host that
// restarts, and a run without any host. Qt talks to an Xvfb of the suite's own.
#include "ShellAppTestSupport.h"

#include "Platform/Shell/Autostart.h"
#include "Platform/System/Paths.h"
#include "Platform/System/Synchronization.h"
#include "Platform/Window/RootPropertyWatch.h"
#include "Support/FakeSystemServices.h"
#include "Support/PrivateBus.h"
#include "Support/TestDisplay.h"
#include "Support/TrayHost.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using TrayTest::CTrayHost;
using TrayTest::MenuEntry;

// OpenAL reads its driver list once: its null output stands for a sound card.
const int kNullSound = setenv("ALSOFT_DRIVERS", "null", 1);

constexpr const char* kWallpaperName = "Test 3D Animated Wallpaper";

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

class WallpaperTrayTest : public CShellAppTest {
protected:
    // The tray's toolkit connects to one X server and one session bus for the life of the
    // process: every test of the suite shares them.
    static void SetUpTestSuite()
    {
        CShellAppTest::SetUpTestSuite();
        WindowTest::StartServer();
        s_DisplayName = std::getenv("DISPLAY");
        unsetenv("DISPLAY");
        s_pBus = new CPrivateBus;
    }
    static void TearDownTestSuite()
    {
        delete s_pBus;
        s_pBus = nullptr;
    }
    static CPrivateBus& Bus() { return *s_pBus; }

    void SetUp() override
    {
        CShellAppTest::SetUp();
        std::filesystem::create_directories(m_Folder / "runtime");
        ASSERT_FALSE(Bus().Address().empty()) << "dbus-daemon did not start";
        StoreSetting("SoundsInWallpaper", "2: 1");
    }

    void TearDown() override
    {
        CShellAppTest::TearDown();
        if (m_pSetter)
            XCloseDisplay(m_pSetter);
    }

    // A wallpaper run whose desktop target is ready, as the set-up leaves it. Only the tray and
    // the desktop watch see the X server: the fixture's windows stay off screen.
    CTestTitle& MakeWallpaper()
    {
        const CScopedEnv display("DISPLAY", s_DisplayName);
        m_pSetter = XOpenDisplay(nullptr);
        CTestTitle& app = MakeApp("/w");
        app.m_strWallpaperName = kWallpaperName;
        app.m_bDesktopTargetReady = 1;
        app.m_AdapterTable.dwNumAdapters = 1;
        m_pDirect3D->GetAdapterDisplayMode(0, &app.m_AdapterTable.adapters[0].d3ddmDesktop);
        EXPECT_EQ(app.InitDeviceObjects(), S_OK);
        return app;
    }

    // The main loop's idle pass, and the window messages it leads to: the tray's choices arrive
    // as posted WM_COMMAND.
    void Pump()
    {
        m_pApp->CheckEvents();
        MSG msg;
        while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_CLOSE)
                ++m_nCloses;
            else if (msg.hwnd == m_hWnd)
                Send(msg.message, msg.wParam, msg.lParam);
        }
    }
    CTrayHost::Pump Pumper()
    {
        return [this] { Pump(); };
    }
    // Pumps until `done` holds or a generous limit passes.
    void PumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 4000 && !done(); ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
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

    static inline CPrivateBus* s_pBus = nullptr;
    static inline std::string s_DisplayName;
    CScopedEnv m_SessionBus{"DBUS_SESSION_BUS_ADDRESS", Bus().Address()};
    CScopedEnv m_Runtime{"XDG_RUNTIME_DIR", m_Folder / "runtime"};
    CFakeSystemServices m_System;
    Display* m_pSetter = nullptr;
    int m_nCloses = 0;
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
    EXPECT_EQ(Menu(host), (std::vector<std::string>{
                              "Start grey", "Stop", "-", "Restart", "-", "Enable sounds [x]", music,
                              "-", "Settings...", "-", "Run at Windows startup [ ]", "-", "Exit"}));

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

    Click(host, "Run at Windows startup");
    EXPECT_TRUE(app.m_bAutostart);
    EXPECT_EQ(Platform::ReadAutostartEntry("BrightvaneAnimatedWallpaper",
                                           {Platform::GetProgramPath(), "/w"}),
              true);
    EXPECT_EQ(Menu(host)[10], "Run at Windows startup [x]");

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

TEST_F(WallpaperTrayTest, WithoutAHostALineIsLoggedAndTheQuitEventStillEndsTheRun)
{
    const CLogMark log;
    CTestTitle& app = MakeWallpaper();
    EXPECT_EQ(log.Count("Tray: no tray host runs; the icon shows once one starts\n"), 1)
        << log.Text();
    HANDLE quit = Platform::CreateEventA(nullptr, FALSE, FALSE, "WallpaperTrayTest quit");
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

}  // namespace
