// The title's team rigging over the shipped packs on the recording device, sound off:
// - "TeamPhysicsFrame": frame step 7 of one 60 fps frame a minute into the flight (the flight's
//   own step is not timed): the team's transforms without skinning and the harness's physics
//   step; target under 3 ms.
// - "TeamSkinningFrame": one frame of every skinning modifier of the team; target under 2 ms.
// - "RiggingSetUp": the rigging's steps of the scene load on freshly loaded packs (the packs'
//   load is not timed), with each step's milliseconds as counters: the sky, the harness and its
//   physics, the 101 settling passes of the deer offsets, the noise and the reindeer colour.
// - "TitleFrame/<quality>": what a machine with a graphics card pays for a frame, which is our
//   own processor time alone: the title's whole frame (its update, the shell's frame around it)
//   at graphics quality 3 and 4 on the recording device at 640x360, which rasterises nothing,
//   over 30 s of the flight at 30 fps after a 2 s start. The time is the process's processor
//   time per frame; the counters give each pass's share in processor ms per frame (the update,
//   then each pass's own updates and draw submission), and the draws, state changes and kB
//   handed to the device per frame. The recording device checks no data then, but its own
//   bookkeeping of each call is in the figures, as a driver's would be.
#include "Graphics/FrameSplit.h"
#include "Platform/Direct3D/DeviceFrontEnd.h"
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
    explicit CBenchTitle(IDirect3DDevice9* pDevice, int quality = 2)
    {
        m_App.m_pd3dDevice = pDevice;
        // The device's own capabilities, as the shell reads them: a card that rasterises.
        pDevice->GetDeviceCaps(&m_App.m_d3dCaps);
        m_App.ReadSettings();
        *m_App.m_Settings.GetNode("DisableSound") = NodeValue(1);
        *m_App.m_Settings.GetNode("DisableMusic") = NodeValue(1);
        *m_App.m_Settings.GetNode("GraphicsQuality") = NodeValue(quality);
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
    explicit CLoadedTitle(int quality = 2, UINT width = 320, UINT height = 240,
                          float frameSeconds = kFrame)
        : m_Device(m_pD3D.Get(), width, height, frameSeconds), m_Title(m_Device.Get(), quality)
    {
        m_Title.App().LoadScene();
    }
    CNivorDorvinApp& App() { return m_Title.App(); }

private:
    ComPtr<IDirect3D9> m_pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    CBenchDeviceScope m_Device;
    CBenchTitle m_Title;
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

constexpr float kTitleFrame = 1.0f / 30.0f;
constexpr int kStartFrames = 60;
constexpr int kMeasuredFrames = 900;

void TitleFrame(benchmark::State& state)
{
    CLoadedTitle title(static_cast<int>(state.range(0)), 640, 360, kTitleFrame);
    CNivorDorvinApp& app = title.App();
    Platform::AsRecording(app.m_pd3dDevice)->StopCheckingData();
    FrameSplit::EnableWithoutLog();
    const auto frame = [&app] {
        GetGlobalTimer()->Update();
        app.UpdateFrame();
        app.RenderFrame();
    };
    for (int i = 0; i < kStartFrames; ++i)
        frame();
    int frames = 0;
    FrameSplit::TakeTotals(&frames);
    for (auto _ : state)
        frame();
    const std::vector<FrameSplit::PassTotals> passes = FrameSplit::TakeTotals(&frames);
    FrameSplit::PassTotals sum;
    for (const FrameSplit::PassTotals& pass : passes) {
        state.counters[pass.Name + "_ms"] = pass.ProcessorSeconds * 1000.0 / frames;
        sum.Draws += pass.Draws;
        sum.StateChanges += pass.StateChanges;
        sum.UploadedBytes += pass.UploadedBytes;
    }
    state.counters["draws"] = static_cast<double>(sum.Draws) / frames;
    state.counters["state_changes"] = static_cast<double>(sum.StateChanges) / frames;
    state.counters["upload_kB"] = static_cast<double>(sum.UploadedBytes) / 1024.0 / frames;
}
BENCHMARK(TitleFrame)
    ->Arg(3)
    ->Arg(4)
    ->Iterations(kMeasuredFrames)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
