// Input and exit of the shell: the first key, mouse button or real mouse movement after the
// first drawn frame ends a full-screen run, as does the loss of activation; hotkeys act instead
// of ending it. Wallpaper mode with its desktop target never ends on input.
#include "Audio/MusicPlayer.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/Screenshot.h"
#include "D3DApplication/ShellSettings.h"
#include "Objects/Camera.h"
#include "Objects/ControlledCamera.h"
#include "Objects/Object.h"
#include "Platform/Window/Window.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/StateFolder.h"

#include <stdexcept>

namespace {

bool IsControlHeld()
{
    // GetKeyState sets the top bit of its 16-bit result while a key is down and the lowest bit for
    // a toggle. The mask leaves the toggle out, so a released key never counts as held.
    return ((Platform::GetKeyState(VK_LCONTROL) | Platform::GetKeyState(VK_RCONTROL)) & 0xF000) !=
           0;
}

}  // namespace

void CScreensaverApp::EndRun(HWND hWnd)
{
    m_bActive = 0;
    // Posting rather than sending lets the message being handled finish before the close is dealt
    // with.
    Platform::PostMessageA(hWnd, WM_CLOSE, 0, 0);
}

LRESULT CScreensaverApp::MsgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pd3dDevice == nullptr)
        return Platform::DefWindowProcA(hWnd, message, wParam, lParam);
    // The host's window belongs to the host: it ends the run (with SIGTERM, or by destroying the
    // window: WM_CLOSE), it sizes the window, and its input is not ours. The back buffer follows
    // a new size between frames, never while loading.
    if (m_bHosted) {
        if (message == WM_SIZE)
            m_bHostWindowResized = true;
        return CD3DApplication::MsgProc(hWnd, message, wParam, lParam);
    }
    const bool desktopWallpaper = m_bWallpaperMode && m_bDesktopTargetReady;
    // The tray menu's commands come without a notification code in the high word.
    if (desktopWallpaper && message == WM_COMMAND && HIWORD(wParam) == 0) {
        OnTrayCommand(LOWORD(wParam));
        return 0;
    }
    // A result of 0 means the message is used up; any other value sends it on through the checks
    // below.
    if (desktopWallpaper && OnWallpaperMessage(hWnd, message, wParam, lParam) == 0)
        return 0;

    if (m_bCompositionWallpaper) {
        if (message == WM_DESTROY)
            EndRun(hWnd);
        return CD3DApplication::MsgProc(hWnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_DESTROY:
        EndRun(hWnd);
        break;
    case WM_ACTIVATEAPP:
        // wParam is 0 when another application takes over. The title is fetched for the log alone:
        // the run ends even when there is no foreground window or it has no title.
        if (wParam == 0 && !desktopWallpaper) {
            char title[2048] = {};
            HWND foreground = Platform::GetForegroundWindow();
            if (foreground && Platform::GetWindowTextA(foreground, title, 2047) > 0)
                LogPrint(&g_Log, "WM_ACTIVATE received. New foreground window: %s\n", title);
            EndRun(hWnd);
        }
        break;
    case WM_SETCURSOR:
        if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed)
            Platform::SetCursor(nullptr);
        // Returned in every mode without calling the base class: a nonzero result tells Windows
        // the cursor is settled, where default handling could put the class cursor back.
        return 1;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // The result is dropped, so the base class sees the key or click as well, even when a
        // hotkey used it.
        if (!m_bWallpaperMode)
            OnKeyDown(hWnd, message, wParam, lParam);
        break;
    case WM_SYSCOMMAND:
        // Swallowed so that neither command reaches default handling. EndRun still works because
        // it posts WM_CLOSE itself instead of going through SC_CLOSE.
        if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE)
            return 0;
        break;
    case WM_MOUSEMOVE:
        if (!m_bWallpaperMode)
            OnMouseMove(hWnd, message, wParam, lParam);
        break;
    case WM_USER:
        OnMute(hWnd, message, wParam, lParam);
        break;
    default:
        break;
    }
    return CD3DApplication::MsgProc(hWnd, message, wParam, lParam);
}

