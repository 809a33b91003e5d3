// Construction and destruction of the application base, the main loop with its frame limiter,
// the frame step, the splash fade, the presentation to every monitor and the clean-up.
#include "D3DApplication/D3DApplication.h"

#include "D3DApplication/CommandLine.h"
#include "D3DApplication/TestingMode.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderStateManager.h"
#include "Graphics/RenderTarget.h"
#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Power.h"
#include "Platform/System/Synchronization.h"
#include "Platform/Window/Window.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

#include <algorithm>
#include <cmath>

// Set by the constructor and cleared by the destructor; the static WndProc finds the object
// through it.
CD3DApplication* g_pD3DApp = nullptr;
HINSTANCE g_hInstance = nullptr;
// May be null. InstallCrashReporting sets or clears it, and ReportFatalError calls it.
void (*ErrorHook)() = nullptr;

namespace {

// The names of the outside screensaver manager's events, and the access each is opened with.
constexpr const char* kStopTimerEventName = "Brightvane screensaver manager event stop timer";
constexpr const char* kStartTimerEventName = "Brightvane screensaver manager event start timer";
constexpr const char* kRestartTimerEventName = "Brightvane screensaver manager event restart timer";
constexpr const char* kMonitorPowerOffEventName =
    "Brightvane screensaver manager event monitor power off";

// The splash overlay is gone once the fade reaches this value.
constexpr float kSplashFadeDone = 254.0f / 255.0f;

// Takes the pointer by reference and nulls it, so a second call does nothing. Cleanup and Shutdown
// rely on this when they run one after the other.
template <class T>
void ReleaseAndClear(T*& pObject)
{
    if (pObject) {
        pObject->Release();
        pObject = nullptr;
    }
}

}  // namespace

void ReportConsistencyError(const char* file, unsigned line)
{
    LogPrint(&g_Log, "Error in %s, line %u\n", file, line);
}

// Logs the place and then calls the hook. With CrashReportRelaunch as the hook the call does not
// return; without a hook it does, so the caller must still deal with its failure.
void ReportFatalError(const char* file, unsigned line)
{
    ReportConsistencyError(file, line);
    if (ErrorHook)
        ErrorHook();
}

CD3DApplication::CD3DApplication(const std::string& commandLine)
    : m_Arguments(SplitCommandLine(commandLine))
{
    // Set before the other steps, so that code they call can already reach the object.
    g_pD3DApp = this;
    m_HostedTarget = ParseHostedTarget(m_Arguments);
    m_TestingMode = FindTestingModeSwitch(m_Arguments);
    // The mode is switched before the timers below are obtained or made.
    if (m_TestingMode)
        SetDebugTimerMode();
    m_pGlobalTimer = GetGlobalTimer();
    m_pTimer = std::make_unique<CMultimediaTimer>();
    // Opening fails with null when no event of that name exists, and the member then stays null.
    // The first three events are opened to be signalled, the last one to be waited on.
    m_hMonitorPowerTimerStopEvent =
        Platform::OpenEventA(Platform::EVENT_MODIFY_STATE, FALSE, kStopTimerEventName);
    m_hMonitorPowerTimerStartEvent =
        Platform::OpenEventA(Platform::EVENT_MODIFY_STATE, FALSE, kStartTimerEventName);
    m_hMonitorPowerTimerRestartEvent =
        Platform::OpenEventA(Platform::EVENT_MODIFY_STATE, FALSE, kRestartTimerEventName);
    m_hMonitorPowerOffEvent =
        Platform::OpenEventA(Platform::SYNCHRONIZE, FALSE, kMonitorPowerOffEventName);
}

