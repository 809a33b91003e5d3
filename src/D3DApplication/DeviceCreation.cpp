// Window and Direct3D device creation: Create (idle time, system log, Direct3D object, tables,
// main window, OneTimeInit, device, usage analytics, power set-up), InitDevice with its chain of
// fall-backs, and the error messages shown to the user.
// Linux shape: one adapter drives every monitor, so a picture on several monitors is one device
// with an extra swap chain per other monitor's window (there are no adapter-group devices).
#include "D3DApplication/D3DApplication.h"

#include "D3DApplication/ShellSettings.h"
#include "D3DApplication/SystemInfoLog.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DeviceCursor.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/ControlledCameraMouse.h"
#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/AdapterHardware.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Resources.h"
#include "Platform/System/Synchronization.h"
#include "Platform/Window/Icons.h"
#include "Platform/Window/Window.h"
#include "Utils/Log.h"
#include "Utils/SystemUtils.h"
#include "Utils/Timer.h"

#include <algorithm>
#include <cstdio>

namespace {

// Registration and every window creation must use this same name, or the windows would not reach
// WndProc.
constexpr const char* kWindowClassName = "Direct3D Window";
constexpr WORD kIconResource = 100;

HICON ProgramIcon()
{
    return Platform::LoadIconA(g_hInstance, Platform::MAKEINTRESOURCEA(kIconResource));
}
constexpr const char* kHelpReference = "the player's README file.";

// Refresh rate assumed when a monitor reports none (Xvfb reports 0 Hz).
constexpr DWORD kDefaultRefreshRate = 60;

// One row of the message table. bTranslated decides whether ShowErrorMessage passes Text through
// Translate; the address is appended afterwards, so it never becomes part of the text to be looked
// up.
struct ErrorMessage {
    HRESULT Code;
    const char* Text;
    bool bTranslated;
};

// Searched from the top by code, so a code should appear once. A text that ends in "refer to " or
// "write us at " also needs a branch in ErrorMessageAddress, otherwise the sentence stops without
// its ending.
const ErrorMessage kErrorMessages[] = {
    {D3DAPPERR_NODIRECT3D,
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX "
     "is correctly installed on your\nsystem",
     false},
    {D3DAPPERR_NOCOMPATIBLEDEVICES,
     "Could not find any compatible Direct3D devices.\nPlease refer to ", true},
    {D3DAPPERR_NOWINDOWABLEDEVICES,
     "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease "
     "change your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.",
     false},
    {D3DAPPERR_NOHARDWAREDEVICE,
     "No hardware-accelerated Direct3D devices were found.\nPlease refer to ", true},
    {D3DAPPERR_HALNOTCOMPATIBLE,
     "This program requires functionality that is\nnot available on your Direct3D "
     "hardware\naccelerator.",
     false},
    {D3DAPPERR_NOWINDOWEDHAL, "Your Direct3D hardware accelerator cannot\nrender into a window.\n",
     false},
    {D3DAPPERR_NODESKTOPHAL,
     "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop "
     "display settings.\n",
     false},
    {D3DAPPERR_NOHALTHISMODE,
     "This sample requires functionality that is\nnot available on your Direct3D "
     "hardware\naccelerator with the current desktop display\nsettings.\n",
     false},
    {D3DAPPERR_NONZEROREFCOUNT,
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned "
     "up).",
     false},
    {D3DAPPERR_MEDIANOTFOUND, "Could not load required media.", false},
    {D3DAPPERR_RESETFAILED, "Could not reset the Direct3D device.", false},
    {D3DAPPERR_WALLPAPERFAILED, "Could not initialize wallpaper mode. Please write us at ", true},
    {D3DAPPERR_NOWALLPAPERPLACE,
     "This desktop has no place beneath its windows\nfor an animated wallpaper: its Wayland "
     "compositor\nlets no program draw there (sway and KDE Plasma do).\nIn an X11 session the "
     "wallpaper runs.",
     false},
    {E_OUTOFMEMORY, "Not enough memory.", true},
    {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode.", true},
};
constexpr const char* kGenericErrorText =
    "Generic application error. Enable\ndebug output for detailed information.";

// Null for a code without a row; both callers then fall back to the generic text.
const ErrorMessage* FindErrorMessage(HRESULT code)
{
    for (const ErrorMessage& message : kErrorMessages)
        if (message.Code == code)
            return &message;
    return nullptr;
}

// The address the messages that end in "refer to " or "write us at " name.
std::string ErrorMessageAddress(HRESULT code)
{
    if (code == D3DAPPERR_NOCOMPATIBLEDEVICES || code == D3DAPPERR_NOHARDWAREDEVICE)
        return kHelpReference;
    if (code == D3DAPPERR_WALLPAPERFAILED) {
        std::string address;
        ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "SupportAddress", address, IsWow64());
        if (!address.empty())
            return address;
        LogPrint(&g_Log, "The maker key names no \"SupportAddress\" for the message\n");
        return "the project's issue tracker.";
    }
    return "";
}

const char* DeviceTypeName(D3DDEVTYPE type)
{
    switch (type) {
    case D3DDEVTYPE_HAL:
        return "HAL";
    case D3DDEVTYPE_REF:
        return "REF";
    case D3DDEVTYPE_SW:
        return "SW";
    default:
        return "";
    }
}

// The pure-device test comes first because such a device also carries the hardware flag and would
// otherwise be named plain "hw vp". Pure plus hardware gives " (pure hw vp)" on a HAL device and "
// (simulated pure hw vp)" on any other type. Software processing has one name for both.
const char* VertexProcessingName(DWORD behavior, bool bHal)
{
    if ((behavior & D3DCREATE_PUREDEVICE) && (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING))
        return bHal ? " (pure hw vp)" : " (simulated pure hw vp)";
    if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return bHal ? " (hw vp)" : " (simulated hw vp)";
    if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        return bHal ? " (mixed vp)" : " (simulated mixed vp)";
    if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        return " (sw vp)";
    return "";
}

bool IsOutOfMemory(HRESULT hr)
{
    return hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY;
}

// Direct3D reports bytes; 268435456 of them become 256.0.
float AvailableTextureMegabytes(IDirect3DDevice9* pDevice)
{
    return static_cast<float>(pDevice->GetAvailableTextureMem()) / 1048576.0f;
}

}  // namespace

