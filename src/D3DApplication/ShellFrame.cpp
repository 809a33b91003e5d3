// The shell's device objects and frame: what runs once after the device exists (tuning hooks,
// picture geometry, gamma, hotkeys, the scene behind the loading screen), the reset after a lost
// device, the frame with its overlays and statistics, and the ordered, logged release.
#include "Audio/DirectSoundOutput.h"
#include "Audio/MusicPlayer.h"
#include "D3DApplication/ScreenMessageList.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/ShellSettings.h"
#include "Effects/EffectManager.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/RenderStateManager.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/TuningPanelTextCanvas.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Platform/System/Resources.h"
#include "Platform/System/Synchronization.h"
#include "Platform/Window/RootPropertyWatch.h"
#include "Platform/Window/Window.h"
#include "Scene/Mesh.h"
#include "Utils/Log.h"
#include "Utils/SystemUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// The low 8 bits of a tuning value, as a colour byte.
DWORD ColorByte(float value)
{
    // Masking wraps rather than clamps: 300 (0x12C) gives 44 (0x2C).
    return static_cast<DWORD>(TruncateTuningValue(value)) & 0xFF;
}

// "CustomFPSLimit" as a decimal integer (leading blanks and a sign allowed); nothing when the
// text does not begin with a number that fits an int.
std::optional<long> ParseFrameRateLimit(const std::string& text)
{
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // No digits leave end at the start of the text. A long can be wider than an int, so
    // "3000000000" may parse without ERANGE and still has to be refused here. Text after the
    // number is ignored: "60 fps" gives 60.
    if (end == text.c_str() || errno == ERANGE || value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return value;
}

}  // namespace

// The order matters. The progress handler, the font, the texture size modifier and the splash
// target are in place before LoadScene, which may use them, and the picture rectangles come before
// the hotkeys because they decide whether W is offered. Sounds follow the scene, and muting
// follows the sounds.
HRESULT CScreensaverApp::InitDeviceObjects()
{
    ConnectTuningHandlers();
    SetLoadingProgressHandler(this);
    ComputePictureRectangles();
    InitFont();
    m_pRenderStateManager = GetRenderStateManager();
    ApplyGamma();

    // Read before LoadScene, since the size modifier installed below decides by this setting
    // whether textures are halved as they load.
    m_bHighQualityTextures = ReadHighQualityTextures(m_Settings);
    Map::SetTextureSizeModifier(this);

    if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed)
        Platform::SetCursor(nullptr);
    ApplyTextureFiltering();
    RegisterHotkeys();
    if (!m_bWallpaperMode)
        ApplyFrameRateLimit();
    if (m_bWallpaperMode && m_bDesktopTargetReady)
        SetUpWallpaper();

    if (m_bUseSplash) {
        // m_pSplash takes ownership only after Init succeeded; on failure the target is freed here
        // and loading goes on without it.
        auto splash = std::make_unique<CRenderToTexture>();
        if (SUCCEEDED(
                splash->Init(m_pd3dDevice, m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight)))
            m_pSplash = splash.release();
    }

    LoadScene();
    if (m_bInitSound || m_bInitMusic) {
        LogPrint(&g_Log, "Sound initialization...\n");
        InitSounds();
        LogPrint(&g_Log, "Sound initialization completed\n");
    }
    // The mute calls are toggles, not setters: they are made once, after InitSounds, and only for
    // what is available and switched off for the wallpaper.
    if (m_bWallpaperMode) {
        if (m_bSoundAvailable && !IsSoundsInWallpaper())
            SoundObject::ToggleMuteAll();
        if (m_bMusicAvailable && !IsMusicInWallpaper() && m_pMusicPlayer)
            m_pMusicPlayer->ToggleMute();
    }
    // The stored ShowFPS setting counts only where the F hotkey is allowed, so the line cannot be
    // on without a key to turn it off.
    m_bShowFPS = (!m_bNoFPSHotkey && GetIntSetting(m_Settings, "ShowFPS") != 0) ? 1 : 0;

    // A mismatch means that the announced loading units differ from those reported. The unsigned
    // difference is cast so that 5 of 8 logs as -3 and not as a huge number.
    if (m_nLoadingDone != m_nLoadingTotal)
        LogPrint(&g_Log, "Loading index: %u of %u (diff. %i)\n", m_nLoadingDone, m_nLoadingTotal,
                 static_cast<int>(m_nLoadingDone - m_nLoadingTotal));
    // The scene and the sounds are built from the embedded packs: their pages need not stay
    // resident (what reads them later loads them from the program file again).
    Platform::ReleaseResourcePages();
    DrawLoadingScreen(100000);
    return S_OK;
}

