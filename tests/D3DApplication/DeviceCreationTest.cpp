// Create and the device's chain of fall-backs against the recording backend's injected
// failures: full screen, windowed, 640x480x16, a lost device, a picture on several monitors.
#include "ApplicationTestSupport.h"

#include "D3DApplication/ShellSettings.h"
#include "Objects/ControlledCameraMouse.h"
#include "Platform/Window/Icons.h"
#include "Platform/Window/ScriptedInput.h"
#include "Support/MakerSettings.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Utils/SystemUtils.h"

#include <utility>

namespace {

// Counts the calls that CountErrorHook receives. It is shared by the whole test program, so a test
// has to zero it before relying on an exact number.
int g_ErrorHookCalls = 0;
void CountErrorHook()
{
    ++g_ErrorHookCalls;
}

// Walks the backend's call log and returns the parameters of each CreateDevice call in call order.
// Failed attempts are logged too, so element 0 is the first try and the later elements are the
// fall-backs.
std::vector<D3DPRESENT_PARAMETERS> CreateDeviceParameters(CRecordingDirect3D* pRecording)
{
    std::vector<D3DPRESENT_PARAMETERS> parameters;
    for (const RecordedCall& call : pRecording->m_Recorder.GetCalls())
        if (call.Method == "CreateDevice")
            parameters.push_back(call.DataAs<D3DPRESENT_PARAMETERS>());
    return parameters;
}

// The plain path: with no failure injected, the first attempt succeeds and the back buffer takes
// the size of the desktop mode.
TEST_F(ApplicationTest, CreatesAFullScreenDeviceAtTheDesktopMode)
{
    CLogMark log;
    ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
    EXPECT_TRUE(m_pApp->m_bActive);
    EXPECT_TRUE(m_pApp->m_bReady);
    ASSERT_NE(m_pApp->m_pd3dDevice, nullptr);
    EXPECT_FALSE(m_pApp->m_d3dpp.Windowed);
    EXPECT_EQ(m_pApp->m_d3dpp.BackBufferWidth, 1920u);
    EXPECT_EQ(m_pApp->m_d3dpp.BackBufferHeight, 1080u);
    EXPECT_EQ(m_pApp->m_d3dsdBackBuffer.Width, 1920u);
    // 1920 / 1024 = 1.875.
    EXPECT_FLOAT_EQ(m_pApp->m_fWidthScale, 1.875f);
    // No monitor reports a rate here: 60 Hz is assumed, which limits frames to 30 per second.
    EXPECT_FLOAT_EQ(m_pApp->m_fMaxFPS, 30.0f);
    EXPECT_NE(Untimed(log.Text()).find("Using device: HAL (hw vp): "), std::string::npos);
    // One call means that the first attempt was accepted and no fall-back ran.
    EXPECT_EQ(Recording()->m_Recorder.CountCalls("CreateDevice"), 1u);
}

TEST_F(ApplicationTest, TheWindowShowsTheProgramsIconAndAFullScreenPointerIsTheDevicesArrow)
{
    // The device's own cursor is expected only when the program runs full screen and the cursor is
    // wanted there. Each of the other two rows breaks one of these conditions.
    const struct {
        BOOL windowed;
        BOOL showCursor;
        bool deviceCursor;
    } cases[] = {{FALSE, TRUE, true}, {FALSE, FALSE, false}, {TRUE, TRUE, false}};
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "windowed " << c.windowed << ", cursor shown " << c.showCursor);
        // std::exchange returns the old value, so the first pass skips the rebuild and uses the
        // application the framework's SetUp made. Later passes tear that down and build a new one,
        // which also starts the call counts from zero. The framework's final TearDown then matches
        // the last SetUp.
        if (!std::exchange(first, false)) {  // a fresh application and backend per case
            TearDown();
            SetUp();
        }
        m_pApp->bStartWindowed = c.windowed;
        m_pApp->m_bShowCursorWhenFullscreen = c.showCursor;
        ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
        // The window procedure answers WM_GETICON with the icon's handle as a plain integer
        // result, hence the cast.
        const auto icon = reinterpret_cast<HICON>(
            Platform::SendMessageA(m_pApp->m_hWnd, Platform::WM_GETICON, Platform::ICON_BIG, 0));
        Platform::IconImage image;
        ASSERT_TRUE(Platform::GetIconImage(icon, &image));
        EXPECT_EQ(image.width, 32u);
        // One element per pixel, so a 32 by 32 image has 1024 of them.
        EXPECT_EQ(image.pixels.size(), 32u * 32u);

