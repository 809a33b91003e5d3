// Wallpaper mode's shell: the tray menu's commands (stop, start, restart, exit, settings,
// autostart), the pause while a screensaver instance of the player runs or while other windows
// cover every desktop window, and the resume after it, the watch on the desktop's own wallpaper,
// the new start on changed monitors, and the autostart entry. The wallpaper is paused and stopped
// the same way: frames stop (the last one stays on the desktop) and the sounds and music switched
// on for the wallpaper are muted until frames run again. With everything silent then, the sound
// output is held as well: a mixer that mixes silence would cost more processor time than the
// whole paused wallpaper otherwise takes.
#include "Audio/MusicPlayer.h"
#include "Audio/SoundObject.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/ShellSettings.h"
#include "D3DApplication/TrayMenu.h"
#include "Platform/Shell/Autostart.h"
#include "Platform/Shell/TrayIcon.h"
#include "Platform/Sound/DirectSound.h"
#include "Platform/System/Clock.h"
#include "Platform/System/CodePage.h"
#include "Platform/System/Paths.h"
#include "Platform/System/Process.h"
#include "Platform/System/Resources.h"
#include "Platform/System/Synchronization.h"
#include "Platform/System/SystemServices.h"
#include "Platform/Window/RootPropertyWatch.h"
#include "Platform/Window/Window.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/SystemUtils.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The autostart entry's file name (without ".desktop").
constexpr const char* kAutostartEntryName = "BrightvaneAnimatedWallpaper";
// What wallpaper setters publish on the root window: the pixmap of the desktop picture.
constexpr const char* kDesktopWallpaperProperty = "_XROOTPMAP_ID";
// The pause and resume look at the screensaver about once a second.
constexpr DWORD kPauseCheckMilliseconds = 1000;
// The program's icon group, which the tray shows.
constexpr UINT kProgramIconResource = 100;

std::vector<std::string> GetAutostartArguments()
{
    return {Platform::GetProgramPath(), "/w"};
}

}  // namespace

void CScreensaverApp::SetUpWallpaper()
{
    ReadAutostart();
    m_pWallpaperWatch = std::make_unique<Platform::CRootPropertyWatch>(kDesktopWallpaperProperty);
    m_strSavedWallpaper = m_pWallpaperWatch->ReadValue();
    AddTrayIcon();
}

void CScreensaverApp::AddTrayIcon()
{
    Platform::TrayIconDesc desc;
    desc.tip = AnsiToUtf8(m_strWallpaperName);
    if (const Platform::Resource* icon = Platform::FindNumberedResource(kProgramIconResource))
        desc.iconFile.assign(icon->pData, icon->pData + icon->size);
    desc.buildMenu = [this] {
        TrayMenuState state;
        // A pause is the program's: "Stop" stays offered while other windows cover the desktop.
        state.bActive = !m_bWallpaperStopped;
        state.bSoundsItem = HasTraySoundsItem();
        state.bSoundsInWallpaper = IsSoundsInWallpaper();
        state.bMusicItem = HasTrayMusicItem();
        state.bMusicInWallpaper = IsMusicInWallpaper();
        state.bAutostart = m_bAutostart != 0;
        return TrayMenuThread(state,
                              [this](const std::string& text) { return TranslateToUtf8(text); });
    };
    // The command runs from the message queue, as every window message does, not inside the
    // toolkit's event handling.
    desc.onChosen = [this](unsigned id) {
        Platform::PostMessageA(m_hWnd, WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF), 0);
    };
    m_pTrayIcon = Platform::CreateTrayIcon(std::move(desc));
}

void CScreensaverApp::RemoveTrayIcon()
{
    m_pTrayIcon.reset();
}

std::string CScreensaverApp::TranslateToUtf8(const std::string& text)
{
    const std::string translated = Translate(text);
    return Platform::CodePageToUtf8(translated, GetLocalization().GetCurrentLanguageCodepage());
}

void CScreensaverApp::CheckWallpaperPause()
{
    FollowWallpaperCover();
    const DWORD now = Platform::timeGetTime();
    if (!m_WallpaperCheckTime)
        m_WallpaperCheckTime = now;
    if (now - *m_WallpaperCheckTime <= kPauseCheckMilliseconds)
        return;

    if (m_bPausedByScreensaver) {
        const char* screensaverMutex = GetSingleInstanceNames(false).mutex;
        if (HANDLE mutex = Platform::OpenMutexA(Platform::SYNCHRONIZE, FALSE, screensaverMutex)) {
            Platform::CloseHandle(mutex);  // the screensaver still runs
        } else {
            LogPrint(&g_Log, "Wallpaper resumed: the screensaver has ended\n");
            SetWallpaperHold(&m_bPausedByScreensaver, false);
        }
    }
    // Waiting takes the event, so a pause while the user has stopped the wallpaper is used up
    // without effect.
    if (m_SingleInstance.hPauseEvent &&
        Platform::WaitForSingleObject(m_SingleInstance.hPauseEvent, 0) == Platform::WAIT_OBJECT_0 &&
        !m_bWallpaperStopped && !m_bPausedByScreensaver) {
        LogPrint(&g_Log, "Wallpaper paused: a screensaver started\n");
        SetWallpaperHold(&m_bPausedByScreensaver, true);
    }
    ReapEndedPrograms(&m_SettingsPrograms);
    m_WallpaperCheckTime = Platform::timeGetTime();
    // Not under a screensaver: a new run would draw beneath it, knowing nothing of it.
    if (m_bDisplayChanged && !m_bWallpaperStopped && !m_bPausedByScreensaver) {
        LogPrint(&g_Log, "The monitors changed: the wallpaper starts anew on them\n");
        RestartProgram();
    }
}

void CScreensaverApp::FollowWallpaperCover()
{
    // Hidden windows are no one's to cover; Start looks again.
    if (m_bWallpaperStopped || !m_bDesktopTargetReady)
        return;
    const std::vector<HWND> windows = GetWallpaperWindows();
    const bool bCovered = std::all_of(windows.begin(), windows.end(), [](HWND window) {
        return Platform::IsWindowCovered(window) != FALSE;
    });
    if (bCovered == (m_bWallpaperCovered != 0))
        return;
    LogPrint(&g_Log, bCovered ? "Wallpaper paused: other windows cover it\n"
                              : "Wallpaper resumed: a part of it shows again\n");
    SetWallpaperHold(&m_bWallpaperCovered, bCovered);
}

void CScreensaverApp::SetWallpaperHold(BYTE* pHold, bool bOn)
{
    const auto held = [this] {
        return m_bWallpaperStopped || m_bPausedByScreensaver || m_bWallpaperCovered;
    };
    const bool bWasHeld = held();
    *pHold = bOn ? 1 : 0;
    if (held() == bWasHeld)
        return;
    if (bWasHeld) {
        ResumeFrames();
        UnmuteWallpaperSound();
    } else {
        m_bActive = 0;
        MuteWallpaperSound();
    }
}

int CScreensaverApp::OnWallpaperMessage(HWND, UINT message, WPARAM, LPARAM)
{
    // A desktop window per monitor keeps the place it was made at, and the monitor tables stay
    // as they were read at the start: a new run makes both on the monitors as they are. One
    // desktop window for every output follows the outputs by itself.
    if (message == WM_DISPLAYCHANGE && Platform::IsDesktopWindowPerMonitor()) {
        if (!m_bDisplayChanged)
            LogPrint(&g_Log, "WM_DISPLAYCHANGE: the monitors changed\n");
        m_bDisplayChanged = 1;
        return 0;
    }
    return -1;
}

void CScreensaverApp::MuteWallpaperSound()
{
    if (m_bSoundAvailable && IsSoundsInWallpaper()) {
        SoundObject::ToggleMuteAll();
        m_bWallpaperSounds = 1;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper()) {
        m_pMusicPlayer->ToggleMute();
        m_bWallpaperMusic = 1;
    }
    Platform::Sound::HoldOutput(true);
}

void CScreensaverApp::UnmuteWallpaperSound()
{
    Platform::Sound::HoldOutput(false);
    if (m_bSoundAvailable && IsSoundsInWallpaper() && m_bWallpaperSounds) {
        SoundObject::ToggleMuteAll();
        m_bWallpaperSounds = 0;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper() && m_bWallpaperMusic) {
        m_pMusicPlayer->ToggleMute();
        m_bWallpaperMusic = 0;
    }
}

std::vector<HWND> CScreensaverApp::GetWallpaperWindows() const
{
    std::vector<HWND> windows = {m_hWnd};
    for (DWORD i = 0; i < std::min(m_dwNumMonitors, MAX_MONITORS); ++i) {
        if (m_Monitors[i].hWnd && m_Monitors[i].hWnd != m_hWnd)
            windows.push_back(m_Monitors[i].hWnd);
    }
    return windows;
}

void CScreensaverApp::ShowWallpaperWindows(int command)
{
    for (HWND window : GetWallpaperWindows())
        Platform::ShowWindow(window, command);
}

void CScreensaverApp::StopWallpaper()
{
    SetWallpaperHold(&m_bWallpaperStopped, true);
    if (m_bCompositionWallpaper)
        ShowWallpaperWindows(SW_HIDE);
}

void CScreensaverApp::StartWallpaper()
{
    LogPrint(&g_Log, "Start wallpaper: composition %s\n",
             m_bCompositionWallpaper ? "Enabled" : "Disabled");
    if (m_bDisplayChanged || HasDisplayModeChanged(GetDeviceAdapter())) {
        RestartProgram();
        return;
    }
    if (m_bCompositionWallpaper)
        ShowWallpaperWindows(SW_SHOWNA);
    SetWallpaperHold(&m_bWallpaperStopped, false);
}

