// Power management and the base window procedure. A steady full-screen picture keeps the
// session from blanking, so the player counts the session's idle time-outs down itself: at the
// monitor time-out it blanks its windows and switches the monitors off, at the idle (suspend)
// time-out it ends the run in order and leaves sleep to the session; user input restarts both.
// An outside screensaver manager may take the monitor decision over through its named events.
// In wallpaper mode the monitors' real power state is followed instead.
#include "D3DApplication/D3DApplication.h"

#include "Graphics/DXUtil.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Power.h"
#include "Platform/System/Synchronization.h"
#include "Platform/Window/Window.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace {

// Countdown seconds left after `idleSeconds` of a time-out; 0 for a time-out that never ends.
float StartCountdown(UINT timeoutSeconds, float idleSeconds)
{
    return timeoutSeconds ? static_cast<float>(timeoutSeconds) - idleSeconds : 0.0f;
}

// Presents that come back "still drawing" are repeated at most this often.
constexpr int kMaxPresentRetries = 100;

}  // namespace

void CD3DApplication::SetupPowerManagement(float idleSeconds)
{
    m_pSleepWatcher = std::make_unique<Platform::CSleepWatcher>();
    if (m_bWallpaperMode) {
        m_bWatchMonitorPower = Platform::IsMonitorOn().has_value();
        LogPrint(&g_Log, m_bWatchMonitorPower ? "PM: following the monitors' power state\n"
                                              : "PM: the monitors' power state cannot be read\n");
        return;
    }

    ArmPowerCountdowns(Platform::GetPowerTimeouts(), idleSeconds);
}

void CD3DApplication::ArmPowerCountdowns(const Platform::PowerTimeouts& timeouts, float idleSeconds)
{
    // A screensaver host runs the player only while its own power settings let the session
    // idle: blanking the monitors and ending at the idle time-out are its decisions.
    if (m_HostedTarget.kind != HostedTarget::Kind::None) {
        m_dwMonitorPowerOffTimeout = 0;
        m_dwSuspendTimeout = 0;
        m_fMonitorPowerOffCountdown = 0.0f;
        m_fSuspendCountdown = 0.0f;
        LogPrint(&g_Log,
                 "PM: hosted run: the host owns the monitors' power and the idle time-out\n");
        return;
    }
    m_dwMonitorPowerOffTimeout = timeouts.monitorOffSeconds;
    m_dwSuspendTimeout = timeouts.suspendSeconds;
    m_fMonitorPowerOffCountdown = StartCountdown(m_dwMonitorPowerOffTimeout, idleSeconds);
    m_fSuspendCountdown = StartCountdown(m_dwSuspendTimeout, idleSeconds);
    LogPrint(&g_Log, "PM: current idle timeout: %f\n", static_cast<double>(idleSeconds));
    LogPrint(&g_Log, "PM: MonitorPowerOffTimeOut: %i\n",
             static_cast<int>(m_dwMonitorPowerOffTimeout));
    LogPrint(&g_Log, "PM: IdleTimeout: %u\n", m_dwSuspendTimeout);
    if (m_hMonitorPowerTimerStopEvent)
        LogPrint(&g_Log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent)
        LogPrint(&g_Log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent)
        LogPrint(&g_Log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent)
        LogPrint(&g_Log, "PM: Found m_hMonitorPowerOffEvent\n");
    if (m_bDisableMonitorSleep) {
        m_dwMonitorPowerOffTimeout = 0;
        m_fMonitorPowerOffCountdown = 0.0f;
        LogPrint(&g_Log, "PM: Disabling monitor sleep mode\n");
    }
}

void CD3DApplication::RunMonitorPowerCountdown()
{
    if (m_dwMonitorPowerOffTimeout == 0)
        return;
    const double now = DXUtil::Timer(DXUtil::kTimerGetAppTime);
    if (m_hMonitorPowerOffEvent) {
        // The manager decides: the local countdown is held until it signals.
        if (Platform::WaitForSingleObject(m_hMonitorPowerOffEvent, 0) == Platform::WAIT_OBJECT_0) {
            LogPrint(&g_Log, "PM: m_hMonitorPowerOffEvent is signaling\n");
            m_fMonitorPowerOffCountdown = -1.0f;
        } else {
            m_fMonitorPowerOffCountdown = 1.0f;
        }
    } else if (m_LastMonitorCountdownTime) {
        m_fMonitorPowerOffCountdown -= static_cast<float>(now - *m_LastMonitorCountdownTime);
    }
    m_LastMonitorCountdownTime = now;
    if (!m_bMonitorOff && m_fMonitorPowerOffCountdown < 0.0f)
        SwitchMonitorOff();
}

void CD3DApplication::SwitchMonitorOff()
{
    LogPrint(&g_Log, "PM: sending SC_MONITORPOWER\n");
    m_bMonitorOff = 1;
    if (m_pd3dDevice) {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        if (m_nExtraSwapChains > 0)
            CopyToSwapChains();
        IDirect3DSwapChain9* pChain = nullptr;
        if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &pChain)) && pChain) {
            for (int attempt = 0; attempt < kMaxPresentRetries &&
                                  pChain->Present(nullptr, nullptr, nullptr, nullptr,
                                                  D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING;
                 ++attempt)
                SleepPrecise(1);
            pChain->Release();
        }
    }
    Platform::SendMessageA(m_hWnd, WM_USER, 1, 0);
    DXUtil::Timer(DXUtil::kTimerStop);
    m_pGlobalTimer->Pause();
    if (!Platform::TurnMonitorsOff())
        LogPrint(&g_Log, "PM: the monitors cannot be switched off; they show black\n");
    m_bActive = 0;
    if (m_hMonitorPowerTimerStopEvent)
        Platform::SetEvent(m_hMonitorPowerTimerStopEvent);
    OnMonitorPower(false);
}