std::string CD3DApplication::GetErrorMessageText(HRESULT code)
{
    const ErrorMessage* pMessage = FindErrorMessage(code);
    return pMessage ? pMessage->Text + ErrorMessageAddress(code) : kGenericErrorText;
}

HRESULT CD3DApplication::ShowErrorMessage(HRESULT code)
{
    const ErrorMessage* pMessage = FindErrorMessage(code);
    std::string text = pMessage && pMessage->bTranslated
                           ? Translate(pMessage->Text) + ErrorMessageAddress(code)
                           : GetErrorMessageText(code);
    text += "\n\n" + Translate("This screensaver will now exit.");
    // A scripted run has nobody to close a box: it would wait for ever.
    if (m_TestingMode)
        LogPrint(&g_Log, "Error: %s\n", text.c_str());
    else
        Platform::MessageBoxA(nullptr, text.c_str(), m_strWindowTitle.c_str(), MB_ICONERROR);
    // The close is posted rather than carried out here, so the caller can finish its own clean-up
    // before the message is handled. m_bEndedByFailure makes the run end with a non-zero exit
    // code. Without a window nothing is posted, and the returned code is the only signal to the
    // caller.
    if (m_hWnd) {
        m_bActive = 0;
        m_bEndedByFailure = true;
        Platform::PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    return code;
}

// ---- Monitors -------------------------------------------------------------------------------

int CD3DApplication::GetMonitorAdapter(const MonitorInfo& monitor) const
{
    if (monitor.nAdapter >= 0)
        return monitor.nAdapter;
    // With several adapters an unmatched monitor cannot be assigned to one of them; the -1 makes
    // FindMainMonitor pass over it.
    return m_dwNumAdapters == 1 ? 0 : -1;
}

int CD3DApplication::FindMainMonitor() const
{
    // The index is checked against both the count and the array size before the entry is read. A
    // monitor also needs a handle and an adapter to be able to carry the device.
    auto usable = [&](DWORD index) {
        return index < m_dwNumMonitors && index < MAX_MONITORS && m_Monitors[index].hMonitor &&
               GetMonitorAdapter(m_Monitors[index]) >= 0;
    };
    // m_dwCurAdapter is used as an index into the monitor table here, not into the adapter table.
    // If it is 2 and only monitors 0 and 1 are usable, the loop below returns 0.
    if (usable(m_dwCurAdapter))
        return static_cast<int>(m_dwCurAdapter);
    for (DWORD i = 0; i < m_dwNumMonitors && i < MAX_MONITORS; ++i)
        if (usable(i))
            return static_cast<int>(i);
    return -1;
}

UINT CD3DApplication::GetDeviceAdapter() const
{
    const int monitor = FindMainMonitor();
    const int adapter = monitor >= 0 ? GetMonitorAdapter(m_Monitors[monitor]) : 0;
    // The result indexes m_Adapters directly in the callers, so an ordinal outside the table is
    // replaced by 0.
    return adapter >= 0 && static_cast<DWORD>(adapter) < m_dwNumAdapters
               ? static_cast<UINT>(adapter)
               : 0;
}

// ---- Create ---------------------------------------------------------------------------------

HRESULT CD3DApplication::Create(HINSTANCE hInstance)
{
    // Set before anything else because the icon lookup, the class registration and the window
    // creation below all read it.
    g_hInstance = hInstance;

    // Idleness is measured before anything slow, so the power countdowns start from it.
    float idleSeconds = 0.0f;
    LASTINPUTINFO lastInput = {sizeof(LASTINPUTINFO), 0};
    // Both values are unsigned millisecond counts, so the difference stays right when the clock
    // wraps past 32 bits. An input 5000 ms ago gives 5.0 seconds; a failed call leaves 0, as if
    // the user had just been active.
    if (Platform::GetLastInputInfo(&lastInput))
        idleSeconds = static_cast<float>(Platform::timeGetTime() - lastInput.dwTime) * 0.001f;
    else
        LogPrint(&g_Log, "PM: GetLastInputInfo call failed! Error code: %u\n",
                 Platform::GetLastError());

    m_uTimerResolution = Platform::timeGetMinPeriod();
    LogPrint(&g_Log, "Multimedia timer resolution: %u\n", m_uTimerResolution);
    LogSystemInfo();

    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_pD3D)
        return ShowErrorMessage(D3DAPPERR_NODIRECT3D);
    m_dwVideoMemory = Platform::QueryAdapterHardware(m_pD3D, 0).VideoMemoryBytes;

    if (BuildDeviceList() == D3DAPPERR_NOCOMPATIBLEDEVICES) {
        LogPrint(&g_Log, "\nNo hardware-accelerated Direct3D devices");
        // The adapters are listed while the Direct3D object still exists; it is released right
        // after. Each identifier starts zeroed because the result of the query is not checked.
        for (UINT adapter = 0; adapter < m_pD3D->GetAdapterCount(); ++adapter) {
            D3DADAPTER_IDENTIFIER9 identifier = {};
            m_pD3D->GetAdapterIdentifier(adapter, 0, &identifier);
            LogPrint(&g_Log, "\n");
            LogPrint(&g_Log, "\nDevice %u:", adapter);
            LogPrint(&g_Log, "\n");
            LogAdapterIdentifier(identifier);
        }
        m_pD3D->Release();
        m_pD3D = nullptr;
        return ShowErrorMessage(D3DAPPERR_NOHARDWAREDEVICE);
    }
    EnumerateMonitors();
    // Taken from the table so that OneTimeInit can look at the capabilities before there is a
    // device. FinishDeviceInit replaces them with what the created device reports.
    m_d3dCaps = m_Adapters[0].devices[0].d3dCaps;

    // The wallpaper is a desktop window on every monitor (this system's form of the composition
    // wallpaper): the chosen monitor's window has the device, the others a swap chain each, as
    // in multi-monitor mode. A Wayland compositor's one desktop window covers every output.
    if (m_bWallpaperMode) {
        // Must be set before CreateMainWindow, which chooses the window style and the kind of
        // window from it.
        m_bCompositionWallpaper = 1;
        m_bMultiHead = m_dwNumMonitors > 1 && Platform::IsDesktopWindowPerMonitor() ? 1 : 0;
        m_bMultiMonitor = 0;
    }
    // The index can only be checked once EnumerateMonitors has filled the table. A choice of 3 on
    // a machine with two monitors becomes 0.
    if (m_dwCurAdapter >= m_dwNumMonitors)
        m_dwCurAdapter = 0;
    // The host's window is the one picture: no windows or swap chains on other monitors.
    const bool bHosted = m_HostedTarget.kind != HostedTarget::Kind::None;
    // Comes after the wallpaper block so that hosting wins: a hosted wallpaper must not keep the
    // multi-head flag set there.
    if (bHosted) {
        m_bMultiHead = 0;
        m_bMultiMonitor = 0;
    }

    if (!m_hWnd)
        CreateMainWindow();

    // InitDevice hands this window to CreateDevice as the focus window; one that was chosen
    // earlier is kept.
    if (!m_hWndFocus)
        m_hWndFocus = m_hWnd;
    if (!m_hWnd) {
        LogPrint(&g_Log, "Failed to create window.\n");
        return E_FAIL;
    }
    // Style and rectangles are read back from the window, since a host's window need not match
    // what was asked for. In windowed mode the client rectangle sets the back buffer's size in
    // InitDevice.
    m_dwWindowStyle = static_cast<DWORD>(Platform::GetWindowLongA(m_hWnd, GWL_STYLE));
    Platform::GetWindowRect(m_hWnd, &m_rcWindowBounds);
    Platform::GetClientRect(m_hWnd, &m_rcWindowClient);

    // Runs with the tables and the window in place but before the device, so an override must not
    // use m_pd3dDevice. On failure the Direct3D object is released here, because InitDevice is
    // never reached.
    if (HRESULT hr = OneTimeInit(); FAILED(hr)) {
        m_pD3D->Release();
        m_pD3D = nullptr;
        ReportFatalError(__FILE__, __LINE__);
        return hr;
    }

    // The host's window is never taken over full screen, whatever the program chose.
    if (bHosted)
        m_bWindowed = 1;

    if (HRESULT hr = InitDevice(); FAILED(hr)) {
        // Without a device the adapter's lines have not been logged yet.
        if (!m_pd3dDevice)
            LogAdapterBlock();
        m_d3dpp.Windowed = TRUE;
        if (m_pd3dDevice)
            m_pd3dDevice->Reset(&m_d3dpp);
        Platform::CloseWindow(m_hWnd);
        // Only a shortage of memory is explained to the user here. A lost device is left to the
        // caller through the result, and any other failure goes to ReportFatalError.
        if (IsOutOfMemory(hr))
            ShowErrorMessage(hr);
        else if (hr != D3DERR_DEVICELOST)
            ReportFatalError(__FILE__, __LINE__);
        return hr;
    }

    StartAnalyticsSession();
    SetupPowerManagement(idleSeconds);
    DXUtil::Timer(DXUtil::kTimerStart);
    // Set last, so none of the failure returns above marks the application as ready.
    m_bReady = 1;
    return S_OK;
}

