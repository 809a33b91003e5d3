// The screensaver shell on the recording device: hotkeys and exit through injected window
// messages, the frame with its picture rectangle, the loading screen, the ordered release.
#include "ShellAppTestSupport.h"

#include "D3DApplication/ScreenMessageList.h"
#include "D3DApplication/ShellSettings.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/RenderTarget.h"
#include "Objects/Camera.h"
#include "Objects/ControlledCamera.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/SystemUtils.h"

#include <algorithm>

namespace {

// OpenAL reads its driver list once: its null output stands for a sound card.
const int kNullSound = setenv("ALSOFT_DRIVERS", "null", 1);

// The hotkeys' key texts in the order of registration, so one comparison checks presence, absence
// and order together.
std::vector<std::string> KeyTexts(const CScreensaverApp& app)
{
    std::vector<std::string> keys;
    for (const Hotkey& hotkey : app.m_Hotkeys)
        keys.push_back(hotkey.KeyText);
    return keys;
}

using Keys = std::vector<std::string>;

TEST_F(CShellAppTest, HotkeysAreRegisteredInOrderUnderTheirConditions)
{
    // Settings and switches are stored before an application is made: each new one registers its
    // hotkeys from what is stored by then.
    EXPECT_EQ(KeyTexts(MakeInitialisedApp()), (Keys{"F1", "W", "M", "P", "S"}))
        << "no F without EnableShowFPS, no F9 without EnableVideoRecording";
    EXPECT_EQ(m_pApp->m_Hotkeys[0].HelpText, "- Help");

    StoreMakerSwitch("EnableShowFPS", "1");
    StoreMakerSwitch("EnableVideoRecording", "1");
    EXPECT_EQ(KeyTexts(MakeInitialisedApp()), (Keys{"F1", "W", "F", "M", "P", "S", "F9"}));

    StoreSetting("MonitorAspectRatio", "2: 3");
    // Both maker switches are still stored from above, so F is missing because of wallpaper mode
    // and not for want of its switch.
    EXPECT_EQ(KeyTexts(MakeInitialisedApp("/w")), (Keys{"F1", "M", "P", "F9"}))
        << "16:10 counts as wide (no W); wallpaper mode has no S and no F";
}

TEST_F(CShellAppTest, NothingEndsTheRunBeforeTheFirstFrameButLossOfActivation)
{
    // No frame is rendered in this test, so m_bExitOnInput is still off when the key and the
    // button arrive.
    CTestTitle& app = MakeInitialisedApp();
    Send(WM_KEYDOWN, VK_SPACE);
    Send(WM_LBUTTONDOWN, MK_LBUTTON);
    EXPECT_EQ(DrainMessages(), 0);
    EXPECT_TRUE(app.m_bActive);
    Send(WM_ACTIVATEAPP, 0);
    // Across these tests DrainMessages gives 1 where the run was asked to end and 0 where it was
    // not.
    EXPECT_EQ(DrainMessages(), 1);
    EXPECT_FALSE(app.m_bActive);
}

TEST_F(CShellAppTest, KeysAndButtonsEndTheRunAfterTheFirstFrame)
{
    // The right button carries F1's key code as its wParam: it has to end the run all the same, so
    // a hotkey must match on the message as well as the key. F1 itself is consumed by the hints
    // and ends nothing, while S is a hotkey that does end the run.
    struct Case {
        UINT message;
        WPARAM wParam;
        bool ends;
    } cases[] = {
        {WM_KEYDOWN, VK_SPACE, true},     {WM_KEYDOWN, VK_ESCAPE, true},
        {WM_KEYDOWN, VK_SNAPSHOT, false}, {WM_LBUTTONDOWN, MK_LBUTTON, true},
        {WM_RBUTTONDOWN, VK_F1, true},    {WM_KEYDOWN, VK_F1, false},
        {WM_KEYDOWN, 'S', true},          {WM_SYSCOMMAND, SC_SCREENSAVE, false},
        {WM_KEYUP, VK_SPACE, false},
    };
    // A fresh application for each row, because a row that ends the run leaves m_bActive at 0.
    for (const Case& c : cases) {
        CTestTitle& app = MakeInitialisedApp();
        app.RenderFrame();
        // Empties the queue first, so that only the message under test is counted.
        DrainMessages();
        Send(c.message, c.wParam);
        SCOPED_TRACE(testing::Message() << "message " << c.message << ", wParam " << c.wParam);
        EXPECT_EQ(DrainMessages(), c.ends ? 1 : 0);
        EXPECT_EQ(app.m_bActive == 0, c.ends);
        // Compares against the one row with 'S', so every other row also proves that it does not
        // ask for the settings.
        EXPECT_EQ(app.m_bStartSettings != 0, c.wParam == 'S')
            << "S asks for the settings program after the loop";
    }
}

// OnCameraKey is called directly to see from its result whether it took a key; Send then goes
// through the whole message handling to see whether the same kind of key ends the run.
TEST_F(CShellAppTest, CameraKeysSwitchTheSceneCameraAndTheFreeCameraKeepsItsKeys)
{
    CTestTitle& app = MakeInitialisedApp();
    app.RenderFrame();
    DrainMessages();
    // The scene is handed over together with the function that deletes it, so the application's
    // pointer can release a scene made here.
    app.m_pMainScene = {new Scene(m_pDevice.Get()), [](Scene* pScene) { delete pScene; }};
    Scene& scene = *app.m_pMainScene;
    auto* pCamera01 = new Camera("Camera01");
    scene.AddObject(pCamera01);

    // The release of F1 and a key without a camera are both turned down and leave the scene
    // without one.
    EXPECT_FALSE(app.OnCameraKey(m_hWnd, WM_KEYUP, VK_F1, 0));
    EXPECT_FALSE(app.OnCameraKey(m_hWnd, WM_KEYDOWN, 'Q', 0));
    EXPECT_EQ(scene.GetCamera(), nullptr);
    EXPECT_TRUE(app.OnCameraKey(m_hWnd, WM_KEYDOWN, VK_F1, 0));
    EXPECT_EQ(scene.GetCamera(), pCamera01);
    Send(WM_KEYDOWN, VK_UP);
    EXPECT_EQ(DrainMessages(), 1) << "a scene camera steers with no key";
    // The Up key has just ended the run; it is made active again so that the following keys are
    // judged from the same state.
    app.m_bActive = 1;

    EXPECT_TRUE(app.OnCameraKey(m_hWnd, WM_KEYDOWN, VK_F2, 0));
    // Checked before the comparison: two null pointers would compare equal and let the test pass
    // without any free camera.
    ASSERT_NE(CControlledCamera::GetExistingInstance(), nullptr);
    EXPECT_EQ(scene.GetCamera(), CControlledCamera::GetExistingInstance());
    struct Case {
        WPARAM wParam;
        bool ends;
    };
    // With the free camera, Up and 7 are steering keys and must not end the run; Space is none of
    // its keys and still does.
    for (const Case& c : {Case{VK_UP, false}, Case{'7', false}, Case{VK_SPACE, true}}) {
        Send(WM_KEYDOWN, c.wParam);
        EXPECT_EQ(DrainMessages(), c.ends ? 1 : 0) << "key " << c.wParam;
        app.m_bActive = 1;
    }

    // A scene camera that only carries the free camera's name steers nothing.
    Camera impostor("ControlledCamera");
    scene.SetCamera(&impostor);
    Send(WM_KEYDOWN, VK_UP);
    EXPECT_EQ(DrainMessages(), 1);
    // The impostor lives on the stack while the scene outlives this function, so the scene has to
    // let go of it. Clearing the shared free camera keeps it out of later tests.
    scene.SetCamera(nullptr);
    CControlledCamera::SetInstance(nullptr);
}

TEST_F(CShellAppTest, MouseMovementEndsTheRunOnlyWhenAllowedAndReal)
{
    CTestTitle& app = MakeInitialisedApp();
    app.RenderFrame();
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    // Far from the first position, so it would count as a real move if moves were allowed to end
    // the run.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
    EXPECT_EQ(DrainMessages(), 0) << "DisableOnMouseActivate is on by default";

    // With the setting at 0 a move may end the run; a new application is made after storing it.
    StoreSetting("DisableOnMouseActivate", "2: 0");
    CTestTitle& moving = MakeInitialisedApp();
    moving.RenderFrame();
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(DrainMessages(), 0)
        << "the first position is recorded, the same one again is no move";
    // One pixel in one direction is enough, since there is no minimum distance.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(11, 10));
    EXPECT_EQ(DrainMessages(), 1);
}

TEST_F(CShellAppTest, WallpaperModeNeverEndsOnInput)
{
    CTestTitle& app = MakeInitialisedApp("/w");
    app.m_bDesktopTargetReady = 1;
    app.RenderFrame();
    Send(WM_KEYDOWN, VK_SPACE);
    Send(WM_LBUTTONDOWN, MK_LBUTTON);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    // Loss of activation ends an ordinary run even before its first frame, which makes it the
    // strictest check for wallpaper mode.
    Send(WM_ACTIVATEAPP, 0);
    EXPECT_EQ(DrainMessages(), 0);
    EXPECT_TRUE(app.m_bActive);
}

TEST_F(CShellAppTest, FpsHotkeyTogglesAndIsStoredAtTheEnd)
{
    // Without this switch F is not registered as a hotkey, and the key would end the run instead
    // of toggling the display.
    StoreMakerSwitch("EnableShowFPS", "1");
    CTestTitle& app = MakeInitialisedApp();
    app.RenderFrame();
    EXPECT_EQ(app.m_bShowFPS, 0);
    Send(WM_KEYDOWN, 'F');
    EXPECT_EQ(DrainMessages(), 0);
    EXPECT_EQ(app.m_bShowFPS, 1);
    // The toggled value is written to the store during the release, so it is read back only
    // afterwards.
    app.DeleteResources();
    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Brightvane\\Test 3D Screensaver", "ShowFPS",
                       stored, false);
    EXPECT_EQ(stored, "2: 1");
}

TEST_F(CShellAppTest, HostedRunGivesTheBackBufferAndThePictureTheHostWindowsSize)
{
    // The host's window on a 1280x720 desktop, and the aspect of the monitor under it.
    const struct {
        // The window's own shape is 480 / 200 = 2.4. With "2: 1" a 4:3 monitor shows the 16:9
        // desktop, so pixels are squeezed by (4/3) / (16/9) = 0.75 and the aspect becomes 2.4 *
        // 0.75 = 1.8.
        const char* monitorSetting;
        float aspect;  // of a 480x200 window
    } cases[] = {
        {"2: 4", 2.4f},                                              // the desktop's: square pixels
        {"2: 1", 480.0f / 200.0f * (4.0f / 3.0f) / (16.0f / 9.0f)},  // 4:3 shown at 16:9
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.monitorSetting);
        StoreSetting("MonitorAspectRatio", test.monitorSetting);
        CTestTitle& app = MakeInitialisedApp("-window-id 0x200001");
        app.m_bWindowed = 1;
        app.m_AdapterTable.dwNumAdapters = 1;
        // The desktop mode is put into the adapter table by hand, as the aspect is worked out
        // against its 1280x720.
        app.m_AdapterTable.adapters[0].d3ddmDesktop = {1280, 720, 60, D3DFMT_X8R8G8B8};
        const CLogMark mark;

        // The size goes to the back buffer between frames, not while the message is handled.
        Platform::SetWindowPos(m_hWnd, nullptr, 0, 0, 480, 200, SWP_NOMOVE);
        Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(480, 200));
        EXPECT_EQ(app.m_d3dpp.BackBufferWidth, 1024u);
        // CheckEvents is the step between frames that applies the noted size, with a single device
        // reset for it.
        app.CheckEvents();
        EXPECT_EQ(app.m_d3dpp.BackBufferWidth, 480u);
        EXPECT_EQ(app.m_d3dpp.BackBufferHeight, 200u);
        EXPECT_EQ(Recorder().CountCalls("Reset"), 1u);
        EXPECT_NE(mark.Text().find("Back buffer resized to the window: 480x200\n"),
                  std::string::npos);
        EXPECT_NEAR(app.m_fAspect, test.aspect, 1e-5f);
        EXPECT_EQ(app.m_FullViewport.Width, 480u);
        EXPECT_FLOAT_EQ(app.m_fWidthScale, 480.0f / 1024.0f) << "the overlays' scale follows";
        // The line height is a divisor in the expected text scale below, so a font that did not
        // load has to stop the test here.
        ASSERT_GT(app.m_Font.GetLineHeight(), 0u);
        // The text follows the height, not the width: 200 / 768 is about 0.26, multiplied by the
        // 15 units wanted per line over the font's own line height.
        EXPECT_NEAR(app.m_fTextScale,
                    200.0f / 768.0f * 15.0f / static_cast<float>(app.m_Font.GetLineHeight()) *
                        app.m_fTextScales[0],
                    1e-5f)
            << "and the text's, with the factor of a narrow screen";
        ASSERT_NE(app.m_pSplash, nullptr);
        EXPECT_TRUE(app.m_pSplash->IsValid());
        // The splash was made for the 1024 pixel wide buffer, so a reset to another size has to
        // rebuild it.
        EXPECT_EQ(app.m_pSplash->GetWidth(), 480u) << "the splash fades out over the new size";
        EXPECT_EQ(app.m_pSplash->GetHeight(), 200u);

        // The same size again resets nothing.
        Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(480, 200));
        app.CheckEvents();
        EXPECT_EQ(Recorder().CountCalls("Reset"), 1u);
        EXPECT_EQ(DrainMessages(), 0) << "a resize never ends the run";
        // Back to the starting size, because the next round again expects a back buffer 1024 wide
        // before its resize.
        Platform::SetWindowPos(m_hWnd, nullptr, 0, 0, 1024, 768, SWP_NOMOVE);
    }
}