void CD3DApplication::SwitchMonitorOn()
{
    LogPrint(&g_Log, "PM: monitor power on\n");
    m_bActive = 1;
    m_bMonitorOff = 0;
    Platform::SendMessageA(m_hWnd, WM_USER, 0, 0);
    DXUtil::Timer(DXUtil::kTimerStart);
    m_pGlobalTimer->Resume();
    if (m_hMonitorPowerTimerStartEvent)
        Platform::SetEvent(m_hMonitorPowerTimerStartEvent);
}

void CD3DApplication::RunSuspendCountdown()
{
    if (m_dwSuspendTimeout == 0)
        return;
    if (m_bMonitorOff)
        SleepPrecise(500);
    const DWORD now = Platform::timeGetTime();
    if (m_LastSuspendCountdownTick)
        m_fSuspendCountdown -= static_cast<float>(now - *m_LastSuspendCountdownTick) * 0.001f;
    m_LastSuspendCountdownTick = now;
    if (m_fSuspendCountdown >= 0.0f)
        return;
    // The player never suspends the machine: it ends the run in order and the session, idle
    // as long as its own time-out says, decides about sleep.
    m_bActive = 0;
    Platform::PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    LogPrint(&g_Log, "PM: executing SetSuspendState\n");
    LogPrint(&g_Log, "PM: the session suspends the machine itself; the player ends\n");
    m_dwSuspendTimeout = 0;
}

void CD3DApplication::OnUserActivity()
{
    m_fSuspendCountdown = static_cast<float>(m_dwSuspendTimeout);
    m_fMonitorPowerOffCountdown = static_cast<float>(m_dwMonitorPowerOffTimeout);
    if (m_bMonitorOff)
        SwitchMonitorOn();
    else if (m_hMonitorPowerTimerRestartEvent)
        Platform::SetEvent(m_hMonitorPowerTimerRestartEvent);
}

void CD3DApplication::CheckMonitorPower()
{
    if (!m_bWatchMonitorPower)
        return;
    const std::optional<bool> on = Platform::IsMonitorOn();
    if (on && *on != (m_bMonitorOn != 0))
        Platform::SendMessageA(m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, *on ? 1 : 0);
}

LRESULT CD3DApplication::OnPowerBroadcast(HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case PBT_APMQUERYSUSPEND:
        return TRUE;
    case PBT_APMRESUMESUSPEND:
        OnResumeFromSuspend();
        return TRUE;
    case PBT_POWERSETTINGCHANGE:
        // Frames stop while the monitors are off (CanRender) and their clocks with them;
        // whether frames run at all (m_bActive) stays the user's and the shell's to say.
        if (lParam == 0 && m_bMonitorOn) {
            LogPrint(&g_Log, "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
            m_bMonitorOn = 0;
            DXUtil::Timer(DXUtil::kTimerStop);
            m_pGlobalTimer->Pause();
            OnMonitorPower(false);
        } else if (lParam != 0 && !m_bMonitorOn) {
            LogPrint(&g_Log, "PBT_POWERSETTINGCHANGE received: Monitor On\n");
            m_bMonitorOn = 1;
            DXUtil::Timer(DXUtil::kTimerStart);
            m_pGlobalTimer->Resume();
            OnMonitorPower(true);
        }
        break;
    default:
        break;
    }
    return Platform::DefWindowProcA(hWnd, WM_POWERBROADCAST, wParam, lParam);
}

LRESULT CD3DApplication::MsgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto closing = [&]() -> LRESULT {
        Cleanup();
        Platform::DestroyWindow(hWnd);
        Platform::PostQuitMessage(0);
        return 0;
    };

    if (message == WM_POWERBROADCAST)
        return OnPowerBroadcast(hWnd, wParam, lParam);
    if (m_bCompositionWallpaper) {
        // The wallpaper window lives among the desktop's windows: never focus, never input.
        switch (message) {
        case WM_ACTIVATE:
        case WM_SETFOCUS:
        case WM_NCPAINT:
        case WM_PAINT:
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_NCHITTEST:
            return HTTRANSPARENT;
        case WM_CLOSE:
            return closing();
        default:
            return Platform::DefWindowProcA(hWnd, message, wParam, lParam);
        }
    }

    switch (message) {
    case WM_SETCURSOR:
        if (m_bActive && m_bReady && !m_bWindowed) {
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen)
                Platform::SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_NCHITTEST:
        if (!m_bWindowed)
            return HTCLIENT;
        break;
    case WM_SYSCOMMAND:
        switch (wParam) {
        case SC_SIZE:
        case SC_MOVE:
        case SC_KEYMENU:
            if (!m_bWindowed)
                return 1;
            break;
        case SC_MONITORPOWER:
            LogPrint(&g_Log, "SC_MONITORPOWER received.\n");
            m_fMonitorPowerOffCountdown = -1.0f;
            break;
        default:
            break;
        }
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        OnUserActivity();
        break;
    case WM_MOUSEMOVE: {
        const POINT position = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (!m_LastMousePosition) {
            m_LastMousePosition = position;
        } else if (position.x != m_LastMousePosition->x || position.y != m_LastMousePosition->y) {
            m_LastMousePosition = position;
            OnUserActivity();
        }
        break;
    }
    case WM_CLOSE:
        return closing();
    default:
        break;
    }
    return Platform::DefWindowProcA(hWnd, message, wParam, lParam);
}
