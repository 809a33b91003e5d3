// The cost of the effect library on llvmpipe, printed: for each effect (its first technique, an
// OmniPass one after its ambient pass, one light), a 1280x720 frame filled by one sphere, and the
// frame's time as a multiple of "BasicDiffuse"'s (target: no shader effect above 3); and the time
// to compile each meta effect for the static values our packs give it, and for every material of
// every embedded pack to choose and compile its effect (target: under 1 s).
#include "EffectLibrarySupport.h"
#include "Effects/EffectManager.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Support/DeviceTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures two costs: drawing full frames of one sphere with a library effect, and compiling
// effects without drawing anything. The main function fills a Bench with the device, mesh and
// matrix and publishes it through g_pBench, from which the benchmark functions take what they
// need. The order of the frame benchmarks matters, because the first one stores the time that the
// later ones are divided by. At the end, what was made on the device is released while the device
// still exists.
constexpr UINT kWidth = 1280;
constexpr UINT kHeight = 720;

// A sphere of radius 1 round the origin: rings from pole to pole, the tangent along the
// longitude's growth, the binormal along the latitude's.
void MakeSphere(int rings, int segments, std::vector<MeshVertex>& vertices,
                std::vector<TangentVertex>& tangents, std::vector<WORD>& indices)
{
    const float pi = 3.14159265f;
    // Both loops include their end value, so there is one more row and column than rings and
    // segments. The column at s == segments repeats the positions of s == 0 but has u = 1 instead
    // of 0; without it the last strip would run the texture backwards across the seam.
    for (int r = 0; r <= rings; ++r) {
        const float theta = pi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s <= segments; ++s) {
            const float phi = 2.0f * pi * static_cast<float>(s) / static_cast<float>(segments);
            const float x = std::sin(theta) * std::cos(phi);
            const float y = std::cos(theta);
            const float z = std::sin(theta) * std::sin(phi);
            const float u = static_cast<float>(s) / static_cast<float>(segments);
            const float v = static_cast<float>(r) / static_cast<float>(rings);
            // On a unit sphere round the origin the position is also the normal. The first
            // coordinate set goes past 1 (4 repeats round, 2 down) and so relies on wrap
            // addressing; the second spans 0 to 1 once.
            vertices.push_back({{x, y, z}, {x, y, z}, {u * 4, v * 2}, {u, v}});
            // The tangent is the derivative by phi without its sin(theta) factor, so it keeps unit
            // length even at the poles, where that factor is 0.
            tangents.push_back({{-std::sin(phi), 0, std::cos(phi), 1},
                                {std::cos(theta) * std::cos(phi), -std::sin(theta),
                                 std::cos(theta) * std::sin(phi), 0}});
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // a is a vertex and b the one below it in the next ring. With 96 segments a row has 97
            // vertices, so r = 1, s = 2 gives a = 99, b = 196 and the triangles (99, 196, 100) and
            // (100, 196, 197). Indices are 16-bit, so (rings + 1) * (segments + 1) must not exceed
            // 65536.
            const auto a = static_cast<WORD>(r * (segments + 1) + s);
            const auto b = static_cast<WORD>(a + segments + 1);
            indices.insert(indices.end(), {a, b, static_cast<WORD>(a + 1), static_cast<WORD>(a + 1),
                                           b, static_cast<WORD>(b + 1)});
        }
}

// Members are destroyed in reverse order, so the drawing, which holds only a plain pointer to the
// device, goes before pDevice does.
struct Bench {
    ComPtr<IDirect3D9> pD3D;
    ComPtr<IDirect3DDevice9> pDevice;
    ComPtr<IDirect3DSurface9> pReadBack;
    CEffectDrawing drawing;
    D3DXMATRIX worldViewProjection;
    // Stays 0 until the "BasicDiffuse" frames have been timed.
    double basicDiffuseMs = 0;
};
Bench* g_pBench = nullptr;

// One frame: clear, the techniques' passes over the sphere, and the picture read back, so that
// the time includes the drawing.
void DrawFrame(const std::vector<Technique*>& techniques)
{
    IDirect3DDevice9* pDevice = g_pBench->pDevice.Get();
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 40), 1, 0);
    pDevice->BeginScene();
    for (Technique* technique : techniques)
        g_pBench->drawing.DrawPasses(*technique);
    pDevice->EndScene();
    ComPtr<IDirect3DSurface9> pBack;
    pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, pBack.ReleaseAndGetAddressOf());
    pDevice->GetRenderTargetData(pBack.Get(), g_pBench->pReadBack.Get());
}