// The child leaves with 3 only if loading succeeded without a request to end, and CheckEvents then
// made exactly one and cleared m_bActive. Anything else gives 4. std::_Exit leaves at once,
// without running the fixture's clean-up in the child.
TEST_F(CShellAppTest, HostedRunWhoseWindowWentWhileLoadingEndsOnceLoaded)
{
    // In a child process: loading that ended the process at the close request would end it with
    // exit code 0, which a test process must not be able to pass with.
    EXPECT_EXIT(
        {
            CTestTitle& app = MakeApp("-window-id 0x200001");
            // The window layer's word that the host's window went away arrives while loading.
            Platform::PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
            const bool loaded = app.InitDeviceObjects() == S_OK && DrainMessages() == 0;
            // The main loop ends the run.
            app.CheckEvents();
            std::_Exit(loaded && DrainMessages() == 1 && !app.m_bActive ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(CShellAppTest, WidescreenHotkeySwitchesTheAspectAndThePictureRectangle)
{
    StoreSetting("MonitorAspectRatio", "2: 1");
    CTestTitle& app = MakeInitialisedApp();
    EXPECT_FALSE(app.m_bWidescreenEmulation);
    EXPECT_FLOAT_EQ(app.m_fAspect, 4.0f / 3.0f);
    // A picture of 1.6 across 1024 pixels is 1024 / 1.6 = 640 high; the remaining 128 of 768 lines
    // are split into two bars of 64. The rectangle is already worked out here, before W makes use
    // of it.
    const D3DVIEWPORT9 letterbox = app.m_LetterboxViewport;
    EXPECT_EQ(letterbox.Y, 64u);
    EXPECT_EQ(letterbox.Height, 640u);
    // Every camera of the main scene takes the new aspect; other objects are left alone.
    app.m_pMainScene = {new Scene(m_pDevice.Get()), [](Scene* pScene) { delete pScene; }};
    // Two cameras and a plain object, so the test notices a change that reaches only the first
    // camera or treats each object as one.
    auto* pCamera01 = new Camera("Camera01");
    auto* pCamera02 = new Camera("Camera02");
    for (Object* pObject :
         {static_cast<Object*>(pCamera01), static_cast<Object*>(pCamera02), new Object("Dummy01")})
        app.m_pMainScene->AddObject(pObject);

    Send(WM_KEYDOWN, 'W');
    EXPECT_TRUE(app.m_bWidescreenEmulation);
    EXPECT_FLOAT_EQ(app.m_fAspect, 1.6f);
    for (const Camera* pCamera : {pCamera01, pCamera02})
        EXPECT_FLOAT_EQ(pCamera->GetAspectRatio(), 1.6f) << pCamera->GetName();
    // Drops the calls made while loading, so the list below holds this frame alone.
    Recorder().ClearCalls();
    app.RenderFrame();

    // Bars in black, the picture in the clear colour, the scene in the picture rectangle.
    std::vector<std::string> calls;
    // Each viewport is recorded with its top edge: "SetViewport64" is the picture between the bars
    // and "SetViewport0" the full screen.
    for (const RecordedCall& call : Recorder().GetCalls())
        if (call.Method == "Clear" || call.Method == "SetViewport")
            calls.push_back(call.Method + (call.Method == "SetViewport"
                                               ? std::to_string(call.DataAs<D3DVIEWPORT9>().Y)
                                               : ""));
    // The first Clear still covers the full screen and blackens the bars. The second comes after
    // the viewport is narrowed and so reaches only the picture; in the reverse order it would
    // paint over the bars.
    EXPECT_EQ(calls, (std::vector<std::string>{"Clear", "SetViewport64", "Clear", "SetViewport0",
                                               "SetViewport64", "SetViewport0"}));
    EXPECT_EQ(app.m_nScenesRendered, 1);

    app.DeleteResources();
    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Brightvane\\Test 3D Screensaver",
                       "WidescreenMode", stored, false);
    EXPECT_EQ(stored, "2: 1");
}

// RenderFrame reports S_OK even so: a scene that could not begin costs one frame and is no error
// for the caller. No Clear is issued either, so clearing comes after a successful BeginScene.
TEST_F(CShellAppTest, AFailedBeginSceneDrawsAndCountsNothing)
{
    CTestTitle& app = MakeInitialisedApp();
    Recorder().FailCall("BeginScene", D3DERR_INVALIDCALL);
    EXPECT_EQ(app.RenderFrame(), S_OK);
    EXPECT_EQ(app.m_nScenesRendered, 0);
    EXPECT_EQ(app.m_nFramesDrawn, 0u);
    EXPECT_EQ(Recorder().CountCalls("Clear"), 0u);
    EXPECT_FALSE(app.m_bExitOnInput) << "nothing drawn: input does not end the run yet";
}

TEST_F(CShellAppTest, FrameRateStatisticsIgnoreTheFirstZeroRates)
{
    CTestTitle& app = MakeInitialisedApp();
    // The rates 0 and 0.5 are still counted as frames, hence 5 drawn, but stay out of the
    // extremes; otherwise the lowest would be 0 and not 25.
    for (float fps : {0.0f, 0.5f, 40.0f, 25.0f, 60.0f}) {
        app.m_fFPS = fps;
        app.RenderFrame();
    }
    EXPECT_EQ(app.m_nFramesDrawn, 5u);
    EXPECT_FLOAT_EQ(app.m_fLowestFPS, 25.0f);
    EXPECT_FLOAT_EQ(app.m_fHighestFPS, 60.0f);
}

TEST_F(CShellAppTest, DeleteResourcesReleasesInALoggedOrder)
{
    CTestTitle& app = MakeInitialisedApp();
    app.RenderFrame();
    // Lets simulated time pass between the two frames, so the average rate logged at the end has a
    // span to be taken over.
    AdvanceFrameClock(2.0);
    app.RenderFrame();
    // The bump effects' cube texture goes with the managers, before the device.
    ASSERT_TRUE(CreateNormalizationCubeMap());
    CLogMark mark;
    EXPECT_EQ(app.DeleteResources(), S_OK);
    EXPECT_EQ(GetNormalizationCubeMap(), nullptr);
    const std::string log = mark.Text();
    // Each search starts where the previous line was found, so a line logged too early counts as
    // missing.
    size_t position = 0;
    for (const char* line : {"Average FPS:", "Deleting resources...\n", "Test title: DeleteScene\n",
                             "Delete m_pMainScene\n", "Delete sounds\n", "Releasing DirectSound\n",
                             "Releasing managers\n", "Deleting resources completed\n"}) {
        const size_t found = log.find(line, position);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        position = found;
    }
}

TEST_F(CShellAppTest, LoadingScreenDrawsProgressAndEndsInTheSplash)
{
    CTestTitle& app = MakeApp();
    app.m_fSecondsPerUnit = 0.1;  // every report is due
    CLogMark mark;
    EXPECT_EQ(app.InitDeviceObjects(), S_OK);
    EXPECT_EQ(mark.Text().find("logo.jpg"), std::string::npos) << "no logo is no fault";
    EXPECT_EQ(app.m_nLoadingDone, 4u + 100000u);
    ASSERT_NE(app.m_pSplash, nullptr);
    // 25, 50 and 75 % are presented; 100 % goes into the splash picture.
    EXPECT_EQ(Recorder().CountCalls("Present"), 3u);
    // Four frames of two quads make 8: the three presented ones and the last, which is drawn into
    // the splash and so appears here but not among the Present calls.
    EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitiveUP"), 8u) << "two progress quads a frame";
}

TEST_F(CShellAppTest, LoadingReportsFasterThanTheFrameIntervalAreNotDrawn)
{
    CTestTitle& app = MakeApp();
    // Ten units of 0.01 s are 0.1 s of loading, room for the first report, one more about 50 ms
    // later and the final frame. The final frame goes into the splash, so three scenes are begun
    // but only two presented.
    app.m_nSceneUnits = 10;
    app.m_fSecondsPerUnit = 0.01;
    app.InitDeviceObjects();
    // The first report is drawn at once; then one frame per 50 ms; then the final frame.
    EXPECT_EQ(Recorder().CountCalls("Present"), 2u);
    EXPECT_EQ(Recorder().CountCalls("BeginScene"), 3u);
}

TEST_F(CShellAppTest, HotkeyHintsShowEveryHotkeyWithBothTexts)
{
    CTestTitle& app = MakeInitialisedApp();
    app.AddHotkey(
        'X', 0, WM_KEYDOWN, "X", "", [](int) { return true; }, 'X');
    // The message list is shared by the whole process, so whatever is already in it is removed
    // before counting.
    ScreenMessageList::Instance().GetMessages().clear();
    app.ToggleHotkeyHints();
    EXPECT_EQ(ScreenMessageList::Instance().GetMessages().size(), 10u)
        << "five hotkeys with help texts, key and text each; the empty help text is left out";
}

TEST_F(CShellAppTest, HotkeyHintsAppearRowByRowAndVanishFromTheLastRow)
{
    CTestTitle& app = MakeInitialisedApp();
    ScreenMessageList& list = ScreenMessageList::Instance();
    list.GetMessages().clear();
    Send(WM_KEYDOWN, VK_F1);
    // A copy, since the second F1 changes the messages in the list. Each row is two messages, key
    // and text: index 0 starts the first row, 2 the second and 8 the last.
    const std::vector<ScreenMessage> shown = list.GetMessages();
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_FLOAT_EQ(shown[2].StartTime - shown[0].StartTime, 0.1f) << "rows 0.1 s apart";
    // A row starts 0.1 s after the one above but lasts 0.25 s less, so it ends 0.15 s earlier.
    // This is what makes the list vanish from the bottom even if F1 is never pressed again.
    EXPECT_FLOAT_EQ(shown[0].Duration - shown[2].Duration, 0.25f);

    // The fifth row starts 0.4 s after the first, so after 2 s the whole list is on screen.
    AdvanceFrameClock(2.0);
    Send(WM_KEYDOWN, VK_F1);
    // A reference this time: the new end times are read from the list itself.
    const std::vector<ScreenMessage>& vanishing = list.GetMessages();
    const float now = static_cast<float>(list.GetTimer().GetTime());
    auto left = [now](const ScreenMessage& m) { return m.StartTime + m.Duration - now; };
    EXPECT_NEAR(left(vanishing[8]), 0.15f, 1e-4f) << "the last row goes first";
    // The rows go 0.15 s apart from the bottom, so the first of five has 5 * 0.15 = 0.75 s left.
    EXPECT_NEAR(left(vanishing[0]), 0.15f * 5.0f, 1e-4f);

    // Longer than those 0.75 s, so every message has run out; they leave the list when the next
    // frame is drawn.
    AdvanceFrameClock(1.0);
    app.RenderFrame();
    EXPECT_TRUE(list.GetMessages().empty()) << "messages whose time is up remove themselves";
}

TEST_F(CShellAppTest, TextureSizesAreHalvedForLowQuality)
{
    // The two settings disagree on purpose: taken alone, the second would switch high quality
    // textures on.
    StoreSetting("GraphicsQuality", "2: 1");
    StoreSetting("HighQualityTextures", "2: 1");
    CTestTitle& app = MakeInitialisedApp();
    EXPECT_EQ(app.m_bHighQualityTextures, 0) << "GraphicsQuality wins when it exists";
    EXPECT_EQ(Map::GetTextureSizeModifier(), &app) << "the texture loader asks the application";
    UINT width = 1024, height = 512;
    app.ModifyTextureSize(nullptr, &width, &height);
    EXPECT_EQ(width, 512u);
    EXPECT_EQ(height, 256u);
    // An odd size is rounded down: 3 / 2 gives 1.
    width = height = 3;
    app.ModifyTextureSize(nullptr, &width, &height);
    EXPECT_EQ(width, 1u);
}

TEST_F(CShellAppTest, GammaIsLeftAloneAtTheMiddleSetting)
{
    MakeInitialisedApp();
    EXPECT_EQ(Recorder().CountCalls("SetGammaRamp"), 0u);
    // The lowest setting gives a gamma of 0.5 and sets the ramp exactly once. With no value
    // stored, the middle applies and the device's ramp is never touched.
    StoreSetting("GammaControl", "2: 0");
    Recorder().ClearCalls();
    CTestTitle& app = MakeApp();
    app.InitDeviceObjects();
    EXPECT_FLOAT_EQ(app.m_fGamma, 0.5f);
    EXPECT_EQ(Recorder().CountCalls("SetGammaRamp"), 1u);
}

TEST_F(CShellAppTest, CustomFrameRateLimit)
{
    // A positive number is used as it stands, and zero or a negative one falls back to 30. Text
    // that is no number counts as no limit given and yields 100000, not 30.
    struct Case {
        const char* text;
        float limit;
    } cases[] = {{"60", 60.0f}, {"0", 30.0f}, {"-5", 30.0f}, {"fast", 100000.0f}};
    for (const Case& c : cases) {
        StoreMakerSwitch("CustomFPSLimit", c.text);
        CTestTitle& app = MakeInitialisedApp();
        EXPECT_FLOAT_EQ(app.m_fMaxFPS, c.limit) << c.text;
    }
}

}  // namespace

namespace {

TEST_F(CShellAppTest, SoundsTakeTheVolumeSettingAndFollowMuteCommands)
{
    StoreSetting("SoundsVolumePercentage", "2: 80");
    CTestTitle& app = MakeInitialisedApp();
    ASSERT_TRUE(app.m_bSoundAvailable);
    ASSERT_TRUE(app.m_bMusicAvailable);
    ASSERT_NE(app.m_pMusicPlayer, nullptr);
    CLogMark mark;
    // The bells are mono and can be positioned; the wind is stereo.
    SoundObject* bells = app.LoadSound("sleighbells01.ogg", true, false);
    SoundObject* wind = app.LoadSound("wind.ogg", false, false);
    EXPECT_NE(mark.Text().find("Loading sound wind.ogg\n"), std::string::npos);
    EXPECT_EQ(mark.Text().find("Error in"), std::string::npos) << mark.Text();
    EXPECT_EQ(bells->GetVolume(), 80) << "the first sound's silent play leaves its volume";
    EXPECT_FALSE(bells->IsPlaying());
    EXPECT_EQ(wind->GetVolume(), 80);

    // The volume is a percentage of the setting: 50 % of 80 is 40.
    app.SetSoundsVolume(50, false);
    EXPECT_EQ(bells->GetVolume(), 40);
    EXPECT_EQ(wind->GetVolume(), 40);
    // Again taken from the setting and not from the current volume: 25 % of 80 is 20, where 25 %
    // of 40 would be 10.
    app.SetSoundsVolume(25, true);
    EXPECT_EQ(bells->GetVolume(), 20) << "positioned sounds only";
    EXPECT_EQ(wind->GetVolume(), 40);

    Send(WM_USER, 1);
    EXPECT_EQ(bells->GetVolume(), 0);
    EXPECT_EQ(wind->GetVolume(), 0);
    Send(WM_USER, 0);
    // Unmuting goes back to the full setting of 80, not to the 40 the wind had before it was
    // muted.
    EXPECT_EQ(wind->GetVolume(), 80);
    EXPECT_EQ(DrainMessages(), 0) << "mute commands never end the run";

    app.DeleteMusic();
    // Slots are set to null and not removed, so code that walks the list has to expect null
    // entries.
    EXPECT_EQ(app.m_Sounds.size(), 2u) << "the list keeps its length";
    EXPECT_EQ(app.m_Sounds[0], nullptr);
    EXPECT_EQ(app.m_pMusicPlayer, nullptr);
}

TEST_F(CShellAppTest, SoundsCanBeSwitchedOffBySettings)
{
    StoreSetting("DisableSound", "2: 1");
    StoreSetting("DisableMusic", "2: 1");
    CLogMark mark;
    CTestTitle& app = MakeInitialisedApp();
    EXPECT_FALSE(app.m_bSoundAvailable);
    EXPECT_FALSE(app.m_bMusicAvailable);
    EXPECT_NE(app.m_pMusicPlayer, nullptr) << "the player exists, silent";
    // Sound that is switched off must not be reported as a sound system that failed to start.
    EXPECT_EQ(mark.Text().find("Warning: DirectSound init failed!"), std::string::npos);
    SoundObject* sound = app.LoadSound("wind.ogg", true, false);
    ASSERT_NE(sound, nullptr) << "a sound object without a buffer, so titles need no case";
    // An empty description and no error: callers can ask the silent object for its properties as
    // they would any other.
    EXPECT_EQ(sound->GetCaps().dwBufferBytes, 0u);
}

// Outside the test because the hook is a lambda that captures nothing and can only reach a
// variable of this kind.
int g_ErrorHookCalls = 0;

TEST_F(CShellAppTest, AFailedSoundLoadIsLoggedAndNeverStartsTheCrashRelaunch)
{
    CTestTitle& app = MakeInitialisedApp();
    ASSERT_TRUE(app.m_bSoundAvailable);
    g_ErrorHookCalls = 0;
    ErrorHook = [] { ++g_ErrorHookCalls; };
    CLogMark mark;
    app.LoadSound("missing.ogg", true, false);
    // The hook is shared by the process, so it is taken out before the checks and cannot count
    // errors of later tests.
    ErrorHook = nullptr;
    EXPECT_NE(mark.Text().find("Error in "), std::string::npos) << mark.Text();
    EXPECT_EQ(g_ErrorHookCalls, 0);
}

}  // namespace

namespace {

TEST_F(CShellAppTest, TuningPanelIsDrawnOnlyWhenBothSwitchesAreOn)
{
    CTestTitle& off = MakeInitialisedApp();
    off.RenderFrame();
    EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), 0u) << "no overlay text at all";

    // Not yet initialised: the two switches are set on the tuning control before InitDeviceObjects
    // runs.
    CTestTitle& app = MakeApp();
    *app.m_TuningControl.GetValuePtr("Tuning.EnableDraw", 0.0f) = 1.0f;
    *app.m_TuningControl.GetValuePtr("EnableControl", 0.0f) = 1.0f;
    app.InitDeviceObjects();
    // Leaves out what the loading screen drew, so the draw calls counted below belong to the
    // panel.
    Recorder().ClearCalls();
    app.RenderFrame();
    EXPECT_GT(Recorder().CountCalls("DrawIndexedPrimitive"), 0u) << "the panel's rows";
    EXPECT_NE(Recorder().FindLastCall("SetPixelShader"), nullptr);
}

}  // namespace