// Binds debug values of the tuning tree to the code that uses them. The lambdas keep raw pointers
// to the debug singleton and to this object, so both must outlive the last change reported by
// m_TuningControl.
void CScreensaverApp::ConnectTuningHandlers()
{
    CDebugInfo* debugInfo = CDebugInfo::GetInstance();
    m_TuningControl.AddChangeHandler3(
        "Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
        [debugInfo](float x, float y, float lineHeight) {
            debugInfo->SetTextOrigin(TruncateTuningValue(x), TruncateTuningValue(y),
                                     TruncateTuningValue(lineHeight));
        });
    m_TuningControl.AddChangeHandler("Debug.VectorsLength", Mesh::SetVectorsLength);
    m_TuningControl.AddChangeHandler("Debug.TimerSpeed", [this](float speed) {
        // Tested at each change, not at registration: the timer speed is followed only while
        // recording.
        if (m_bRecording && m_pGlobalTimer)
            m_pGlobalTimer->SetSpeed(speed);
    });
    m_TuningControl.GetValuePtr("MultipassDepthBias", -0.00001f);
    m_TuningControl.AddChangeHandler("MultipassDepthBias", SetMultipassDepthBias);
}

// Call this while the device's viewport covers the whole back buffer, as at start-up or right
// after a reset. RenderFrame may leave the letterbox viewport set, and reading that one as the
// full viewport would shrink the picture. The wide-monitor limit lies just under 1.6 so that float
// rounding of 1280/800 still counts as wide, while 1280/1024 = 1.25 keeps the W hotkey.
void CScreensaverApp::ComputePictureRectangles()
{
    m_pd3dDevice->GetViewport(&m_FullViewport);
    const PictureGeometry geometry =
        ComputePictureGeometry(m_FullViewport, GetWindowAspect(), m_fEmulatedAspect);
    m_LetterboxViewport = geometry.Letterbox;
    // The geometry may correct the aspect passed in; the corrected value is what m_fAspect takes
    // below.
    m_fEmulatedAspect = geometry.EmulatedAspect;
    m_bLetterbox = geometry.bLetterbox ? 1 : 0;

    const int curMonitor = GetIntSetting(m_Settings, "CurMonitor");
    m_bWidescreenEmulation =
        IsWidescreenEmulationWanted(m_Settings, m_bWallpaperMode != 0, GetDesktopAspect(curMonitor))
            ? 1
            : 0;
    // With either kind of bars the scene is projected for the emulated aspect, for example 1.6 on
    // a 4:3 monitor; without bars it takes the window's own.
    m_fAspect = (m_bWidescreenEmulation || m_bLetterbox) ? m_fEmulatedAspect : GetWindowAspect();
    // 16:10 counts as wide: the W hotkey is offered only on narrower monitors.
    if (static_cast<double>(GetMonitorAspect()) > 1.599999)
        m_bNoWidescreenHotkey = 1;
}

