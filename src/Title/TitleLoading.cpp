// The title's scene load: the quality switches, the three scenes and their packs, then the
// set-up steps in their fixed order, and the beards' list.
#include "D3DApplication/ShellSettings.h"
#include "Effects/Material.h"
#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Title/TitleSounds.h"
#include "Utils/Log.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr std::array<const char*, 3> kSkyboxPacks = {"Skybox512.sss", "Skybox1024.sss",
                                                     "Skybox2048.sss"};
constexpr int kHighestQuality = 4;

// The scene loader's progress goes to the shell's loading screen, one unit a report.
class CSceneProgress : public Scene::CLoadingProgressHandler {
public:
    explicit CSceneProgress(CScreensaverApp& app) : m_App(app) {}
    void OnLoadingProgress(int index, int total) override { m_App.OnLoadingProgress(index, total); }

private:
    CScreensaverApp& m_App;
};

}  // namespace

bool CNivorDorvinApp::ReadGraphicsQuality()
{
    const int stored = GetIntSetting(m_Settings, "GraphicsQuality");
    const int q = std::clamp(stored, 0, kHighestQuality);
    if (q != stored)
        LogPrint(&g_Log, "GraphicsQuality %i is outside 0-%i; taken as %i\n", stored,
                 kHighestQuality, q);
    m_GraphicsQuality = q;
    m_bHighQualityTextures = HasHighQualityTextures(q) ? 1 : 0;
    m_SkyboxSize = q == 0 ? 0 : q < 4 ? 1 : 2;
    m_bSimpleShading = q < 3 || m_d3dCaps.PixelShaderVersion < D3DPS_VERSION(2, 0);
    m_bSnowfall = q >= 2;
    m_bSparks = q >= 2;
    m_bClouds = q >= 3;
    return q > 2;
}

HRESULT CNivorDorvinApp::LoadScene()
{
    ReadGraphicsQuality();
    // On a software rasteriser the landscape's fill is the largest cost of a frame: it is drawn
    // at a reduced resolution and stretched, and the team and the particles over it stay sharp.
    // The frame picks the scale (TitleFrame.h).
    m_bSoftwareLandscape = !(m_d3dCaps.DevCaps & D3DDEVCAPS_HWRASTERIZATION);
    if (m_bSoftwareLandscape)
        LogPrint(&g_Log,
                 "Software rasteriser: the landscape is drawn at %.0f%% of the resolution, %.0f%% "
                 "in thick cloud\n",
                 kSoftwareLandscapeScale * 100.0f, kCloudyLandscapeScale * 100.0f);
    // Every pack computes its tangent frames afresh.
    Mesh::SetTangentCacheEnabled(false);

    m_SceneTuningOwner.Bind(m_TuningControl);
    m_pMainScene = {new Scene(m_pd3dDevice), [](Scene* pScene) { delete pScene; }};
    m_pSkyboxScene = std::make_unique<Scene>(m_pd3dDevice);
    m_pSleighScene = std::make_unique<Scene>(m_pd3dDevice);
    LogPrint(&g_Log, "Loading scene...\n");

    const char* skyboxPack = kSkyboxPacks[static_cast<size_t>(m_SkyboxSize)];
    m_nLoadingTotal += static_cast<unsigned>(
        m_pMainScene->ParseSceneFile("Land.SSS") + m_pSkyboxScene->ParseSceneFile(skyboxPack) +
        m_pSleighScene->ParseSceneFile("Sani.SSS") + m_pSleighScene->ParseSceneFile("Sbruya.SSS"));
    if (GetIntSetting(m_Settings, "DisableSound") == 0)
        m_nLoadingTotal += CountTitleSoundLoadingUnits();

    if (m_bSimpleShading) {
        // No pack builds the maps that only the title's effects use.
        DisableMapSlot(kMapBump);
        DisableMapSlot(kMapEnvironmentAlpha);
    }

    CSceneProgress progress(*this);
    m_pMainScene->Load("Land.SSS", &progress);
    m_pMainScene->BindTuning(&m_TuningControl, "Scene.");
    m_pMainScene->RebuildOctree();
    m_pSleighScene->Load("Sani.SSS", &progress);
    // The team is lit by the landscape's lights as well as its own.
    m_pSleighScene->SetLightList(m_pMainScene->GetLightList());
    m_pSleighScene->Load("Sbruya.SSS", &progress);

    LogPrint(&g_Log, "Init skybox\n");
    InitSkybox(skyboxPack, &progress);
    LogPrint(&g_Log, "Init cameras\n");
    InitCameras();
    // The later steps log nothing of their own; the load benchmark asks for a line after each.
    const bool logSteps = std::getenv("ND_LOG_LOAD_STEPS") != nullptr;
    const auto stepDone = [logSteps](const char* step) {
        if (logSteps)
            LogPrint(&g_Log, "Load step done: %s\n", step);
    };
    InitHarness();
    stepDone("harness");
    InitPhysics();
    stepDone("physics");
    InitSleighFlight();
    stepDone("sleigh flight");
    if (m_bSparks)
        InitHoofSparks(*m_pSleighScene, &m_SleighFlight);
    stepDone("hoof sparks");
    if (!m_bSimpleShading)
        InitEffects();
    stepDone("effects");
    InitReindeer();
    stepDone("reindeer");
    if (m_bSnowfall)
        InitSnowfall(*m_pSleighScene, *m_pMainScene);
    stepDone("snowfall");
    if (m_bClouds)
        InitClouds(&m_SleighFlight);
    stepDone("clouds");
    InitTowns();
    m_FarTiles.Bind(*m_pMainScene);
    stepDone("towns");
    m_FogController.BindTuning(m_TuningControl, "Fog.Controller");
    stepDone("fog");
    InitDeerOffsets();
    stepDone("deer offsets");
    InitObjectNoise();
    InitDeerMeshes();
    stepDone("object noise and reindeer colour");
    InitBeardCenters();
    stepDone("beards");
    // The shell skips its own sound start-up once the title has made it during loading.
    InitSounds();
    return S_OK;
}

void CNivorDorvinApp::InitBeardCenters()
{
    m_pSleighScene->ForEachObject("Deer..boroda..", [this](Object* pObject) {
        auto* pBeard = dynamic_cast<GeomObject*>(pObject);
        if (!pBeard)
            return;
        Object* pCenter =
            m_pSleighScene->FindObject("Dummy_center_" + pBeard->GetName(), kObjectPlain);
        if (!pCenter) {
            SetBeardVisible(*pBeard, false);
            return;
        }
        pBeard->GetRenderStates().SetZWrite(FALSE);
        m_SortedObjects.push_back({pBeard, pCenter, 0.0f});
    });
}