void FrameOfEffect(benchmark::State& state, const std::string& name)
{
    EffectManager* manager = GetEffectManager(GetMainStorage());
    Effect* library = manager->FindEffectByName(name);
    if (!library) {
        state.SkipWithError("effect not found");
        return;
    }
    // The first set of static values puts every map on coordinate set 0. An effect that is not a
    // meta effect comes back as a plain copy.
    Effect effect = CompiledEffect(*library, kPackStaticValues[0]);
    if (effect.GetTechniqueCount() == 0) {
        state.SkipWithError("no technique");
        return;
    }
    Technique& technique = effect.GetTechnique(0);
    std::vector<Technique*> techniques = {&technique};
    // Declared outside the branch because techniques keeps a pointer into it that DrawFrame uses
    // until the end of the function.
    Effect ambient;
    if (technique.GetName() == "OmniPass") {
        ambient = *manager->FindEffect({"Diffuse"}, "Basic.*");
        techniques.insert(techniques.begin(), &ambient.GetTechnique(0));
    }
    // One pass with a pixel shader, in either technique, is enough to mark the whole frame as
    // using shaders.
    bool shaders = false;
    for (Technique* each : techniques) {
        g_pBench->drawing.FeedVariables(*each, kPackStaticValues[0], g_pBench->worldViewProjection);
        for (int pass = 0; pass < each->GetPassCount(); ++pass)
            shaders = shaders || !each->GetPass(pass).GetPixelShaders().empty();
    }
    DrawFrame(techniques);  // links the programs before the clock runs
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        DrawFrame(techniques);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        total += elapsed.count();
    }
    // The mean is worked out here because the ratio below needs it: 8 frames in 0.04 s give 5 ms.
    const double frameMs = 1000.0 * total / static_cast<double>(state.iterations());
    if (name == "BasicDiffuse")
        g_pBench->basicDiffuseMs = frameMs;
    state.counters["frame_ms"] = frameMs;
    state.counters["shaders"] = shaders ? 1 : 0;
    // If a filter leaves "BasicDiffuse" out there is no base time, and the counter is omitted
    // instead of dividing by zero. A 12 ms frame against a base of 4 ms gives 3.
    if (g_pBench->basicDiffuseMs > 0)
        state.counters["x_BasicDiffuse"] = frameMs / g_pBench->basicDiffuseMs;
}

void CompileMetaEffect(benchmark::State& state, const std::string& name)
{
    Effect* library = GetEffectManager(GetMainStorage())->FindEffectByName(name);
    if (!library) {
        state.SkipWithError("effect not found");
        return;
    }
    // One iteration compiles the effect for every set of static values, so the reported time
    // covers them all, including the copy made each time.
    for (auto _ : state) {
        for (const StaticValues& values : kPackStaticValues)
            benchmark::DoNotOptimize(CompiledEffect(*library, values).GetTechniqueCount());
    }
    state.counters["compilations"] = static_cast<double>(std::size(kPackStaticValues));
}