bool CD3DApplication::CreateMainWindow()
{
    // The class is registered once, and before the first window is made, because the windows on
    // the other monitors use it as well.
    if (!m_bClassRegistered) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = WndProc;
        windowClass.hInstance = g_hInstance;
        windowClass.hIcon = ProgramIcon();
        windowClass.hCursor = Platform::LoadCursorA(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClassName;
        Platform::RegisterClassA(&windowClass);
        m_bClassRegistered = true;
    }
    // CreateMonitorWindow reads this member. Create later overwrites it with the style the main
    // window really has, and the windows for the other monitors are then made with that style.
    m_dwWindowStyle = m_bCompositionWallpaper ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;

    const D3DDISPLAYMODE& desktop = m_Adapters[GetDeviceAdapter()].d3ddmDesktop;
    // A creation size of 0 stands for the desktop's size in that direction.
    const LONG creationWidth =
        static_cast<LONG>(m_dwCreationWidth ? m_dwCreationWidth : desktop.Width);
    const LONG creationHeight =
        static_cast<LONG>(m_dwCreationHeight ? m_dwCreationHeight : desktop.Height);
    const int mainMonitor = FindMainMonitor();
    RECT rect = {};
    DWORD refreshRate = 0;
    if (mainMonitor >= 0) {
        const MonitorInfo& monitor = m_Monitors[mainMonitor];
        rect = monitor.rc;
        // Only a plain window gets the creation size; full-screen and wallpaper windows cover the
        // monitor. On a monitor that starts at x = 1920, y = 0, a 400 x 300 window gets the
        // rectangle 1920, 0, 2320, 300.
        if (m_bWindowed && !m_bWallpaperMode)
            rect = {rect.left, rect.top, rect.left + creationWidth, rect.top + creationHeight};
        refreshRate = monitor.dwRefreshRate;
    } else {
        // No display: the window is off screen, as large as the picture it stands for.
        rect = m_bWindowed ? RECT{0, 0, creationWidth, creationHeight}
                           : RECT{0, 0, static_cast<LONG>(desktop.Width),
                                  static_cast<LONG>(desktop.Height)};
        refreshRate = desktop.RefreshRate;
    }
    if (refreshRate == 0)
        refreshRate = kDefaultRefreshRate;
    // Picks the limit that divides the refresh rate where it can: 50, 75 and 100 Hz give 25 frames
    // per second, 60 and 144 Hz give 30. An unreported rate has to be replaced before this line,
    // because 0 % 25 is also 0 and would select 25.
    m_fMaxFPS = refreshRate % 25 == 0 ? 25.0f : 30.0f;
    m_fRefreshRate = static_cast<float>(refreshRate);

    if (m_HostedTarget.kind == HostedTarget::Kind::Invalid) {
        // The reason was logged while the command line was read, before the log file opened.
        LogPrint(&g_Log, "Hosted mode: the host's window id is not a window id\n");
        // The null window makes Create stop with E_FAIL; no window of our own is opened in place
        // of the host's.
        m_hWnd = nullptr;
    } else if (m_HostedTarget.kind != HostedTarget::Kind::None) {
        // The window layer logs an id that names no window; the window stays the host's.
        m_hWnd = Platform::CreateWindowFromX11(kWindowClassName,
                                               m_HostedTarget.kind == HostedTarget::Kind::Root
                                                   ? Platform::GetRootWindowId()
                                                   : m_HostedTarget.windowId);
        // Takes the host window's real size, so that m_rcMainWindow below does not keep the
        // monitor's rectangle.
        if (m_hWnd)
            Platform::GetClientRect(m_hWnd, &rect);
    } else {
        m_hWnd = CreateMonitorWindow(m_bWindowed ? 0 : WS_EX_TOPMOST, rect);
        // The window layer logged what the display lacks: no X11 display, or a Wayland
        // compositor without the layer shell.
        if (!m_hWnd && m_bCompositionWallpaper)
            ShowErrorMessage(Platform::SessionOffersDesktopWindows() ? D3DAPPERR_WALLPAPERFAILED
                                                                     : D3DAPPERR_NOWALLPAPERPLACE);
        // A host's window keeps the host's icon; ours shows the program's.
        if (m_hWnd)
            Platform::SendMessageA(m_hWnd, WM_SETICON, Platform::ICON_BIG,
                                   reinterpret_cast<LPARAM>(ProgramIcon()));
    }
    // With its handle in the table the main monitor looks like the others. Code that walks the
    // table must therefore skip it by index, as the loops in this file do.
    if (mainMonitor >= 0)
        m_Monitors[mainMonitor].hWnd = m_hWnd;
    m_rcMainWindow = rect;
    return m_hWnd != nullptr;
}

