// The title's application class on the screensaver shell: the product's identity, its setting
// defaults, its per-frame update (the opening fade, the sound and music ramps) and its sounds:
// the sleigh bells and the wind looping, the driver's laugh, hoof sounds from random reindeer
// at random intervals, and the built-in music or the user's playlist.
// It loads the landscape into the shell's main scene and the sleigh team into a scene of its own
// (the sky's scene stays empty), and draws each frame in two depth ranges: the landscape far, then
// the team near, then the beards, the sparks and the snow.
// Its input is the shell's, except that the tuning panel takes the keys while it is switched on.
// Main thread only.
// Does not: fly the sleigh, rig the team, load or attach the sky, or set up the title's materials
// or noise.
#pragma once

#include "Clouds/CloudParticleSystem.h"
#include "Clouds/CloudPositionGenerator.h"
#include "Clouds/FogController.h"
#include "D3DApplication/ScreensaverApp.h"
#include "Particles/DeerHoofParticles.h"
#include "Particles/NivorSaniSparks.h"
#include "Snowfall/SnowfallParticleSystem.h"
#include "Title/CameraSelector.h"
#include "Title/NivorSani.h"
#include "Title/RandomSoundScheduler.h"
#include "Title/TitleFrame.h"

#include <memory>
#include <string>
#include <vector>

class Camera;
class CSleighFlightView;
class GeomObject;
class Object;
class Scene;

class CNivorDorvinApp : public CScreensaverApp {
public:
    explicit CNivorDorvinApp(const std::string& commandLine);
    // The members in reverse order (the sky and sleigh scenes among them), then the shell.
    ~CNivorDorvinApp() override;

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

    // The clouds (TitleClouds.cpp): set up ahead of the flight, pre-warmed with 60 simulated
    // seconds on the first frame, then stepped and drawn each frame after the landscape pass.
    void InitClouds(const CSleighFlightView* pFlight);
    void PrewarmClouds(Scene& mainScene);
    void RenderClouds(Scene& mainScene);
    CCloudParticleSystem m_Clouds;
    NivorSaniCloudPosGen m_CloudPosGen;
    CCloudAirplanePosGenerator m_CloudGenerator;
    FogController m_FogController;
    bool m_bCloudsStarted = false;

    SoundObject* m_pSleighBellsSound = nullptr;
    SoundObject* m_pHoHoSound = nullptr;
    SoundObject* m_pWindSound = nullptr;
    RandomSoundScheduler m_HoofScheduler;
    bool m_bAmbientLoopsStarted = false;
    bool m_bMusicStarted = false;

    // ---- The sleigh flight (TitleFlight.cpp) ----
    // Carries the team's path dummies, creates the driver, adds the towns and points, then ten
    // warm-up sub-steps; without the dummies or the driver one log line and the team stands.
    void InitSleighFlight();
    // One frame of the flight on the scene clock, then the driver's queue.
    void UpdateSleigh();
    // Every "Nivor." key into the flight; the height noise starts again from 0.
    void ReadSleighSettings();
    // "Run" on each of "Deer01" to "Deer08".
    void InitReindeer();
    NivorSaniManager m_SleighFlight;
    float m_AltitudeRampSeconds = 5.0f;  // "Nivor.AltitudeAmplitudeInitializationTime"

    // The main scene's geometry objects with their axes and names on screen, or without.
    void ShowObjectLabels(bool bShow);

    // ---- Loading (TitleLoading.cpp) ----
    // Sets the quality switches from "GraphicsQuality" and the device's pixel shaders; true
    // above quality 2.
    bool ReadGraphicsQuality();
    // The beards drawn last, far ones first; beards without a centre object are hidden.
    void InitBeardCenters();

    // ---- The frame (TitleFrame.cpp) ----
    void DrawSortedObjects();

    // The quality switches, set by ReadGraphicsQuality.
    int m_GraphicsQuality = 0;  // 0 to 4
    bool m_bSimpleShading = false;
    bool m_bClouds = true;
    bool m_bSnowfall = true;
    bool m_bSparks = true;
    int m_SkyboxSize = 0;  // the sky pack: 0, 1 or 2
    std::unique_ptr<Scene> m_pSkyboxScene;
    std::unique_ptr<Scene> m_pSleighScene;
    std::vector<SortedObjectEntry> m_SortedObjects;

    // ---- Shots (TitleCameras.cpp) ----
    // The tracking camera, the six towns a tracking shot can look at, and every camera of the
    // sleigh scene with its planes and aspect, grouped by its name; then the tuned values.
    void InitCameras();
    void ReadCameraSelectorSettings();
    void AddSecondaryTrackingObject(Scene& scene, const std::string& name);
    // Frame step 4: the user-steered follow camera, the selector's shots with their fade, or the
    // fixed camera "CameraNo", made current in both scenes and applied.
    void UpdateCamera();
    CameraSelector m_CameraSelector;
    // The sleigh scene's cameras in name order, found at load.
    std::vector<Camera*> m_SleighCameras;

private:
    // Read once, on the first frame.
    TitleRenderParameters m_RenderParameters;
    bool m_bRenderParametersRead = false;
};
