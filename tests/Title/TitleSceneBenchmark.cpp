// The title's team rigging over the shipped packs on the recording device, sound off:
// - "TeamPhysicsFrame": frame step 7 of one 60 fps frame a minute into the flight (the flight's
//   own step is not timed): the team's transforms without skinning and the harness's physics
//   step; target under 3 ms.
// - "TeamSkinningFrame": one frame of every skinning modifier of the team; target under 2 ms.
// - "RiggingSetUp": the rigging's steps of the scene load on freshly loaded packs (the packs'
//   load is not timed), with each step's milliseconds as counters: the sky, the harness and its
//   physics, the 101 settling passes of the deer offsets, the noise and the reindeer colour.
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scene/SkeletalAnimationModifier.h"
#include "Support/BenchDeviceScope.h"
#include "Support/ScopedEnv.h"
#include "Support/ShippedTuning.h"
#include "Support/TempFolder.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/Timer.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The title application on the benchmark's device, its settings and state in a temporary
// folder, with the shipped tuning file.
class CBenchTitle {
public:
    explicit CBenchTitle(IDirect3DDevice9* pDevice)
    {
        m_App.m_pd3dDevice = pDevice;
        m_App.ReadSettings();
        *m_App.m_Settings.GetNode("DisableSound") = NodeValue(1);
        *m_App.m_Settings.GetNode("DisableMusic") = NodeValue(1);
        *m_App.m_Settings.GetNode("GraphicsQuality") = NodeValue(2);
        m_App.m_bInitSound = 0;
        m_App.m_bInitMusic = 0;
        LoadShippedTuning(m_App.m_TuningControl);
    }
    ~CBenchTitle()
    {
        m_App.DeleteScene();
        m_App.m_pMainScene.reset();
    }
    CBenchTitle(const CBenchTitle&) = delete;
    CBenchTitle& operator=(const CBenchTitle&) = delete;

    CNivorDorvinApp& App() { return m_App; }

private:
    CTempFolder m_Folder;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Folder / "config")};
    CScopedEnv m_State{"XDG_STATE_HOME", (m_Folder / "state")};
    CNivorDorvinApp m_App{""};
};

// A recording device and the title on it with the shipped packs loaded.
class CLoadedTitle {
public:
    CLoadedTitle() { m_Title.App().LoadScene(); }
    CNivorDorvinApp& App() { return m_Title.App(); }

private:
    ComPtr<IDirect3D9> m_pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    CBenchDeviceScope m_Device{m_pD3D.Get(), 320, 240, kFrame};
    CBenchTitle m_Title{m_Device.Get()};
};

void TeamPhysicsFrame(benchmark::State& state)
{
    CLoadedTitle title;
    CNivorDorvinApp& app = title.App();
    // A minute into the flight.
    for (int frame = 0; frame < 3600; ++frame) {
        GetGlobalTimer()->Update();
        app.UpdateSleigh();
        app.UpdateTeamPhysics(kFrame);
    }
    for (auto _ : state) {
        state.PauseTiming();
        GetGlobalTimer()->Update();
        app.UpdateSleigh();
        state.ResumeTiming();
        app.UpdateTeamPhysics(kFrame);
    }
    state.counters["bodies"] = static_cast<double>(app.m_Physics.GetBodies().size());
    state.counters["joints"] = static_cast<double>(app.m_Physics.GetConstraints().size());
}
BENCHMARK(TeamPhysicsFrame)->Unit(benchmark::kMillisecond);

void TeamSkinningFrame(benchmark::State& state)
{
    CLoadedTitle title;
    CNivorDorvinApp& app = title.App();
    std::vector<std::pair<Object*, ObjectModifier*>> skins;
    app.m_pSleighScene->ForEachObject(".*", [&skins](Object* pObject) {
        for (int i = 0;
             ObjectModifier* pSkin = pObject->FindModifier("SkeletalAnimationModifierSSE", i); ++i)
            skins.emplace_back(pObject, pSkin);
    });
    size_t vertices = 0;
    for (const auto& [pObject, pSkin] : skins)
        vertices += static_cast<GeomObject*>(pObject)->GetVertexCount();
    for (auto _ : state) {
        // Each skin deforms once per advance of the clock.
        GetGlobalTimer()->Update();
        for (const auto& [pObject, pSkin] : skins)
            pSkin->Apply(pObject);
    }
    state.counters["skins"] = static_cast<double>(skins.size());
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(TeamSkinningFrame)->Unit(benchmark::kMillisecond);

void RiggingSetUp(benchmark::State& state)
{
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    CBenchDeviceScope device(pD3D.Get(), 320, 240, kFrame);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    double sky = 0.0, harness = 0.0, settle = 0.0, noise = 0.0;
    for (auto _ : state) {
        CBenchTitle title(device.Get());
        CNivorDorvinApp& app = title.App();
        app.ReadGraphicsQuality();
        app.m_pMainScene = {new Scene(device.Get()), [](Scene* pScene) { delete pScene; }};
        app.m_pSkyboxScene = std::make_unique<Scene>(device.Get());
        app.m_pSleighScene = std::make_unique<Scene>(device.Get());
        app.m_pMainScene->Load("Land.SSS", nullptr);
        app.m_pSleighScene->Load("Sani.SSS", nullptr);
        app.m_pSleighScene->Load("Sbruya.SSS", nullptr);

        const Clock::time_point start = Clock::now();
        app.InitSkybox("Skybox1024.sss", nullptr);
        const Clock::time_point skyDone = Clock::now();
        app.InitHarness();
        app.InitPhysics();
        const Clock::time_point harnessDone = Clock::now();
        app.InitDeerOffsets();
        const Clock::time_point settleDone = Clock::now();
        app.InitObjectNoise();
        app.InitDeerMeshes();
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        sky += ms(skyDone - start);
        harness += ms(harnessDone - skyDone);
        settle += ms(settleDone - harnessDone);
        noise += ms(end - settleDone);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["sky_ms"] = sky / n;
    state.counters["harness_physics_ms"] = harness / n;
    state.counters["settle_ms"] = settle / n;
    state.counters["noise_colour_ms"] = noise / n;
}
BENCHMARK(RiggingSetUp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
