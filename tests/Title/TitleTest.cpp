/*
 * Checks the title application from its settings to its teardown, on recording Direct3D objects in
 * place of a graphics card. The plain tests build their own application and fill in settings,
 * capabilities or an adapter by hand before calling the method under test. The fixture tests run
 * the scene load, the tuning edits and the deletion on a shared application member, and read the
 * results from its fields and from the log written since a mark. Order matters throughout:
 * environment variables, capabilities and stored settings must be in place before the application
 * reads them.
 */
#include "Title/NivorDorvinApp.h"

#include "D3DApplication/ShellSettings.h"
#include "Effects/Material.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Light.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Platform/Window/Window.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/SystemUtils.h"

#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/ShippedTuning.h"
#include "Support/TempFolder.h"
#include "TitleDeviceTest.h"

#include <gtest/gtest.h>

namespace {

// Quality is clamped to 0 to 4, so 7 gives 4 and -3 gives 0, and text that is no number counts as
// 0. Simple shading goes away only when the quality is above 2 and the pixel shader version is at
// least 2.0: quality 2 with shader 3.0 keeps it, and so does quality 4 with shader 1.4.
TEST(NivorDorvinApp, GraphicsQualitySetsTheSwitches)
{
    struct Case {
        // A function rather than a value, so that one table can hold settings made from numbers
        // and from text.
        NodeValue (*setting)();
        DWORD pixelShader;
        // The expected return value of ReadGraphicsQuality, true from quality 3 up.
        bool above2;
        int quality, skybox;
        bool fullTextures, simpleShading, snowAndSparks, clouds;
    };
    const Case cases[] = {
        {[] { return NodeValue(0); }, D3DPS_VERSION(3, 0), false, 0, 0, false, true, false, false},
        {[] { return NodeValue(1); }, D3DPS_VERSION(3, 0), false, 1, 1, false, true, false, false},
        {[] { return NodeValue(2); }, D3DPS_VERSION(3, 0), false, 2, 1, true, true, true, false},
        {[] { return NodeValue(3); }, D3DPS_VERSION(1, 4), true, 3, 1, true, true, true, true},
        {[] { return NodeValue(3); }, D3DPS_VERSION(2, 0), true, 3, 1, true, false, true, true},
        {[] { return NodeValue(4); }, D3DPS_VERSION(1, 4), true, 4, 2, true, true, true, true},
        {[] { return NodeValue(7); }, D3DPS_VERSION(3, 0), true, 4, 2, true, false, true, true},
        {[] { return NodeValue(-3); }, D3DPS_VERSION(3, 0), false, 0, 0, false, true, false, false},
        {[] { return NodeValue(std::string("high")); }, D3DPS_VERSION(3, 0), false, 0, 0, false,
         true, false, false},
    };
    for (const Case& c : cases) {
        // A new application for each row, so no switch is carried over from the row before.
        CNivorDorvinApp app("");
        *app.m_Settings.GetNode("GraphicsQuality") = c.setting();
        // No device exists here to report its capabilities, so the shader version is written
        // straight into them before the quality is read.
        app.m_d3dCaps.PixelShaderVersion = c.pixelShader;
        SCOPED_TRACE(testing::Message() << "quality " << app.m_Settings.GetNode("GraphicsQuality")
                                        << " pixel shader " << std::hex << c.pixelShader);
        EXPECT_EQ(app.ReadGraphicsQuality(), c.above2);
        EXPECT_EQ(app.m_GraphicsQuality, c.quality);
        EXPECT_EQ(app.m_SkyboxSize, c.skybox);
        EXPECT_EQ(app.m_bHighQualityTextures != 0, c.fullTextures);
        EXPECT_EQ(app.m_bSimpleShading, c.simpleShading);
        EXPECT_EQ(app.m_bSnowfall, c.snowAndSparks);
        EXPECT_EQ(app.m_bSparks, c.snowAndSparks);
        EXPECT_EQ(app.m_bClouds, c.clouds);
    }
}

// The player registers what the rule both programs share gives for its adapter: nothing is known
// at the first read, before the Direct3D object exists; after it, the adapter's facts decide.
// Edges are smoothed with four samples a pixel where a graphics card offers them, not on a
// software rasteriser, nor where the adapter has no such multisampling.
TEST(NivorDorvinApp, RegistersTheHardwareDefaultsOfItsAdapterAndItsOwnVolumes)
{
    // Joins the five settings into one string with a space after each, so a single comparison
    // covers them all and a failure prints the whole set. The expected text therefore ends in a
    // space.
    const auto graphics = [](Node& settings) {
        std::string text;
        for (const char* name :
             {"GraphicsQuality", "UseDesktopRes", "ModeWidth", "ModeHeight", "ModeFormat"})
            text += std::to_string(GetIntSetting(settings, name)) + " ";
        return text;
    };
    CNivorDorvinApp app("");
    app.RegisterDefaultSettings();
    EXPECT_EQ(graphics(app.m_Settings), "0 0 800 600 23 ");
    EXPECT_EQ(GetIntSetting(app.m_Settings, "MusicVolumePercentage"), 40);
    EXPECT_EQ(GetIntSetting(app.m_Settings, "SoundsVolumePercentage"), 100);
    EXPECT_EQ(GetIntSetting(app.m_Settings, "EnableAntialiasing"), 0);

    for (const bool software : {false, true}) {
        IDirect3D9* pD3D = Platform::CreateRecordingDirect3D9();
        CRecordingDirect3D* pRecording = Platform::AsRecording(pD3D);
        pRecording->m_VideoMemoryBytes = 512u << 20;
        // The capability bit has to go before GetDeviceCaps below fills the application's copy, or
        // the second pass would still look like a card that rasterises.
        if (software)
            pRecording->m_Adapters[0].Caps.DevCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
        app.m_pD3D = pD3D;
        pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &app.m_d3dCaps);
        pD3D->GetAdapterIdentifier(0, 0, &app.m_Adapters[0].d3dAdapterIdentifier);
        // 512 shifted left by 20 bits is 536,870,912 bytes, the same memory that the shared rule
        // is given below as 512 megabytes.
        app.m_dwVideoMemory = 512u << 20;
        app.RegisterDefaultSettings();
        // The shared rule fills an empty node directly, so the application is compared with the
        // rule itself. The fixed qualities checked next, 3 for software and 4 for hardware, would
        // also catch a change in the rule.
        Node expected;
        ApplyHardwareDefaults(expected, {30, 0x10DE, 512, software});
        EXPECT_EQ(graphics(app.m_Settings), graphics(expected)) << "software " << software;
        EXPECT_EQ(GetIntSetting(app.m_Settings, "GraphicsQuality"), software ? 3 : 4);
        EXPECT_EQ(GetIntSetting(app.m_Settings, "EnableAntialiasing"), software ? 0 : 1)
            << "software " << software;
        EXPECT_EQ(GetIntSetting(app.m_Settings, "AntialiasingQualityLevel"), 1);
        // An adapter without the non-maskable kind of multisampling keeps sharp edges.
        pRecording->m_MultiSampleTypes = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES};
        // Registering again has to replace the earlier default: in the hardware pass smoothing was
        // 1 a moment ago and must now be 0. In the software pass it was 0 already.
        app.RegisterDefaultSettings();
        EXPECT_EQ(GetIntSetting(app.m_Settings, "EnableAntialiasing"), 0)
            << "software " << software;
        // The application outlives this pass of the loop, so its pointer is cleared before the
        // test gives up its own reference.
        app.m_pD3D = nullptr;
        pD3D->Release();
    }
}

