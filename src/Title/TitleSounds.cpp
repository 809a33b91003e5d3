// The title's sounds: loading them after the shell has started the sound device, binding them
// to the scene objects they follow, their levels and distances from live tuning, the ambient
// loops, the hoof schedule and the music tracks.
#include "Title/TitleSounds.h"

#include "Audio/MusicPlayer.h"
#include "Audio/Playlist.h"
#include "D3DApplication/ShellSettings.h"
#include "Objects/Object.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/Log.h"
#include "Utils/SystemUtils.h"

namespace {

// The far distance passed for the hoof sounds; of their two distances only the near one comes from
// tuning.
constexpr float kHoofMaxDistance = 1000000.0f;

// Where the object is now, and from then on every frame.
void Follow(SoundObject& sound, Object* emitter)
{
    // A scene object that was not found is no error here: the sound then simply gets no emitter.
    if (!emitter)
        return;
    sound.SetEmitter(emitter);
    sound.Update();
}

}  // namespace

// Sums over kTitleSoundFiles, which names the same four files InitSounds loads. A sound added to
// InitSounds must join that table too, or the count no longer matches the loading.
unsigned CountTitleSoundLoadingUnits()
{
    unsigned units = 0;
    for (const char* name : kTitleSoundFiles)
        units += CScreensaverApp::GetSoundLoadingUnits(name);
    return units;
}

TitleSoundEmitters FindTitleSoundEmitters(Scene& sleighScene)
{
    TitleSoundEmitters emitters;
    emitters.pSleighPath = sleighScene.FindObject("PathMoveDummy05", kObjectPlain);
    emitters.pDriverFace = sleighScene.FindObject("Nivor_facebone01", kObjectPlain);
    // The visitor appends to the local emitters by reference, so it relies on being run before
    // this function returns.
    sleighScene.ForEachObject("Deer..Jaw",
                              [&emitters](Object* pJaw) { emitters.Jaws.push_back(pJaw); });
    return emitters;
}

void AddTitleMusic(CMusicPlayer& player, const std::string* playlist)
{
    // Null and empty differ: an empty text still goes through ResolvePlaylistEntry and never
    // brings in the built-in track.
    if (!playlist) {
        player.AddTrack("cristmas_4(ogg).ogg", 200, kOggTrack, 0, 100);
        return;
    }
    std::vector<std::string> entries;
    ResolvePlaylistEntry(entries, "", *playlist);
    // The ending is compared case-sensitively and without the dot: "a.ogg" becomes an Ogg stream,
    // "a.OGG" a media track.
    for (const std::string& entry : entries)
        player.AddTrack(entry, 0, entry.ends_with("ogg") ? kOggTrack : kMediaTrack, 0, 100);
}

void CNivorDorvinApp::InitSounds()
{
    // The base class's part runs first, before either availability flag is read below.
    CScreensaverApp::InitSounds();
    if (m_bSoundAvailable) {
        // Without a sleigh scene the emitters are null and the jaw list is empty; the sounds are
        // still loaded, but follow nothing.
        const TitleSoundEmitters emitters =
            m_pSleighScene ? FindTitleSoundEmitters(*m_pSleighScene) : TitleSoundEmitters{};
        m_pSleighBellsSound = LoadSound(kSleighBellsSoundFile, true, false);
        Follow(*m_pSleighBellsSound, emitters.pSleighPath);
        m_pWindSound = LoadSound(kWindSoundFile, false, false);
        m_pHoHoSound = LoadSound(kHoHoSoundFile, true, false);
        // Only the following and the event depend on the face. The sound is loaded either way,
        // because ReadSoundSettings dereferences it.
        if (emitters.pDriverFace) {
            // The event added next captures this, so it must not fire once the application object
            // is gone.
            Follow(*m_pHoHoSound, emitters.pDriverFace);
            // The laugh starts one frame (of the packs' 30 a second) into each of the face's
            // laughing animations.
            emitters.pDriverFace->AddAnimationEvent(
                kThirtyFpsFrameMs * 0.001f, [this](void*, Object*, float) { PlayHoHoSound(); },
                nullptr);
        } else
            LogPrint(&g_Log, "ERROR: pNivorHoHoObj not found!\n");
        for (Object* jaw : emitters.Jaws)
            m_HoofScheduler.AddObject(jaw);
        m_HoofScheduler.AddSound(LoadSound(kHoofSoundFile, true, false));
        // Comes after all the loading: it dereferences the three sounds above and sets distances
        // only on hoof sounds the scheduler already holds.
        ReadSoundSettings();
    }
    // Tracks are given only to a player that can sound: one without a device would log a
    // failure for each of them.
    if (m_pMusicPlayer && m_bMusicAvailable) {
        // Any value but 0 selects the registry's list. If that text can't be read, no track is
        // added; the built-in one is not a fallback.
        if (GetIntSetting(m_Settings, "UsePlaylist") == 0) {
            AddTitleMusic(*m_pMusicPlayer, nullptr);
        } else {
            std::string playlist;
            if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE,
                                             GetProductKey(m_strScreensaverName).c_str(),
                                             "PlayList", playlist, IsWow64())))
                AddTitleMusic(*m_pMusicPlayer, &playlist);
        }
    }
}

