// Wallpaper mode's shell on the recording device, with the fake clock, OpenAL's null output and
// fake process starts: the tray commands, pause and resume around a screensaver, the monitors
// switched off and on, changed monitors, the sound switches, restart and settings starts, and the
// autostart entry.
#include "ShellAppTestSupport.h"

#include "Audio/SoundObject.h"
#include "D3DApplication/SingleInstance.h"
#include "Platform/Shell/Autostart.h"
#include "Platform/System/Paths.h"
#include "Platform/System/Synchronization.h"
#include "Platform/Window/RootPropertyWatch.h"
#include "Support/FakeSystemServices.h"
#include "Support/TestDisplay.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// OpenAL reads its driver list once: its null output stands for a sound card.
const int kNullSound = setenv("ALSOFT_DRIVERS", "null", 1);

class WallpaperModeTest : public CShellAppTest {
protected:
    void SetUp() override
    {
        CShellAppTest::SetUp();
        std::filesystem::create_directories(m_Folder / "runtime");
    }
    void TearDown() override
    {
        CShellAppTest::TearDown();
        if (m_pSetter)
            XCloseDisplay(m_pSetter);
    }

    // A wallpaper run whose desktop target is ready, with its pause event, a sound switched on
    // for the wallpaper and one check of the screensaver behind it (which starts the clock of
    // the once-a-second checks).
    CTestTitle& MakeWallpaper(const std::string& commandLine = "/w")
    {
        StoreSetting("SoundsInWallpaper", "2: 1");
        CTestTitle& app = MakeApp(commandLine);
        app.m_bDesktopTargetReady = 1;
        // The desktop as it was at the start.
        app.m_AdapterTable.dwNumAdapters = 1;
        m_pDirect3D->GetAdapterDisplayMode(0, &app.m_AdapterTable.adapters[0].d3ddmDesktop);
        EXPECT_EQ(app.InitDeviceObjects(), S_OK);
        DrainMessages();
        app.m_SingleInstance.hPauseEvent =
            Platform::CreateEventA(nullptr, FALSE, FALSE, kWallpaperPauseEventName);
        m_pWind = app.LoadSound("wind.ogg", false, false);
        app.CheckEvents();
        return app;
    }

    // A second later, the next check.
    void CheckASecondLater()
    {
        m_Clock.AdvanceSeconds(1.1);
        m_pApp->CheckEvents();
    }

    void StartScreensaver()
    {
        HANDLE pause =
            Platform::OpenEventA(Platform::EVENT_MODIFY_STATE, FALSE, kWallpaperPauseEventName);
        ASSERT_NE(pause, nullptr);
        Platform::SetEvent(pause);
        Platform::CloseHandle(pause);
    }

    // The screensaver instance's mutex, which the resume looks for; closed when it ends.
    HANDLE StartScreensaverAndHoldItsMutex()
    {
        StartScreensaver();
        return Platform::CreateMutexA(nullptr, TRUE, "Brightvane Screensaver mutex");
    }

    LRESULT Command(WORD command, WORD code = 0)
    {
        return Send(WM_COMMAND, static_cast<WPARAM>(code) << 16 | command);
    }

    // The session's notice that the monitors went off or came on.
    void MonitorsPower(bool bOn) { Send(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, bOn ? 1 : 0); }
    void MonitorsOffAndOn()
    {
        MonitorsPower(false);
        MonitorsPower(true);
    }

    bool IsMuted() const { return m_pWind->GetVolume() == 0; }

