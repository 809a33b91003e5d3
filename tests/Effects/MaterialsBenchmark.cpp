// Materials on the OpenGL device (llvmpipe through EGL). "Passes": 500 materials x 2 passes a
// frame through Material::ApplyPass, each technique declaring transforms, fog, eye and light
// variables; "frame_ms" should stay under 5 on one core. "LandFirstUpdate": the first
// UpdateEffect of every material of the world's "Land.SSS" with the program's effect library.
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "FixtureStorage.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/ScenePack.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/System/ComObject.h"
#include "TextureMapTestSupport.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Pairs the Direct3D interface with the device made from it. Device() allocates a single one on
// the heap and never deletes it, so both references last until the process ends.
struct GlDevice {
    ComPtr<IDirect3D9> pDirect3D;
    ComPtr<IDirect3DDevice9> pDevice;
};

// The static is filled by a lambda that runs on the first call only, so both benchmarks share one
// device. A failed creation is remembered as null in the same way and not tried again, hence
// callers must check the result.
GlDevice* Device()
{
    static GlDevice* pShared = [] {
        auto* pNew = new GlDevice;
        pNew->pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
        // Whatever is not set below stays zero. A 64x64 back buffer is enough because the
        // benchmarks apply passes and update effects but draw nothing.
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = TRUE;
        pp.BackBufferWidth = pp.BackBufferHeight = 64;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        if (!pNew->pDirect3D || FAILED(pNew->pDirect3D->CreateDevice(
                                    0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &pp, pNew->pDevice.ReleaseAndGetAddressOf())))
            return static_cast<GlDevice*>(nullptr);
        // Reached only once the device exists, so the render state manager is never handed a null
        // device from here.
        GetRenderStateManager()->SetDevice(pNew->pDevice.Get());
        return pNew;
    }();
    return pShared;
}

// Two passes, each reading every declared variable through a vertex shader constant.
std::string BenchEffect()
{
    // Four matrices and seven Float4 values make 11 constants a pass, or 22 in the effect. A frame
    // of 500 materials with two passes each thus goes through 11,000 of them.
    const char* const kVariables[][2] = {{"WorldViewProjectionMatrix", "Matrix"},
                                         {"WorldMatrix", "Matrix"},
                                         {"ViewMatrix", "Matrix"},
                                         {"ProjectionMatrix", "Matrix"},
                                         {"FogColor", "Float4"},
                                         {"FogLinearParameters", "Float4"},
                                         {"EyePosition", "Float4"},
                                         {"LightPosition", "Float4"},
                                         {"LightMaterialDiffuse", "Float4"},
                                         {"LightMaterialAmbient", "Float4"},
                                         {"LightRangeValues", "Float4"}};
    std::string pass = "<Pass>";
    for (const auto& [name, type] : kVariables)
        pass += std::string("<VertexShaderConstant Type=\"") + type +
                "\" Value=\"Variable:" + name + "\"/>";
    pass += "</Pass>";
    return "<Effect><Name>BasicBench</Name><Condition/><Technique><Name>T</Name>" + pass + pass +
           "</Technique></Effect>";
}

// One iteration is one frame: 1000 ApplyPass calls on materials whose effects were chosen before
// the clock starts.
void Passes(benchmark::State& state)
{
    GlDevice* pGl = Device();
    if (!pGl) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    g_Log.SetLineBudget(0);
    // Drops a manager left by an earlier benchmark, so that the next GetEffectManager starts from
    // the storage built here.
    DestroyEffectManager();
    CFixtureStorage storage;
    storage.Put("bench.xml", BenchEffect());
    GetEffectManager(&storage);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    // With the other factors zero, attenuation is 1 / distance; leaving this one zero too would
    // make the divisor zero.
    light.Attenuation1 = 1;
    RenderStateManager* pManager = GetRenderStateManager();
    pManager->SetLight(0, &light);
    pManager->LightEnable(0, TRUE);
    std::vector<std::unique_ptr<Material>> materials;
    for (int i = 0; i < 500; ++i)
        materials.push_back(std::make_unique<Material>("M" + std::to_string(i)));
    for (auto& pMaterial : materials)
        pMaterial->UpdateEffect();
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> total{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (auto& pMaterial : materials)
            for (int pass = 0; pass < 2; ++pass)
                pMaterial->ApplyPass(pGl->pDevice.Get(), pass);
        total += Clock::now() - start;
    }
    // Mean time of the apply loops alone: 200 iterations adding up to 900 ms give 4.5.
    state.counters["frame_ms"] = total.count() / static_cast<double>(state.iterations());
    // The materials go before the effect manager, and the manager before the local storage it was
    // given. The light is switched off because the state manager outlives this benchmark.
    materials.clear();
    pManager->LightEnable(0, FALSE);
    DestroyEffectManager();
}
BENCHMARK(Passes)->Unit(benchmark::kMillisecond)->UseRealTime();

void LandFirstUpdate(benchmark::State& state)
{
    GlDevice* pGl = Device();
    ScenePack::Scene pack;
    std::ifstream file(ND_WORLD_DIR "/Land.SSS", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    if (!pGl || !ParseScenePack(pack, bytes.data(), bytes.size())) {
        state.SkipWithError("no Land.SSS or no OpenGL device");
        return;
    }
    g_Log.SetLineBudget(0);
    DestroyEffectManager();
    GetEffectManager(GetMainStorage());
    // The map points into pack, so pack must stay alive and unchanged while materials are built.
    // If two images share a name, the later one wins.
    EmbeddedImages images;
    for (const ScenePack::TextureImage& image : pack.textureimage())
        images[image.name()] = &image;
    StandInScene scene(pGl->pDevice.Get());
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> total{};
    for (auto _ : state) {
        // Fresh materials in each iteration make every timed UpdateEffect a first one. Building
        // them happens before the clock starts and destroying them after it is read, so update_ms
        // covers neither.
        std::vector<std::unique_ptr<Material>> materials;
        for (const ScenePack::Material& message : pack.material())
            materials.push_back(std::make_unique<Material>(message, images, scene));
        const auto start = Clock::now();
        for (auto& pMaterial : materials)
            pMaterial->UpdateEffect();
        total += Clock::now() - start;
    }
    state.counters["materials"] = pack.material_size();
    // Time for all materials together, not for one; divide by the materials counter for that.
    state.counters["update_ms"] = total.count() / static_cast<double>(state.iterations());
    ReleaseNamedTextures();
    DestroyEffectManager();
}
// One iteration only: named textures and the effect manager are released after the loop, so a
// second round could find things the first had already loaded.
BENCHMARK(LandFirstUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
