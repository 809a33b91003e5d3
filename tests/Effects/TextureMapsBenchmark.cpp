// Every texture map of the world's "Land.SSS" filled through Map::InitFromPack on the OpenGL
// device (llvmpipe through EGL), at the record's size and at half of it, against bare D3DX
// decoding of the same images at the same sizes. "map_ms" and "d3dx_ms" are one pass over all
// maps; "ratio" is their quotient, which should stay at most 1.2.
#include "Graphics/RenderStateManager.h"
#include "Objects/ScenePack.h"
#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/System/ComObject.h"
#include "TextureMapTestSupport.h"
#include "Utils/Log.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace {

// The kind of map a material builds for a record's slot name.
std::unique_ptr<Map> MakeMap(const std::string& typeName)
{
    // The order decides when a name fits more than one test: one with both "Light" and "Alpha"
    // becomes a light map. The search is case-sensitive, and a name that fits none gives a diffuse
    // map.
    if (typeName.find("Light") != std::string::npos)
        return std::make_unique<LightMap>();
    if (typeName.find("Alpha") != std::string::npos)
        return std::make_unique<AlphaMap>();
    if (typeName.find("Env") != std::string::npos || typeName.find("Specular") != std::string::npos)
        return std::make_unique<EnvironmentMap>();
    return std::make_unique<DiffuseMap>();
}

// The image table points into the pack, so the pack must stay unchanged while the table is in use.
// Members are destroyed in reverse order, which releases the device before the Direct3D object.
struct World {
    ScenePack::Scene pack;
    EmbeddedImages images;
    ComPtr<IDirect3D9> pDirect3D;
    ComPtr<IDirect3DDevice9> pDevice;
};

World* LoadWorld()
{
    // The lambda runs once, at the first call. A failure is remembered as null too, so later runs
    // skip at once instead of trying again.
    static World* pWorld = [] {
        auto* pNew = new World;
        std::ifstream file(ND_WORLD_DIR "/Land.SSS", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        if (!ParseScenePack(pNew->pack, bytes.data(), bytes.size()))
            return static_cast<World*>(nullptr);
        for (const ScenePack::TextureImage& image : pNew->pack.textureimage())
            pNew->images[image.name()] = &image;
        pNew->pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
        if (!pNew->pDirect3D)
            return static_cast<World*>(nullptr);
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = TRUE;
        // Nothing is drawn here, so a small back buffer is enough.
        pp.BackBufferWidth = pp.BackBufferHeight = 64;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        if (FAILED(pNew->pDirect3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                                 pNew->pDevice.ReleaseAndGetAddressOf())))
            return static_cast<World*>(nullptr);
        GetRenderStateManager()->SetDevice(pNew->pDevice.Get());
        return pNew;
    }();
    return pWorld;
}

// One pass of the map path; returns the number of maps filled.
int FillEveryMap(World& world)
{
    // A new scene for each pass brings an empty texture cache. With a shared one, later passes
    // could find their textures ready and measure less work.
    StandInScene scene(world.pDevice.Get());
    int maps = 0;
    for (const ScenePack::Material& material : world.pack.material())
        for (const ScenePack::TextureMap& record : material.texturemap()) {
            std::unique_ptr<Map> map = MakeMap(record.typename_());
            map->InitFromPack(record, world.images, scene, std::string());
            ++maps;
        }
    // The named table outlives the scene, so it is emptied here to let each pass start alike.
    ReleaseNamedTextures();
    return maps;
}

// The same images decoded once per (name, kind) with D3DX at the same sizes.
void DecodeEveryImage(World& world, bool halved)
{
    // An image used by two diffuse records is decoded once, but one used by a diffuse and a light
    // record is decoded twice.
    std::set<std::pair<std::string, int>> done;
    for (const ScenePack::Material& material : world.pack.material())
        for (const ScenePack::TextureMap& record : material.texturemap()) {
            const int kind = MakeMap(record.typename_())->GetMapId();
            for (const std::string& name : record.texture()) {
                const auto found = world.images.find(name);
                // The missing-image test comes first, so such names never enter the set. The
                // insert then reports false for a pair already decoded.
                if (found == world.images.end() || !done.insert({name, kind}).second)
                    continue;
                const std::string& data = found->second->data();
                const UINT shift = halved ? 1 : 0;
                ComPtr<IDirect3DTexture9> pTexture;
                D3DXCreateTextureFromFileInMemoryEx(
                    world.pDevice.Get(), data.data(), static_cast<UINT>(data.size()),
                    static_cast<UINT>(record.width()) >> shift,
                    static_cast<UINT>(record.height()) >> shift, 1, 0, D3DFMT_UNKNOWN,
                    D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_DEFAULT, 0, nullptr, nullptr,
                    pTexture.ReleaseAndGetAddressOf());
            }
        }
}

void LandMaps(benchmark::State& state)
{
    World* pWorld = LoadWorld();
    if (!pWorld) {
        state.SkipWithError("no Land.SSS or no OpenGL device");
        return;
    }
    g_Log.SetLineBudget(0);
    const bool halved = state.range(0) != 0;
    HalvingModifier halving;
    // Map keeps this pointer in static state while the modifier is a local, so it must be reset
    // before the function returns.
    Map::SetTextureSizeModifier(halved ? &halving : nullptr);
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::milli> mapTime{}, bareTime{};
    int maps = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        maps = FillEveryMap(*pWorld);
        const auto middle = Clock::now();
        DecodeEveryImage(*pWorld, halved);
        // The middle time stamp ends the map pass and starts the bare one, so no work falls
        // between the two sums.
        bareTime += Clock::now() - middle;
        mapTime += middle - start;
    }
    Map::SetTextureSizeModifier(nullptr);
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["maps"] = maps;
    state.counters["map_ms"] = mapTime.count() / iterations;
    state.counters["d3dx_ms"] = bareTime.count() / iterations;
    // Both sums cover the same iterations, so the count cancels out.
    state.counters["ratio"] = mapTime.count() / bareTime.count();
}
// Argument 0 runs at the record's size and 1 at half of it. The time reported for an iteration
// covers both passes; the counters tell them apart.
BENCHMARK(LandMaps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