    std::string StoredSetting(const char* name)
    {
        std::string value;
        ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Brightvane\\Test 3D Screensaver", name,
                           value, false);
        return value;
    }

    std::string AutostartFile() const
    {
        std::ifstream file(Platform::GetAutostartEntryPath("BrightvaneAnimatedWallpaper"));
        return {std::istreambuf_iterator<char>(file), {}};
    }

    void SetDesktopPicture(unsigned long pixmap)
    {
        XChangeProperty(m_pSetter, DefaultRootWindow(m_pSetter),
                        XInternAtom(m_pSetter, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pixmap), 1);
        XSync(m_pSetter, False);
    }

    // Frames until `done` holds, at most `count` of them; the X server's notice of a change
    // arrives a moment after the change.
    void RenderFrames(
        int count, const std::function<bool()>& done = [] { return false; })
    {
        for (int i = 0; i < count && !done(); ++i) {
            m_pApp->RenderFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    CScopedEnv m_Runtime{"XDG_RUNTIME_DIR", m_Folder / "runtime"};
    Display* m_pSetter = nullptr;
    CFakeSystemServices m_System;
    SoundObject* m_pWind = nullptr;
};

TEST_F(WallpaperModeTest, TrayCommandsAreRoutedAndEveryOtherIdentifierEndsWithZero)
{
    CTestTitle& app = MakeWallpaper();
    ASSERT_TRUE(app.m_bSoundAvailable);
    const CLogMark log;
    for (const WORD ignored : {0, 1000, 1005, 1010, 0xFFFF}) {
        EXPECT_EQ(Command(ignored), 0) << ignored;
        EXPECT_TRUE(app.m_bActive);
    }
    EXPECT_EQ(log.Lines(), 0u) << log.Text();

    EXPECT_EQ(Command(ID_TRAY_STOP), 0);
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(m_pWind->GetVolume(), 0) << "sounds on in the wallpaper are muted while stopped";
    EXPECT_EQ(Command(ID_TRAY_START), 0);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_NE(m_pWind->GetVolume(), 0);
    EXPECT_TRUE(log.Contains("Start wallpaper: composition Disabled\n")) << log.Text();
    EXPECT_EQ(DrainMessages(), 0);

    // A notification code in the high word is no menu command.
    Command(ID_TRAY_EXIT, 1);
    EXPECT_EQ(DrainMessages(), 0);
    EXPECT_EQ(Command(ID_TRAY_EXIT), 0);
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(DrainMessages(), 1);

    // Without the desktop target the menu does not exist.
    CTestTitle& plain = MakeApp("/w");
    Send(WM_COMMAND, ID_TRAY_STOP);
    EXPECT_TRUE(plain.m_bActive);
}

TEST_F(WallpaperModeTest, PausesWhileAScreensaverRunsAndResumesAfterIt)
{
    CTestTitle& app = MakeWallpaper();
    const CLogMark log;
    HANDLE screensaver = StartScreensaverAndHoldItsMutex();
    app.CheckEvents();
    EXPECT_TRUE(app.m_bActive) << "checked at most once a second";

    CheckASecondLater();
    EXPECT_FALSE(app.m_bActive);
    EXPECT_TRUE(app.m_bPausedByScreensaver);
    EXPECT_EQ(m_pWind->GetVolume(), 0);
    EXPECT_EQ(log.Count("Wallpaper paused: a screensaver started\n"), 1) << log.Text();

    // A flood of pause events while paused changes nothing; the screensaver still runs.
    for (int i = 0; i < 50; ++i) {
        StartScreensaver();
        CheckASecondLater();
    }
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(log.Count("Wallpaper paused"), 1) << log.Text();

    // Switched off while paused: the sounds stay muted after the resume.
    app.OnTrayCommand(ID_TRAY_SOUNDS);
    EXPECT_EQ(StoredSetting("SoundsInWallpaper"), "2: 0");
    Platform::CloseHandle(screensaver);
    CheckASecondLater();
    EXPECT_TRUE(app.m_bActive);
    EXPECT_FALSE(app.m_bPausedByScreensaver);
    EXPECT_EQ(m_pWind->GetVolume(), 0);
    EXPECT_EQ(log.Count("Wallpaper resumed: the screensaver has ended\n"), 1) << log.Text();

    // Switched on while paused: the sounds come back with the resume.
    StartScreensaver();
    CheckASecondLater();
    ASSERT_FALSE(app.m_bActive);
    app.OnTrayCommand(ID_TRAY_SOUNDS);
    EXPECT_EQ(StoredSetting("SoundsInWallpaper"), "2: 1");
    EXPECT_EQ(m_pWind->GetVolume(), 0) << "applied at the resume";
    CheckASecondLater();
    EXPECT_TRUE(app.m_bActive);
    EXPECT_NE(m_pWind->GetVolume(), 0);
}

TEST_F(WallpaperModeTest, AStoppedWallpaperStaysStoppedThroughAScreensaver)
{
    CTestTitle& app = MakeWallpaper();
    app.OnTrayCommand(ID_TRAY_STOP);
    StartScreensaver();
    CheckASecondLater();
    EXPECT_FALSE(app.m_bPausedByScreensaver);
    EXPECT_EQ(Platform::WaitForSingleObject(app.m_SingleInstance.hPauseEvent, 0),
              Platform::WAIT_TIMEOUT)
        << "the pause event was used up";
    CheckASecondLater();
    EXPECT_FALSE(app.m_bActive);

    // Frames run again only on Start; sounds switched while stopped follow then.
    app.OnTrayCommand(ID_TRAY_SOUNDS);
    EXPECT_EQ(m_pWind->GetVolume(), 0);
    app.OnTrayCommand(ID_TRAY_SOUNDS);
    app.OnTrayCommand(ID_TRAY_START);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_NE(m_pWind->GetVolume(), 0);

    // While frames run a switch acts at once.
    app.OnTrayCommand(ID_TRAY_SOUNDS);
    EXPECT_EQ(m_pWind->GetVolume(), 0);
    EXPECT_EQ(StoredSetting("SoundsInWallpaper"), "2: 0");
    ASSERT_NE(app.m_pMusicPlayer, nullptr);
    const bool musicWasOn = app.IsMusicInWallpaper();
    app.OnTrayCommand(ID_TRAY_MUSIC);
    EXPECT_EQ(app.IsMusicInWallpaper(), !musicWasOn);
    EXPECT_EQ(StoredSetting("MusicInWallpaper"), musicWasOn ? "2: 0" : "2: 1");
}

TEST_F(WallpaperModeTest, MonitorsSwitchedOffAndOnLeaveStopAndPauseAsTheyWere)
{
    CTestTitle& app = MakeWallpaper();
    const CLogMark log;
    // Running: nothing is shown while the monitors are off; afterwards frames go on.
    MonitorsPower(false);
    EXPECT_FALSE(app.CanRender());
    EXPECT_TRUE(log.Contains("PBT_POWERSETTINGCHANGE received: Monitor Off\n")) << log.Text();
    MonitorsPower(true);
    EXPECT_TRUE(app.CanRender());
    EXPECT_TRUE(app.m_bActive);
    EXPECT_FALSE(IsMuted());

    // Stopped: it stays stopped and silent until Start.
    app.OnTrayCommand(ID_TRAY_STOP);
    MonitorsOffAndOn();
    EXPECT_FALSE(app.m_bActive);
    EXPECT_TRUE(IsMuted());
    app.OnTrayCommand(ID_TRAY_START);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_FALSE(IsMuted());

    // Paused by a screensaver: it stays paused while the screensaver runs; the resume unmutes,
    // and the next pause mutes again.
    HANDLE screensaver = StartScreensaverAndHoldItsMutex();
    CheckASecondLater();
    ASSERT_TRUE(app.m_bPausedByScreensaver);
    MonitorsOffAndOn();
    CheckASecondLater();
    EXPECT_FALSE(app.m_bActive);
    EXPECT_TRUE(IsMuted());
    Platform::CloseHandle(screensaver);
    CheckASecondLater();
    EXPECT_TRUE(app.m_bActive);
    EXPECT_FALSE(IsMuted());
    screensaver = StartScreensaverAndHoldItsMutex();
    CheckASecondLater();
    EXPECT_FALSE(app.m_bActive);
    EXPECT_TRUE(IsMuted());
    Platform::CloseHandle(screensaver);
}

TEST_F(WallpaperModeTest, ChangedMonitorsStartTheWallpaperAnewOnceItMayRun)
{
    const std::vector<CFakeSystemServices::Start> restarted = {
        {Platform::GetProgramPath(), {"/w"}}};
    // Running: a new run at the next look, about a second later.
    {
        CTestTitle& app = MakeWallpaper();
        const CLogMark log;
        EXPECT_EQ(Send(WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 720)), 0);
        EXPECT_TRUE(m_System.m_Starts.empty());
        CheckASecondLater();
        EXPECT_EQ(m_System.m_Starts, restarted);
        EXPECT_FALSE(app.m_bActive);
        EXPECT_EQ(DrainMessages(), 1);
        EXPECT_TRUE(log.Contains("The monitors changed: the wallpaper starts anew on them\n"))
            << log.Text();
        m_System.m_Starts.clear();
    }
    // Stopped: at Start.
    {
        CTestTitle& app = MakeWallpaper();
        app.OnTrayCommand(ID_TRAY_STOP);
        Send(WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 720));
        CheckASecondLater();
        EXPECT_TRUE(m_System.m_Starts.empty());
        app.OnTrayCommand(ID_TRAY_START);
        EXPECT_EQ(m_System.m_Starts, restarted);
        EXPECT_FALSE(app.m_bActive);
        EXPECT_EQ(DrainMessages(), 1);
        m_System.m_Starts.clear();
    }
    // Paused by a screensaver: once it ended, not beneath it.
    {
        MakeWallpaper();
        HANDLE screensaver = StartScreensaverAndHoldItsMutex();
        CheckASecondLater();
        Send(WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 720));
        CheckASecondLater();
        EXPECT_TRUE(m_System.m_Starts.empty());
        Platform::CloseHandle(screensaver);
        CheckASecondLater();
        EXPECT_EQ(m_System.m_Starts, restarted);
        EXPECT_EQ(DrainMessages(), 1);
    }
}

