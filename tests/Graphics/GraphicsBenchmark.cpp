// The device layer's frame costs:
// - 10,000 filtered state sets per frame, 90% of them redundant, through the render-state
//   manager on the GL device: "frame_percent" is the part of a 60 fps frame (16.7 ms) that they
//   take on one core, in percent; the target is under 5.
// - A 2,000-glyph text batch laid out once and drawn every frame, on the recording backend,
//   which counts the device calls: each frame must be one draw call and upload no vertices. A
//   frame that breaks either stops the benchmark with an error in its output.
// - Smoothing the edges of the landscape's picture as a software rasteriser draws it at half of
//   1280x720: "frame_percent" is the part of a 30 fps frame (33.3 ms) it takes on one core, in
//   percent; the target is under 2.
#include "Graphics/CachedText.h"
#include "Graphics/EdgeSmoothing.h"
#include "Graphics/FontAtlas.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Support/DeviceSetup.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

// One state of each kind of setter with two valid values.
struct StateSet {
    enum Kind { kRender, kStage, kSampler } Type;
    DWORD Index;  // stage or sampler
    DWORD State;
    DWORD Values[2];
};

// 100 distinct states: render states, four texture stages and four samplers.
std::vector<StateSet> DistinctStates()
{
    std::vector<StateSet> states;
    const DWORD renderStates[] = {
        D3DRS_ZENABLE,       D3DRS_ZWRITEENABLE,   D3DRS_ALPHATESTENABLE, D3DRS_ALPHABLENDENABLE,
        D3DRS_FOGENABLE,     D3DRS_SPECULARENABLE, D3DRS_LIGHTING,        D3DRS_COLORVERTEX,
        D3DRS_STENCILENABLE, D3DRS_CLIPPING,       D3DRS_DITHERENABLE,    D3DRS_NORMALIZENORMALS,
        D3DRS_LOCALVIEWER,   D3DRS_RANGEFOGENABLE, D3DRS_CLIPPLANEENABLE, D3DRS_ALPHAREF,
        D3DRS_TEXTUREFACTOR, D3DRS_AMBIENT,        D3DRS_FOGCOLOR,        D3DRS_STENCILREF};
    for (DWORD state : renderStates)
        states.push_back({StateSet::kRender, 0, state, {0, 1}});
    const DWORD blends[] = {D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_SRCBLENDALPHA,
                            D3DRS_DESTBLENDALPHA};
    for (DWORD state : blends)
        states.push_back({StateSet::kRender, 0, state, {D3DBLEND_ONE, D3DBLEND_SRCALPHA}});
    states.push_back({StateSet::kRender, 0, D3DRS_CULLMODE, {D3DCULL_NONE, D3DCULL_CCW}});
    states.push_back({StateSet::kRender, 0, D3DRS_ZFUNC, {D3DCMP_LESSEQUAL, D3DCMP_LESS}});
    states.push_back({StateSet::kRender, 0, D3DRS_ALPHAFUNC, {D3DCMP_GREATER, D3DCMP_ALWAYS}});
    states.push_back({StateSet::kRender, 0, D3DRS_FILLMODE, {D3DFILL_SOLID, D3DFILL_WIREFRAME}});
    for (DWORD stage = 0; stage < 4; ++stage) {
        const StateSet stageStates[] = {
            {StateSet::kStage, stage, D3DTSS_COLOROP, {D3DTOP_MODULATE, D3DTOP_SELECTARG1}},
            {StateSet::kStage, stage, D3DTSS_ALPHAOP, {D3DTOP_MODULATE, D3DTOP_SELECTARG1}},
            {StateSet::kStage, stage, D3DTSS_COLORARG1, {D3DTA_TEXTURE, D3DTA_DIFFUSE}},
            {StateSet::kStage, stage, D3DTSS_COLORARG2, {D3DTA_CURRENT, D3DTA_TFACTOR}},
            {StateSet::kStage, stage, D3DTSS_ALPHAARG1, {D3DTA_TEXTURE, D3DTA_DIFFUSE}},
            {StateSet::kStage, stage, D3DTSS_ALPHAARG2, {D3DTA_CURRENT, D3DTA_TFACTOR}},
            {StateSet::kStage, stage, D3DTSS_TEXCOORDINDEX, {0, 1}},
            {StateSet::kStage,
             stage,
             D3DTSS_TEXTURETRANSFORMFLAGS,
             {D3DTTFF_DISABLE, D3DTTFF_COUNT2}},
            {StateSet::kSampler, stage, D3DSAMP_MINFILTER, {D3DTEXF_POINT, D3DTEXF_LINEAR}},
            {StateSet::kSampler, stage, D3DSAMP_MAGFILTER, {D3DTEXF_POINT, D3DTEXF_LINEAR}},
            {StateSet::kSampler, stage, D3DSAMP_MIPFILTER, {D3DTEXF_NONE, D3DTEXF_LINEAR}},
            {StateSet::kSampler, stage, D3DSAMP_ADDRESSU, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP}},
            {StateSet::kSampler, stage, D3DSAMP_ADDRESSV, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP}},
            {StateSet::kSampler, stage, D3DSAMP_ADDRESSW, {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP}},
            {StateSet::kSampler, stage, D3DSAMP_MAXANISOTROPY, {1, 4}},
            {StateSet::kSampler, stage, D3DSAMP_MAXMIPLEVEL, {0, 1}},
            {StateSet::kSampler, stage, D3DSAMP_BORDERCOLOR, {0, 0xFFFFFFFF}},
            {StateSet::kStage, stage, D3DTSS_RESULTARG, {D3DTA_CURRENT, D3DTA_TEMP}},
        };
        states.insert(states.end(), std::begin(stageStates), std::end(stageStates));
    }
    return states;
}

void Apply(RenderStateManager* pManager, const StateSet& set, int value)
{
    const DWORD v = set.Values[value];
    switch (set.Type) {
    case StateSet::kRender:
        pManager->SetRenderState(static_cast<D3DRENDERSTATETYPE>(set.State), v);
        break;
    case StateSet::kStage:
        pManager->SetTextureStageState(set.Index, static_cast<D3DTEXTURESTAGESTATETYPE>(set.State),
                                       v);
        break;
    case StateSet::kSampler:
        pManager->SetSamplerState(set.Index, static_cast<D3DSAMPLERSTATETYPE>(set.State), v);
        break;
    }
}

// A frame is 100 passes over the 100 states; each state's value flips every 10 passes, so one
// set in ten changes the device and nine repeat the value it holds.
void FilteredStateSets(benchmark::State& state)
{
    const ComPtr<IDirect3D9> pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    const ComPtr<IDirect3DDevice9> pDevice = CreateWindowedDevice(pD3D.Get(), 640, 480);
    if (!pDevice) {
        state.SkipWithError("no OpenGL 4.5 through EGL surfaceless");
        return;
    }
    RenderStateManager* pManager = GetRenderStateManager();
    pManager->SetDevice(pDevice.Get());
    const std::vector<StateSet> states = DistinctStates();
    constexpr int kPasses = 100;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass) {
            const int value = (pass / 10) % 2;
            for (const StateSet& set : states)
                Apply(pManager, set, value);
        }
    }
    state.counters["sets_per_frame"] = static_cast<double>(kPasses * states.size());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["frame_percent"] =
        100.0 * elapsed.count() / static_cast<double>(state.iterations()) / kFrameSeconds;
    pManager->SetDevice(nullptr);
}
BENCHMARK(FilteredStateSets)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A night landscape's picture: a ridge against the sky over grainy snow, with stars.
void EdgeSmoothing640x360(benchmark::State& state)
{
    constexpr std::size_t kWidth = 640, kHeight = 360;
    std::vector<std::uint32_t> picture(kWidth * kHeight), smoothed(kWidth * kHeight);
    std::mt19937 random(7);
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x) {
            const double ridge = 150.0 + 30.0 * std::sin(static_cast<double>(x) * 0.03) +
                                 10.0 * std::sin(static_cast<double>(x) * 0.21);
            const bool bSky = static_cast<double>(y) < ridge;
            const bool bStar = bSky && random() % 500 == 0;
            const auto shade = static_cast<std::uint32_t>(
                bStar ? 230 : (bSky ? 100 : 60) + static_cast<int>(random() % 6));
            picture[y * kWidth + x] = 0xFF000000u | shade << 16 | (shade + 10) << 8 | (shade + 25);
        }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        EdgeSmoothing::Smooth(picture.data(), kWidth, kHeight, kWidth, smoothed.data(), kWidth);
        benchmark::DoNotOptimize(smoothed.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["frame_percent"] =
        100.0 * elapsed.count() / static_cast<double>(state.iterations()) * 30.0;
}
BENCHMARK(EdgeSmoothing640x360)->Unit(benchmark::kMicrosecond);

// 40 lines of 50 letters, laid out once and then drawn every frame.
void MeasureTextBatch(benchmark::State& state, CCallRecorder& recorder)
{
    FontAtlas font;
    if (!font.LoadFromResource("NEWFONT.FNT")) {
        state.SkipWithError("the baked font does not load");
        return;
    }
    CachedText text;
    text.SetFont(&font);
    const std::string line = "TheQuickBrownFoxJumpsOverTheLazyDogWhileSnowFallsX";
    for (int i = 0; i < 40; ++i)
        text.AddText(line, 4.0f, static_cast<float>(12 * i), 1, 1, 1, 1, 0.25f);
    text.Render();  // the layout

    size_t draws = 0, uploads = 0, frames = 0;
    for (auto _ : state) {
        recorder.ClearCalls();
        text.Render();
        draws += recorder.CountCalls("DrawIndexedPrimitive");
        uploads += recorder.CountCalls("IDirect3DVertexBuffer9::Lock");
        ++frames;
    }
    state.counters["glyphs"] = text.GetQuadCount();
    state.counters["draw_calls_per_frame"] =
        static_cast<double>(draws) / static_cast<double>(frames);
    state.counters["vertex_uploads_after_layout"] = static_cast<double>(uploads);
    if (text.GetQuadCount() != 2000 || draws != frames || uploads != 0)
        state.SkipWithError("the text batch is not one draw call of 2000 glyphs laid out once");
}

void TextBatch2000Glyphs(benchmark::State& state)
{
    const ComPtr<IDirect3D9> pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    const ComPtr<IDirect3DDevice9> pDevice = CreateWindowedDevice(pD3D.Get(), 640, 480);
    CRecordingDevice* pRecording = Platform::AsRecording(pDevice.Get());
    RenderStateManager* pManager = GetRenderStateManager();
    pManager->SetDevice(pDevice.Get());
    MeasureTextBatch(state, pRecording->Recorder());
    pManager->LoseDeviceObjects();
    pManager->SetDevice(nullptr);
}
BENCHMARK(TextBatch2000Glyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
