/*
 * Runs the player as a screensaver or, with /w, as a wallpaper, on top of the base application's
 * device and main loop. Create settles the early exits, takes the single-instance lock, opens the
 * log, loads tuning values and settings, and only then lets the base class create itself. Display
 * mode, font scale, aspect and texture filters are all derived from those settings and the adapter
 * table. CheckEvents turns quit requests and host window changes into actions on the running
 * player. The destructor gives up the shared resources in an order the next instance relies on.
 */
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/CommandLine.h"
#include "D3DApplication/CrashReport.h"
#include "D3DApplication/ErrorReport.h"
#include "D3DApplication/HostedMode.h"
#include "D3DApplication/LoadingScreenState.h"
#include "D3DApplication/ShellSettings.h"
#include "D3DApplication/SystemInfoLog.h"
#include "D3DApplication/TestingMode.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Shell/TrayIcon.h"
#include "Platform/System/Random.h"
#include "Platform/System/Resources.h"
#include "Platform/System/Synchronization.h"
#include "Platform/Window/RootPropertyWatch.h"
#include "Platform/Window/Window.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "Utils/SystemUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

// Reads a plain text of the maker key; false when it is missing.
bool ReadMakerSwitch(const char* name, std::string& value)
{
    // Cleared first so that a caller never sees text left from an earlier read when this one
    // fails.
    value.clear();
    return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, IsWow64()));
}

// A missing value counts as off, and so does any text other than exactly "1", such as "true".
bool IsMakerSwitchOn(const char* name)
{
    std::string value;
    return ReadMakerSwitch(name, value) && value == "1";
}

}  // namespace

// The base constructor has already run when this body starts, so the parsed arguments and the
// hosted target can be read here.
CScreensaverApp::CScreensaverApp(const std::string& commandLine)
    : CD3DApplication(commandLine), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    m_bWallpaperMode = HasSwitch(m_Arguments, "/w");
    m_bHosted = m_HostedTarget.kind != HostedTarget::Kind::None;
    m_dwCreationWidth = static_cast<DWORD>(Platform::GetSystemMetrics(SM_CXSCREEN));
    m_dwCreationHeight = static_cast<DWORD>(Platform::GetSystemMetrics(SM_CYSCREEN));
    if (m_bWallpaperMode)
        m_fMaxFPS = 25.0f;

    // The maker key's support switches.
    m_bNoFPSHotkey = (m_bWallpaperMode || !IsMakerSwitchOn("EnableShowFPS")) ? 1 : 0;
    // A missing value leaves m_bVSync as it was; a value that is present decides it either way,
    // with anything but "1" turning it off.
    std::string vsync;
    if (ReadMakerSwitch("EnableVSync", vsync))
        m_bVSync = vsync == "1" ? 1 : 0;
    // The program file carries no version block on this system: the placeholder stays until
    // the title sets its own version.

    if (m_bWallpaperMode && HasSwitch(m_Arguments, "/a"))
        WriteAutostart(true);
}

CScreensaverApp::~CScreensaverApp()
{
    // Its menu reads the settings and flags below while it goes.
    RemoveTrayIcon();
    // The sound loader keeps no pointer to an application that is gone.
    SetLoadingProgressHandler(nullptr);
    // Cleared only while it still points here, so that a modifier registered by another object in
    // the meantime is kept.
    if (Map::GetTextureSizeModifier() == this)
        Map::SetTextureSizeModifier(nullptr);
    // The analytics session ends while the log is open: its "end" goes out and what could not
    // be sent is logged.
    m_pAnalytics.reset();
    // Closed first: the next instance of this mode, which may start once this one is released,
    // writes the log file of the same name.
    if (m_bOwnLogFile)
        g_Log.Close();
    // Last, because releasing it is what lets a waiting instance go ahead; the log file has to be
    // closed by then.
    ReleaseSingleInstance(&m_SingleInstance);
}