void CScreensaverApp::ApplyGamma()
{
    const int gammaControl = GetIntSetting(m_Settings, "GammaControl");
    // Maps the setting linearly: 0 gives 0.5, 50 gives 1.0 and 100 gives 1.5. At 50 the ramp would
    // change nothing, so the display is left alone; up to 1.0 entries go through ScaleGammaEntry,
    // above it through CurveGammaEntry.
    m_fGamma = static_cast<float>(gammaControl) / 100.0f + 0.5f;
    if (gammaControl == 50)
        return;
    DXUtil::SetGammaRamp(m_pd3dDevice,
                         m_fGamma <= 1.0f ? DXUtil::ScaleGammaEntry : DXUtil::CurveGammaEntry,
                         m_fGamma);
}

// Relies on ComputePictureRectangles having settled m_bNoWidescreenHotkey. The help text is
// translated once, here.
void CScreensaverApp::RegisterHotkeys()
{
    auto add = [this](int key, const char* keyText, const char* helpText) {
        // The key is passed twice: as the key to listen for and as the handler's argument, so that
        // one OnHotkey can tell the keys apart.
        AddHotkey(
            key, 0, WM_KEYDOWN, keyText, Translate(helpText),
            [this](int argument) { return OnHotkey(argument); }, key);
    };
    add(VK_F1, "F1", "- Help");
    if (!m_bNoWidescreenHotkey)
        add(kHotkeyWidescreen, "W", "- Widescreen emulation");
    if (!m_bNoFPSHotkey)
        add(kHotkeyShowFPS, "F", "- Show FPS");
    if (!m_bNoMuteHotkey)
        add(kHotkeyMute, "M", "- Mute");
    add(kHotkeyScreenshot, "P", "- Take a screenshot to My Pictures");
    if (!m_bWallpaperMode)
        add(kHotkeySettings, "S", "- Open settings");
    // F9 is offered only if the registry text is exactly "1"; a missing value or other text leaves
    // it out.
    std::string recording;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVideoRecording",
                                     recording, IsWow64())) &&
        recording == "1")
        add(VK_F9, "F9", "- Start/stop video recording");
}

void CScreensaverApp::ApplyFrameRateLimit()
{
    std::string text;
    // With no such value the limit stays as it was, without a log line.
    if (FAILED(
            ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "CustomFPSLimit", text, IsWow64())))
        return;
    const std::optional<long> limit = ParseFrameRateLimit(text);
    if (!limit) {
        LogPrint(&g_Log, "CustomFPSLimit \"%s\" is not a number; the limit stays %.1f\n",
                 text.c_str(), m_fMaxFPS);
        return;
    }
    // Zero or a negative number means the monitor's refresh rate: "30" caps at 30 frames per
    // second, "0" at m_fRefreshRate.
    m_fMaxFPS = *limit > 0 ? static_cast<float>(*limit) : m_fRefreshRate;
}

HRESULT CScreensaverApp::RestoreDeviceObjects()
{
    // The clock resumes only once the reset succeeded, so scene time does not run on while the
    // device is still lost.
    if (GetRenderStateManager()->ResetDevice(&m_d3dpp) && m_pGlobalTimer)
        m_pGlobalTimer->Resume();
    // A Direct3D 9 reset puts sampler states back to their defaults, so the filtering has to be
    // set again.
    ApplyTextureFiltering();
    return S_OK;
}

