// The loading screen (logo, progress text and line, help list), drawn while the title loads its
// scene and sounds, with its last frame at 100 % going to the splash target; the help list; the
// hotkey hints that F1 shows and hides; and the texture-size rule of low texture quality.
#include "D3DApplication/LoadingScreenState.h"
#include "D3DApplication/ScreenMessageList.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/ShellDrawing.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderStateManager.h"
#include "Graphics/RenderTarget.h"
#include "Platform/D3DX/D3DXCore.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Resources.h"
#include "Platform/Window/Window.h"
#include "Utils/Log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

DWORD ToArgb(const float color[4])
{
    return FloatsToD3DColor(color[0], color[1], color[2], color[3]);
}

// The progress text with its number. The text comes from the translation table, so it is not
// used as a format: only its "%.1i" and "%%" are replaced.
std::string FormatProgressText(const std::string& text, int percent)
{
    // A text of "Loading... %.1i%%" with 42 becomes "Loading... 42%". Any other percent sign is
    // copied as it stands, so a faulty translation can at worst look odd.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 4, "%.1i") == 0) {
            out += std::to_string(percent);
            i += 3;
        } else if (text.compare(i, 2, "%%") == 0) {
            out += '%';
            i += 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// Called by the loader as work proceeds. Each call counts as one unit whatever its arguments say,
// and the message queue is then emptied so that the window still reacts while the load holds the
// thread. The result is 0 on each path that returns.
int CScreensaverApp::OnLoadingProgress(int, int)
{
    DrawLoadingScreen(1);
    MSG msg;
    while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A close request while loading ends the process at once: the loader cannot be told
        // to stop, and nothing it built is in a state worth releasing. A host's window that went
        // away ends a hosted run in order once it is loaded, as SIGTERM does.
        if (msg.message == WM_CLOSE) {
            if (!m_bHosted)
                std::_Exit(0);
            // This close message is not dispatched, so the window procedure does not act on it in
            // the middle of the load; the flag alone carries the request onward.
            m_bHostWindowClosed = true;
            continue;
        }
        Platform::TranslateMessage(&msg);
        Platform::DispatchMessageA(&msg);
    }
    return 0;
}

