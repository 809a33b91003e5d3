// The shell's side of sound and music: starting the sound device and the music player when the
// settings allow (silence when the device cannot start), creating the program's sounds at the
// set volume, the per-frame update, the volume commands and the wallpaper switches, and the
// release at the end.
#include "Audio/DirectSoundOutput.h"
#include "Audio/MusicPlayer.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/ShellSettings.h"
#include "Objects/Camera.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/SystemUtils.h"

#include <algorithm>
#include <cmath>

namespace {

bool HasBuffer(SoundObject& sound)
{
    return sound.GetCaps().dwBufferBytes != 0;
}

// WAV for names ending in ".wav" or ".WAV" (these two spellings only), else Ogg Vorbis.
int ReaderKindOf(const char* name)
{
    const std::string text = name ? name : "";
    if (text.size() > 4) {
        const std::string extension = text.substr(text.size() - 4);
        if (extension == ".wav" || extension == ".WAV")
            return 0;
    }
    return 1;
}

// One metre of the sound world is the distance between the main scene's two markers. Without
// them, or with both at one place, the device's own factor stays.
void SetDistanceFactorFromMarkers(Scene* pScene)
{
    if (!pScene)
        return;
    Object* pFirst = pScene->FindObject("Dummy_meter01", kObjectPlain);
    Object* pSecond = pScene->FindObject("Dummy_meter02", kObjectPlain);
    if (!pFirst || !pSecond)
        return;
    const float* a = pFirst->GetPosition();
    const float* b = pSecond->GetPosition();
    const float d = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    if (!(d > 0.0f))
        return;
    if (SUCCEEDED(SetDistanceFactor(1.0f / d)))
        LogPrint(&g_Log, " SetDistanceFactor: %f\n", static_cast<double>(1.0f / d));
    else
        ReportConsistencyError(__FILE__, __LINE__);
}

}  // namespace

void CScreensaverApp::InitSounds()
{
    if (m_bInitSound) {
        m_bInitSound = 0;
        const bool disabled = GetIntSetting(m_Settings, "DisableSound") != 0;
        if (!disabled && SUCCEEDED(InitDirectSound(m_hWnd))) {
            m_bSoundAvailable = 1;
            SetDistanceFactorFromMarkers(m_pMainScene.get());
        } else if (!disabled) {
            LogPrint(&g_Log, "Warning: DirectSound init failed!\n");
            *m_Settings.GetNode("DisableSound") = NodeValue(1);
        }
    }
    if (m_bInitMusic) {
        m_bInitMusic = 0;
        m_pMusicPlayer = new CMusicPlayer();
        if (GetIntSetting(m_Settings, "DisableMusic") != 0)
            return;
        if (m_bSoundAvailable || SUCCEEDED(InitDirectSound(m_hWnd))) {
            m_bMusicAvailable = 1;
        } else {
            LogPrint(&g_Log, "Warning: DirectSound init failed!\n");
            *m_Settings.GetNode("DisableMusic") = NodeValue(1);
        }
    }
}

SoundObject* CScreensaverApp::LoadSound(UINT resourceId, const char* name, bool positioned,
                                        bool frequencyControl)
{
    auto* sound = new SoundObject();
    if (m_bSoundAvailable) {
        if (name)
            LogPrint(&g_Log, "Loading sound %s\n", name);
        if (FAILED(
                sound->Create(resourceId, name, ReaderKindOf(name), positioned, frequencyControl)))
            ReportConsistencyError(__FILE__, __LINE__);
        else if (FAILED(sound->SetVolume(static_cast<unsigned>(
                     std::max(0, GetIntSetting(m_Settings, "SoundsVolumePercentage"))))))
            ReportConsistencyError(__FILE__, __LINE__);
    }
    // The first sound is played once in silence, so the device's first real play starts
    // without delay.
    if (m_Sounds.empty() && HasBuffer(*sound)) {
        const int volume = sound->GetVolume();
        sound->SetVolume(0);
        sound->PlayBuffer(false);
        sound->Stop();
        sound->SetVolume(static_cast<unsigned>(std::max(0, volume)));
    }
    m_Sounds.push_back(sound);
    return sound;
}

SoundObject* CScreensaverApp::LoadSound(const std::string& name, bool positioned,
                                        bool frequencyControl)
{
    return LoadSound(0, name.c_str(), positioned, frequencyControl);
}

unsigned CScreensaverApp::GetSoundLoadingUnits(const std::string& name)
{
    return SoundObject::GetLoadingUnits(0, name.c_str(), ReaderKindOf(name.c_str()));
}

void CScreensaverApp::SetSoundsVolume(int percent, bool positionedOnly)
{
    const float setting = static_cast<float>(GetIntSetting(m_Settings, "SoundsVolumePercentage"));
    const int volume = static_cast<int>(static_cast<float>(percent) / 100.0f * setting);
    for (SoundObject* sound : m_Sounds) {
        if (!sound || (positionedOnly && !sound->Is3D()))
            continue;
        sound->SetVolume(static_cast<unsigned>(std::max(0, volume)));
    }
}

void CScreensaverApp::DeleteMusic()
{
    // The list keeps its length: the title may still hold indices into it.
    for (SoundObject*& sound : m_Sounds) {
        if (sound && HasBuffer(*sound))
            sound->Stop();
        delete sound;
        sound = nullptr;
    }
    if (m_pMusicPlayer) {
        m_pMusicPlayer->Stop(false);
        delete m_pMusicPlayer;
        m_pMusicPlayer = nullptr;
    }
}

void CScreensaverApp::UpdateSoundObjects()
{
    SoundObject::UpdateAll();
    // The listener hears from the main scene's current camera.
    Camera* pCamera = m_pMainScene ? m_pMainScene->GetCamera() : nullptr;
    if (!pCamera)
        return;
    const float* p = pCamera->GetPosition();
    const SoundVector position{p[0], p[1], p[2]};
    const SoundVector velocity;
    pCamera->UpdateView();
    const D3DXMATRIX& view = pCamera->GetViewMatrix();
    const SoundVector front{view._13, view._23, view._33};
    // The up vector comes as (x, z, y) while the camera exchanges y and z.
    const D3DXVECTOR3 up = pCamera->GetUpVector();
    const SoundVector top{up.x, up.y, up.z};
    SetListenerParameters(&position, &velocity, &front, &top, 0.0f);
}

bool CScreensaverApp::IsSoundsInWallpaper()
{
    return GetIntSetting(m_Settings, "SoundsInWallpaper") > 0;
}

bool CScreensaverApp::IsMusicInWallpaper()
{
    return GetIntSetting(m_Settings, "MusicInWallpaper") > 0;
}