TEST_F(WallpaperModeTest, StartAfterADisplayModeChangeRestartsInWallpaperMode)
{
    CTestTitle& app = MakeWallpaper();
    app.OnTrayCommand(ID_TRAY_STOP);
    app.OnTrayCommand(ID_TRAY_START);
    EXPECT_TRUE(m_System.m_Starts.empty()) << "the same desktop size";
    EXPECT_EQ(DrainMessages(), 0);

    app.OnTrayCommand(ID_TRAY_STOP);
    app.m_AdapterTable.adapters[0].d3ddmDesktop.Width += 1;
    const CLogMark log;
    app.OnTrayCommand(ID_TRAY_START);
    EXPECT_EQ(m_System.m_Starts,
              (std::vector<CFakeSystemServices::Start>{{Platform::GetProgramPath(), {"/w"}}}))
        << "its own file under its own name";
    EXPECT_TRUE(
        log.Contains("Restarting \"" + Platform::GetProgramPath() + "\" /w ... succeeded\n"))
        << log.Text();
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(DrainMessages(), 1);

    m_System.m_StartError = 2;
    const CLogMark failed;
    app.OnTrayCommand(ID_TRAY_RESTART);
    EXPECT_TRUE(failed.Contains(" /w ... failed (2)\n")) << failed.Text();
    EXPECT_EQ(DrainMessages(), 1) << "the run ends either way";
}