// Adds the units to the count of work done and draws a frame when one is due. The returns before
// the count (no device, or a device that is lost) drop their units, while the returns after it
// keep them for a later frame. Colours and logo are fetched on first use and kept in the state.
void CScreensaverApp::DrawLoadingScreen(unsigned units)
{
    if (!m_pLoading)
        m_pLoading = std::make_unique<LoadingScreenState>();
    LoadingScreenState& state = *m_pLoading;
    if (!state.bColorsRead) {
        state.bColorsRead = true;
        // One default serves red, green and blue, so an untuned colour is a grey: 0.549 is about
        // 140 of 255. Alpha is not tunable and stays opaque.
        auto read = [this](const char* name, float defaultValue, float color[4]) {
            const std::string prefix = std::string("LoadingColors.") + name + ".";
            color[0] = *m_TuningControl.GetValuePtr(prefix + "R", defaultValue);
            color[1] = *m_TuningControl.GetValuePtr(prefix + "G", defaultValue);
            color[2] = *m_TuningControl.GetValuePtr(prefix + "B", defaultValue);
            color[3] = 1.0f;
        };
        read("Help", 0.549f, state.help);
        read("ProgressText", 0.431f, state.progressText);
        read("ProgressLineBackground", 0.549f, state.lineBackground);
        read("ProgressLineForeground", 1.0f, state.lineForeground);
    }
    if (!m_pd3dDevice)
        return;

    // A device that can be reset is restored here and the frame goes on. With any other failure
    // there is nothing to draw on, so the frame is given up.
    const HRESULT cooperative = m_pd3dDevice->TestCooperativeLevel();
    if (cooperative == D3DERR_DEVICENOTRESET) {
        LogPrint(&g_Log, "DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDeviceObjects();
    } else if (FAILED(cooperative)) {
        LogPrint(&g_Log, "DrawLoadingScreen FAILED: %s\n", DXGetErrorString(cooperative));
        return;
    }

    RECT window = {};
    Platform::GetWindowRect(m_hWnd, &window);
    // The layout is written for 800 x 600 and stretched separately in each direction: a window of
    // 1920 x 1080 gives 2.4 and 1.8.
    float sx = static_cast<float>(window.right - window.left) / 800.0f;
    float sy = static_cast<float>(window.bottom - window.top) / 600.0f;
    if (!(sx > 0.0f) || !(sy > 0.0f)) {
        // A window without a rectangle (off screen): lay out on the back buffer instead.
        sx = static_cast<float>(m_d3dpp.BackBufferWidth) / 800.0f;
        sy = static_cast<float>(m_d3dpp.BackBufferHeight) / 600.0f;
    }

    // With a total of 40, a count of 10 gives 25 % and 40 gives 100 %. A step that jumps past the
    // total, say from 39 to 41, still gets its 100 % frame, because the last percentage drawn was
    // below 100; the call after that releases the logo and draws nothing.
    m_nLoadingDone += units;
    int percent;
    if (m_nLoadingDone > m_nLoadingTotal) {
        // The 100 % frame was drawn (or, with 255, nothing was ever drawn): loading is over.
        if (state.lastPercent >= 100) {
            state.pLogo.Reset();
            return;
        }
        percent = 100;
    } else {
        percent = static_cast<int>(static_cast<double>(m_nLoadingDone) /
                                   static_cast<double>(m_nLoadingTotal) * 100.0);
    }

    const double now = static_cast<double>(Platform::timeGetTime()) / 1000.0;
    // Frames are held to one in 50 ms, and to changed percentages, so that drawing does not slow
    // the load. The 100 % frame passes regardless, since the splash target depends on it. Units of
    // a skipped frame are already counted and show in the next one.
    if (percent != 100 && !(now - state.lastTime > 0.05 && percent != state.lastPercent))
        return;
    state.lastTime = now;
    // The order of the tests matters: BeginRender is reached only for the 100 % frame with a valid
    // splash. It has to run before the clear below so that the whole frame goes to the splash
    // target. No return may be added between here and EndRender, or the splash would be left in
    // the middle of its rendering.
    const bool toSplash =
        percent == 100 && m_pSplash && m_pSplash->IsValid() && SUCCEEDED(m_pSplash->BeginRender());
    // The start value 255 lies outside 0 to 100, so a first frame at 0 % still counts as a change.
    state.lastPercent = static_cast<BYTE>(percent);

    const UINT bufferWidth = m_d3dpp.BackBufferWidth;
    const UINT bufferHeight = m_d3dpp.BackBufferHeight;
    if (!state.bLogoLoaded) {
        // Set before the attempt, so that a logo that fails to load is not tried again with each
        // frame.
        state.bLogoLoaded = true;
        D3DXIMAGE_INFO info = {};
        IDirect3DTexture9* logo = nullptr;
        RenderStateManager* manager = GetRenderStateManager();
        // A missing logo is no fault: only a logo file that is there and cannot be read is logged.
        std::error_code error;
        // Starting from failure sends a missing file down the same path as an unreadable one: to
        // the built-in resource 104. If that fails too, pLogo stays empty and the screen is drawn
        // without a logo.
        HRESULT result = E_FAIL;
        if (std::filesystem::exists("logo.jpg", error))
            result = manager->CreateTextureFromFileEx("logo.jpg", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, &info, nullptr, &logo);
        if (FAILED(result)) {
            if (const Platform::Resource* resource = Platform::FindNumberedResource(104))
                result = manager->CreateTextureFromFileInMemoryEx(
                    resource->pData, resource->size, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN,
                    D3DX_DEFAULT, D3DX_DEFAULT, &info, &logo);
        }
        if (SUCCEEDED(result) && logo) {
            state.pLogo = ComPtr<IDirect3DTexture9>::Adopt(logo);
            // The logo's pixel size is meant for a screen of 1920 x 1080, scaled by height when
            // m_fAspect is above 1 and by width otherwise. On 2560 x 1440 the factor is 1.333, so
            // a logo of 600 x 300 becomes 800 x 400 with its corner at 880, 520.
            const float factor = m_fAspect > 1.0f ? static_cast<float>(bufferHeight) / 1080.0f
                                                  : static_cast<float>(bufferWidth) / 1920.0f;
            const int w = static_cast<int>(static_cast<float>(info.Width) * factor);
            const int h = static_cast<int>(static_cast<float>(info.Height) * factor);
            state.logoRect.left = static_cast<int>(static_cast<float>(bufferWidth - w) * 0.5f);
            state.logoRect.right = state.logoRect.left + w;
            state.logoRect.top = static_cast<int>(static_cast<float>(bufferHeight - h) * 0.5f);
            state.logoRect.bottom = state.logoRect.top + h;
            // The logo must end above the progress text, which sits at 470 of 600. At a height of
            // 1080 the limit is 810: a logo 700 high would span 190 to 890 when centred, and is
            // moved up to 110 to 810 with its size unchanged.
            if (!state.lowestBottom)
                state.lowestBottom = 450.0f * sy;
            if (static_cast<float>(state.logoRect.bottom) > *state.lowestBottom) {
                state.logoRect.bottom = static_cast<int>(*state.lowestBottom);
                state.logoRect.top = state.logoRect.bottom - h;
            }
        }
    }

    m_pRenderStateManager = GetRenderStateManager();
    // All four channels are open for the clear to opaque black. The mask 7 set after it limits the
    // drawing that follows to red, green and blue.
    m_pRenderStateManager->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    m_pRenderStateManager->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    m_pd3dDevice->BeginScene();
    if (state.pLogo)
        DXUtil::DrawScreenRectAlpha(m_pd3dDevice, &state.logoRect, state.pLogo.Get(), 255, 0, true,
                                    0xFFFFFFFF);

    // Texts queued before this frame are dropped, so that they do not mix with the loading texts.
    m_Text.Clear();
    const std::string progress = FormatProgressText(Translate("Loading... %.1i%%"), percent);
    m_Text.AddTextAligned(progress.c_str(), 400.0f * sx, 470.0f * sy, 0.5f, 0.5f,
                          state.progressText[0], state.progressText[1], state.progressText[2],
                          state.progressText[3], 1.5f * m_fTextScale);
    if (!m_bWallpaperMode)
        DrawHelp(ToArgb(state.help), 37, 645, 15);

    // The line runs from 330 to 470 of the 800 layout units, 140 in all. At a width of 1920 it
    // spans 792 to 1128, and at 25 % the foreground ends at 792 + 84 = 876. The foreground is
    // drawn second because it covers the background.
    const float y0 = 499.0f * sy;
    const float y1 = y0 + static_cast<float>(bufferHeight) * 0.002f;
    const float x0 = 330.0f * sx;
    DrawFilledRect(m_pd3dDevice, x0, y0, 470.0f * sx, y1, ToArgb(state.lineBackground));
    DrawFilledRect(m_pd3dDevice, x0, y0, x0 + static_cast<float>(percent) / 100.0f * 140.0f * sx,
                   y1, ToArgb(state.lineForeground));

    // Runs before the text is rendered, so that any text it adds to m_Text appears in this same
    // frame.
    DrawLoadingScreenExtras();
    m_Text.Render();
    // The loading texts must not come back in the first frame of the scene.
    m_Text.Clear();
    m_pd3dDevice->EndScene();

    if (toSplash) {
        if (FAILED(m_pSplash->EndRender()))
            ReportConsistencyError(__FILE__, __LINE__);
    } else {
        // The copy comes before Present because a back buffer need not keep its picture once it
        // has been presented.
        if (m_bMultiHead)
            CopyToSwapChains();
        m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
        // The program's first visible picture: the start's costs are measured up to it.
        if (!state.bShownLogged) {
            state.bShownLogged = true;
            LogPrint(&g_Log, "Loading screen shown\n");
        }
    }
}

// Queues the help list in m_Text without drawing it; the caller has to render the text afterwards.
// The two columns lie 20 layout units apart. Row steps are cut to whole pixels: a line height of
// 15 at a scale of 1.5 with a font factor of 1 gives 24.5, so 24.
void CScreensaverApp::DrawHelp(DWORD color, unsigned x, unsigned y, unsigned lineHeight)
{
    const float factor = GetFontFactor();
    const int keyColumn = static_cast<int>(static_cast<float>(x) * m_fWidthScale);
    const int textColumn = static_cast<int>(m_fWidthScale * 20.0f + static_cast<float>(keyColumn));
    int row = static_cast<int>(static_cast<float>(y) * m_fHeightScale);
    const int step =
        static_cast<int>(static_cast<float>(lineHeight) * m_fHeightScale + 2.0f * factor);
    float rgba[4];
    D3DColorToFloats(color, rgba);
    for (const Hotkey& hotkey : m_Hotkeys) {
        // A hotkey without both texts works but is not listed. The row advances only after an
        // entry is queued, so it leaves no gap.
        if (hotkey.KeyText.empty() || hotkey.HelpText.empty())
            continue;
        m_Text.AddTextAligned(hotkey.KeyText.c_str(), static_cast<float>(keyColumn),
                              static_cast<float>(row), 0.0f, 1.0f, rgba[0], rgba[1], rgba[2],
                              rgba[3], m_fTextScale);
        m_Text.AddTextAligned(hotkey.HelpText.c_str(), static_cast<float>(textColumn),
                              static_cast<float>(row), 0.0f, 1.0f, rgba[0], rgba[1], rgba[2],
                              rgba[3], m_fTextScale);
        row += step;
    }
}

// An empty list gives 0, which a caller cannot tell from a first message that is fully
// transparent.
int CScreensaverApp::GetFirstMessageAlpha()
{
    const std::vector<ScreenMessage>& messages = ScreenMessageList::Instance().GetMessages();
    return messages.empty() ? 0 : messages.front().Alpha;
}

// The hint timer holds the seconds since the list was last put up. A press shows the list when it
// was never shown or has run out, and sends it away while it is fully visible. A press while rows
// are still fading in or already leaving does nothing.
void CScreensaverApp::ToggleHotkeyHints()
{
    if (!m_pHints)
        m_pHints = std::make_unique<HintState>(GetGlobalTimer());
    HintState& hints = *m_pHints;
    ScreenMessageList& list = ScreenMessageList::Instance();
    const float t = static_cast<float>(hints.timer.GetTime());

    if (hints.bNeverShown || t > 7.0f) {
        hints.bNeverShown = false;
        const float factor = GetFontFactor();
        const int keyColumn = static_cast<int>(m_fWidthScale * 37.0f);
        const int textColumn =
            static_cast<int>(m_fWidthScale * 20.0f + static_cast<float>(keyColumn));
        int row = static_cast<int>(static_cast<float>(m_nHelpListOffset + 100) * m_fHeightScale);
        const int step = static_cast<int>(m_fHeightScale * 15.0f + 2.0f * factor);
        float color[4];
        D3DColorToFloats(ReadLogoColor(), color);
        float delay = 0.0f;
        float duration = 7.0f;
        for (const Hotkey& hotkey : m_Hotkeys) {
            if (hotkey.KeyText.empty() || hotkey.HelpText.empty())
                continue;
            list.Add(hotkey.KeyText, static_cast<float>(keyColumn), static_cast<float>(row), color,
                     m_fTextScale, delay, duration);
            list.Add(hotkey.HelpText, static_cast<float>(textColumn), static_cast<float>(row),
                     color, m_fTextScale, delay, duration);
            // Each row starts 0.1 s later than the one above but lasts 0.25 s less, so it ends
            // 0.15 s earlier: the list builds from the top and goes from the bottom. The first row
            // ends at 7 s, which is the limit tested above.
            delay += 0.1f;
            duration -= 0.25f;
            row += step;
        }
        // These values are one step past the last row. Ten rows leave a delay of 1.0 and a
        // duration of 4.5.
        hints.delay = delay;
        hints.duration = duration;
        hints.timer.SetTime(0.0f);
        return;
    }
    const float fadeIn = list.m_fFadeInTime;
    const float fadeOut = list.m_fFadeOutTime;
    if (fadeIn + hints.delay < t && t < hints.duration + hints.delay - fadeOut) {
        // Vanish: every message moves on to its fade-out, the last row first.
        const float x = t - (fadeIn + hints.delay);
        // With ten rows and fades of 0.5 s each, a press at t = 2 gives x = 0.5 and s = 3.5, so
        // the time jumps to 5.5. The landing point is the same for any press inside the window.
        const float s = hints.duration - x - fadeOut;
        list.ShiftStartTimes(s);
        // The timer must jump together with the messages, or the next press would be judged by
        // times that no longer match the screen.
        hints.timer.SetTime(t + s);
    }
}

// Low quality halves both sides for any image, so 1024 x 512 becomes 512 x 256, a quarter of the
// memory. High quality leaves the caller's values untouched.
void CScreensaverApp::ModifyTextureSize(const char* /*imageName*/, UINT* pWidth, UINT* pHeight)
{
    if (m_bHighQualityTextures)
        return;
    *pWidth >>= 1;
    *pHeight >>= 1;
}