// The order decides who gets the input: hotkeys first, then steering keys, and what nobody claims
// can end the run. A true result means the input was claimed or exit on input is off.
bool CScreensaverApp::OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    if (!IsControlHeld()) {
        // The message must match too, because a mouse button message carries button flags in
        // wParam, not a key code. A matching handler that returns false lets the search go on, and
        // the key may still end the run.
        for (const Hotkey& hotkey : m_Hotkeys)
            if (hotkey.VirtualKey == static_cast<int>(wParam) && hotkey.Message == message &&
                hotkey.Handler && hotkey.Handler(hotkey.Argument))
                return true;
    }
    if (IsSteeringKey(static_cast<int>(wParam)))
        return true;
    if (!m_bExitOnInput)
        return true;
    if (wParam == static_cast<WPARAM>(VK_SNAPSHOT))
        return false;
    if (m_bWallpaperMode && m_bDesktopTargetReady)
        return false;
    EndRun(hWnd);
    return false;
}

// A key that the main scene's current camera steers with, when that is the free camera. A scene
// camera from a pack may carry the same name without being one.
bool CScreensaverApp::IsSteeringKey(int virtualKey) const
{
    Camera* pCamera = m_pMainScene ? m_pMainScene->GetCamera() : nullptr;
    if (!pCamera || pCamera->GetName() != "ControlledCamera")
        return false;
    auto* pSteered = dynamic_cast<CControlledCamera*>(pCamera);
    return pSteered && pSteered->IsControlKey(virtualKey);
}

bool CScreensaverApp::OnCameraKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)hWnd;
    (void)lParam;
    if (message != WM_KEYDOWN || !m_pMainScene)
        return false;
    if (wParam == static_cast<WPARAM>(VK_F1)) {
        m_pMainScene->SetCamera(m_pMainScene->FindCamera("Camera01"));
        return true;
    }
    if (wParam == static_cast<WPARAM>(VK_F2)) {
        m_pMainScene->UseControlledCamera();
        return true;
    }
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)message;
    (void)wParam;
    if (!m_bExitOnInput)
        return true;
    // The registered default of this setting is 1, so unless it is changed only keys and clicks,
    // which go through OnKeyDown, end the run.
    if (GetIntSetting(m_Settings, "DisableOnMouseActivate") != 0 ||
        (m_bWallpaperMode && m_bDesktopTargetReady))
        return false;
    // The halves are signed: a low word of 0xFFF6 is x = -10, not 65526.
    const int x = static_cast<std::int16_t>(lParam & 0xFFFF);
    const int y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
    // -1 stands for no position yet. The first message only sets the reference, since Windows can
    // send WM_MOUSEMOVE without any movement: after (400, 300), a second (400, 300) does nothing
    // and (401, 300) ends the run.
    if (m_nLastMouseX == -1)
        m_nLastMouseX = x;
    if (m_nLastMouseY == -1)
        m_nLastMouseY = y;
    if (x != m_nLastMouseX || y != m_nLastMouseY)
        EndRun(hWnd);
    return false;
}

bool CScreensaverApp::OnMute(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)hWnd;
    (void)message;
    (void)lParam;
    const bool mute = wParam != 0;
    SetSoundsVolume(mute ? 0 : 100, false);
    // A negative percentage is raised to 0 first, since the conversion to unsigned would turn it
    // into a huge volume.
    if (m_pMusicPlayer)
        m_pMusicPlayer->SetVolume(
            mute ? 0u
                 : static_cast<unsigned>(
                       std::max(0, GetIntSetting(m_Settings, "MusicVolumePercentage"))));
    return false;
}