// The order of the steps matters: switches that only show something come before the instance lock,
// and the log is opened only once the lock is held, since an earlier instance of the same mode
// writes to the same file name. S_FALSE means that the start ends without a run but also without
// an error; failure codes are kept for real errors.
HRESULT CScreensaverApp::Create(HINSTANCE hInstance)
{
    if (HasSwitch(m_Arguments, "--help")) {
        std::fputs(GetSwitchHelp().c_str(), stdout);
        return S_FALSE;
    }
    const StartSwitch startSwitch = FindStartSwitch(m_Arguments);
    if (startSwitch == StartSwitch::ShowNoResource)
        ShowMissingResourceAndExit([](const char* text) { return ::Translate(text); });
    // Before the log opens: the crashed run's log is what the report sends.
    if (startSwitch == StartSwitch::ShowException)
        ShowErrorReportAndExit(m_Arguments, m_strScreensaverName);
    // This exit comes before the regular opening of the log, so it opens the log itself to have
    // the refusal recorded there as well as on stderr.
    if (const std::optional<std::string> malformed = FindMalformedTestingModeSwitch(m_Arguments)) {
        OpenLogFile();
        ReportCommandLine("Testing mode switch \"" + *malformed +
                          "\" refused: it takes three whole numbers below 2^31, as "
                          "/TESTINGMODE=<pictures>,<first>,<interval>\n");
        return E_INVALIDARG;
    }
    // A testing run writes pictures beside whatever else runs: it neither displaces a running
    // player nor can be displaced by one. Another instance keeping the mode is no failure of this
    // start: it ends before a run.
    if (!m_TestingMode &&
        FAILED(AcquireSingleInstance(
            m_bWallpaperMode != 0, [this](DWORD milliseconds) { SleepPrecise(milliseconds); },
            &m_SingleInstance)))
        return S_FALSE;
    // The request this handler notes is picked up by CheckEvents through IsTerminationRequested,
    // so the run ends in the main loop's own time.
    InstallTerminationHandler();

    // A testing run is not seeded from the clock here, as that would give each run a different
    // random sequence.
    if (!m_TestingMode)
        Platform::srand(static_cast<unsigned>(std::time(nullptr)));

    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
    gmtime_r(&now, &utc);
    // tm_year counts from 1900, so a value of 125 is written as 2025. The year is taken in UTC.
    m_strWindowTitle = (m_bWallpaperMode ? m_strWallpaperName : m_strScreensaverName) + " (c) " +
                       std::to_string(utc.tm_year + 1900) + " Brightvane";

    OpenLogFile();
    for (const std::string& argument : FindUnknownArguments(m_Arguments))
        LogPrint(&g_Log, "Unknown command-line argument ignored: \"%s\"\n", argument.c_str());
    // A display named but not there leaves the run nowhere to be seen (the window layer logged
    // why); a testing run needs none, and the wallpaper fails as without a display, with its
    // message.
    if (Platform::IsDisplayUnreachable() && !m_TestingMode && !m_bWallpaperMode) {
        std::fputs("The display could not be opened\n", stderr);
        return E_FAIL;
    }
    // The log path is passed on only when this instance has its own log file; otherwise the crash
    // reporting gets an empty path.
    InstallCrashReporting(m_strScreensaverName, m_strProductVersion,
                          m_bOwnLogFile ? g_Log.GetFilePath() : std::string());

    // The resource is passed with its explicit size, so it needs no terminating zero. Without the
    // resource the control is still loaded, but with no text.
    const Platform::Resource* controlFile = Platform::FindResource("CONTROLFILE");
    m_TuningControl.LoadControlFile(
        controlFile ? std::optional<std::string_view>(std::string_view(
                          reinterpret_cast<const char*>(controlFile->pData), controlFile->size))
                    : std::nullopt);
    ApplyTuningPanelSwitch(m_TuningControl);

    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(m_strScreensaverName).c_str(), "AppPath",
                       appPath, IsWow64());
    LogPrint(&g_Log, "Installation directory: %s\n", appPath.c_str());

    m_TuningControl.SetChangeHandler(this);
    // Has to come before the lines below, which copy settings into the members of the base class,
    // and those in turn before CD3DApplication::Create.
    ReadSettings();

    m_dwCurAdapter = static_cast<DWORD>(GetIntSetting(m_Settings, "CurMonitor"));
    m_bMultiHead = GetIntSetting(m_Settings, "EnableMultiMonitorMode");
    m_bMultiMonitor = GetIntSetting(m_Settings, "ShowBlackScreens");
    m_bAntialiasing = GetIntSetting(m_Settings, "EnableAntialiasing") != 0 ? 1 : 0;
    m_dwMultiSampleQuality =
        static_cast<DWORD>(GetIntSetting(m_Settings, "AntialiasingQualityLevel"));
    // The setting can only switch this on: zero leaves the flag as it was instead of clearing it.
    if (GetIntSetting(m_Settings, "DisableMonitorSleep") != 0)
        m_bDisableMonitorSleep = 1;

    const HRESULT result = CD3DApplication::Create(hInstance);
    // Any success code of the base class becomes S_OK, so that S_FALSE from this method stands
    // only for the early exits above.
    return FAILED(result) ? result : S_OK;
}