using TitleLoadTest = TitleDeviceTest;

TEST_F(TitleLoadTest, LoadsThePacksInOrderIntoThreeScenesSharingTheLandscapesLights)
{
    *m_App.m_Settings.GetNode("GraphicsQuality") = NodeValue(3);
    // Set before the load, so that the text read later starts with the load's own lines.
    CLogMark mark;
    m_App.LoadScene();
    ASSERT_NE(m_App.m_pMainScene, nullptr);
    ASSERT_NE(m_App.m_pSleighScene, nullptr);
    ASSERT_NE(m_App.m_pSkyboxScene, nullptr);
    EXPECT_EQ(m_App.m_pMainScene->GetSceneName(), "Land.SSS");
    // Quality 3 alone would allow full shading, as the table of the first test shows; here the
    // missing shader support decides.
    EXPECT_TRUE(m_App.m_bSimpleShading) << "the recording device has no pixel shaders";
    EXPECT_FALSE(IsMapSlotAllowed(kMapBump));
    EXPECT_FALSE(IsMapSlotAllowed(kMapEnvironmentAlpha));
    EXPECT_TRUE(IsMapSlotAllowed(kMapDiffuse));
    EXPECT_NE(m_App.m_pSleighScene->FindObject("Sani01", kObjectPlain), nullptr);
    EXPECT_NE(m_App.m_pSleighScene->FindObject("Shape03", kObjectPlain), nullptr)
        << "the harness pack joins the sleigh's";

    // Every pack's items were counted and each reported its progress.
    Scene counter(m_pDevice.Get());
    // Counts the four packs again on a separate scene, independently of the load. A pack added to
    // the load must be added here too. Sounds would add their own units to the same total, so the
    // equality holds only while none are loaded.
    const unsigned items = static_cast<unsigned>(
        counter.ParseSceneFile("Land.SSS") + counter.ParseSceneFile("Skybox1024.sss") +
        counter.ParseSceneFile("Sani.SSS") + counter.ParseSceneFile("Sbruya.SSS"));
    // Without this, packs that parsed to nothing would let the next check pass as 0 equal to 0.
    EXPECT_GT(items, 0u);
    EXPECT_EQ(m_App.m_nLoadingTotal, items);

    // One light list, numbered over the landscape's and the team's lights.
    EXPECT_EQ(m_App.m_pSleighScene->GetLightList(), m_App.m_pMainScene->GetLightList());
    const size_t shared = m_App.m_pMainScene->GetLightList()->GetLights().size();
    EXPECT_EQ(shared,
              m_App.m_pMainScene->GetLights().size() + m_App.m_pSleighScene->GetLights().size());

    const std::string log = mark.Text();
    // Each search starts where the last line was found, which is what enforces the order. If a
    // line is missing the position stays put, so the remaining lines are still looked for.
    size_t at = 0;
    for (const char* line : {"Loading scene...\n", "Init skybox\n", "Init cameras\n"}) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in order in:\n" << log;
        at = found == std::string::npos ? at : found;
    }
    // The tracking camera's name is not a shot's; it is read on its own.
    const std::string tracking = "FAILED to match camera name: tracking_camera01\n";
    const size_t trackingAt = log.find(tracking);
    EXPECT_NE(trackingAt, std::string::npos);
    // Together with the next check this allows exactly one failure in the log: nothing after the
    // tracking camera's line, and nothing before it.
    EXPECT_EQ(log.find("FAILED", trackingAt + tracking.size()), std::string::npos) << log;
    EXPECT_EQ(log.find("FAILED"), trackingAt) << log;
    EXPECT_EQ(log.find("Bad camera"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error at"), std::string::npos) << "tracking camera and towns found";
    EXPECT_GT(m_App.m_CameraSelector.GetGroupCount(), 0u);
}

TEST_F(TitleLoadTest, AnEditRunsTheFirstGroupWhoseNameBeginsTheKey)
{
    m_App.m_pMainScene = {new Scene(m_pDevice.Get()), [](Scene* pScene) { delete pScene; }};
    auto* pObject = new GeomObject("House01");
    m_App.m_pMainScene->AddObject(pObject);
    *m_App.m_TuningControl.GetValuePtr("Debug.DrawLabels", 0.0f) = 1.0f;
    struct Case {
        const char* key;
        bool labels;
    };
    // The label setting is already 1, so the flags stay 0 only if the debug group did not run. The
    // match is by case and needs the group's whole name, so "debug.DrawLabels" and "Debu" miss,
    // but it needs no dot after it, so "DebugX" hits.
    for (const Case& c : {Case{"River", false}, Case{"debug.DrawLabels", false},
                          Case{"Debu", false}, Case{"DebugX", true}}) {
        // Clears every bit, so that flags set by an earlier case cannot pass for this one's.
        pObject->ClearDebugFlags(~0u);
        m_App.OnTuningChanged(c.key, 1.0f);
        EXPECT_EQ(pObject->GetDebugFlags(), c.labels ? 0x09u : 0u) << c.key;
    }
    *m_App.m_TuningControl.GetValuePtr("Debug.DrawLabels", 0.0f) = 0.0f;
    // The object still carries the flags from "DebugX", the last case, so reaching 0 shows that
    // the group also removes them.
    m_App.OnTuningChanged("Debug.DrawLabels", 0.0f);
    EXPECT_EQ(pObject->GetDebugFlags(), 0u) << "labels off again";
}

TEST_F(TitleLoadTest, DeletionTakesTheSleighSceneFirstAndLeavesTheMainSceneToTheShell)
{
    m_App.LoadScene();
    // A reloaded effect registers the materials' handlers again, in place of the old ones.
    TuningControl& tuning = m_App.m_TuningControl;
    // The count is taken after the load, with the materials' handlers in it. Handlers added beside
    // the old ones, not in their place, would make it grow.
    const size_t handlers = tuning.GetChangeHandlerCount();
    std::shared_ptr<Effect> reloaded;
    m_App.m_pMainScene->OnEffectUpdate(reloaded);
    EXPECT_EQ(tuning.GetChangeHandlerCount(), handlers);

    m_App.DeleteScene();
    EXPECT_EQ(m_App.m_pSleighScene, nullptr);
    EXPECT_TRUE(m_App.m_SortedObjects.empty());
    EXPECT_NE(m_App.m_pMainScene, nullptr) << "the shell deletes it next";
    EXPECT_NE(m_App.m_pSkyboxScene, nullptr) << "the destructor deletes it last";

    // Every branch edited: nothing reaches what went with the sleigh scene (under ASan).
    tuning.InvokeAllChangeHandlers();
    for (const char* key : {"DeerOffset.Deer01_Dummy01.Static.x", "Ambient.r",
                            "ObjectNoise.Translation.DeerPart.Amplitude.x",
                            "Fog.Controller.StartAngle", "Clouds.CloudSizeTo", "Nivor.x",
                            "Particles.x", "Sounds.x", "CameraSelector.x", "River.x"}) {
        // Each key goes both ways an edit can arrive: through the tuning control's notification
        // and through the application's groups chosen by the start of the key.
        tuning.NotifyValueChanged(key, 0.5f);
        m_App.OnTuningChanged(key, 0.5f);
    }
}

TEST(NivorDorvinApp, ProductIdentity)
{
    CNivorDorvinApp app("");
    EXPECT_EQ(app.GetProductName(), "Nivor Dorvin");
    EXPECT_EQ(app.m_strScreensaverName, "Nivor Dorvin 3D Screensaver");
    EXPECT_EQ(app.m_strWallpaperName, "Nivor Dorvin 3D Animated Wallpaper");
    EXPECT_EQ(app.GetProductTag(), "nivordorvin");
    EXPECT_EQ(app.GetProductVersion(), "1.2");
    EXPECT_FALSE(app.m_bWallpaperMode);
    EXPECT_TRUE(CNivorDorvinApp("/W").m_bWallpaperMode) << "switches are whole arguments";
    // The path contains "/w", so a plain text search in the command line would wrongly turn
    // wallpaper mode on.
    EXPECT_FALSE(CNivorDorvinApp("/home/user/w/x").m_bWallpaperMode);
}

TEST(NivorDorvinApp, TitleDefaultsFollowTheFrameworkDefaultsAndTheRegistry)
{
    // Declared before the variable and the application, so the folder is removed only after both
    // are gone. The variable must be set before the write below, which would otherwise go to the
    // user's own settings.
    CTempFolder config;
    CScopedEnv env("XDG_CONFIG_HOME", config.Path().string());
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE,
                                  GetProductKey("Nivor Dorvin 3D Screensaver").c_str(),
                                  "UseDesktopRes", "2: 0", false),
              S_OK);
    CNivorDorvinApp app("");
    CLogMark mark;
    app.ReadSettings();
    // No Direct3D object yet: the hardware rule's lowest row.
    EXPECT_NE(mark.Text().find("Autodetected graphics quality: 0\n"), std::string::npos);
    EXPECT_EQ(GetIntSetting(app.m_Settings, "GammaControl"), 50) << "the framework's default";
    EXPECT_EQ(GetIntSetting(app.m_Settings, "UseDesktopRes"), 0) << "the stored value wins";
    EXPECT_EQ(GetIntSetting(app.m_Settings, "ModeWidth"), 800);
}