// Frees what the object itself holds; the device and the windows are released by Cleanup and
// Shutdown.
CD3DApplication::~CD3DApplication()
{
    for (HANDLE* pEvent : {&m_hMonitorPowerTimerStopEvent, &m_hMonitorPowerTimerStartEvent,
                           &m_hMonitorPowerTimerRestartEvent, &m_hMonitorPowerOffEvent}) {
        if (*pEvent) {
            Platform::CloseHandle(*pEvent);
            *pEvent = nullptr;
        }
    }
    delete m_pSplash;
    m_pSplash = nullptr;
    ReleaseAndClear(m_pWallpaperTexture);
    ReleaseAndClear(m_pLockableTexture);
    // Another object may have registered itself since, and its pointer must stay.
    if (g_pD3DApp == this)
        g_pD3DApp = nullptr;
}

HRESULT CD3DApplication::ConfirmDevice(const D3DCAPS9*, DWORD, D3DFORMAT)
{
    // The base accepts every device, whatever its capabilities, behaviour flags or format.
    return S_OK;
}

// ---- Main loop ------------------------------------------------------------------------------

int CD3DApplication::Run()
{
    if (m_TestingMode)
        return RunTestingMode();

    MSG msg = {};
    Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // The peek above may have copied a message, even WM_QUIT, without removing it. Resetting the
    // copy makes the loop start in any case and take that message from the queue in the normal
    // way.
    msg.message = WM_NULL;
    while (msg.message != WM_QUIT) {
        // One message is handled per pass, and the idle work below runs only when the queue is
        // empty.
        if (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            Platform::TranslateMessage(&msg);
            Platform::DispatchMessageA(&msg);
        } else {
            CheckEvents();
            CheckMonitorPower();
            KeepAnalyticsAlive();
            // The wake-up is posted as a message, so it goes through the window procedure and not
            // through a direct call from here.
            if (m_pSleepWatcher && m_pSleepWatcher->PollResumed())
                Platform::PostMessageA(m_hWnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
            if (m_bActive && m_bReady) {
                // A new frame is computed only after the last one was presented. When it is
                // finished too early, the flag goes false and the following passes only wait until
                // it is due, without drawing it again. A failed step stops further frames and asks
                // the window to close.
                if (m_bFramePresented && FAILED(FrameStep())) {
                    m_bActive = 0;
                    m_bEndedByFailure = true;
                    Platform::PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
                }
                // IsFrameDue comes first and uses up the period when it says yes, so a frame that
                // CanRender then refuses waits for the next period.
                if (IsFrameDue() && CanRender()) {
                    Present();
                    m_bFramePresented = true;
                } else {
                    SleepPrecise(MillisecondsUntilFrameDue());
                    m_bFramePresented = false;
                }
                RunMonitorPowerCountdown();
            } else {
                // Inactive or not ready: the loop still looks for messages about ten times a
                // second.
                SleepPrecise(100);
            }
            RunSuspendCountdown();
        }
        if (m_bMonitorOff)
            SleepPrecise(500);
    }
    const int exitCode = static_cast<int>(msg.wParam);
    // A failed frame step turns exit code 0 into 1; an exit code that is already non-zero is kept.
    return exitCode == 0 && m_bEndedByFailure ? 1 : exitCode;
}

bool CD3DApplication::IsFrameDue()
{
    // Made on the first call, so the first period is measured from here.
    if (!m_pLimiterTimer)
        m_pLimiterTimer = std::make_unique<CMultimediaTimer>();
    // The limit must not be zero. At 25 frames per second the period is 0.04 s; after 0.09 s one
    // frame is due and 0.01 s stays on the timer, so a missed period is dropped and not made up
    // for.
    const float period = 1.0f / m_fMaxFPS;
    const auto elapsed = static_cast<float>(m_pLimiterTimer->GetTime());
    if (elapsed < period)
        return false;
    // The remainder carries over, so the average rate stays at the limit without drift.
    m_pLimiterTimer->SetTime(std::fmod(elapsed, period));
    return true;
}

DWORD CD3DApplication::MillisecondsUntilFrameDue()
{
    if (!m_pLimiterTimer)
        return 1;
    const double left = 1.0 / static_cast<double>(m_fMaxFPS) - m_pLimiterTimer->GetTime();
    // Also catches a negative rest, when the frame is overdue. The result is never 0, so the wait
    // always gives up some time.
    if (!(left > 0.001))
        return 1;
    // Rounds up, so 12.5 ms becomes 13. The cap of 100 ms keeps messages moving at low limits: at
    // 2 frames per second a rest of 500 ms is waited out in several passes.
    return static_cast<DWORD>(std::min(std::ceil(left * 1000.0), 100.0));
}

bool CD3DApplication::CanRender()
{
    // Wallpaper mode stops drawing while the monitors are off; there is no system-wide "a
    // screen saver runs" flag to consult on Linux.
    return !m_bWallpaperMode || m_bMonitorOn;
}

void CD3DApplication::SleepPrecise(DWORD milliseconds)
{
    // Each timeBeginPeriod needs a timeEndPeriod with the same value, so the finer resolution
    // lasts only for the wait.
    Platform::timeBeginPeriod(m_uTimerResolution);
    Platform::Sleep(milliseconds);
    Platform::timeEndPeriod(m_uTimerResolution);
}

LRESULT CD3DApplication::WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages can arrive while no application object exists, before its construction or after its
    // destruction; they get the default handling.
    if (!g_pD3DApp)
        return Platform::DefWindowProcA(hWnd, message, wParam, lParam);
    return g_pD3DApp->MsgProc(hWnd, message, wParam, lParam);
}

// ---- Frame step -----------------------------------------------------------------------------

HRESULT CD3DApplication::FrameStep()
{
    if (!m_pd3dDevice)
        return E_FAIL;
    const HRESULT cooperative = m_pd3dDevice->TestCooperativeLevel();
    // A lost device cannot be reset yet. The scene clock is paused, and S_OK keeps Run from taking
    // this for a failure and closing the window.
    if (cooperative == D3DERR_DEVICELOST) {
        m_pGlobalTimer->Pause();
        SleepPrecise(100);
        return S_OK;
    }
    // The device can be reset now. This step only restores and draws nothing; the next one tests
    // the device again.
    if (cooperative == D3DERR_DEVICENOTRESET) {
        RestoreDeviceObjects();
        return S_OK;
    }
    if (FAILED(cooperative)) {
        LogPrint(&g_Log, "TestCooperativeLevel FAILED: %s\n", DXGetErrorString(cooperative));
        return cooperative;
    }

    m_pGlobalTimer->Update();
    if (HRESULT hr = UpdateFrame(); FAILED(hr))
        return hr;

    // Sends the frame into the wallpaper texture. A failure clears m_bDesktopTargetReady, so later
    // frames skip this block until the flag is set again, and this frame is still rendered.
    if (m_bWallpaperMode && m_bDesktopTargetReady && m_pWallpaperManager && m_pWallpaperTexture) {
        IDirect3DSurface9* pTarget = nullptr;
        IDirect3DSurface9* pDepth = nullptr;
        HRESULT hr = m_pWallpaperTexture->GetSurfaceLevel(0, &pTarget);
        if (SUCCEEDED(hr))
            hr = m_pd3dDevice->SetRenderTarget(0, pTarget);
        // A device without a depth surface is no error: hr keeps the success of the render target.
        if (SUCCEEDED(hr) && SUCCEEDED(m_pd3dDevice->GetDepthStencilSurface(&pDepth)))
            hr = m_pd3dDevice->SetDepthStencilSurface(pDepth);
        if (FAILED(hr)) {
            m_bDesktopTargetReady = 0;
            LogPrint(&g_Log, "Failed to set render target: %s\n", DXGetErrorString(hr));
        }
        // Both getters added a reference, which is given back here whether or not the calls
        // succeeded.
        ReleaseAndClear(pTarget);
        ReleaseAndClear(pDepth);
    }

    if (HRESULT hr = RenderFrame(); FAILED(hr))
        return hr;

    // The overlay's opacity is the reverse of the fade: at 0.25 the colour's alpha is 0.75 and the
    // splash picture is drawn with 191 of 255.
    const float fade = m_fSplashFade;
    if (fade < kSplashFadeDone) {
        m_SplashColor.a = 1.0f - fade;
        if (m_pSplash && m_pSplash->IsValid()) {
            D3DVIEWPORT9 viewport = {};
            m_pd3dDevice->GetViewport(&viewport);
            // Scenes cannot be nested in Direct3D, so RenderFrame must have ended its own by now.
            m_pd3dDevice->BeginScene();
            const RECT rect = {0, 0, static_cast<LONG>(viewport.Width),
                               static_cast<LONG>(viewport.Height)};
            DXUtil::DrawScreenRectAlpha(m_pd3dDevice, &rect, m_pSplash->GetTexture(),
                                        static_cast<int>((1.0f - fade) * 255.0f), 0, true,
                                        0xFFFFFFFF);
            m_pd3dDevice->EndScene();
        } else {
            // Without a usable splash picture a plain rectangle in the splash colour fades out
            // instead.
            DrawFadeQuad(m_pd3dDevice, m_SplashColor, m_d3dpp.BackBufferWidth,
                         m_d3dpp.BackBufferHeight);
        }
    } else if (m_pSplash) {
        LogPrint(&g_Log, "Deleting splash screen\n");
        // Runs once: the pointer is null afterwards, and later frames pass by.
        delete m_pSplash;
        m_pSplash = nullptr;
    }

    OnFrameEnd();

    if (!m_pFrameRateTimer)
        m_pFrameRateTimer = std::make_unique<CMultimediaTimer>();
    ++m_dwFrameRateCount;
    ++m_dwFrameCount;
    const double now = m_pFrameRateTimer->GetTime();
    // The rate is averaged over a little more than a second: 61 frames in 1.02 s give about 59.8.
    if (now - m_fLastFrameRateTime > 1.0) {
        m_fFPS = static_cast<float>(m_dwFrameRateCount / (now - m_fLastFrameRateTime));
        m_fLastFrameRateTime = now;
        m_dwFrameRateCount = 0;
    }

    // Loading left the scene clock paused at 0: scene time starts with the first frame.
    if (m_bFirstFrame) {
        m_bFirstFrame = false;
        m_pGlobalTimer->Resume();
        // This timer has existed since the constructor, so it is set back to drop the loading
        // time.
        m_pTimer->SetTime(0.0f);
    }
    return S_OK;
}

// Blends one coloured rectangle over the whole target. It opens its own scene, so it must be
// called outside of one.
void CD3DApplication::DrawFadeQuad(IDirect3DDevice9* pDevice, const D3DCOLORVALUE& color,
                                   UINT width, UINT height)
{
    RenderStateManager* pStates = GetRenderStateManager();
    // Saves the render states, so that PopStates at the end gives the scene back the ones it had.
    pStates->PushStates();
    pStates->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    pStates->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pStates->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pStates->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const D3DVIEWPORT9 viewport = {0, 0, width, height, 0.0f, 1.0f};
    pDevice->SetViewport(&viewport);
    pStates->SetRenderState(D3DRS_ZENABLE, FALSE);
    pStates->SetRenderState(D3DRS_FOGENABLE, FALSE);
    pStates->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    pDevice->BeginScene();
    pDevice->SetTexture(0, nullptr);
    // Colour and alpha are both taken from the vertices alone, so no texture has any part in the
    // result.
    pStates->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pStates->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    pStates->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    pStates->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Stages left on by the scene's multitexturing would otherwise change the colour.
    for (DWORD stage : {1u, 2u}) {
        pStates->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pStates->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // XYZRHW marks positions that are already in pixels, so no matrix applies. The format demands
    // the order position, rhw, colour, which the struct below follows.
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
    };
    const DWORD packed = FloatsToD3DColor(color.r, color.g, color.b, color.a);
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // The corners start at -1 so that Direct3D 9's half-pixel offset leaves no uncovered line at
    // the left and top.
    const Vertex vertices[4] = {{-1.0f, -1.0f, 0.0f, 1.0f, packed},
                                {w, -1.0f, 0.0f, 1.0f, packed},
                                {w, h, 0.0f, 1.0f, packed},
                                {-1.0f, h, 0.0f, 1.0f, packed}};
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal from the top left to the bottom right.
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices,
                                    sizeof(Vertex));
    pDevice->EndScene();
    pStates->PopStates();
}

// ---- Presentation ---------------------------------------------------------------------------

HRESULT CD3DApplication::Present()
{
    if (!m_pd3dDevice)
        return S_OK;
    // The frame goes to the desktop host in wallpaper mode once that target is ready; until
    // then (and always here) it is presented like any other.
    if (m_nExtraSwapChains > 0)
        CopyToSwapChains();
    // The copies to the other monitors are made before this, because presenting may leave the back
    // buffer's contents undefined.
    Platform::timeBeginPeriod(m_uTimerResolution);
    // The result is not looked at: a lost device shows up in the next FrameStep through
    // TestCooperativeLevel.
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    Platform::timeEndPeriod(m_uTimerResolution);
    return S_OK;
}

// Finds the largest centred part of the source that has the destination's aspect ratio. The
// destination's sides are divisors and must not be zero.
RECT CD3DApplication::CropToAspect(UINT width, UINT height, UINT destWidth, UINT destHeight)
{
    const auto ws = static_cast<float>(width);
    const auto hs = static_cast<float>(height);
    const auto wd = static_cast<float>(destWidth);
    const auto hd = static_cast<float>(destHeight);
    // The width that fits at full source height. For 1920x1080 shown on 1280x1024 it is 1350, so
    // 285 pixels go on each side and the result is {285, 0, 1635, 1080}.
    const float w = hs / hd * wd;
    if (ws > w) {
        const auto x = static_cast<LONG>((ws - w) * 0.5f);
        return {x, 0, static_cast<LONG>(static_cast<float>(x) + w), static_cast<LONG>(height)};
    }
    // The source is too narrow for that, so its full width is kept and the height is cut. For
    // 1280x1024 shown on 1920x1080 the height is 720 and y is 152. With equal ratios nothing is
    // cut.
    const float h = ws / wd * hd;
    const auto y = static_cast<LONG>((hs - h) * 0.5f);
    return {0, y, static_cast<LONG>(width), static_cast<LONG>(static_cast<float>(y) + h)};
}

// Copies the main back buffer into the extra chains and presents those; the main chain is
// presented by Present afterwards. The returned value is that of the last chain handled.
HRESULT CD3DApplication::CopyToSwapChains()
{
    IDirect3DSwapChain9* pMainChain = nullptr;
    HRESULT hr = m_pd3dDevice->GetSwapChain(0, &pMainChain);
    if (FAILED(hr) || !pMainChain) {
        LogPrint(&g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
        return hr;
    }
    IDirect3DSurface9* pMainBackBuffer = nullptr;
    hr = pMainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pMainBackBuffer);
    if (FAILED(hr) || !pMainBackBuffer) {
        LogPrint(&g_Log, "pMainSwapChain->GetBackBuffer FAILED: \n");
        // The chain's reference was added by GetSwapChain and has to be given back on this way out
        // too.
        pMainChain->Release();
        return hr;
    }
    D3DSURFACE_DESC source = {};
    pMainBackBuffer->GetDesc(&source);
    const D3DTEXTUREFILTERTYPE filter = (m_d3dCaps.StretchRectFilterCaps &
                                         (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR))
                                            ? D3DTEXF_LINEAR
                                            : D3DTEXF_POINT;

    // Every other monitor shows the same picture, cropped to its aspect ratio, never letterboxed.
    for (int i = 0; i < m_nExtraSwapChains && i < MAX_EXTRA_SWAP_CHAINS; ++i) {
        // Slots may be empty, and a monitor that fails is logged and passed over, so the others
        // still get their picture.
        IDirect3DSwapChain9* pChain = m_apExtraSwapChains[i];
        if (!pChain)
            continue;
        IDirect3DSurface9* pBackBuffer = nullptr;
        hr = pChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer);
        if (FAILED(hr) || !pBackBuffer) {
            LogPrint(&g_Log, "pSwapChain->GetBackBuffer FAILED: \n");
            continue;
        }
        D3DSURFACE_DESC dest = {};
        pBackBuffer->GetDesc(&dest);
        const RECT crop = CropToAspect(source.Width, source.Height, dest.Width, dest.Height);
        // The null destination rectangle stands for the whole back buffer.
        hr = m_pd3dDevice->StretchRect(pMainBackBuffer, &crop, pBackBuffer, nullptr, filter);
        if (FAILED(hr))
            LogPrint(&g_Log, "m_pd3dDevice->StretchRect FAILED: \n");
        else
            hr = pChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        pBackBuffer->Release();
    }
    pMainBackBuffer->Release();
    pMainChain->Release();
    return hr;
}

// ---- Clean-up -------------------------------------------------------------------------------

void CD3DApplication::ReleaseExtraSwapChains()
{
    // Goes through the whole array, not just up to the count, so no chain is left behind if the
    // two disagree.
    for (IDirect3DSwapChain9*& pChain : m_apExtraSwapChains)
        ReleaseAndClear(pChain);
    m_nExtraSwapChains = 0;
}

HRESULT CD3DApplication::Cleanup()
{
    g_Log.SetLineBudget(-1);
    // Cleared first, so that Run draws no more frames while the objects go away.
    m_bActive = 0;
    m_bReady = 0;
    if (m_pd3dDevice) {
        // The objects made on the device go before the device itself, and the device before the
        // Direct3D object that created it.
        ReleaseDeviceObjects();
        DeleteResources();
        if (m_bResetBeforeRelease)
            m_pd3dDevice->Reset(&m_d3dpp);
        Platform::ShowWindow(m_hWnd, SW_HIDE);
        Platform::UpdateWindow(m_hWnd);
        ReleaseExtraSwapChains();
        if (GetRenderStateManager()->GetDevice() == m_pd3dDevice)
            GetRenderStateManager()->SetDevice(nullptr);
        LogPrint(&g_Log, "Release m_pd3dDevice\n");
        ReleaseAndClear(m_pd3dDevice);
        LogPrint(&g_Log, "Release m_pD3D\n");
        ReleaseAndClear(m_pD3D);
    }
    LogPrint(&g_Log, "FinalCleanup\n");
    return FinalCleanup();
}

// Each step tests its own pointer, so this works after a start that failed half-way and also after
// Cleanup, when the device is already gone and mainly the windows remain.
void CD3DApplication::Shutdown()
{
    if (m_pd3dDevice && m_bResetBeforeRelease)
        m_pd3dDevice->Reset(m_pPresentParams);
    if (m_hWnd) {
        Platform::ShowWindow(m_hWnd, SW_HIDE);
        Platform::UpdateWindow(m_hWnd);
    }
    ReleaseExtraSwapChains();
    if (m_pd3dDevice) {
        // The shared state manager must not keep a pointer to a released device; one that belongs
        // to another device is left alone.
        if (GetRenderStateManager()->GetDevice() == m_pd3dDevice)
            GetRenderStateManager()->SetDevice(nullptr);
        LogPrint(&g_Log, "Release m_pd3dDevice\n");
        ReleaseAndClear(m_pd3dDevice);
    }
    if (m_pD3D) {
        LogPrint(&g_Log, "Release m_pD3D\n");
        ReleaseAndClear(m_pD3D);
    }
    // Bounded by the array as well as by the number of monitors found.
    for (DWORD i = 0; i < m_dwNumMonitors && i < MAX_MONITORS; ++i) {
        HWND& hWnd = m_Monitors[i].hWnd;
        // The main window may be one of the monitors' windows. It is skipped here and destroyed
        // last, so it is not destroyed twice; IsWindow guards against handles whose window has
        // already gone.
        if (hWnd && hWnd != m_hWnd && Platform::IsWindow(hWnd))
            Platform::DestroyWindow(hWnd);
        hWnd = nullptr;
    }
    if (m_hWnd && Platform::IsWindow(m_hWnd))
        Platform::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}