void CScreensaverApp::TakeScreenshot()
{
    // The scene stands still while the picture is taken, and its clock runs on afterwards
    // whether or not the picture could be written.
    if (!m_bRecording && m_pGlobalTimer)
        m_pGlobalTimer->Pause();
    try {
        Screenshot(m_dwCurAdapter, m_bMultiHead, m_pd3dDevice, m_strProductName.c_str(), nullptr);
    } catch (const std::exception& error) {
        LogPrint(&g_Log, "%s\n", error.what());
    }
    // Must test the same condition as the pause above, or the clock could stay stopped.
    if (!m_bRecording && m_pGlobalTimer)
        m_pGlobalTimer->Resume();
}

// A true result marks the key as used. For a key that comes through OnKeyDown, false makes it act
// like any other, so a switched-off hotkey can end the run.
bool CScreensaverApp::OnHotkey(int virtualKey)
{
    switch (virtualKey) {
    case VK_F1:
        ToggleHotkeyHints();
        return true;
    case kHotkeyWidescreen: {
        if (m_bNoWidescreenHotkey || m_bLetterbox ||
            *m_TuningControl.GetValuePtr("Tuning.EnableDraw", 0.0f) >= 0.5f)
            return false;
        m_bWidescreenEmulation = m_bWidescreenEmulation ? 0 : 1;
        m_fAspect = m_bWidescreenEmulation ? m_fEmulatedAspect : GetMonitorAspect();
        if (m_pMainScene)
            m_pMainScene->ForEachObject(".*", [this](Object* pObject) {
                if (pObject->GetObjectType() == kObjectCamera)
                    static_cast<Camera*>(pObject)->SetAspectRatio(m_fAspect);
            });
        m_bAspectChanged = 1;
        return true;
    }
    case kHotkeyShowFPS:
        if (m_bNoFPSHotkey)
            return false;
        m_bShowFPSToggled = 1;
        m_bShowFPS = m_bShowFPS ? 0 : 1;
        return true;
    case kHotkeyMute:
        if (m_bNoMuteHotkey)
            return false;
        SoundObject::ToggleMuteAll();
        if (m_pMusicPlayer)
            m_pMusicPlayer->ToggleMute();
        return true;
    case kHotkeyScreenshot:
        TakeScreenshot();
        return true;
    case kHotkeySettings:
        // Only flags are set here; the false result lets OnKeyDown go on to end the run.
        m_bResetBeforeRelease = 1;
        m_bStartSettings = 1;
        return false;
    // Claimed without any effect, so that F9 does not count as input that ends the run.
    case VK_F9:
        return true;
    default:
        return false;
    }
}

void CScreensaverApp::AddHotkey(int virtualKey, int ignored, UINT message,
                                const std::string& keyText, const std::string& helpText,
                                std::function<bool(int)> handler, int argument)
{
    (void)ignored;
    // OnKeyDown walks this list from the front, so of two entries for one key the earlier is asked
    // first. A handler must not add entries, as that may invalidate the loop running it.
    m_Hotkeys.push_back(
        Hotkey{virtualKey, message, std::move(handler), keyText, helpText, argument});
}

bool CScreensaverApp::OnTuningKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    if (!(*m_TuningControl.GetValuePtr("EnableControl", 0.0f) > 0.0f))
        return false;
    // While tuning is on, other messages are claimed without effect, which keeps them from ending
    // the run.
    if (message != WM_KEYDOWN)
        return true;
    if (wParam == static_cast<WPARAM>(VK_ESCAPE)) {
        // The values are written only if they changed and a path is available; Escape ends the run
        // either way and is still passed to OnKey below.
        if (m_TuningControl.IsModified())
            if (const std::optional<std::string> path = GetStateFilePath("values.txt"))
                m_TuningControl.Save(*path);
        EndRun(hWnd);
    }
    m_TuningControl.OnKey(static_cast<int>(wParam),
                          (Platform::GetKeyState(VK_CONTROL) & 0x8000) != 0,
                          (Platform::GetKeyState(VK_SHIFT) & 0x8000) != 0);
    return true;
}