TEST(NivorDorvinApp, TheTuningPanelTakesKeysAndButtonsOnlyWhenSwitchedOn)
{
    CTempFolder folder;
    CScopedEnv config("XDG_CONFIG_HOME", folder / "config");
    CScopedEnv state("XDG_STATE_HOME", folder / "state");
    for (const bool panel : {false, true}) {
        SCOPED_TRACE(panel ? "ND_TUNING_PANEL=1" : "panel off");
        // Set before ApplyTuningPanelSwitch is called, and restored at the end of each pass.
        CScopedEnv panelSwitch("ND_TUNING_PANEL", panel ? "1" : "0");
        CNivorDorvinApp app("");
        ASSERT_TRUE(LoadShippedTuning(app.m_TuningControl));
        ApplyTuningPanelSwitch(app.m_TuningControl);
        // No message loop or frame runs here, so the state of a running title that ends on input
        // is set by hand.
        app.m_bActive = 1;
        app.m_bExitOnInput = 1;  // after the first frame
        // A copy, so it keeps the old path when the key moves the selection.
        const std::string selected = app.m_TuningControl.GetSelectedPath();

        app.OnKeyDown(nullptr, WM_KEYDOWN, 'A', 0);
        if (!panel) {
            EXPECT_FALSE(app.m_bActive) << "the first key ends the run";
            EXPECT_EQ(app.m_TuningControl.GetSelectedPath(), selected);
            continue;
        }
        EXPECT_TRUE(app.m_bActive);
        EXPECT_NE(app.m_TuningControl.GetSelectedPath(), selected) << "A selects the next row";
        // Mouse buttons arrive through the same handler as keys. With the panel on, neither a
        // click nor Space may end the run.
        app.OnKeyDown(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        app.OnKeyDown(nullptr, WM_KEYDOWN, VK_SPACE, 0);
        EXPECT_TRUE(app.m_bActive);
        app.OnKeyDown(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_FALSE(app.m_bActive) << "Esc leaves the panel and the run";
    }
    // Empties the message queue, so that nothing posted while the runs ended reaches a later test
    // in the same process.
    MSG msg;
    while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace
