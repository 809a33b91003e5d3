// The particle systems' costs with the shipped tuning:
// - "Frame": one 60 fps frame of the CPU work on the recording device: the snowfall (about 1,800
//   live flakes, 714 born a second), 256 sleigh sparks a second and a hoof burst (23 sparks)
//   every frame, stepped and written into their vertex buffers; the target is under 2 ms.
// - "WarmUp": the snowfall's 20 one-second steps (about 14,000 records); the target is under
//   20 ms.
// - "Draw*" on llvmpipe at 1280 x 720 with LP_NUM_THREADS=2: one system's draw over a cleared
//   picture, read back to wait for it; "ClearAndReadBack" is the same without the draw, to
//   subtract.
#include "Graphics/BufferManager.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Object.h"
#include "Particles/DeerHoofParticles.h"
#include "Particles/NivorSaniSparks.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Platform/System/Random.h"
#include "Snowfall/SnowfallParticleSystem.h"
#include "Support/BenchDeviceScope.h"
#include "Support/ShippedTuning.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The three systems as the title sets them up, round a camera at the origin looking along y.
struct CAtmosphere {
    Object Camera{"Camera01"};
    Object Sleigh{"Sani01"};
    Object Hoof{"Deer01FrontLLegHoof"};
    Object Marker{"Dummy_sani_partikle01"};
    TuningControl Tuning;
    CSnowfallParticleSystem Snow;
    DeerHoofParticles Hooves;
    NivorSaniSparks Trail;
    float Time = 0.0f;

    CAtmosphere()
    {
        LoadShippedTuning(Tuning);
        Sleigh.SetPosition(0, 20, 5);
        Hoof.SetPosition(0, 10, 0);
        Snow.GetRenderer().SetTexture(
            ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("SnowParticle.tga")).Get());
        Snow.GetEmitter().m_Direction = D3DXVECTOR3(0, 0, -1);
        Snow.GetEmitter().SetCenterObject(&Sleigh);
        Snow.BindTuning("Snowfall", Tuning);
        CSnowfallParticleRenderer::SetCamera(&Camera);
        Hooves.AddObject(&Hoof, 25);
        Hooves.Init(Tuning);
        Hooves.LoadSettings(Tuning);
        Trail.AddObject(&Marker);
        Trail.Init(Tuning);
        Trail.LoadSettings(Tuning);
    }
    void WarmUp()
    {
        for (int step = 0; step < 20; ++step)
            Snow.Update(1.0f);
    }
    // One frame as the title draws it.
    void Frame()
    {
        Time += kFrame;
        Marker.SetPosition(10.0f * Time, 15, 3);
        Hooves.OnHoofFrame(&Hooves, &Hoof, 0.0f);
        SetParticleGravity({0, 0, -2});
        if (Hooves.HasParticles())
            Hooves.Update();
        SetParticleGravity({0, 0, 0});
        Trail.Update();
        Snow.UpdateAndRender();
    }
};

// The shared benchmark device, with the sparks' first update and the snowfall camera reset.
class CDeviceScope : public CBenchDeviceScope {
public:
    explicit CDeviceScope(IDirect3D9* pD3D, UINT width = 640, UINT height = 480)
        : CBenchDeviceScope(pD3D, width, height, kFrame)
    {
        NivorSaniSparks::ResetFirstUpdate();
    }
    ~CDeviceScope() { SetSnowfallCamera(nullptr); }
};

void ReportCounts(benchmark::State& state, const CAtmosphere& atmosphere)
{
    state.counters["flakes"] = static_cast<double>(atmosphere.Snow.GetParticleList().size());
    state.counters["sleigh_sparks"] =
        static_cast<double>(atmosphere.Trail.GetParticleList().size());
    state.counters["hoof_sparks"] = static_cast<double>(atmosphere.Hooves.GetParticleList().size());
}

void Frame(benchmark::State& state)
{
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    CDeviceScope device(pD3D.Get());
    CRecordingDevice* pRecording = Platform::AsRecording(device.Get());
    {
        CAtmosphere atmosphere;
        atmosphere.WarmUp();
        for (int frame = 0; frame < 600; ++frame)  // ten seconds into the steady state
            atmosphere.Frame();
        for (auto _ : state) {
            atmosphere.Frame();
            pRecording->Recorder().ClearCalls();
        }
        ReportCounts(state, atmosphere);
    }
}
BENCHMARK(Frame)->Unit(benchmark::kMicrosecond);

void WarmUp(benchmark::State& state)
{
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    CDeviceScope device(pD3D.Get());
    size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto pAtmosphere = std::make_unique<CAtmosphere>();
        state.ResumeTiming();
        pAtmosphere->WarmUp();
        state.PauseTiming();
        records = pAtmosphere->Snow.GetParticleList().size();
        pAtmosphere.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(WarmUp)->Unit(benchmark::kMillisecond);

// Draws of one system on llvmpipe at 1280 x 720; an empty draw measures the clear and read-back.
void MeasureDraw(benchmark::State& state, const std::function<void(CAtmosphere&)>& draw)
{
    setenv("LP_NUM_THREADS", "2", 1);
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    CDeviceScope device(pD3D.Get(), 1280, 720);
    if (!device.Get()) {
        state.SkipWithError("no OpenGL device through EGL");
        return;
    }
    {
        CAtmosphere atmosphere;
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(0, 0, 3), at(0, 20, 2), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 16.0f / 9.0f, 0.5f, 2000.0f);
        GetRenderStateManager()->SetTransformCached(D3DTS_VIEW, &view);
        GetRenderStateManager()->SetTransformCached(D3DTS_PROJECTION, &projection);
        atmosphere.WarmUp();
        for (int frame = 0; frame < 120; ++frame)
            atmosphere.Frame();
        for (auto _ : state)
            device.DrawAndReadBack([&] { draw(atmosphere); });
        ReportCounts(state, atmosphere);
    }
}

void ClearAndReadBack(benchmark::State& state)
{
    MeasureDraw(state, [](CAtmosphere&) {});
}
void DrawSnowfall(benchmark::State& state)
{
    MeasureDraw(state, [](CAtmosphere& a) { a.Snow.GetRenderer().Render(); });
}
void DrawHoofSparks(benchmark::State& state)
{
    MeasureDraw(state, [](CAtmosphere& a) { a.Hooves.GetRenderer().Render(); });
}
void DrawSleighSparks(benchmark::State& state)
{
    MeasureDraw(state, [](CAtmosphere& a) { a.Trail.GetRenderer().Render(); });
}
BENCHMARK(ClearAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DrawSnowfall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DrawHoofSparks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DrawSleighSparks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