void CScreensaverApp::ResizeToClient()
{
    if (!m_pd3dDevice || !m_bWindowed)
        return;
    Platform::GetClientRect(m_hWnd, &m_rcWindowClient);
    // Clamped before the cast: a negative extent would turn into a huge unsigned width.
    const auto width =
        static_cast<UINT>(std::max<LONG>(0, m_rcWindowClient.right - m_rcWindowClient.left));
    const auto height =
        static_cast<UINT>(std::max<LONG>(0, m_rcWindowClient.bottom - m_rcWindowClient.top));
    // An empty client area cannot hold a back buffer, and an unchanged size is not worth a reset,
    // which discards default-pool resources.
    if (width == 0 || height == 0 ||
        (width == m_d3dpp.BackBufferWidth && height == m_d3dpp.BackBufferHeight))
        return;
    // The new size must be in m_d3dpp before the reset, which creates the back buffer from it.
    // Everything after the reset depends on the new size, the picture rectangles through the
    // viewport that the reset sets to the full target.
    m_d3dpp.BackBufferWidth = width;
    m_d3dpp.BackBufferHeight = height;
    if (!GetRenderStateManager()->ResetDevice(&m_d3dpp))
        return;  // the device asks for a reset again; the frame step makes it
    LogPrint(&g_Log, "Back buffer resized to the window: %ux%u\n", width, height);
    ApplyTextureFiltering();
    ScaleToBackBuffer();
    ScaleTextToBackBuffer();
    ComputePictureRectangles();
    // The reset took the splash's picture: a black one of the new size (a render cleared and
    // ended) fades out in its place.
    if (m_pSplash && SUCCEEDED(m_pSplash->Init(m_pd3dDevice, width, height)) &&
        SUCCEEDED(m_pSplash->BeginRender()))
        m_pSplash->EndRender();
}

// Draws one frame: clears, the title's scene, then the overlays. If BeginScene fails nothing is
// drawn or counted, but the first-frame work and the desktop wallpaper check still run.
HRESULT CScreensaverApp::RenderFrame()
{
    // The statistics clock starts at the first frame, so loading time does not lower the average.
    if (m_bFirstShellFrame)
        m_fStatsStartTime = static_cast<float>(m_Timer.GetTime());

    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
        // All four channels are writable for the clears. The later value 7 leaves alpha out, so
        // drawing that does not change this state keeps the cleared alpha.
        m_pRenderStateManager->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        // Stencil is cleared only when the depth format has it; Direct3D fails the whole Clear
        // otherwise.
        const DWORD clearFlags =
            D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (m_dwMinStencilBits != 0 ? D3DCLEAR_STENCIL : 0);
        const bool picture = m_bWidescreenEmulation || m_bLetterbox;
        if (picture) {
            // Clear is limited to the current viewport: the first call blackens the whole target,
            // bars included, and the second gives only the picture rectangle the title's clear
            // colour.
            m_pd3dDevice->Clear(0, nullptr, clearFlags, 0, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_LetterboxViewport);
            m_pd3dDevice->Clear(0, nullptr, clearFlags, m_dwClearColor, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_FullViewport);
        } else {
            m_pd3dDevice->Clear(0, nullptr, clearFlags, m_dwClearColor, 1.0f, 0);
        }
        m_pRenderStateManager->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        // Remains 0 through loading and becomes 1 with the first frame that begins.
        m_bExitOnInput = 1;

        if (picture)
            m_pd3dDevice->SetViewport(&m_LetterboxViewport);
        RenderScene();
        // A forced letterbox alone keeps its viewport for the overlays.
        if (m_bWidescreenEmulation)
            m_pd3dDevice->SetViewport(&m_FullViewport);
        if (m_bSoundAvailable)
            UpdateSoundObjects();
        DrawOverlays();
        m_pd3dDevice->EndScene();
        RecordFrameRate();
    }

    if (m_bFirstShellFrame) {
        m_bFirstShellFrame = false;
        LogVideoMemory();
    }
    // The user chose a desktop wallpaper of their own: it takes the desktop back.
    if (m_bWallpaperMode && HasDesktopWallpaperChanged() && m_bActive) {
        // The condition asks for a change before it looks at m_bActive, so a change that arrives
        // while inactive is used up and does not stop the wallpaper later.
        StopWallpaper();
        ShowBalloon(kWallpaperStoppedText, kWallpaperStoppedSeconds);
    }
    return S_OK;
}