// Written to stderr as well as the log, so that someone starting the player from a terminal sees
// the answer. The line goes through "%s" because it can hold a percent sign from the command line.
void CScreensaverApp::ReportCommandLine(const std::string& line)
{
    LogPrint(&g_Log, "%s", line.c_str());
    std::fputs(line.c_str(), stderr);
}

// m_bOwnLogFile records whether this instance got a file of its own; the destructor closes the log
// and Create hands its path to the crash reporting only in that case. The header lines are logged
// either way.
void CScreensaverApp::OpenLogFile()
{
    // Lines logged before (command line, settings store, state folder) go in first.
    if (const std::optional<std::string> path =
            GetLogFilePath(m_bWallpaperMode ? m_strWallpaperName : m_strProductName))
        m_bOwnLogFile = OpenInstanceLogFile(g_Log, *path).has_value();
    LogPrint(&g_Log, "%s %s (%s %s)\n",
             (m_bWallpaperMode ? m_strWallpaperName : m_strScreensaverName).c_str(),
             m_strProductVersion.c_str(), __DATE__, __TIME__);
    LogPrint(&g_Log, "Architecture: %s\n", sizeof(void*) == 8 ? "x86_64" : "x86");
    LogPrint(&g_Log, "Build Hash: %s\n", GetBuildHash().c_str());
}

HRESULT CScreensaverApp::OneTimeInit()
{
    // Create has read the settings before; reading them again brings in what was stored since
    // then, ahead of the mode choice below.
    ReadSettings();
    if (IsIntSetting(m_Settings, "GraphicsQuality"))
        LogPrint(&g_Log, "Setting graphics quality: %i\n",
                 GetIntSetting(m_Settings, "GraphicsQuality"));
    // Windowed is a tuning value, not a setting, and is a float cut down to a whole number. The
    // wallpaper overrides it below, since it always runs in a window.
    m_bWindowed = TruncateTuningValue(*m_TuningControl.GetValuePtr("Windowed", 0.0f));
    if (m_bWallpaperMode) {
        LogPrint(&g_Log, "Switching to windowed mode\n");
        m_bWindowed = 1;
    }
    // The setting names a monitor; the mode belongs to the adapter that drives it.
    SelectDisplayMode(GetDeviceAdapter());
    return S_OK;
}

// The work after the base class's loop happens while the object is still alive: the tray icon goes
// before the settings program can start, and the loop's result is returned unchanged by either
// step.
int CScreensaverApp::Run()
{
    const int result = CD3DApplication::Run();
    RemoveTrayIcon();
    // A wallpaper run that never got its desktop target ready does not touch the autostart entry.
    if (m_bWallpaperMode && m_bDesktopTargetReady)
        SetAutostart();
    if (m_bStartSettings)
        StartSettingsProgram(GetSettingsProgramPath());
    return result;
}

// Polls the requests that reach the player from outside its window messages. The wait on the quit
// event has a time-out of zero, so a pass never blocks the caller.
void CScreensaverApp::CheckEvents()
{
    const bool quitAsked =
        m_SingleInstance.hQuitEvent &&
        Platform::WaitForSingleObject(m_SingleInstance.hQuitEvent, 0) == Platform::WAIT_OBJECT_0;
    if (quitAsked || IsTerminationRequested()) {
        LogPrint(&g_Log,
                 quitAsked ? "Another instance asked this one to quit\n" : "SIGTERM received\n");
        EndRun(m_hWnd);
    }
    if (m_bHostWindowClosed) {
        m_bHostWindowClosed = false;
        EndRun(m_hWnd);  // the window layer logged why
    }
    // The flag is lowered before the resize, so that one raised while ResizeToClient works is kept
    // for the next pass.
    if (m_bHostWindowResized) {
        m_bHostWindowResized = false;
        ResizeToClient();
    }
    // The icon exists only in some runs, so the pointer is tested on each pass.
    if (m_pTrayIcon)
        m_pTrayIcon->Pump();
    if (m_bWallpaperMode)
        CheckWallpaperPause();
}

// The language and the text block are chosen once per process, at the first call, and the language
// comes before its block. A language setting changed later has no effect on texts translated in
// the same run.
std::string CScreensaverApp::Translate(std::string text)
{
    static bool s_bLanguageChosen = false;
    Localization& localization = GetLocalization();
    if (!s_bLanguageChosen) {
        s_bLanguageChosen = true;
        localization.SelectLanguage(GetLanguage());
        localization.SelectTextBlock("Screensaver");
    }
    std::string translated;
    localization.TryTranslate(text, translated);
    return translated;
}

std::string CScreensaverApp::GetLanguage()
{
    return GetUiLanguage(m_strScreensaverName);
}

std::string CScreensaverApp::GetBuildHash()
{
    // The hash is cached after the first successful lookup. Without the resource the string stays
    // empty and the lookup is repeated at the next call, with the same empty result.
    if (m_strBuildHash.empty()) {
        if (const Platform::Resource* resource = Platform::FindResource("BUILDHASH")) {
            const char* text = reinterpret_cast<const char*>(resource->pData);
            // The text ends at its first zero byte or at the end of the resource, whichever comes
            // first, so a resource without a terminator is not read past its end.
            m_strBuildHash.assign(text, strnlen(text, resource->size));
        }
    }
    return m_strBuildHash;
}

// The result is a path to the file rather than a directory. A file in the working directory wins
// and is returned with its full path; one that only the main storage finds is returned as the bare
// name; an empty string means neither has it.
std::string CScreensaverApp::GetInstallDirectory(const std::string& fileName)
{
    std::error_code error;
    const std::filesystem::path local = std::filesystem::current_path(error) / fileName;
    if (!error && std::filesystem::exists(local, error))
        return local.string();
    std::vector<std::string> names;
    if (GetMainStorage()->FindFiles(fileName.c_str(), &names) && !names.empty())
        return fileName;
    return {};
}

// Picks a correction by back buffer width, with each limit belonging to the smaller step: 1024
// pixels take m_fTextScales[2], 1025 take m_fTextScales[3], and anything above 1280 is left at 1.
float CScreensaverApp::GetFontFactor() const
{
    const UINT width = m_d3dpp.BackBufferWidth;
    if (width <= 640)
        return m_fTextScales[0];
    if (width <= 800)
        return m_fTextScales[1];
    if (width <= 1024)
        return m_fTextScales[2];
    if (width <= 1280)
        return m_fTextScales[3];
    return 1.0f;
}

void CScreensaverApp::InitFont()
{
    bool loaded = false;
    // The Russian font is taken from the resources alone, while the other languages' font may also
    // come from a file.
    if (GetLanguage() == "ru") {
        loaded = m_Font.LoadFromResource("RUSFONT.FNT");
    } else {
        loaded = m_Font.LoadFromFileOrResource("NEWFONT.FNT");
    }
    if (!loaded)
        LogPrint(&g_Log, "InitFont: no overlay font could be loaded; overlay text is off\n");
    ScaleTextToBackBuffer();
    const float grey = 110.0f / 255.0f;
    m_fTextColor[0] = m_fTextColor[1] = m_fTextColor[2] = grey;
    m_fTextColor[3] = 1.0f;
    // Without a loaded font the text batch gets a null font, which is how overlay text is turned
    // off. m_Font is passed by address and so has to stay in place while m_Text uses it.
    m_Text.SetFont(loaded ? &m_Font : nullptr);
}