void CD3DApplication::CreateOtherMonitorWindows()
{
    const int mainMonitor = FindMainMonitor();
    for (DWORD i = 0; i < m_dwNumMonitors && i < MAX_MONITORS; ++i) {
        MonitorInfo& monitor = m_Monitors[i];
        // Skips the main monitor, absent ones and those that already have a window, so a repeated
        // call adds only what is lacking.
        if (static_cast<int>(i) == mainMonitor || !monitor.hMonitor || monitor.hWnd)
            continue;
        // A failed creation leaves a null handle, and CreateExtraSwapChains then passes over that
        // monitor.
        monitor.hWnd = CreateMonitorWindow(WS_EX_TOPMOST, monitor.rc);
    }
}

HWND CD3DApplication::CreateMonitorWindow(DWORD exStyle, const RECT& rect)
{
    // The right and bottom edges are exclusive: 1920 to 3840 is a width of 1920.
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // The root window's origin is the virtual desktop's: monitor rectangles need no shift.
    if (m_bCompositionWallpaper)
        return Platform::CreateDesktopWindow(kWindowClassName, m_strWindowTitle.c_str(),
                                             m_dwWindowStyle, rect.left, rect.top, width, height);
    return Platform::CreateWindowExA(exStyle, kWindowClassName, m_strWindowTitle.c_str(),
                                     m_dwWindowStyle, rect.left, rect.top, width, height, nullptr,
                                     nullptr, g_hInstance, nullptr);
}