        // The image and the visibility are set by separate device calls, and both must happen once
        // or not at all.
        EXPECT_EQ(Device()->Recorder().CountCalls("SetCursorProperties"), c.deviceCursor ? 1u : 0u);
        EXPECT_EQ(Device()->Recorder().CountCalls("ShowCursor"), c.deviceCursor ? 1u : 0u);
    }
}

// Creating the device must also acquire the mouse. The test reads the same mouse object before and
// after Create, so the change in the result can only come from what Create does.
TEST_F(ApplicationTest, TheNewDeviceAcquiresTheSteeredCamerasMouse)
{
    Platform::CScriptedInput script;
    // The mouse object outlives a single test, so it is reset here and again at the end. Otherwise
    // an acquisition left by one test could make the not-acquired check below fail.
    ResetDirectInputForTesting();
    Platform::IDirectInputDevice8A* pMouse = GetDirectInputMouse()->GetDevice();
    ASSERT_NE(pMouse, nullptr);
    Platform::DIMOUSESTATE state = {};
    EXPECT_EQ(pMouse->GetDeviceState(sizeof(state), &state), Platform::DIERR_NOTACQUIRED);
    ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
    // The movement is scripted after Create, when the mouse is already acquired, and so arrives as
    // the relative motion of the next read.
    script.MoveMouse(3, -4);
    ASSERT_EQ(pMouse->GetDeviceState(sizeof(state), &state), Platform::DI_OK);
    EXPECT_EQ(state.lX, 3);
    EXPECT_EQ(state.lY, -4);
    ResetDirectInputForTesting();
}

// The memory figure must be logged, and must come before the line that names the chosen device.
TEST_F(ApplicationTest, TheAdapterLinesGiveTheVideoMemoryTheDeviceReports)
{
    CLogMark log;
    ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
    const std::string text = Untimed(log.Text());
    const size_t memory = text.find("Free video memory: 256MB\n");
    EXPECT_NE(memory, std::string::npos) << text;
    EXPECT_LT(memory, text.find("Using device: ")) << "with the adapter's lines, as before";
}

TEST_F(ApplicationTest, FullScreenFailureFallsBackToAWindow)
{
    // With no count given, the failure hits a single call: the full-screen attempt fails and the
    // windowed one goes through.
    Recording()->m_Recorder.FailCall("CreateDevice", D3DERR_NOTAVAILABLE);
    CLogMark log;
    ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
    const auto parameters = CreateDeviceParameters(Recording());
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_FALSE(parameters[0].Windowed);
    EXPECT_TRUE(parameters[1].Windowed);
    // The log must give the error's symbolic name and, directly after it, the step that is tried
    // next.
    EXPECT_NE(Untimed(log.Text())
                  .find("ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"
                        "       Trying to create device in windowed mode\n"),
              std::string::npos)
        << Untimed(log.Text());
    EXPECT_TRUE(m_pApp->m_bActive);
}