// Reads every value afresh and keeps none, so it can run again after tuning changes. Where sound
// is available, InitSounds must have loaded the sounds first.
void CNivorDorvinApp::ReadSoundSettings()
{
    if (!m_bSoundAvailable)
        return;
    auto read = [this](const char* key) {
        return *m_TuningControl.GetLeaf(key, false)->GetValuePtr();
    };
    // The tuned value becomes the top of a range that starts at 0. It is held at zero before the
    // cast, since -5 as a 32-bit unsigned would become 4294967291.
    auto level = [](SoundObject& sound, float percent) {
        sound.SetVolumeRangeAndApply(
            0, static_cast<unsigned>(std::max(0, TruncateTuningValue(percent))));
    };
    auto distances = [](SoundObject& sound, float minimum, float maximum) {
        const SoundVector origin;
        sound.SetObjectProperties(&origin, &origin, minimum, maximum);
    };

    level(*m_pSleighBellsSound, read("Sounds.SleighBellsAmbient.MaxVolume"));
    const float bellsMax = read("Sounds.SleighBellsAmbient.MaxDist");
    distances(*m_pSleighBellsSound, read("Sounds.SleighBellsAmbient.MinDist"), bellsMax);
    level(*m_pHoHoSound, read("Sounds.NivorHoHo.MaxVolume"));
    const float hoHoMin = read("Sounds.NivorHoHo.MinDist");
    distances(*m_pHoHoSound, hoHoMin, read("Sounds.NivorHoHo.MaxDist"));
    level(*m_pWindSound, read("Sounds.Wind.MaxVolume"));
    for (int i = 0; i < m_HoofScheduler.GetSoundCount(); ++i)
        m_HoofScheduler.GetSound(i)->SetDistances(read("Sounds.Deer.Hoof.MinDistance"),
                                                  kHoofMaxDistance);
    const float maxTime = read("Sounds.Deer.Hoof.MaxTime");
    m_HoofScheduler.SetTimeRange(read("Sounds.Deer.Hoof.MinTime"), maxTime);
    // A negative count ends up as no timers, by the same clamp before the cast as in level.
    m_HoofScheduler.SetNumTimers(static_cast<unsigned>(
        std::max(0, TruncateTuningValue(read("Sounds.Deer.Hoof.NumSimultaneousSounds")))));
    const float maxLoops = read("Sounds.Deer.Hoof.MaxLoopRanges");
    m_HoofScheduler.SetLoopRange(TruncateTuningValue(read("Sounds.Deer.Hoof.MinLoopRanges")),
                                 TruncateTuningValue(maxLoops));
}

void CNivorDorvinApp::UpdateSounds()
{
    if (!m_bSoundAvailable)
        return;
    // The loops start on the first update rather than at loading, and the flag keeps later updates
    // from calling PlayBuffer for them again.
    if (!m_bAmbientLoopsStarted) {
        m_pSleighBellsSound->PlayBuffer(true);
        m_pWindSound->PlayBuffer(true);
        m_bAmbientLoopsStarted = true;
    }
    m_HoofScheduler.Update();
}

// Run by the event InitSounds puts on the driver's face. The argument false sets this one-off
// sound apart from the ambient loops, which pass true.
void CNivorDorvinApp::PlayHoHoSound()
{
    if (m_pHoHoSound)
        m_pHoHoSound->PlayBuffer(false);
}