TEST_F(WallpaperModeTest, SettingsProgramStartsWithItsSwitchUnwaitedAndIsReapedLater)
{
    CTestTitle& app = MakeWallpaper();
    m_System.m_ProcessesEnd = false;
    const CLogMark log;
    app.OnTrayCommand(ID_TRAY_SETTINGS);
    const std::string program = GetSettingsProgramPath();
    EXPECT_EQ(m_System.m_Starts, (std::vector<CFakeSystemServices::Start>{{program, {"/c"}}}));
    EXPECT_TRUE(log.Contains("Opening settings window: " + program + " /c ... succeeded\n"))
        << log.Text();
    const pid_t pid = m_System.m_NextPid - 1;
    EXPECT_EQ(m_System.m_Waits, (std::vector<std::pair<pid_t, DWORD>>{{pid, 0}}));
    CheckASecondLater();
    EXPECT_TRUE(m_System.m_Reaped.empty());
    m_System.m_ProcessesEnd = true;
    CheckASecondLater();
    EXPECT_EQ(m_System.m_Reaped, std::vector<pid_t>{pid});
    CheckASecondLater();
    EXPECT_EQ(m_System.m_Reaped.size(), 1u);
}

TEST_F(WallpaperModeTest, AutostartFollowsTheSwitchTheMenuAndTheEndOfTheRun)
{
    MakeApp("/a");
    EXPECT_EQ(AutostartFile(), "") << "\"/a\" without \"/w\" writes nothing";

    CTestTitle& app = MakeWallpaper("/w /a");
    EXPECT_NE(AutostartFile().find("\nHidden=false\n"), std::string::npos) << AutostartFile();
    EXPECT_FALSE(app.m_bAutostartChanged);
    EXPECT_TRUE(app.m_bAutostart) << "read back by the set-up";
    EXPECT_EQ(Platform::ReadAutostartEntry("BrightvaneAnimatedWallpaper",
                                           {Platform::GetProgramPath(), "/w"}),
              true);

    app.OnTrayCommand(ID_TRAY_AUTOSTART);
    EXPECT_FALSE(app.m_bAutostart);
    EXPECT_NE(AutostartFile().find("\nHidden=true\n"), std::string::npos) << AutostartFile();
    app.OnTrayCommand(ID_TRAY_AUTOSTART);
    EXPECT_NE(AutostartFile().find("\nHidden=false\n"), std::string::npos) << AutostartFile();

    // Another copy of the program wrote the entry: off here.
    Platform::WriteAutostartEntry("BrightvaneAnimatedWallpaper", "Other", {"/opt/other", "/w"},
                                  true);
    CTestTitle& other = MakeWallpaper();
    EXPECT_FALSE(other.m_bAutostart);
}