D3DCOLOR CScreensaverApp::ReadLogoColor()
{
    // Red, green and blue of 165, 201 and 209 give 0xFFA5C9D1. A value that is not yet in the tree
    // reads as 0.
    return 0xFF000000 | ColorByte(*m_TuningControl.GetValuePtr("LogoColorR", 0.0f)) << 16 |
           ColorByte(*m_TuningControl.GetValuePtr("LogoColorG", 0.0f)) << 8 |
           ColorByte(*m_TuningControl.GetValuePtr("LogoColorB", 0.0f));
}

// Collects the tuning panel, the frame rate and the screen messages in m_Text and draws them in
// one go at the end. It runs inside the scene, after the title's drawing.
void CScreensaverApp::DrawOverlays()
{
    // These values are read at the first frame only; editing them later does not change the
    // overlays of this run.
    if (!m_bOverlaySwitchesRead) {
        m_bOverlaySwitchesRead = true;
        m_bTuningPanelDrawn = *m_TuningControl.GetValuePtr("Tuning.EnableDraw", 0.0f) > 0.5f &&
                              *m_TuningControl.GetValuePtr("EnableControl", 0.0f) > 0.5f;
        m_fShadowShiftX = *m_TuningControl.GetValuePtr("NamesTextShadowShiftX", 0.0f);
        m_fShadowShiftY = *m_TuningControl.GetValuePtr("NamesTextShadowShiftY", 0.0f);
        m_dwFpsColor = ReadLogoColor();
    }
    if (m_bTuningPanelDrawn) {
        // The scene may have left a pixel shader set, which would otherwise colour the panel.
        m_pd3dDevice->SetPixelShader(nullptr);
        TuningPanelLayout layout(m_TuningControl, "Tuning");
        layout.fontScale *= m_fTextScale;
        CTuningPanelTextCanvas canvas(m_Text);
        m_TuningControl.Draw(canvas, layout);
    }
    const float shadowX = m_fShadowShiftX * m_fWidthScale;
    const float shadowY = m_fShadowShiftY * m_fHeightScale;
    if (m_bShowFPS) {
        char text[64];
        std::snprintf(text, sizeof(text), "FPS: %4.1f", static_cast<double>(m_fFPS));
        const float x = 8.0f * m_fWidthScale;
        const float y = 8.0f * m_fHeightScale;
        // The black copy goes in first at the unshifted place and the coloured one is moved
        // against the shift. With a width scale of 2 and a shift of 1, black stands at x = 16 and
        // colour at 14.
        m_Text.AddText(text, x, y, 0.0f, 0.0f, 0.0f, 1.0f, m_fTextScale);
        float rgba[4];
        D3DColorToFloats(m_dwFpsColor, rgba);
        m_Text.AddText(text, x - shadowX, y - shadowY, rgba[0], rgba[1], rgba[2], 1.0f,
                       m_fTextScale);
    }
    // The messages are added to m_Text too, so they must come before its Render.
    ScreenMessageList& messages = ScreenMessageList::Instance();
    messages.m_fShadowX = shadowX;
    messages.m_fShadowY = shadowY;
    messages.Render(m_Text);
    m_Text.Render();
    // Without this the next frame would add its text to this frame's.
    m_Text.Clear();
}

// Every drawn frame counts towards the average, but rates of 1 or below are kept out of the
// extremes, such as the zero before a rate has been measured.
void CScreensaverApp::RecordFrameRate()
{
    ++m_nFramesDrawn;
    if (m_fFPS <= 1.0f)
        return;
    // The first usable rate starts both extremes; otherwise the lowest would stay at its initial
    // 0.
    if (m_bFirstFpsSample) {
        m_bFirstFpsSample = false;
        m_fLowestFPS = m_fHighestFPS = m_fFPS;
    }
    m_fLowestFPS = std::min(m_fLowestFPS, m_fFPS);
    m_fHighestFPS = std::max(m_fHighestFPS, m_fFPS);
}

