// The title's application class on the screensaver shell: the product's identity, its setting
// defaults, its per-frame update (the opening fade, the sound and music ramps) and its sounds:
// the sleigh bells and the wind looping, the driver's laugh, hoof sounds from random reindeer
// at random intervals, and the built-in music or the user's playlist.
// It loads the landscape into the shell's main scene, the sleigh team and the sky into scenes of
// their own, rigs the team (harness and its physics, deer offsets, object noise), and draws each
// frame in two depth ranges: the landscape far, then the team near, then the beards, the sparks
// and the snow.
// The team flies round the towns and free points of the landscape (Title/NivorSani.h), seen
// through shots chosen among the packs' cameras (Title/CameraSelector.h).
// Its input is the shell's, except that the tuning panel takes the keys while it is switched on.
// Main thread only.
#pragma once

#include "Clouds/CloudParticleSystem.h"
#include "Clouds/CloudPositionGenerator.h"
#include "Clouds/EffectControllers.h"
#include "Clouds/FogController.h"
#include "D3DApplication/ScreensaverApp.h"
#include "Graphics/ReducedResolutionPass.h"
#include "Particles/DeerHoofParticles.h"
#include "Particles/NivorSaniSparks.h"
#include "Scene/NoiseModifiers.h"
#include "Scene/PhysicsSystem.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"
#include "Snowfall/SnowfallParticleSystem.h"
#include "Title/CameraSelector.h"
#include "Title/FarTiles.h"
#include "Title/NivorSani.h"
#include "Title/RandomSoundScheduler.h"
#include "Title/TitleFrame.h"

#include <memory>
#include <string>
#include <vector>

class Camera;
class CSleighFlightView;
class GeomObject;
class Material;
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

    // The title's materials (TitleMaterials.cpp). Without simple shading: the team's materials
    // by name prefix get the metal-wood-plastic effects, "Bump." values and the tuned ambient
    // colour of their objects, then the river its reflecting water. At every quality the towns'
    // and trees' window materials glow by "IlluminateTexture.Factor".
    void InitEffects();
    void InitMaterials();
    void InitRiver();
    void InitTowns();
    std::vector<std::shared_ptr<CBumpEffectVariables>> m_BumpVariables;
    Material* m_pRiverMaterial = nullptr;  // the river's last mesh's, owned by the main scene
    ComPtr<IDirect3DCubeTexture9> m_pRiverEnvironmentTexture;
    CRiverEffectControl m_RiverControl;

    // ---- Scene rigging (TitleRigging.cpp): the sky, the harness, its physics, the reindeer's
    // ambient colour ----
    // The sky pack at its stored size with one mip level, each of its objects a far object of
    // the main scene's render queue drawn without fog.
    void InitSkybox(const char* pack, Scene::CLoadingProgressHandler* pProgress);
    void CentreSkyOnEye(const float* pEye);
    // Skins "Shape03" and "Rein01" on every hierarchy update and draws them whatever the culling.
    void InitHarness();
    // The harness's bodies and joints in the frame of "PathMoveDummy03", with the reindeer's
    // collision spheres.
    void InitPhysics();
    // The reindeer meshes and beards take the "Ambient." colour, and every edit of it.
    void InitDeerMeshes();
    // Frame step 7: the team's transforms without skinning, then the physics step over the
    // application clock's elapsed time.
    void UpdateTeamPhysics(float elapsedSeconds);

    PhysicsSystem m_Physics;
    std::vector<std::shared_ptr<FarObject>> m_SkyboxObjects;
    // The skinning modifiers of the harness, on the objects' modifier lists.
    std::vector<std::unique_ptr<ObjectModifier>> m_HarnessSkins;

    // ---- Deer offsets and object noise (TitleNoise.cpp) ----
    // A reindeer's placement dummy moved by its tuned offset within its pair's frame.
    struct OffsetTranslation {
        explicit OffsetTranslation(Object* pObject);
        void SetStaticOffset(float x, float y, float z);
        // Local matrix = base × translation(amount × offset).
        void Apply(float amount);

        D3DXMATRIX Base;
        Object* pObject;
        D3DXVECTOR3 Offset{0.0f, 0.0f, 0.0f};
    };
    struct NoiseObjectEntry {
        CNoiseCoord* pNoise;
        Object* pObject;
        std::string Stem;
    };
    // The dummies' offsets and noise, then 101 passes in which the harness settles while the
    // dummies move to their offsets.
    void InitDeerOffsets();
    // A rotation and a translation noise pair on the sleigh's dummy, the driver's head, hat,
    // moustache and ribbons and the reindeer's tails, ears and necks.
    void InitObjectNoise();
    // Rotation first, then translation; random phases in [10, 1000] unless one is given.
    void AddNoiseObject(Object* pObject, const std::string& stem, bool bRandomPhase,
                        const D3DXVECTOR3& phase);
    // Every noise pair from its stem's "ObjectNoise." keys.
    void ReadObjectNoiseSettings();
    void ReadNoiseParameters(CNoiseCoord& noise, const std::string& stem);

    // The handlers bound to the loaded scenes' objects and materials ("DeerOffset.",
    // "Ambient.", the towns' texture factor): bound by LoadScene, released by DeleteScene.
    TuningHandlerOwner m_SceneTuningOwner;
    // Filled completely before any handler binds to an entry: the entries never move.
    std::vector<OffsetTranslation> m_DeerOffsets;
    std::vector<std::shared_ptr<CNoiseTranslation>> m_DeerNoise;
    std::vector<NoiseObjectEntry> m_TranslationNoise;
    std::vector<NoiseObjectEntry> m_RotationNoise;
    std::vector<std::unique_ptr<ObjectModifier>> m_NoiseModifiers;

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
    // The landscape and its clouds, at a reduced resolution on a software rasteriser.
    CReducedResolutionPass m_LandscapePass;
    // The far tiles' coarse twins, chosen before each landscape pass.
    CFarTiles m_FarTiles;
    bool m_bSoftwareLandscape = false;
    bool m_bCloudyLandscape = false;  // the last frame's landscape was drawn as in thick cloud
    bool m_bRenderParametersRead = false;
};