TEST_F(WallpaperModeTest, ADesktopPictureOfTheUsersOwnStopsTheWallpaperWithANote)
{
    CTestTitle& app = MakeWallpaper();
    // An X server for the watch alone: the fixture's windows stay off screen.
    {
        const CScopedEnv noDisplayAfterwards("DISPLAY", std::nullopt);
        WindowTest::StartServer();
        app.m_pWallpaperWatch = std::make_unique<Platform::CRootPropertyWatch>("_XROOTPMAP_ID");
        app.m_strSavedWallpaper = app.m_pWallpaperWatch->ReadValue();
        m_pSetter = XOpenDisplay(nullptr);
        ASSERT_NE(m_pSetter, nullptr);
    }
    const CLogMark log;
    RenderFrames(5);
    ASSERT_TRUE(app.m_bActive) << "no change: frames run";

    SetDesktopPicture(0x500001);
    RenderFrames(500, [&app] { return !app.m_bActive; });
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(m_pWind->GetVolume(), 0);
    EXPECT_EQ(log.Count(kWallpaperStoppedText), 1) << log.Text();

    // Started again, frames run on over the user's picture.
    app.OnTrayCommand(ID_TRAY_START);
    RenderFrames(20);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_EQ(log.Count(kWallpaperStoppedText), 1) << log.Text();
}

}  // namespace