void CScreensaverApp::LogVideoMemory()
{
    const RenderStateManager* manager = GetRenderStateManager();
    // The counters are ints; going through unsigned keeps totals from 2 GB up readable:
    // -2147483648 is shown as 2048.0.
    auto megabytes = [](int bytes) {
        return static_cast<double>(static_cast<unsigned>(bytes)) / (1024.0 * 1024.0);
    };
    LogPrint(&g_Log, "Total video memory used: %.1f\n", megabytes(manager->m_VideoMemoryUsed));
    LogPrint(&g_Log, " vertex buffers: %.1f\n", megabytes(manager->m_VertexBufferMemory));
    LogPrint(&g_Log, " index buffers: %.1f\n", megabytes(manager->m_IndexBufferMemory));
    LogPrint(&g_Log, " created textures: %.1f\n", megabytes(manager->m_CreatedTextureMemory));
    LogPrint(&g_Log, " loaded textures: %.1f\n", megabytes(manager->m_LoadedTextureMemory));
}

// Releases users before what they use: the scene before the managers that hold buffers, effects
// and textures, and the sounds before DirectSound. The device must still exist, since the gamma
// ramp and the managers need it. A log line precedes most steps, so the last one in the log shows
// how far the release got.
HRESULT CScreensaverApp::DeleteResources()
{
    if (m_pMusicPlayer)
        m_pMusicPlayer->Stop(false);
    const double elapsed = m_Timer.GetTime() - static_cast<double>(m_fStatsStartTime);
    // Guards the division when the run ended before a frame was drawn; 600 frames in 10 seconds
    // log as 60.0.
    if (m_nFramesDrawn > 0 && elapsed > 0.0) {
        LogPrint(&g_Log, "\n");
        LogPrint(&g_Log, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n",
                 static_cast<double>(m_nFramesDrawn) / elapsed, static_cast<double>(m_fLowestFPS),
                 static_cast<double>(m_fHighestFPS));
        LogPrint(&g_Log, "\n");
    }
    StoreToggledSwitches();
    // The display's gamma belongs to the session: leave it as it was found.
    DXUtil::RestoreGammaRamp(m_pd3dDevice);

    LogPrint(&g_Log, "Deleting resources...\n");
    DeleteScene();
    LogPrint(&g_Log, "Delete m_pMainScene\n");
    // Nothing happens if no scene was created: unique_ptr does not call its deleter, null here by
    // default, for an empty pointer.
    m_pMainScene.reset();
    LogPrint(&g_Log, "Delete sounds\n");
    DeleteMusic();
    LogPrint(&g_Log, "Releasing DirectSound\n");
    ReleaseDirectSound();
    LogPrint(&g_Log, "Releasing managers\n");
    ReleaseManagers();
    LogPrint(&g_Log, "Deleting resources completed\n");

    m_pWallpaperWatch.reset();
    // The instance mutex stays held until the process ends.
    for (HANDLE* event : {&m_SingleInstance.hQuitEvent, &m_SingleInstance.hPauseEvent}) {
        if (*event) {
            // The handle is cleared after closing, so a second pass does not close it again.
            Platform::CloseHandle(*event);
            *event = nullptr;
        }
    }
    return S_OK;
}

// Writes back only the switches whose changed flag is set, so a run in which neither was touched
// leaves the stored settings as they are.
void CScreensaverApp::StoreToggledSwitches()
{
    const std::string key = GetProductKey(m_strScreensaverName);
    auto store = [&key](const char* name, bool on) {
        WriteRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), name, on ? "2: 1" : "2: 0", IsWow64());
    };
    if (m_bShowFPSToggled)
        store("ShowFPS", m_bShowFPS != 0);
    if (m_bAspectChanged)
        store("WidescreenMode", m_bWidescreenEmulation != 0);
}

// Buffers, effects and shared textures are let go first; the render state manager gives up its own
// device objects last.
void CScreensaverApp::ReleaseManagers()
{
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    DestroyEffectManager();
    ReleaseNamedTextures();
    ReleaseNormalizationCubeMap();
    GetRenderStateManager()->LoseDeviceObjects();
}
