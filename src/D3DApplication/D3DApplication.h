// The Direct3D 9 application base of the player: one object per process (g_pD3DApp) that owns
// the windows (one per monitor), the IDirect3D9 object and the device, the adapter and monitor
// tables, the message loop with its frame limiter, the frame step that survives device loss,
// the splash fade, the frame-rate count, the presentation to every monitor, power management
// (the monitor-off and idle countdowns), the usage analytics' session and keep-alive, and the
// testing mode. A concrete program plugs in through the virtual operations, which the base calls
// at fixed points.
// Main thread only: the window, the loop, every frame step and every Direct3D call.
// Does not: read settings, handle input beyond noting user activity, load a scene, play sounds,
// or suspend the machine (at the idle time-out it ends the run in order; the session decides
// about sleep itself).
#pragma once

#include "D3DApplication/DisplayTables.h"
#include "D3DApplication/HostedMode.h"
#include "D3DApplication/TestingMode.h"
#include "Platform/Direct3D/D3D9.h"
#include "Platform/Window/WinUser.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CTimer;
class CMultimediaTimer;
class CRenderToTexture;
class GoogleAnalytics4;
class WallpaperManager;
namespace Platform {
class CSleepWatcher;
struct PowerTimeouts;
}  // namespace Platform

// The framework's own results (severity error, facility 0x200), each with a message for the user.
enum AppError : HRESULT {
    D3DAPPERR_NODIRECT3D = static_cast<HRESULT>(0x82000001),
    // D3DAPPERR_NOCOMPATIBLEDEVICES = 0x82000003 is declared with the display tables.
    D3DAPPERR_NOWINDOWABLEDEVICES = static_cast<HRESULT>(0x82000004),
    D3DAPPERR_NOHARDWAREDEVICE = static_cast<HRESULT>(0x82000005),
    D3DAPPERR_HALNOTCOMPATIBLE = static_cast<HRESULT>(0x82000006),
    D3DAPPERR_NOWINDOWEDHAL = static_cast<HRESULT>(0x82000007),
    D3DAPPERR_NODESKTOPHAL = static_cast<HRESULT>(0x82000008),
    D3DAPPERR_NOHALTHISMODE = static_cast<HRESULT>(0x82000009),
    D3DAPPERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000A),
    D3DAPPERR_MEDIANOTFOUND = static_cast<HRESULT>(0x8200000B),
    D3DAPPERR_RESETFAILED = static_cast<HRESULT>(0x8200000C),
    D3DAPPERR_WALLPAPERFAILED = static_cast<HRESULT>(0x8200000D),
    // The session has no place beneath its windows for the wallpaper (no fault to report).
    D3DAPPERR_NOWALLPAPERPLACE = static_cast<HRESULT>(0x8200000E),
};

// WM_POWERBROADCAST events the base handles. The one power setting followed is the monitors':
// with PBT_POWERSETTINGCHANGE, lParam is their new state (1 on, 0 off).
inline constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
inline constexpr WPARAM PBT_POWERSETTINGCHANGE = 0x8013;

// Most extra swap chains: one per monitor other than the main one.
inline constexpr int MAX_EXTRA_SWAP_CHAINS = 10;

// The testing mode's clock step: 25 frames per simulated second.
inline constexpr float kTestingModeFrameStep = 0.04f;
inline constexpr int kTestingModeFramesPerSecond = 25;

class CD3DApplication {
public:
    // commandLine: the text after the program path; switches are whole arguments.
    explicit CD3DApplication(const std::string& commandLine);
    virtual ~CD3DApplication();
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // ---- Virtual operations, in slot order ----
    virtual void OnFrameEnd() {}
    virtual HRESULT OnBeforeDeviceInit() { return S_OK; }
    // A negative result rejects the device, adapter format and vertex-processing choice.
    virtual HRESULT ConfirmDevice(const D3DCAPS9* pCaps, DWORD behavior, D3DFORMAT adapterFormat);
    virtual HRESULT OneTimeInit() { return S_OK; }
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    virtual HRESULT RestoreDeviceObjects() { return S_OK; }
    virtual HRESULT UpdateFrame() { return S_OK; }
    virtual HRESULT RenderFrame() { return S_OK; }
    virtual HRESULT ReleaseDeviceObjects() { return S_OK; }
    virtual HRESULT DeleteResources() { return S_OK; }
    virtual HRESULT FinalCleanup() { return S_OK; }
    // The frame limiter: true when a frame may be presented now.
    virtual bool IsFrameDue();
    // Milliseconds until the limiter lets the next frame out, within 1..100: what the main loop
    // sleeps between frames (at most 100, so that it still looks at events under a low limit).
    DWORD MillisecondsUntilFrameDue();
    virtual bool CanRender();
    // Wallpaper mode: tells the window of a change of the monitors' power state
    // (PBT_POWERSETTINGCHANGE).
    virtual void CheckMonitorPower();
    virtual void CheckEvents() {}
    virtual void SelectDisplayMode(UINT adapter) { (void)adapter; }
    // Window, Direct3D object and device; S_OK when the program can run, else the failure
    // (already shown to the user or logged).
    virtual HRESULT Create(HINSTANCE hInstance);
    // The main loop; the process exit code.
    virtual int Run();
    virtual int RunTestingMode();
    virtual LRESULT MsgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual std::string Translate(std::string text) { return text; }
    virtual void OnMonitorPower(bool on) { (void)on; }
    virtual void OnResumeFromSuspend() {}
    virtual std::string GetProductName() { return "Undefined"; }
    virtual std::string GetProductTag() { return "Undefined"; }
    virtual std::string GetProductVersion() { return "0.0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return ""; }

    // ---- Run, frame and presentation ----
    // Releases what Cleanup left: called by the entry point after Run.
    void Shutdown();
    HRESULT Cleanup();
    HRESULT FrameStep();
    HRESULT Present();
    HRESULT CopyToSwapChains();
    void SleepPrecise(DWORD milliseconds);
    // The window procedure of the framework's window class: forwards to g_pD3DApp->MsgProc.
    static LRESULT WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // A full-target quad of `color` over (0, 0)-(width, height), alpha-blended.
    static void DrawFadeQuad(IDirect3DDevice9* pDevice, const D3DCOLORVALUE& color, UINT width,
                             UINT height);
    // The centred part of a width x height picture that has the aspect ratio of a
    // destWidth x destHeight one: what each other monitor shows of the main picture.
    static RECT CropToAspect(UINT width, UINT height, UINT destWidth, UINT destHeight);

    // ---- Window and device creation ----
    HRESULT InitDevice();
    // Shows the message for the code (closing the window when there is one); returns the code.
    HRESULT ShowErrorMessage(HRESULT code);
    // The user's text for a code, untranslated.
    static std::string GetErrorMessageText(HRESULT code);

    // ---- Adapter, mode and monitor tables ----
    HRESULT BuildDeviceList();
    void EnumerateMonitors();
    bool FindDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                D3DFORMAT* pDepthStencilFormat);
    DWORD FindDisplayMode(UINT adapter, UINT width, UINT height, UINT refreshRate,
                          D3DFORMAT format);
    DWORD FindLargestDisplayMode(UINT adapter);
    int FindAdapterByDeviceName(const char* deviceName) const;
    int FindMonitorIndex(HMONITOR monitor) const;
    // Whether the adapter's desktop now has another size than at start (true without Direct3D).
    bool HasDisplayModeChanged(UINT adapter);
    DeviceRequirements GetDeviceRequirements() const;