// ---- InitDevice -----------------------------------------------------------------------------

HRESULT CD3DApplication::InitDevice()
{
    // The hook runs before any parameter is worked out, so settings it changes, such as
    // antialiasing or vertical sync, still apply to this device.
    OnBeforeDeviceInit();

    const UINT adapter = GetDeviceAdapter();
    AdapterInfo& adapterInfo = m_Adapters[adapter];
    DeviceInfo& device = adapterInfo.devices[adapterInfo.dwCurrentDevice];
    // The entry selected when the tables were built supplies the depth format, the
    // vertex-processing flags and the full-screen size.
    const ModeInfo& mode = device.modes[device.dwCurrentMode];

    // Several swap chains presented one after another must not each wait for a refresh.
    if (m_bMultiHead)
        m_bVSync = 0;

    // Cleared first so that nothing from an earlier attempt, such as the 640 x 480 fall-back,
    // carries over into this one.
    m_d3dpp = {};
    m_d3dpp.Windowed = m_bWindowed;
    m_d3dpp.BackBufferCount = 1;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    m_d3dpp.AutoDepthStencilFormat = mode.DepthStencilFormat;
    m_d3dpp.hDeviceWindow = m_hWnd;
    m_d3dpp.MultiSampleType = m_bAntialiasing ? D3DMULTISAMPLE_NONMASKABLE : D3DMULTISAMPLE_NONE;
    if (m_bAntialiasing) {
        DWORD qualityLevels = 0;
        m_pD3D->CheckDeviceMultiSampleType(adapter, device.DeviceType,
                                           adapterInfo.d3ddmDesktop.Format, m_bWindowed,
                                           D3DMULTISAMPLE_NONMASKABLE, &qualityLevels);
        // Valid qualities run from 0 to one below the number of levels: a wanted 4 with 2 levels
        // becomes 1. Zero levels are handled apart because the unsigned subtraction would wrap to
        // the largest value and let any quality through.
        m_d3dpp.MultiSampleQuality =
            qualityLevels > 0 ? std::min(m_dwMultiSampleQuality, qualityLevels - 1) : 0;
    }
    m_d3dpp.PresentationInterval =
        m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    // Three sources for the back buffer: the desktop mode once the wallpaper's target is ready,
    // the client area for a window, and the selected mode for full screen. FinishDeviceInit sets
    // the ready flag, so a wallpaper's first device is sized by one of the other two branches.
    if (m_bWallpaperMode && m_bDesktopTargetReady) {
        m_d3dpp.BackBufferWidth = adapterInfo.d3ddmDesktop.Width;
        m_d3dpp.BackBufferHeight = adapterInfo.d3ddmDesktop.Height;
        m_d3dpp.BackBufferFormat = adapterInfo.d3ddmDesktop.Format;
    } else if (m_bWindowed) {
        m_d3dpp.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
        m_d3dpp.BackBufferHeight =
            static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
        m_d3dpp.BackBufferFormat = adapterInfo.d3ddmDesktop.Format;
    } else {
        m_d3dpp.BackBufferWidth = mode.Width;
        m_d3dpp.BackBufferHeight = mode.Height;
        m_d3dpp.BackBufferFormat = mode.Format;
        m_d3dpp.FullScreen_RefreshRateInHz = 0;
    }

    // The windows must exist before the swap chains, which are bound to their handles. With
    // m_bMultiMonitor alone the windows are made but get no swap chain.
    if (m_bMultiMonitor || m_bMultiHead)
        CreateOtherMonitorWindows();
    m_pPresentParams = &m_d3dpp;

    // Without D3DCREATE_FPU_PRESERVE Direct3D 9 may switch the floating-point unit to single
    // precision on this thread, which would spoil calculations in double.
    const DWORD behavior = mode.dwBehavior | D3DCREATE_FPU_PRESERVE;
    HRESULT hr = m_pD3D->CreateDevice(adapter, device.DeviceType, m_hWndFocus, behavior, &m_d3dpp,
                                      &m_pd3dDevice);
    // A failed swap chain counts as a failed device. CreateExtraSwapChains has released the device
    // by then, so the fall-backs start without one.
    if (SUCCEEDED(hr) && m_bMultiHead)
        hr = CreateExtraSwapChains();
    if (FAILED(hr))
        hr = CreateDeviceWithFallbacks(hr, adapter, device.DeviceType, behavior);
    if (FAILED(hr))
        return hr;
    return FinishDeviceInit();
}

