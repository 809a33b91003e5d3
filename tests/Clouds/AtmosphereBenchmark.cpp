// The atmosphere's costs with the shipped tuning:
// - "Prewarm": the clouds' 60 simulated seconds (600 steps with the run-in) along a straight
//   flight; part of the start-up, the target is under 30 ms.
// - "Frame": one 60 fps frame after the pre-warm on the recording device, the flight moving on:
//   spawning, stepping and writing the vertices (the particle count is printed).
// - "FogUpdate": the fog colour from a camera's direction.
// - "DrawClouds" on llvmpipe at 1280 x 720 with LP_NUM_THREADS=2: 1,000 cloud particles of the
//   shipped sizes in front of the camera over a cleared picture, read back to wait for it;
//   "ClearAndReadBack" is the same without the draw, to subtract.
#include "AtmosphereTestSupport.h"
#include "Clouds/FogController.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Objects/Object.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Platform/System/Random.h"
#include "Support/BenchDeviceScope.h"
#include "Support/ShippedTuning.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The clouds over a flight north along a long straight path, the camera behind the sleigh.
struct CCloudScene {
    TuningControl Tuning;
    CPath Path;
    CPathFlight Flight;
    std::unique_ptr<CCloudsOverFlight> pClouds;
    Object Camera{"Camera01"};

    CCloudScene()
    {
        LoadShippedTuning(Tuning);
        Path.BuildSegmentPath({0, 0, 470}, {0, 200000, 470});
        Flight.pPath = &Path;
        pClouds = std::make_unique<CCloudsOverFlight>(&Flight);
        pClouds->Clouds.BindTuning("Clouds", Tuning);
        pClouds->Clouds.GetRenderer().SetTexture(
            ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("CloudParticle.tga")).Get());
        Camera.SetPosition(0, -400, 560);
        CCloudParticleRenderer::SetCamera(&Camera);
    }
    // The sleigh and its camera move on by one frame, then the clouds' frame.
    void Frame()
    {
        Flight.Distance += Flight.Speed * kFrame;
        Camera.SetPosition(0, Flight.Distance - 400, 560);
        pClouds->Clouds.UpdateAndRender();
    }
};

// The shared benchmark device, with the cloud camera reset.
class CDeviceScope : public CBenchDeviceScope {
public:
    explicit CDeviceScope(IDirect3D9* pD3D, UINT width = 640, UINT height = 480)
        : CBenchDeviceScope(pD3D, width, height, kFrame)
    {
    }
    ~CDeviceScope() { SetCloudCamera(nullptr); }
};

void Prewarm(benchmark::State& state)
{
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    CDeviceScope device(pD3D.Get());
    size_t particles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto pScene = std::make_unique<CCloudScene>();
        state.ResumeTiming();
        pScene->pClouds->Prewarm();
        state.PauseTiming();
        particles = pScene->pClouds->Clouds.GetParticleList().size();
        pScene.reset();
        state.ResumeTiming();
    }
    state.counters["particles"] = static_cast<double>(particles);
}
BENCHMARK(Prewarm)->Unit(benchmark::kMillisecond);

void Frame(benchmark::State& state)
{
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    CDeviceScope device(pD3D.Get());
    CRecordingDevice* pRecording = Platform::AsRecording(device.Get());
    CCloudScene scene;
    scene.pClouds->Prewarm();
    for (int frame = 0; frame < 600; ++frame)  // ten seconds of flight after the start
        scene.Frame();
    for (auto _ : state) {
        scene.Frame();
        pRecording->Recorder().ClearCalls();
    }
    state.counters["particles"] =
        static_cast<double>(scene.pClouds->Clouds.GetParticleList().size());
}
BENCHMARK(Frame)->Unit(benchmark::kMicrosecond);

void FogUpdate(benchmark::State& state)
{
    TuningControl tuning;
    LoadShippedTuning(tuning);
    FogController fog;
    fog.BindTuning(tuning, "Fog.Controller");
    Camera camera("Camera01");
    camera.SetTargetPoint({-10, -7, 3});
    fog.SetCamera(&camera);
    for (auto _ : state)
        benchmark::DoNotOptimize(fog.Update());
}
BENCHMARK(FogUpdate)->Unit(benchmark::kNanosecond);

// 1,000 particles of the shipped sizes and transparency on llvmpipe at 1280 x 720.
void MeasureDraw(benchmark::State& state, bool bDraw)
{
    setenv("LP_NUM_THREADS", "2", 1);
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    CDeviceScope device(pD3D.Get(), 1280, 720);
    if (!device.Get()) {
        state.SkipWithError("no OpenGL device through EGL");
        return;
    }
    CCloudScene scene;
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, -400, 560), at(0, 1500, 420), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 16.0f / 9.0f, 1.0f, 20000.0f);
    GetRenderStateManager()->SetTransformCached(D3DTS_VIEW, &view);
    GetRenderStateManager()->SetTransformCached(D3DTS_PROJECTION, &projection);
    // A 40 × 25 sheet of particles 300 to 1,500 units ahead, in the band's height.
    const TCloudParticleOptions& options = scene.pClouds->Clouds.GetOptions();
    std::vector<TCloudParticle> particles(1000);
    CCloudParticleRenderer& renderer = scene.pClouds->Clouds.GetRenderer();
    renderer.SetColor(0.49f, 0.61f, 0.76f, 1.0f);
    for (size_t i = 0; i < particles.size(); ++i) {
        TCloudParticle& particle = particles[i];
        particle.Position = D3DXVECTOR3(-1000.0f + 50.0f * static_cast<float>(i % 40),
                                        300.0f + 48.0f * static_cast<float>(i / 40),
                                        400.0f + static_cast<float>(i % 7) * 20.0f);
        particle.Size = (options.ParticleStartSizeFrom + options.ParticleStartSizeTo) / 2.0f;
        particle.Angle = static_cast<float>(i);
        particle.Alpha = options.ParticleMaxTransparence;
        particle.pOptions = &options;
        renderer.GetParticles().push_back(&particle);
    }
    for (auto _ : state)
        device.DrawAndReadBack([&] {
            if (bDraw)
                renderer.Render();
        });
    state.counters["particles"] = static_cast<double>(renderer.GetParticles().size());
    renderer.GetParticles().clear();
}

void ClearAndReadBack(benchmark::State& state)
{
    MeasureDraw(state, false);
}
void DrawClouds(benchmark::State& state)
{
    MeasureDraw(state, true);
}
BENCHMARK(ClearAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DrawClouds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