    // ---- System and adapter log ----
    void LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9 identifier);
    void LogDeviceCaps();
    // An empty line, adapter 0's identifier lines with the video memory, an empty line, the
    // caps lines and an empty line.
    void LogAdapterBlock();
    // The cached size, else what the device reports; 0 before the device exists.
    DWORD GetVideoMemorySize();
    int LogTextureFormats(DWORD usage, D3DFORMAT adapterFormat);
    int LogDepthFormats(D3DFORMAT adapterFormat);

    // ---- Power management ----
    // After the device exists, with the user's idle seconds measured at the start of Create.
    void SetupPowerManagement(float idleSeconds);
    // The countdowns from the session's time-outs; a hosted run arms none (its host owns power).
    void ArmPowerCountdowns(const Platform::PowerTimeouts& timeouts, float idleSeconds);
    void RunMonitorPowerCountdown();
    void RunSuspendCountdown();
    // A key, a mouse button or a real mouse movement: both countdowns start again.
    void OnUserActivity();

    // ---- Usage analytics ----
    // After the device came up: opens the session (unless analytics are off), tells the machine
    // and the run, and sends the session start.
    void StartAnalyticsSession();
    // An idle pass: past 300 s of m_pTimer since the last hit, "supportSession", or past 1800 s
    // the screen view again.
    void KeepAnalyticsAlive();

    // ---- Configuration read by creation ----
    std::string m_strWindowTitle = "D3D9 Application";
    DWORD m_dwCreationWidth = 400;
    DWORD m_dwCreationHeight = 300;
    BOOL m_bUseDepthBuffer = 1;
    DWORD m_dwMinDepthBits = 16;
    DWORD m_dwMinStencilBits = 0;
    BOOL m_bShowCursorWhenFullscreen = 0;
    DWORD m_dwMinPixelShaderVersion = 0;  // major * 10 + minor
    BOOL m_bHwVertexProcessingNeedsVs = 1;
    BYTE m_bVSync = 1;
    BYTE m_bAntialiasing = 0;
    DWORD m_dwMultiSampleQuality = 1;
    BOOL m_bMultiMonitor = 1;  // a window on every monitor
    DWORD m_dwCurAdapter = 0;
    BOOL m_bMultiHead = 0;
    BOOL m_bDisableMonitorSleep = 0;
    BYTE m_bWallpaperMode = 0;
    // The command line's arguments, split once.
    std::vector<std::string> m_Arguments;
    // The host's window to render into, from the command line; Kind::None when not hosted.
    HostedTarget m_HostedTarget;
    float m_fMaxFPS = 100000.0f;
    float m_fRefreshRate = 30.0f;

    // ---- State ----
    BOOL m_bActive = 0;
    BOOL m_bReady = 0;
    BOOL m_bWindowed = 0;
    // The testing mode's switch, when the command line holds a well-formed one.
    std::optional<TestingModeSwitch> m_TestingMode;
    BYTE m_bResetBeforeRelease = 0;
    DWORD m_dwFrameCount = 0;
    float m_fFPS = 0.0f;
    char m_strDeviceStats[90] = {};
    float m_fWidthScale = 0.0f;
    float m_fHeightScale = 0.0f;
    // The first completed frame starts the clocks; a frame is stepped only after the previous
    // one was presented.
    bool m_bFirstFrame = true;
    bool m_bFramePresented = true;
    // The run is ending because of a failure: Run then returns a non-zero exit code.
    bool m_bEndedByFailure = false;

    // ---- Direct3D ----
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    D3DPRESENT_PARAMETERS m_d3dpp = {};
    D3DPRESENT_PARAMETERS* m_pPresentParams = &m_d3dpp;
    D3DCAPS9 m_d3dCaps = {};
    D3DSURFACE_DESC m_d3dsdBackBuffer = {};
    DWORD m_dwCreateFlags = 0;
    std::uint16_t m_nExtraSwapChains = 0;
    IDirect3DSwapChain9* m_apExtraSwapChains[MAX_EXTRA_SWAP_CHAINS] = {};

    // ---- Windows ----
    HWND m_hWnd = nullptr;
    HWND m_hWndFocus = nullptr;
    DWORD m_dwWindowStyle = 0;
    RECT m_rcWindowBounds = {};
    RECT m_rcWindowClient = {};
    RECT m_rcMainWindow = {};  // the rectangle the main window was created with

    // ---- Timers ----
    CTimer* m_pGlobalTimer = nullptr;  // the process-wide frame clock; not owned
    std::unique_ptr<CMultimediaTimer> m_pTimer;
    UINT m_uTimerResolution = 0;

    // ---- Tables ----
    AdapterTable m_AdapterTable = {};
    MonitorTable m_MonitorTable = {};
    AdapterInfo (&m_Adapters)[MAX_ADAPTERS] = m_AdapterTable.adapters;
    DWORD& m_dwNumAdapters = m_AdapterTable.dwNumAdapters;
    MonitorInfo (&m_Monitors)[MAX_MONITORS] = m_MonitorTable.monitors;
    DWORD& m_dwNumMonitors = m_MonitorTable.dwNumMonitors;
    DWORD m_dwVideoMemory = static_cast<DWORD>(-1);  // bytes; -1 until known

    // ---- Power ----
    UINT m_dwMonitorPowerOffTimeout = 0;  // seconds; 0: never
    float m_fMonitorPowerOffCountdown = 0.0f;
    BOOL m_bMonitorOff = 0;
    UINT m_dwSuspendTimeout = 0;  // seconds; 0: never
    float m_fSuspendCountdown = 0.0f;
    HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
    HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
    HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
    HANDLE m_hMonitorPowerOffEvent = nullptr;
    BYTE m_bMonitorOn = 1;
    // Wallpaper mode follows the monitors' power state instead of counting down.
    bool m_bWatchMonitorPower = false;
    std::unique_ptr<Platform::CSleepWatcher> m_pSleepWatcher;

    // ---- Splash fade ----
    CRenderToTexture* m_pSplash = nullptr;
    D3DCOLORVALUE m_SplashColor = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fSplashFade = 1.0f;

    // ---- Analytics ----
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    float m_fLastAnalyticsTime = 0.0f;
    std::string m_strAnalyticsScreen;

    // ---- Wallpaper rendering ----
    BYTE m_bDesktopTargetReady = 0;
    BYTE m_bCompositionWallpaper = 0;
    BYTE m_bLayeredWindow = 0;
    bool m_bRenderErrorLogged = false;
    IDirect3DTexture9* m_pWallpaperTexture = nullptr;
    IDirect3DTexture9* m_pLockableTexture = nullptr;
    bool m_bColorKeyApplied = false;
    WallpaperManager* m_pWallpaperManager = nullptr;
    HWND m_hWndDesktopHost = nullptr;