HRESULT CD3DApplication::CreateExtraSwapChains()
{
    const int mainMonitor = FindMainMonitor();
    HRESULT hr = S_OK;
    // Chains are packed in monitor order without the main monitor, which uses the device's own
    // swap chain. A chain's index is therefore not a monitor index: with monitor 0 as the main
    // one, monitor 1 gets chain 0.
    for (DWORD i = 0; i < m_dwNumMonitors && i < MAX_MONITORS; ++i) {
        const MonitorInfo& monitor = m_Monitors[i];
        if (static_cast<int>(i) == mainMonitor || !monitor.hWnd ||
            m_nExtraSwapChains >= MAX_EXTRA_SWAP_CHAINS)
            continue;
        // Starts from the device's parameters so that format and interval agree, then takes the
        // size and window of its own monitor. Depth buffer and multisampling are switched off
        // because these chains only receive a copy of the finished main picture.
        D3DPRESENT_PARAMETERS parameters = m_d3dpp;
        parameters.Windowed = TRUE;
        parameters.BackBufferWidth = static_cast<UINT>(monitor.rc.right - monitor.rc.left);
        parameters.BackBufferHeight = static_cast<UINT>(monitor.rc.bottom - monitor.rc.top);
        parameters.hDeviceWindow = monitor.hWnd;
        parameters.EnableAutoDepthStencil = FALSE;
        parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
        parameters.MultiSampleQuality = 0;
        IDirect3DSwapChain9* pChain = nullptr;
        hr = m_pd3dDevice->CreateAdditionalSwapChain(&parameters, &pChain);
        if (FAILED(hr)) {
            LogPrint(&g_Log, "ERROR: Failed to create additional swap chain\n");
            // The chains go before the device that made them. The cleared pointer tells the
            // callers that no device is left.
            ReleaseExtraSwapChains();
            m_pd3dDevice->Release();
            m_pd3dDevice = nullptr;
            return hr;
        }
        m_apExtraSwapChains[m_nExtraSwapChains++] = pChain;
    }
    return hr;
}