// Every material of every embedded pack, given the title's patterns, chooses and compiles its
// effect once, on a fresh effect manager (no compiled meta effect cached yet).
void CompileEveryPackMaterial(benchmark::State& state)
{
    std::vector<std::string> names;
    GetMainStorage()->FindFiles(".*\\.[sS][sS][sS]", &names);
    std::vector<std::unique_ptr<Scene>> scenes;
    int materials = 0;
    for (auto _ : state) {
        // Loading the packs and setting the patterns stay outside the clock; only the UpdateEffect
        // calls below are timed.
        state.PauseTiming();
        scenes.clear();
        DestroyEffectManager();
        for (const std::string& name : names) {
            scenes.push_back(std::make_unique<Scene>(g_pBench->pDevice.Get()));
            scenes.back()->Load(name, nullptr);
            GiveTitlePatterns(*scenes.back());
        }
        // Reset each round, so the counter gives the materials of one round and not a running sum.
        materials = 0;
        state.ResumeTiming();
        for (const auto& pScene : scenes)
            pScene->ForEachMaterial(".*", [&](Material* pMaterial) {
                pMaterial->UpdateEffect();
                ++materials;
            });
    }
    // The scenes were made on the bench's device and are released here, before main takes the
    // device and the effect manager down.
    scenes.clear();
    state.counters["materials"] = materials;
    state.counters["packs"] = static_cast<double>(names.size());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Bench bench;
    g_pBench = &bench;
    bench.pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(kWidth, kHeight);
    // GetRenderTargetData needs a system memory surface of the same size and format as the render
    // target, so this must match pReadBack below.
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    // The order of the tests matters: each call uses the object that the one before it made.
    if (!bench.pD3D ||
        bench.pD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &parameters, bench.pDevice.ReleaseAndGetAddressOf()) != D3D_OK ||
        bench.pDevice->CreateOffscreenPlainSurface(
            kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
            bench.pReadBack.ReleaseAndGetAddressOf(), nullptr) != D3D_OK) {
        std::fprintf(stderr, "no OpenGL 4.5 through EGL surfaceless\n");
        return 1;
    }
    GetRenderStateManager()->SetDevice(bench.pDevice.Get());
    std::vector<MeshVertex> vertices;
    std::vector<TangentVertex> tangents;
    std::vector<WORD> indices;
    // Gives 49 * 97 = 4753 vertices and 48 * 96 * 2 = 9216 triangles.
    MakeSphere(48, 96, vertices, tangents, indices);
    if (!bench.drawing.Create(bench.pDevice.Get(), vertices, tangents, indices)) {
        std::fprintf(stderr, "the sphere cannot be made\n");
        return 1;
    }
    // Close enough that the sphere covers the whole frame.
    D3DXMATRIX view, projection;
    // From distance 1.1 the unit sphere's outline has a half-angle with tangent 1 / sqrt(1.21 -
    // 1), about 2.18. With a 90 degree vertical field the frame's corner lies at sqrt(1 +
    // (16/9)^2), about 2.04, so even the corners are covered. The nearest point is 0.1 away,
    // beyond the near plane at 0.01.
    const D3DXVECTOR3 eye(0, 0, -1.1f), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 3.14159265f / 2, 16.0f / 9.0f, 0.01f, 10.0f);
    bench.worldViewProjection = view * projection;
    // Fixed-function passes take their matrices from the device, while shader passes get the
    // product through FeedVariables.
    bench.pDevice->SetTransform(D3DTS_VIEW, &view);
    bench.pDevice->SetTransform(D3DTS_PROJECTION, &projection);

    // "BasicDiffuse" first: the others are measured against it.
    std::vector<std::string> names = {"BasicDiffuse"};
    std::vector<std::string> metaNames;
    for (const EffectIndexEntry& entry : GetEffectManager(GetMainStorage())->GetEntries()) {
        // Already at the front of the list; adding it again would register it twice.
        if (entry.GetName() != "BasicDiffuse")
            names.push_back(entry.GetName());
        Effect* effect = GetEffectManager(GetMainStorage())->FindEffectByName(entry.GetName());
        if (effect && effect->IsMetaEffect())
            metaNames.push_back(entry.GetName());
    }
    // A meta effect is registered here as well as under "Compile/". The functions receive names
    // and look the effect up when they run, so no pointer into the manager is kept from
    // registration.
    for (const std::string& name : names)
        benchmark::RegisterBenchmark(("Frame/" + name).c_str(), FrameOfEffect, name)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(8);
    for (const std::string& name : metaNames)
        benchmark::RegisterBenchmark(("Compile/" + name).c_str(), CompileMetaEffect, name)
            ->Unit(benchmark::kMillisecond);
    // A single iteration, since each one loads every pack again.
    benchmark::RegisterBenchmark("CompileEveryPackMaterial", CompileEveryPackMaterial)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Assigning an empty drawing releases its buffers and textures now; the device itself goes
    // when bench leaves scope.
    bench.drawing = CEffectDrawing();
    DestroyEffectManager();
    GetRenderStateManager()->LoseDeviceObjects();
    GetRenderStateManager()->SetDevice(nullptr);
    return 0;
}