protected:
    // Registers the window class and creates the main window on the monitor of m_dwCurAdapter,
    // or takes the host's window in hosted mode; false (with a log line) when there is none.
    bool CreateMainWindow();
    // One window on every other present monitor.
    void CreateOtherMonitorWindows();
    // A window of the class over a monitor's rectangle: a desktop window for the wallpaper.
    HWND CreateMonitorWindow(DWORD exStyle, const RECT& rect);
    // The creation attempts after a failed first one; the last result.
    HRESULT CreateDeviceWithFallbacks(HRESULT firstResult, UINT adapter, D3DDEVTYPE deviceType,
                                      DWORD behavior);
    // One swap chain for every other monitor's window; on failure none, and no device.
    HRESULT CreateExtraSwapChains();
    // What follows a created device: caps, statistics, state manager, InitDeviceObjects.
    HRESULT FinishDeviceInit();
    // The overlay scales of the back buffer's size (1 at 1024 x 768).
    void ScaleToBackBuffer();
    // The monitor of the main window: m_dwCurAdapter when that monitor is present, else the
    // first present one; -1 without monitors (no display).
    int FindMainMonitor() const;
    // The Direct3D adapter that drives a monitor: every monitor hangs off the one adapter when
    // there is only one, even when its name does not match the display device's.
    int GetMonitorAdapter(const MonitorInfo& monitor) const;
    // The adapter ordinal of the device: the main monitor's adapter, 0 without monitors.
    UINT GetDeviceAdapter() const;
    void SwitchMonitorOff();
    void SwitchMonitorOn();
    // WM_POWERBROADCAST, in every mode.
    LRESULT OnPowerBroadcast(HWND hWnd, WPARAM wParam, LPARAM lParam);
    void ReleaseExtraSwapChains();
    // Whether a window message ends the testing mode (WM_QUIT); dispatches the others.
    bool DispatchPendingMessages();

private:
    // Loop state, made on first use: the frame-rate clock and the limiter's clock.
    std::unique_ptr<CMultimediaTimer> m_pFrameRateTimer;
    DWORD m_dwFrameRateCount = 0;
    double m_fLastFrameRateTime = 0.0;
    std::unique_ptr<CMultimediaTimer> m_pLimiterTimer;
    // The previous readings of the two power countdowns.
    std::optional<double> m_LastMonitorCountdownTime;
    std::optional<DWORD> m_LastSuspendCountdownTick;
    // The position of the first WM_MOUSEMOVE, then of the last one that moved.
    std::optional<POINT> m_LastMousePosition;
    bool m_bClassRegistered = false;
};

// The single application object, set by its constructor.
extern CD3DApplication* g_pD3DApp;
extern HINSTANCE g_hInstance;
// Called by the fatal creation paths when set (the shell's crash relaunch).
extern void (*ErrorHook)();

// Logs "Error in <file>, line <line>"; the program goes on.
void ReportConsistencyError(const char* file, unsigned line);
// A creation step the program cannot go on from: the same line, then ErrorHook when installed.
void ReportFatalError(const char* file, unsigned line);
