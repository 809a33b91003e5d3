// The title's application class on the screensaver shell: the product's identity, its setting
// defaults, its per-frame update (the opening fade, the sound and music ramps) and its sounds:
// the sleigh bells and the wind looping, the driver's laugh, hoof sounds from random reindeer
// at random intervals, and the built-in music or the user's playlist.
// Its input is the shell's, except that the tuning panel takes the keys while it is switched on.
// Main thread only.
// Does not: draw a scene yet (the shell's frame clears the picture and draws the loading screen
// and overlays over it).
#pragma once

#include "D3DApplication/ScreensaverApp.h"
#include "Particles/DeerHoofParticles.h"
#include "Particles/NivorSaniSparks.h"
#include "Snowfall/SnowfallParticleSystem.h"
#include "Title/RandomSoundScheduler.h"

#include <string>
#include <vector>

class CSleighFlightView;
class Object;
class Scene;

class CNivorDorvinApp : public CScreensaverApp {
public:
    explicit CNivorDorvinApp(const std::string& commandLine);

    void RegisterDefaultSettings() override;
    HRESULT LoadScene() override;
    HRESULT UpdateFrame() override;
    HRESULT RenderScene() override;
    void DeleteScene() override;
    // The tuning panel's keys first (when "EnableControl" is on), then the shell's.
    bool OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    // The shell's sound and music start, then the title's sounds and music tracks.
    void InitSounds() override;
    // Starts the ambient loops on the first frame, then runs the hoof sounds' schedule.
    void UpdateSounds() override;
    void OnTuningChanged(const std::string& key, const float& value) override;

    // Reads every "Sounds." tuning key: levels, distances and the hoof schedule.
    void ReadSoundSettings();
    // The driver's laugh, once.
    void PlayHoHoSound();

    // The sparks and the snowfall (TitleParticles.cpp), over the scenes they are given: the
    // sleigh scene holds the hooves, the spark markers and "Sani01", the main scene the camera.
    // The hooves of the eight reindeer and the sleigh's two spark markers; then the settings.
    void InitHoofSparks(Scene& sleighScene, const CSleighFlightView* pFlight);
    void ReadSleighSparkSettings();
    // One frame of both spark systems, each under its own acceleration.
    void RenderSparks();
    // The snow round "Sani01", seen by the main scene's camera, warmed up for 20 s; without
    // either one log line and no snow.
    void InitSnowfall(Scene& sleighScene, Scene& mainScene);
    void RenderSnowfall(Scene& mainScene);

    DeerHoofParticles m_HoofSparks;
    NivorSaniSparks m_SleighSparks;
    CSnowfallParticleSystem m_Snowfall;
    bool m_bSnowfallReady = false;

    // The sleigh scene's objects in name order, which the title's sounds follow; filled when the
    // sleigh scene is loaded.
    std::vector<Object*> m_SleighObjects;
    SoundObject* m_pSleighBellsSound = nullptr;
    SoundObject* m_pHoHoSound = nullptr;
    SoundObject* m_pWindSound = nullptr;
    RandomSoundScheduler m_HoofScheduler;
    bool m_bAmbientLoopsStarted = false;
    bool m_bMusicStarted = false;
};
