#include "Title/NivorDorvinApp.h"

#include "D3DApplication/ShellSettings.h"
#include "Utils/SystemUtils.h"

#include "../Utils/TestSupport.h"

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

}  // namespace