namespace {

TEST_F(CShellAppTest, LanguageComesFromTheRawTypedText)
{
    // Only a text value, marked by the leading "3: ", with a known lower-case code is accepted.
    // "DE", a bare "de" and a value of another type all fall back to English.
    struct Case {
        const char* stored;
        const char* language;
    } cases[] = {{"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"},
                 {"3: DE", "en"}, {"de", "en"},    {"2: 1", "en"}};
    CTestTitle& app = MakeApp();
    EXPECT_EQ(app.GetLanguage(), "en") << "no value";
    for (const Case& c : cases) {
        StoreSetting("Language", c.stored);
        // The same application answers differently after each store, so the language is read anew
        // on every call and not kept.
        EXPECT_EQ(app.GetLanguage(), c.language) << c.stored;
    }
}

TEST_F(CShellAppTest, InstallDirectoryLooksInTheCurrentFolderThenTheEmbeddedFiles)
{
    CTestTitle& app = MakeApp();
    // The current folder belongs to the whole process. The checks in between are EXPECTs, which
    // carry on after a failure, so the line that restores it is still reached.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_Folder.Path());
    // The content does not matter: the lookup goes by name and never decodes the file.
    m_Folder.Write("logo.jpg", "not really a picture");
    EXPECT_EQ(app.GetInstallDirectory("logo.jpg"), (m_Folder.Path() / "logo.jpg").string());
    // An embedded file comes back as its bare name, without a folder; a file found nowhere gives
    // an empty string.
    EXPECT_EQ(app.GetInstallDirectory("NEWFONT.FNT"), "NEWFONT.FNT") << "embedded";
    EXPECT_EQ(app.GetInstallDirectory("missing.sss"), "");
    std::filesystem::current_path(previous);
}

TEST_F(CShellAppTest, WidescreenHotkeyIsNotUsedUpWhileThePanelIsShown)
{
    CTestTitle& app = MakeInitialisedApp();
    app.RenderFrame();
    *app.m_TuningControl.GetValuePtr("Tuning.EnableDraw", 0.0f) = 0.5f;
    // W is registered, but its handler declines while the panel is shown. The key is then treated
    // like any other, and since a frame has been drawn it ends the run.
    Send(WM_KEYDOWN, 'W');
    EXPECT_FALSE(app.m_bWidescreenEmulation);
    EXPECT_EQ(DrainMessages(), 1) << "the key ends the run instead";
}

TEST_F(CShellAppTest, ProcessWideValuesFollowTheirTuningKeys)
{
    // Both values are read through functions that need no object, so one table can hold each key
    // beside its getter.
    const struct {
        const char* key;
        float (*get)();
    } cases[] = {
        {"MultipassDepthBias", GetMultipassDepthBias},
        {"Debug.VectorsLength", Mesh::GetVectorsLength},
    };
    // This value outlives the application, so it is remembered here and put back at the end for
    // the tests that follow.
    const float vectorsLength = Mesh::GetVectorsLength();
    CTestTitle& app = MakeApp();
    app.InitDeviceObjects();
    EXPECT_EQ(GetMultipassDepthBias(), -0.00001f) << "the key is created with its default";
    for (const auto& test : cases) {
        SCOPED_TRACE(test.key);
        // Announces a new value for the key, as an edit of the tuning would; the application has
        // to pass it on to the process-wide setting.
        app.m_TuningControl.NotifyValueChanged(test.key, 0.25f);
        EXPECT_EQ(test.get(), 0.25f);
    }
    SetMultipassDepthBias(0.001f);
    Mesh::SetVectorsLength(vectorsLength);
}

}  // namespace
