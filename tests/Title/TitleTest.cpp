#include "Title/NivorDorvinApp.h"

#include "D3DApplication/ShellSettings.h"
#include "Platform/System/Resources.h"
#include "Platform/Window/Window.h"
#include "Utils/SystemUtils.h"

#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_FALSE(CNivorDorvinApp("/home/user/w/x").m_bWallpaperMode);
}

TEST(NivorDorvinApp, TitleDefaultsFollowTheFrameworkDefaultsAndTheRegistry)
{
    CTempFolder config;
    CScopedEnv env("XDG_CONFIG_HOME", config.Path().string());
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE,
                                  GetProductKey("Nivor Dorvin 3D Screensaver").c_str(),
                                  "UseDesktopRes", "2: 0", false),
              S_OK);
    CNivorDorvinApp app("");
    CLogMark mark;
    app.ReadSettings();
    EXPECT_NE(mark.Text().find("Autodetected graphics quality: 2\n"), std::string::npos);
    EXPECT_EQ(GetIntSetting(app.m_Settings, "GammaControl"), 50) << "the framework's default";
    EXPECT_EQ(GetIntSetting(app.m_Settings, "UseDesktopRes"), 0) << "the stored value wins";
    EXPECT_EQ(GetIntSetting(app.m_Settings, "ModeWidth"), 1024);
}

TEST(NivorDorvinApp, TheTuningPanelTakesKeysAndButtonsOnlyWhenSwitchedOn)
{
    CTempFolder folder;
    CScopedEnv config("XDG_CONFIG_HOME", folder / "config");
    CScopedEnv state("XDG_STATE_HOME", folder / "state");
    const Platform::Resource* controlFile = Platform::FindResource("CONTROLFILE");
    ASSERT_NE(controlFile, nullptr);
    for (const bool panel : {false, true}) {
        SCOPED_TRACE(panel ? "ND_TUNING_PANEL=1" : "panel off");
        CScopedEnv panelSwitch("ND_TUNING_PANEL", panel ? "1" : "0");
        CNivorDorvinApp app("");
        app.m_TuningControl.LoadControlFile(
            std::string_view(reinterpret_cast<const char*>(controlFile->pData), controlFile->size));
        ApplyTuningPanelSwitch(app.m_TuningControl);
        app.m_bActive = 1;
        app.m_bExitOnInput = 1;  // after the first frame
        const std::string selected = app.m_TuningControl.GetSelectedPath();

        app.OnKeyDown(nullptr, WM_KEYDOWN, 'A', 0);
        if (!panel) {
            EXPECT_FALSE(app.m_bActive) << "the first key ends the run";
            EXPECT_EQ(app.m_TuningControl.GetSelectedPath(), selected);
            continue;
        }
        EXPECT_TRUE(app.m_bActive);
        EXPECT_NE(app.m_TuningControl.GetSelectedPath(), selected) << "A selects the next row";
        app.OnKeyDown(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        app.OnKeyDown(nullptr, WM_KEYDOWN, VK_SPACE, 0);
        EXPECT_TRUE(app.m_bActive);
        app.OnKeyDown(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_FALSE(app.m_bActive) << "Esc leaves the panel and the run";
    }
    MSG msg;
    while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace
