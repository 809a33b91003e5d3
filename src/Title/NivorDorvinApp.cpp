#include "Title/NivorDorvinApp.h"

#include "Audio/MusicPlayer.h"
#include "D3DApplication/ShellSettings.h"
#include "Platform/Direct3D/AdapterHardware.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Title/TitleSounds.h"
#include "Utils/Node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The picture fades in from the splash, and the sounds and music rise, over the opening seconds
// of the title's clock.
constexpr double kOpeningSeconds = 3.0;

}  // namespace

CNivorDorvinApp::CNivorDorvinApp(const std::string& commandLine) : CScreensaverApp(commandLine)
{
    m_strProductName = "Nivor Dorvin";
    m_strScreensaverName = m_strProductName + " 3D Screensaver";
    m_strWallpaperName = m_strProductName + " 3D Animated Wallpaper";
    m_strProductTag = "nivordorvin";
    m_strProductVersion = "1.2";
}

// The members go in reverse order: the beards' entries, then the sleigh and sky scenes; the
// flight's controllers go first, as their skinning hangs on the sleigh scene's meshes.
CNivorDorvinApp::~CNivorDorvinApp()
{
    m_SleighFlight.ReleaseAnimations();
}

void CNivorDorvinApp::RegisterDefaultSettings()
{
    CScreensaverApp::RegisterDefaultSettings();
    // Before the Direct3D object exists (the first read) nothing is known and the rule gives its
    // lowest row; the read after the device data is filled decides.
    const bool bSoftwareRasterizer = Platform::QueryAdapterHardware(m_pD3D, 0).bSoftwareRasterizer;
    ApplyHardwareDefaults(m_Settings, {PixelShaderNumber(m_d3dCaps.PixelShaderVersion),
                                       m_Adapters[0].d3dAdapterIdentifier.VendorId,
                                       GetVideoMemorySize() >> 20, bSoftwareRasterizer});
    *m_Settings.GetNode("MusicVolumePercentage") = NodeValue(40);
    *m_Settings.GetNode("SoundsVolumePercentage") = NodeValue(100);
    // Smooth edges (four samples a pixel, or the most offered below) wherever a graphics card
    // offers them; a software rasteriser pays for every sample on the processor, more than a
    // frame can spare there.
    const bool bMultiSampled =
        m_pD3D && !bSoftwareRasterizer &&
        SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                     D3DMULTISAMPLE_NONMASKABLE, nullptr));
    *m_Settings.GetNode("EnableAntialiasing") = NodeValue(bMultiSampled ? 1 : 0);
    *m_Settings.GetNode("AntialiasingQualityLevel") = NodeValue(1);
}

HRESULT CNivorDorvinApp::UpdateFrame()
{
    const double t = m_Timer.GetTime();
    if (t < kOpeningSeconds) {
        const auto f = static_cast<float>(t / kOpeningSeconds);
        m_fSplashFade = std::sin(f * std::numbers::pi_v<float> / 2.0f);
        if (m_bSoundAvailable)
            SetSoundsVolume(static_cast<int>(f * 100.0f), false);
        if (m_bMusicAvailable && m_pMusicPlayer) {
            const int volume = static_cast<int>(
                static_cast<float>(GetIntSetting(m_Settings, "MusicVolumePercentage")) *
                m_fSplashFade);
            m_pMusicPlayer->SetVolume(static_cast<unsigned>(std::max(0, volume)));
            if (!m_bMusicStarted) {
                m_bMusicStarted = true;
                m_pMusicPlayer->SetVolume(0);
                // The built-in track loops; the user's playlist plays through, then again.
                m_pMusicPlayer->Play(GetIntSetting(m_Settings, "UsePlaylist") == 0, false);
            }
        }
    }
    if (t >= kOpeningSeconds && m_bSoundAvailable) {
        // The sounds follow the shots' black fades; the follow camera leaves them as they are,
        // the fixed camera, which has no fades, at full level.
        const auto leaf = [this](const char* key) {
            return *m_TuningControl.GetLeaf(key, false)->GetValuePtr();
        };
        if (leaf("ControlledCamera.Enable") <= 0.0f)
            SetSoundsVolume(leaf("CameraSelector.Enable") > 0.0f
                                ? static_cast<int>(m_CameraSelector.GetShotFadeFactor() * 100.0f)
                                : 100,
                            false);
    }
    UpdateSounds();
    if (m_pMusicPlayer)
        m_pMusicPlayer->Update();
    return S_OK;
}

void CNivorDorvinApp::OnTuningChanged(const std::string& key, const float& value)
{
    CScreensaverApp::OnTuningChanged(key, value);
    // The first group whose name begins the key re-reads its keys; the groups' names do not
    // begin one another, so at most one matches.
    if (key.starts_with("Debug"))
        ShowObjectLabels(*m_TuningControl.GetLeaf("Debug.DrawLabels", false)->GetValuePtr() > 0.0f);
    else if (key.starts_with("CameraSelector"))
        ReadCameraSelectorSettings();
    else if (key.starts_with("Sounds"))
        ReadSoundSettings();
    else if (key.starts_with("Nivor"))
        ReadSleighSettings();
    else if (key.starts_with("ObjectNoise"))
        ReadObjectNoiseSettings();
    else if (key.starts_with("Particles"))
        ReadSleighSparkSettings();
    else if (key.starts_with("River."))
        m_RiverControl.Setup("River");
}

void CNivorDorvinApp::ShowObjectLabels(bool bShow)
{
    // Axes and the name on screen.
    constexpr DWORD kLabelFlags = 0x01 | 0x08;
    if (!m_pMainScene)
        return;
    m_pMainScene->ForEachObject(".*", [bShow](Object* pObject) {
        if (auto* pGeomObject = dynamic_cast<GeomObject*>(pObject))
            bShow ? pGeomObject->SetDebugFlags(kLabelFlags)
                  : pGeomObject->ClearDebugFlags(kLabelFlags);
    });
}

void CNivorDorvinApp::DeleteScene()
{
    // No handler may write into what goes with the scene (the bump values into its materials).
    m_SceneTuningOwner.Release();
    m_BumpVariables.clear();
    m_SortedObjects.clear();
    m_SleighFlight.ReleaseAnimations();
    m_pSleighScene.reset();
}

bool CNivorDorvinApp::OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // While the tuning panel is switched on, every key and button is the panel's (Esc ends the
    // run); otherwise the shell's hotkeys and exit rules apply.
    return OnTuningKey(hWnd, message, wParam, lParam) ||
           CScreensaverApp::OnKeyDown(hWnd, message, wParam, lParam);
}