HRESULT CD3DApplication::CreateDeviceWithFallbacks(HRESULT firstResult, UINT adapter,
                                                   D3DDEVTYPE deviceType, DWORD behavior)
{
    // Each step below relaxes m_d3dpp or a flag and tries again, and the changes add up from step
    // to step. Both lambdas capture by reference, so they see the latest result and the current
    // parameters.
    HRESULT hr = firstResult;
    auto lost = [&] {
        // A lost device ends the attempts at once, since other parameters would not bring it back.
        if (hr != D3DERR_DEVICELOST)
            return false;
        LogPrint(&g_Log, "Can't CreateDevice: %s!\n", DXGetErrorString(hr));
        return true;
    };
    auto attempt = [&] {
        return m_pD3D->CreateDevice(adapter, deviceType, m_hWndFocus, behavior, &m_d3dpp,
                                    &m_pd3dDevice);
    };
    if (lost())
        return hr;

    if (m_bMultiHead) {
        LogPrint(&g_Log, "ERROR: Failed to create device in multi head mode: %s\n",
                 DXGetErrorString(hr));
        LogPrint(&g_Log, "       Trying to create device when multi head mode is disabled\n");
        // Repeats the same parameters without the extra swap chains. The flag stays off
        // afterwards, so InitDevice does not create them when this attempt succeeds.
        m_bMultiHead = 0;
        hr = attempt();
        if (SUCCEEDED(hr) || lost())
            return hr;
    }
    if (!m_d3dpp.Windowed) {
        LogPrint(&g_Log, "ERROR: Failed to create device %s\n", DXGetErrorString(hr));
        LogPrint(&g_Log, "       Trying to create device in windowed mode\n");
        // Changes the parameters only, not m_bWindowed, which is why FinishDeviceInit looks at
        // m_d3dpp.Windowed when it decides about the pointer.
        m_d3dpp.Windowed = TRUE;
        hr = attempt();
        if (SUCCEEDED(hr) || lost())
            return hr;
    }
    LogPrint(&g_Log, "ERROR: Failed to create device %s\n", DXGetErrorString(hr));
    LogPrint(&g_Log, "       Trying to create device in 640x480x16 mode\n");
    // The last resort gives up the wanted size and colour depth; the Windowed value left by the
    // step before stays in force.
    m_d3dpp.BackBufferWidth = 640;
    m_d3dpp.BackBufferHeight = 480;
    m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    hr = attempt();
    if (FAILED(hr)) {
        LogPrint(&g_Log, "Can't CreateDevice: %s!\n", DXGetErrorString(hr));
        return hr;
    }
    AdapterInfo& adapterInfo = m_Adapters[adapter];
    // Brings the table in line with the device, because FinishDeviceInit reads the mode again
    // through dwCurrentMode.
    adapterInfo.devices[0].dwCurrentMode = FindDisplayMode(adapter, 640, 480, 0, D3DFMT_R5G6B5);
    return hr;
}

void CD3DApplication::ScaleToBackBuffer()
{
    // The height factor is 1/768. A 1920 x 1080 back buffer gives 1.875 across and about 1.406
    // down. The sizes come from m_d3dpp, so a fall-back to 640 x 480 is taken into account.
    m_fWidthScale = static_cast<float>(m_d3dpp.BackBufferWidth) * (1.0f / 1024.0f);
    m_fHeightScale = static_cast<float>(m_d3dpp.BackBufferHeight) * 0.0013020834f;
}

