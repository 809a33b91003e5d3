#include "Title/NivorDorvinApp.h"

#include "Utils/Node.h"

#include <cmath>
#include <numbers>

namespace {

// The splash picture fades out over the first seconds of the scene's clock.
constexpr double kSplashFadeSeconds = 3.0;

}  // namespace

CNivorDorvinApp::CNivorDorvinApp(const std::string& commandLine) : CScreensaverApp(commandLine)
{
    m_strProductName = "Nivor Dorvin";
    m_strScreensaverName = m_strProductName + " 3D Screensaver";
    m_strWallpaperName = m_strProductName + " 3D Animated Wallpaper";
    m_strProductTag = "nivordorvin";
    m_strProductVersion = "1.2";
}

void CNivorDorvinApp::RegisterDefaultSettings()
{
    CScreensaverApp::RegisterDefaultSettings();
    // The software renderer of the machines this runs on copes with the full texture sizes.
    *m_Settings.GetNode("GraphicsQuality") = NodeValue(2);
    *m_Settings.GetNode("UseDesktopRes") = NodeValue(1);
    *m_Settings.GetNode("ModeWidth") = NodeValue(1024);
    *m_Settings.GetNode("ModeHeight") = NodeValue(768);
    *m_Settings.GetNode("ModeFormat") = NodeValue(static_cast<int>(D3DFMT_X8R8G8B8));
    *m_Settings.GetNode("SoundsVolumePercentage") = NodeValue(100);
    *m_Settings.GetNode("MusicVolumePercentage") = NodeValue(100);
}

HRESULT CNivorDorvinApp::LoadScene()
{
    // The shell skips its own sound start-up once the title has made it during loading.
    InitSounds();
    return S_OK;
}

HRESULT CNivorDorvinApp::UpdateFrame()
{
    UpdateSounds();
    const double t = m_Timer.GetTime();
    if (t < kSplashFadeSeconds)
        m_fSplashFade =
            static_cast<float>(std::sin(t / kSplashFadeSeconds * std::numbers::pi / 2.0));
    return S_OK;
}

HRESULT CNivorDorvinApp::RenderScene()
{
    return S_OK;
}

void CNivorDorvinApp::DeleteScene() {}