// The last step of the chain: after full screen and windowed have both failed, a small 16-bit
// full-size request is made with fixed values and a copying swap effect.
TEST_F(ApplicationTest, WindowedFailureFallsBackTo640x480x16)
{
    // The count of 2 uses up the full-screen and the windowed attempt, so the third call is the
    // first to succeed.
    Recording()->m_Recorder.FailCall("CreateDevice", D3DERR_INVALIDCALL, 2);
    CLogMark log;
    ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
    const auto parameters = CreateDeviceParameters(Recording());
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(parameters[2].BackBufferWidth, 640u);
    EXPECT_EQ(parameters[2].BackBufferHeight, 480u);
    EXPECT_EQ(parameters[2].BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(parameters[2].SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_NE(Untimed(log.Text()).find("       Trying to create device in 640x480x16 mode\n"),
              std::string::npos);
    // The fall-back must also move the current mode in the adapter table. Code that reads the mode
    // from there would otherwise still see the size that failed.
    const DeviceInfo& device = m_pApp->m_Adapters[0].devices[0];
    EXPECT_EQ(device.modes[device.dwCurrentMode].Width, 640u);
    EXPECT_EQ(device.modes[device.dwCurrentMode].Format, D3DFMT_R5G6B5);
}

// When each step of the chain fails, Create returns the last error, leaves no device behind, and
// reports through both the log and the error hook.
TEST_F(ApplicationTest, EveryAttemptFailingEndsCreateWithTheConsistencyLine)
{
    ErrorHook = CountErrorHook;
    g_ErrorHookCalls = 0;
    // A count of -1 makes the failure permanent, so the chain runs through all three attempts.
    Recording()->m_Recorder.FailCall("CreateDevice", D3DERR_INVALIDCALL, -1);
    CLogMark log;
    EXPECT_EQ(m_pApp->Create(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(Recording()->m_Recorder.CountCalls("CreateDevice"), 3u);
    const std::string text = Untimed(log.Text());
    const size_t windowed = text.find("Trying to create device in windowed mode");
    const size_t small = text.find("Trying to create device in 640x480x16 mode");
    const size_t failed = text.find("Can't CreateDevice: D3DERR_INVALIDCALL!\n");
    const size_t check = text.find("Error in ");
    ASSERT_NE(check, std::string::npos) << text;
    // The positions in the text prove the order: windowed attempt, small mode attempt, final
    // failure, then the consistency line.
    EXPECT_LT(windowed, small);
    EXPECT_LT(small, failed);
    EXPECT_LT(failed, check);
    EXPECT_EQ(g_ErrorHookCalls, 1);
    EXPECT_FALSE(m_pApp->m_bReady);
    EXPECT_EQ(m_pApp->m_pd3dDevice, nullptr);
}

// A lost device is not a matter of unsuitable parameters, so no other mode is tried and the error
// is returned after one call. Unlike the case where all attempts fail, no consistency line is
// written.
TEST_F(ApplicationTest, ALostDeviceEndsTheChainAtOnce)
{
    Recording()->m_Recorder.FailCall("CreateDevice", D3DERR_DEVICELOST);
    CLogMark log;
    EXPECT_EQ(m_pApp->Create(nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(Recording()->m_Recorder.CountCalls("CreateDevice"), 1u);
    EXPECT_NE(Untimed(log.Text()).find("Can't CreateDevice: D3DERR_DEVICELOST!\n"),
              std::string::npos);
    EXPECT_EQ(Untimed(log.Text()).find("Error in "), std::string::npos);
}

// The same failure is run twice, first in normal mode and then in testing mode. The text must
// reach the log both times, but the message box may appear only in normal mode.
TEST_F(ApplicationTest, OutOfVideoMemoryIsShownToTheUserButOnlyLoggedInTestingMode)
{
    for (const bool testing : {false, true}) {
        if (testing) {
            TearDown();
            SetUp();
            m_pApp->m_TestingMode = TestingModeSwitch{1, 1, 1};
        }
        // Set after the rebuild, because SetUp brings a new backend and a failure injected into
        // the old one would be lost.
        Recording()->m_Recorder.FailCall("CreateDevice", D3DERR_OUTOFVIDEOMEMORY, -1);
        CLogMark log;
        EXPECT_EQ(m_pApp->Create(nullptr), D3DERR_OUTOFVIDEOMEMORY);
        // Without a display the platform's message box is a log line of its own.
        const std::string text = Untimed(log.Text());
        EXPECT_NE(text.find("Not enough video memory for selected mode.\n\nThis screensaver "
                            "will now exit."),
                  std::string::npos)
            << text;
        // The left side is true when no message box was logged, so this one line demands a box for
        // testing == false and none for testing == true.
        EXPECT_EQ(text.find("Message box \"") == std::string::npos, testing) << text;
    }
}

// The device itself is created here, and the step after it fails. Create must then undo its work:
// the device pointer is null again and the caller gets the original error code.
TEST_F(ApplicationTest, FailingDeviceObjectsReleaseTheDevice)
{
    m_pApp->InitDeviceObjectsResult = E_FAIL;
    CLogMark log;
    EXPECT_EQ(m_pApp->Create(nullptr), E_FAIL);
    EXPECT_EQ(m_pApp->m_pd3dDevice, nullptr);
    EXPECT_NE(Untimed(log.Text()).find("Error: InitDeviceObjects FAILED!\n"), std::string::npos);
}

// One-time initialisation runs before any Direct3D work, so its failure leaves no Direct3D object
// and no CreateDevice call.
TEST_F(ApplicationTest, FailingOneTimeInitStopsBeforeTheDevice)
{
    m_pApp->OneTimeInitResult = E_FAIL;
    EXPECT_EQ(m_pApp->Create(nullptr), E_FAIL);
    EXPECT_EQ(m_pApp->m_pD3D, nullptr);
    EXPECT_EQ(Recording()->m_Recorder.CountCalls("CreateDevice"), 0u);
}

TEST_F(ApplicationTest, NoUsableAdapterShowsTheNoHardwareMessage)
{
    // The requirement is written as major version times ten plus minor, so 40 asks for pixel
    // shader 4.0. Direct3D 9 ends at 3.0, so no adapter can qualify.
    m_pApp->m_dwMinPixelShaderVersion = 40;
    CLogMark log;
    EXPECT_EQ(m_pApp->Create(nullptr), D3DAPPERR_NOHARDWAREDEVICE);
    EXPECT_EQ(m_pApp->m_pD3D, nullptr);
    EXPECT_NE(Untimed(log.Text()).find("No hardware-accelerated Direct3D devices were found."),
              std::string::npos);
}

TEST(ErrorMessages, CodesHaveTheirTexts)
{
    EXPECT_EQ(CD3DApplication::GetErrorMessageText(D3DAPPERR_MEDIANOTFOUND),
              "Could not load required media.");
    EXPECT_EQ(CD3DApplication::GetErrorMessageText(E_OUTOFMEMORY), "Not enough memory.");
    EXPECT_EQ(CD3DApplication::GetErrorMessageText(E_FAIL),
              "Generic application error. Enable\ndebug output for detailed information.");
}

// The same error code is turned into text twice, without and then with a support address in the
// settings. Without one, the message points to the issue tracker.
TEST(ErrorMessages, TheWallpaperFailureNamesTheSupportAddressWhereOneIsSet)
{
    CTempFolder folder;
    // The settings are looked up below this folder, so the test neither reads nor changes those of
    // the user running it. The folder is declared first and therefore outlives the variable that
    // points to it.
    CScopedEnv config("XDG_CONFIG_HOME", folder / "config");
    const std::string text = "Could not initialize wallpaper mode. Please write us at ";
    EXPECT_EQ(CD3DApplication::GetErrorMessageText(D3DAPPERR_WALLPAPERFAILED),
              text + "the project's issue tracker.");
    // The second call must show the new value, so the address has to be looked up when the message
    // is built and not kept from an earlier call.
    SetMakerSetting("SupportAddress", "help@example.org");
    EXPECT_EQ(CD3DApplication::GetErrorMessageText(D3DAPPERR_WALLPAPERFAILED),
              text + "help@example.org");
}

// The recording backend whose devices refuse additional swap chains when told to.
class CChainRefusingDirect3D : public CRecordingDirect3D {
public:
    // Lets the base class create the device, then arms a permanent failure on that device's own
    // recorder. It does so only after success, since *ppDevice is not a usable device otherwise.
    // CreateDevice itself still succeeds, so the failure shows up only at the later swap chain
    // step.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow,
                         DWORD behaviorFlags, D3DPRESENT_PARAMETERS* pParameters,
                         IDirect3DDevice9** ppDevice) override
    {
        const HRESULT hr = CRecordingDirect3D::CreateDevice(adapter, deviceType, hFocusWindow,
                                                            behaviorFlags, pParameters, ppDevice);
        if (SUCCEEDED(hr) && bRefuseSwapChains)
            Platform::AsRecording(*ppDevice)->Recorder().FailCall("CreateAdditionalSwapChain",
                                                                  D3DERR_NOTAVAILABLE, -1);
        return hr;
    }
    // Must be set before the device is created, because it is read only at that moment.
    bool bRefuseSwapChains = false;
};

// A picture on two monitors: one device, and a swap chain for the second monitor's window.
class MultiMonitorTest : public ApplicationTest {
protected:
    // Replaces the backend made by the base fixture and rebuilds the tables from the new one. The
    // old object is released first, since s_pDirect3D holds the reference to it. The tests call
    // InitDevice directly, so the window, the focus window and the full-screen flag it starts from
    // are prepared here.
    void SetUp() override
    {
        ApplicationTest::SetUp();
        s_pDirect3D->Release();
        m_pRefusing = MakeComObject<CChainRefusingDirect3D>();
        s_pDirect3D = m_pRefusing;
        BuildTables();
        AddMonitor({0, 0, 1920, 1080});
        // The second monitor lies directly to the right of the first: 2944 - 1920 = 1024 wide and
        // 768 high.
        AddMonitor({1920, 0, 2944, 768});
        m_pApp->m_bMultiHead = 1;
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // a window.
        ASSERT_TRUE(m_pApp->CreateMainWindow());
        m_pApp->m_hWndFocus = m_pApp->m_hWnd;
        m_pApp->m_bWindowed = FALSE;
    }

    // A second pointer to the object in s_pDirect3D, kept for its concrete type. It holds no
    // reference of its own.
    CChainRefusingDirect3D* m_pRefusing = nullptr;
};

TEST_F(MultiMonitorTest, EveryOtherMonitorGetsAWindowAndASwapChain)
{
    ASSERT_EQ(m_pApp->InitDevice(), S_OK);
    EXPECT_TRUE(m_pApp->m_bMultiHead);
    // The first monitor is served by the device's own chain and the main window, so two monitors
    // need only one extra chain.
    EXPECT_EQ(m_pApp->m_nExtraSwapChains, 1);
    EXPECT_NE(m_pApp->m_Monitors[1].hWnd, nullptr);
    EXPECT_EQ(m_pApp->m_Monitors[0].hWnd, m_pApp->m_hWnd);
    // Presenting several chains must not wait for the refresh of each.
    EXPECT_FALSE(m_pApp->m_bVSync);
    const RecordedCall* pChain = Device()->Recorder().FindLastCall("CreateAdditionalSwapChain");
    ASSERT_NE(pChain, nullptr);
    const auto parameters = pChain->DataAs<D3DPRESENT_PARAMETERS>();
    // The chain takes the size of its own monitor, not that of the main back buffer.
    EXPECT_EQ(parameters.BackBufferWidth, 1024u);
    EXPECT_EQ(parameters.BackBufferHeight, 768u);
    EXPECT_EQ(parameters.hDeviceWindow, m_pApp->m_Monitors[1].hWnd);

    // The 4:3 monitor shows the centre of the 16:9 picture.
    Device()->Recorder().ClearCalls();
    m_pApp->Present();
    const RecordedCall* pStretch = Device()->Recorder().FindLastCall("StretchRect");
    ASSERT_NE(pStretch, nullptr);
    const RECT source = pStretch->DataAs<RECT>();
    // At the full height of 1080, a 4:3 section is 1440 wide. The remaining 480 columns are split
    // evenly, so the section runs from 240 to 240 + 1440 = 1680.
    EXPECT_EQ(source.left, 240);
    EXPECT_EQ(source.top, 0);
    EXPECT_EQ(source.right, 1680);
    EXPECT_EQ(source.bottom, 1080);
    EXPECT_EQ(Device()->Recorder().CountCalls("Present"), 1u);
}

// The device is created, but its extra chain is refused. InitDevice then drops multi-head mode and
// creates the device again for one monitor, which gives two CreateDevice calls and still a
// success.
TEST_F(MultiMonitorTest, ASwapChainFailureFallsBackToOneMonitor)
{
    m_pRefusing->bRefuseSwapChains = true;
    CLogMark log;
    ASSERT_EQ(m_pApp->InitDevice(), S_OK);
    EXPECT_FALSE(m_pApp->m_bMultiHead);
    EXPECT_EQ(m_pApp->m_nExtraSwapChains, 0);
    EXPECT_EQ(Recording()->m_Recorder.CountCalls("CreateDevice"), 2u);
    const std::string text = Untimed(log.Text());
    EXPECT_NE(text.find("ERROR: Failed to create additional swap chain\n"), std::string::npos);
    EXPECT_NE(text.find("ERROR: Failed to create device in multi head mode: "
                        "D3DERR_NOTAVAILABLE\n"
                        "       Trying to create device when multi head mode is disabled\n"),
              std::string::npos)
        << text;
}

TEST(CropToAspect, CentresThePictureOfTheOtherAspect)
{
    struct Case {
        UINT Width, Height, DestWidth, DestHeight;
        RECT Expected;
    };
    // The second row crops the height: 1024 columns at 16:9 need 576 rows, the spare 192 are
    // halved, and the section runs from 96 to 672. In the third row both aspects are 16:9, so
    // nothing is cut.
    const Case cases[] = {
        {1920, 1080, 1024, 768, {240, 0, 1680, 1080}},
        {1024, 768, 1920, 1080, {0, 96, 1024, 672}},
        {1920, 1080, 1280, 720, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        const RECT rect =
            CD3DApplication::CropToAspect(c.Width, c.Height, c.DestWidth, c.DestHeight);
        EXPECT_EQ(rect.left, c.Expected.left) << c.DestWidth << "x" << c.DestHeight;
        EXPECT_EQ(rect.top, c.Expected.top) << c.DestWidth << "x" << c.DestHeight;
        EXPECT_EQ(rect.right, c.Expected.right) << c.DestWidth << "x" << c.DestHeight;
        EXPECT_EQ(rect.bottom, c.Expected.bottom) << c.DestWidth << "x" << c.DestHeight;
    }
}

}  // namespace