HRESULT CD3DApplication::FinishDeviceInit()
{
    // The other monitors' windows are shown only now, when a device exists to fill them.
    const int mainMonitor = FindMainMonitor();
    for (DWORD i = 0; i < m_dwNumMonitors && i < MAX_MONITORS; ++i)
        if (static_cast<int>(i) != mainMonitor && m_Monitors[i].hWnd)
            Platform::ShowWindow(m_Monitors[i].hWnd, SW_SHOW);

    // Has to come before InitDeviceObjects, whose overrides may set render states through the
    // manager.
    GetRenderStateManager()->SetDevice(m_pd3dDevice);
    // The steered cameras read the mouse from here on.
    if (Platform::IDirectInputDevice8A* pMouse = GetDirectInputMouse()->GetDevice()) {
        // DirectInput needs the data format before Acquire, and refuses to change it on an
        // acquired device.
        pMouse->SetDataFormat(&Platform::c_dfDIMouse);
        pMouse->Acquire();
    }

    const UINT adapter = GetDeviceAdapter();
    const AdapterInfo& adapterInfo = m_Adapters[adapter];
    const DeviceInfo& device = adapterInfo.devices[adapterInfo.dwCurrentDevice];
    const ModeInfo& mode = device.modes[device.dwCurrentMode];
    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    // Logged once the device exists: only the device reports the video memory.
    LogAdapterBlock();
    // Holds the mode's own flags, without the D3DCREATE_FPU_PRESERVE that InitDevice added.
    m_dwCreateFlags = mode.dwBehavior;
    ScaleToBackBuffer();

    const bool bHal = device.DeviceType == D3DDEVTYPE_HAL;
    // Only a HAL device gets the adapter's name, as in "HAL (hw vp): " followed by the
    // description. Text beyond 89 characters is cut off, with the terminating zero kept.
    std::snprintf(m_strDeviceStats, sizeof m_strDeviceStats, "%s%s%s%s",
                  DeviceTypeName(device.DeviceType), VertexProcessingName(mode.dwBehavior, bHal),
                  bHal ? ": " : "", bHal ? adapterInfo.d3dAdapterIdentifier.Description : "");
    LogPrint(&g_Log, "Using device: %s\n", m_strDeviceStats);
    LogPrint(&g_Log, "Available texture memory: %.2f MB\n",
             AvailableTextureMegabytes(m_pd3dDevice));
    LogPrint(&g_Log, "\n");

    IDirect3DSurface9* pBackBuffer = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer)) &&
        pBackBuffer) {
        pBackBuffer->GetDesc(&m_d3dsdBackBuffer);
        // GetBackBuffer adds a reference. If it were kept, a later Reset of the device would fail.
        pBackBuffer->Release();
    }

    // The desktop windows are the wallpaper's target from the first frame.
    if (m_bWallpaperMode && m_bCompositionWallpaper)
        m_bDesktopTargetReady = 1;

    // A pointer wanted over a full-screen picture is the window class's arrow, drawn by the device.
    if (!m_d3dpp.Windowed && m_bShowCursorWhenFullscreen) {
        SetDeviceCursor(m_pd3dDevice, Platform::LoadCursorA(nullptr, IDC_ARROW));
        m_pd3dDevice->ShowCursor(TRUE);
    }

    const HRESULT hr = InitDeviceObjects();
    // Loading may take long, so the clock is set back and held afterwards, whether or not it
    // succeeded, and the load time does not count as animation time. m_pGlobalTimer must be set
    // before this point.
    m_pGlobalTimer->SetTime(0.0f);
    m_pGlobalTimer->Pause();
    // Compared with the figure logged before InitDeviceObjects, this shows how much texture memory
    // the loading took.
    LogPrint(&g_Log, "Available texture memory: %.2f MB\n",
             AvailableTextureMegabytes(m_pd3dDevice));
    if (FAILED(hr)) {
        LogPrint(&g_Log, "Error: InitDeviceObjects FAILED!\n");
        // Undoes the steps in reverse: the program's objects and resources first, then the swap
        // chains, and the device last, because the others depend on it. InitDeviceObjects may have
        // stopped halfway, so the overrides must cope with objects that were never made.
        ReleaseDeviceObjects();
        DeleteResources();
        ReleaseExtraSwapChains();
        // The manager must not keep a pointer to the device about to be released; another device
        // set in the meantime is left alone.
        if (GetRenderStateManager()->GetDevice() == m_pd3dDevice)
            GetRenderStateManager()->SetDevice(nullptr);
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
        return hr;
    }
    // Reached only when the objects loaded, so a failed start never becomes active here.
    m_bActive = 1;
    return S_OK;
}