void CScreensaverApp::ResumeFrames()
{
    if (m_pGlobalTimer)
        m_pGlobalTimer->SetTime(static_cast<float>(m_pGlobalTimer->GetTime()));
    m_bActive = 1;
}

void CScreensaverApp::RestartProgram()
{
    LogPrint(&g_Log, "Restarting %s ... ", GetAutostartCommandLine().c_str());
    // The running program's own file, under its own name while its path still names it.
    const std::string programPath = Platform::GetProgramPath();
    pid_t pid = 0;
    if (const int error = Platform::GetSystemServices().StartProgram(
            Platform::GetRestartPath(programPath.c_str()), {"/w"}, &pid);
        error != 0)
        LogPrint(&g_Log, "failed (%u)\n", static_cast<unsigned>(error));
    else
        LogPrint(&g_Log, "succeeded\n");
    g_Log.Close();
    RequestClose();
}

void CScreensaverApp::RequestClose()
{
    EndRun(m_hWnd);
}

void CScreensaverApp::OpenSettingsProgram()
{
    pid_t running = 0;
    StartSettingsProgram(GetSettingsProgramPath(), 0, {"/c"}, &running);
    if (running != 0)
        m_SettingsPrograms.push_back(running);
}

void CScreensaverApp::OnTrayCommand(WORD command)
{
    switch (command) {
    case ID_TRAY_EXIT:
        RequestClose();
        break;
    case ID_TRAY_START:
        StartWallpaper();
        break;
    case ID_TRAY_STOP:
        StopWallpaper();
        break;
    case ID_TRAY_SETTINGS:
        OpenSettingsProgram();
        break;
    case ID_TRAY_AUTOSTART:
        m_bAutostartChanged = 1;
        m_bAutostart = m_bAutostart ? 0 : 1;
        SetAutostart();
        break;
    case ID_TRAY_RESTART:
        RestartProgram();
        break;
    case ID_TRAY_SOUNDS:
        ToggleWallpaperSounds();
        break;
    case ID_TRAY_MUSIC:
        ToggleWallpaperMusic();
        break;
    default:
        break;  // 0: the menu closed without a choice
    }
}

void CScreensaverApp::ShowBalloon(const std::string& text, float seconds)
{
    LogPrint(&g_Log, "%s: %s (%.0f s)\n", m_strWallpaperName.c_str(), Translate(text).c_str(),
             static_cast<double>(seconds));
    if (m_pTrayIcon)
        m_pTrayIcon->ShowMessage(AnsiToUtf8(m_strWallpaperName), TranslateToUtf8(text),
                                 static_cast<int>(seconds * 1000.0f));
}

bool CScreensaverApp::HasDesktopWallpaperChanged()
{
    if (!m_pWallpaperWatch || !m_pWallpaperWatch->TakeNotification())
        return false;
    std::string value = m_pWallpaperWatch->ReadValue();
    const bool changed = value != m_strSavedWallpaper;
    m_strSavedWallpaper = std::move(value);
    return changed;
}

void CScreensaverApp::ReadAutostart()
{
    if (const std::optional<bool> on =
            Platform::ReadAutostartEntry(kAutostartEntryName, GetAutostartArguments()))
        m_bAutostart = *on ? 1 : 0;
}

void CScreensaverApp::SetAutostart()
{
    if (m_bAutostartChanged)
        WriteAutostart(m_bAutostart != 0);
}

void CScreensaverApp::WriteAutostart(bool bOn)
{
    Platform::WriteAutostartEntry(kAutostartEntryName, m_strWallpaperName, GetAutostartArguments(),
                                  bOn);
}

std::string CScreensaverApp::GetAutostartCommandLine()
{
    return Platform::FormatCommandLine(GetAutostartArguments());
}

void CScreensaverApp::ToggleWallpaperSounds()
{
    ToggleWallpaperSwitch("SoundsInWallpaper", &m_bWallpaperSounds,
                          [](CScreensaverApp&) { SoundObject::ToggleMuteAll(); });
}

void CScreensaverApp::ToggleWallpaperMusic()
{
    if (!m_pMusicPlayer)
        return;
    ToggleWallpaperSwitch("MusicInWallpaper", &m_bWallpaperMusic,
                          [](CScreensaverApp& app) { app.m_pMusicPlayer->ToggleMute(); });
}

void CScreensaverApp::ToggleWallpaperSwitch(const char* name, BYTE* pPending,
                                            void (*toggleMute)(CScreensaverApp&))
{
    const unsigned value = GetIntSetting(m_Settings, name) > 0 ? 0 : 1;
    *m_Settings.GetNode(name) = NodeValue(static_cast<int>(value));
    if (m_bActive)
        toggleMute(*this);
    else
        *pPending = static_cast<BYTE>(value);
    char text[16];
    std::snprintf(text, sizeof text, "2: %u", value);
    WriteRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(m_strScreensaverName).c_str(), name, text,
                        IsWow64());
}