// Brings the font's lines to a height of 15 units times the height scale, whatever size the font
// was drawn at: a line height of 30 at height scale 1 on a 1920 pixel wide buffer gives 0.5. A
// line height of zero, as with no usable font, gives 1 instead of a division by zero.
void CScreensaverApp::ScaleTextToBackBuffer()
{
    const UINT lineHeight = m_Font.GetLineHeight();
    m_fTextScale = lineHeight > 0
                       ? m_fHeightScale * 15.0f / static_cast<float>(lineHeight) * GetFontFactor()
                       : 1.0f;
}

// Defaults are registered before the stored values are loaded, so that a value missing from the
// store still has an entry to fall back on.
int CScreensaverApp::ReadSettings()
{
    LogPrint(&g_Log, "Reading m_Settings\n");
    RegisterDefaultSettings();
    LoadShellSettings(m_Settings, m_strScreensaverName);
    return 0;
}

void CScreensaverApp::RegisterDefaultSettings()
{
    RegisterShellDefaultSettings(m_Settings);
}

// Zero stands for an unknown aspect, either because the adapter is not in the table or because its
// desktop has no height. GetWindowAspect tests for it before dividing.
float CScreensaverApp::GetDesktopAspect(int adapter) const
{
    if (adapter < 0 || static_cast<DWORD>(adapter) >= m_AdapterTable.dwNumAdapters)
        return 0.0f;
    const D3DDISPLAYMODE& desktop = m_AdapterTable.adapters[adapter].d3ddmDesktop;
    if (desktop.Height == 0)
        return 0.0f;
    return static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height);
}

// An adapter outside the table is passed on as an all-zero desktop mode, so the table is never
// read past its filled entries.
float CScreensaverApp::GetMonitorAspect()
{
    const D3DDISPLAYMODE desktop = m_dwCurAdapter < m_AdapterTable.dwNumAdapters
                                       ? m_AdapterTable.adapters[m_dwCurAdapter].d3ddmDesktop
                                       : D3DDISPLAYMODE{};
    return GetMonitorAspectFromSettings(m_Settings, desktop, m_fAspect);
}

// In a hosted run the picture fills only the host's window, so the monitor's aspect is scaled by
// the window's shape relative to the desktop's. With a monitor aspect of 2.0, a 1.6 desktop and an
// 800x400 window the result is 2.0 * 2.0 / 1.6 = 2.5. A run that is not hosted, an unknown desktop
// aspect or an empty window gets the monitor's aspect as it is.
float CScreensaverApp::GetWindowAspect()
{
    const float monitorAspect = GetMonitorAspect();
    const float desktopAspect = GetDesktopAspect(static_cast<int>(m_dwCurAdapter));
    const auto width = static_cast<float>(m_rcWindowClient.right - m_rcWindowClient.left);
    const auto height = static_cast<float>(m_rcWindowClient.bottom - m_rcWindowClient.top);
    if (!m_bHosted || !(desktopAspect > 0.0f) || !(width > 0.0f) || !(height > 0.0f))
        return monitorAspect;
    return monitorAspect * (width / height) / desktopAspect;
}

// Sets the current mode of the adapter's first device from the settings and the desktop size. It
// needs the Direct3D object and a filled adapter table; without them it logs and leaves everything
// as it was.
void CScreensaverApp::SelectDisplayMode(UINT adapter)
{
    if (adapter >= m_AdapterTable.dwNumAdapters || m_pD3D == nullptr) {
        LogPrint(&g_Log, "SelectDisplayMode: no adapter %u\n", adapter);
        return;
    }
    AdapterInfo& info = m_AdapterTable.adapters[adapter];
    info.dwCurrentDevice = 0;
    D3DDISPLAYMODE desktop = {};
    m_pD3D->GetAdapterDisplayMode(adapter, &desktop);
    // The desktop is what the window layer shows on the main monitor, when that monitor hangs
    // off this adapter: full screen covers exactly that rectangle.
    const char* monitorName = "";
    const int monitor = FindMainMonitor();
    // For a main monitor on another adapter, the size reported by Direct3D stays in use and the
    // monitor name in the log is empty.
    if (monitor >= 0 && GetMonitorAdapter(m_Monitors[monitor]) == static_cast<int>(adapter)) {
        const RECT& rc = m_Monitors[monitor].rc;
        desktop.Width = static_cast<UINT>(rc.right - rc.left);
        desktop.Height = static_cast<UINT>(rc.bottom - rc.top);
        monitorName = m_Monitors[monitor].strMonitor;
    }
    const DisplayModeRequest request =
        ChooseDisplayMode(m_Settings, adapter, m_bWallpaperMode != 0, desktop);
    // A mode the adapter does not list keeps the device's current mode rather than falling back
    // to the smallest one.
    DeviceInfo& device = info.devices[0];
    const DWORD mode = FindDisplayMode(adapter, request.Width, request.Height, 0, request.Format);
    // The index is checked before the entry is read, and the entry's size is compared too, because
    // an index inside the list does not by itself prove an exact match.
    if (mode < device.dwNumModes && device.modes[mode].Width == request.Width &&
        device.modes[mode].Height == request.Height)
        device.dwCurrentMode = mode;
    else
        LogPrint(&g_Log, "No %ux%u mode on adapter %u; keeping the current mode\n", request.Width,
                 request.Height, adapter);

    LogPrint(&g_Log, "Monitor %s:\n", monitorName);
    const char* formatName = GetD3DFormatName(request.Format);
    LogPrint(&g_Log,
             request.bDesktop ? "Setting desktop resolution: %ux%ux%s\n"
                              : "Setting video mode: %ux%ux%s\n",
             request.Width, request.Height, formatName);
    LogPrint(&g_Log, "Supported texture formats for %s:\n", formatName);
    // Usage 0 asks about ordinary textures; the later call with D3DUSAGE_RENDERTARGET asks about
    // those that can be drawn into.
    LogTextureFormats(0, request.Format);
    LogPrint(&g_Log, "Supported depth/stencil buffer formats for %s:\n", formatName);
    LogDepthFormats(request.Format);
    LogPrint(&g_Log, "Supported render target texture formats for %s:\n", formatName);
    LogTextureFormats(D3DUSAGE_RENDERTARGET, request.Format);
    LogPrint(&g_Log, "\n");
}

// Sets the device's basic sampler and render states through the state manager, then the mip level
// count for textures.
void CScreensaverApp::ApplyTextureFiltering()
{
    RenderStateManager* manager = GetRenderStateManager();
    // The device id comes from the first adapter in the table, or is 0 when the table is empty,
    // and is one of the inputs to the filter choice.
    const DWORD deviceId = m_AdapterTable.dwNumAdapters > 0
                               ? m_AdapterTable.adapters[0].d3dAdapterIdentifier.DeviceId
                               : 0;
    const TextureFilterChoice filters = ChooseTextureFilters(
        m_d3dCaps, GetIntSetting(m_Settings, "DisableAnisotropicFiltering") != 0, deviceId);
    // A filter that the choice left empty is not set, so that sampler state keeps its current
    // value on all eight stages.
    for (DWORD stage = 0; stage < 8; ++stage) {
        if (filters.Mag)
            manager->SetSamplerState(stage, D3DSAMP_MAGFILTER, *filters.Mag);
        if (filters.Min)
            manager->SetSamplerState(stage, D3DSAMP_MINFILTER, *filters.Min);
        if (filters.Mip)
            manager->SetSamplerState(stage, D3DSAMP_MIPFILTER, *filters.Mip);
    }
    // Blending weighs the source by its alpha, and the alpha test with GREATER and a reference of
    // 0 drops fully transparent pixels before they can write depth. Range fog is only prepared
    // here: it has no effect until fog itself is enabled.
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    for (const auto& [state, value] : states)
        manager->SetRenderState(state, value);
    // Negative values are raised to 0 before the cast, since -1 would otherwise turn into
    // 4294967295 levels.
    const auto mipLevels = static_cast<UINT>(
        std::max(0, TruncateTuningValue(*m_TuningControl.GetValuePtr("MipMapNumber", 0.0f))));
    Map::SetMipLevels(mipLevels, mipLevels, mipLevels, mipLevels);
}

// Create registers this object as the change handler, but a change needs no action here: Windowed
// and MipMapNumber are read from the control at the point of use.
void CScreensaverApp::OnTuningChanged(const std::string& key, const float& value)
{
    (void)key;
    (void)value;
}
