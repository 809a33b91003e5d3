// The effect manager's costs, printed: indexing 60 effect files, answering 500 FindEffect
// requests over them, and expanding a meta text that requires two modules 100 times (every
// expansion starts a fresh Lua state). Targets: a FindEffect under 50 microseconds, an expansion
// under 1 ms on one core.
#include "Effects/EffectManager.h"
#include "FixtureStorage.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// These give ten files to each of the six map sets. The request and expansion counts are batch
// sizes per timed iteration, and the counters further down divide by them, so changing one keeps
// the per-call figures right.
constexpr int kFiles = 60;
constexpr int kRequests = 500;
constexpr int kExpansions = 100;

// The list serves twice, as the conditions of the files and as the maps requested in
// BM_FindEffect500, so each requested set exists in the index. The empty last set covers effects
// without textures.
const std::vector<std::vector<std::string>> kMapSets = {{"Diffuse"},
                                                        {"Diffuse", "Light"},
                                                        {"Diffuse", "Bump"},
                                                        {"Diffuse", "Bump", "Environment"},
                                                        {"Diffuse", "Light", "EnvironmentAlpha"},
                                                        {}};

// Effects "Basic0" .. "Basic59" spread over the map sets; a tenth of them are meta effects.
void PutEffects(CFixtureStorage& storage)
{
    for (int i = 0; i < kFiles; ++i) {
        const std::vector<std::string>& maps = kMapSets[i % kMapSets.size()];
        std::string text = "<Effect>\n<Name>Basic" + std::to_string(i) + "</Name>\n<Condition>";
        for (const std::string& map : maps)
            text += "<Texture>" + map + "</Texture>";
        text += "</Condition>\n";
        // Files 0, 10, 20, 30, 40 and 50 get the block. Taken modulo 6 they fall on map sets 0, 4,
        // 2, 0, 4 and 2, so the other three sets hold plain effects only.
        if (i % 10 == 0)
            text += "<lua>print('')</lua>\n";
        text += "<Technique><Name>T</Name><Pass><RenderState State=\"Lighting\" "
                "Value=\"False\"/></Pass></Technique>\n</Effect>\n";
        storage.Put("Effect" + std::to_string(i) + ".xml", text);
    }
}

void BM_IndexEffectFiles(benchmark::State& state)
{
    CFixtureStorage storage;
    PutEffects(storage);
    for (auto _ : state) {
        // A new manager in each iteration makes the indexing start from nothing; its destruction
        // is timed too, while filling the storage is not.
        EffectManager manager(&storage);
        benchmark::DoNotOptimize(manager.GetEntries().size());
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_IndexEffectFiles)->Unit(benchmark::kMillisecond);

void BM_FindEffect500(benchmark::State& state)
{
    CFixtureStorage storage;
    PutEffects(storage);
    EffectManager manager(&storage);
    // Asking for the entries here keeps whatever work the first call does out of the timed loop.
    manager.GetEntries();
    const char* const patterns[] = {"Basic.*", "Basic5.*", "Basic1[0-9]", "Missing"};
    for (auto _ : state) {
        // Maps repeat every 6 requests and patterns every 4, so the pairs repeat every 12.
        // "Missing" meets only map sets 3, 1 and 5, and makes up 125 of the 500 requests.
        for (int i = 0; i < kRequests; ++i)
            benchmark::DoNotOptimize(manager.FindEffect(kMapSets[i % kMapSets.size()],
                                                        patterns[i % std::size(patterns)]));
    }
    // Seconds per request, printed with a unit prefix ("12.3u" is 12.3 microseconds).
    state.counters["per_find"] =
        benchmark::Counter(static_cast<double>(kRequests) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The time column is for the whole batch: at 50 microseconds a request it would show 25 ms.
BENCHMARK(BM_FindEffect500)->Unit(benchmark::kMillisecond);

void BM_Expand100WithTwoModules(benchmark::State& state)
{
    CFixtureStorage storage;
    storage.Put("BumpVS.lua",
                "function Declaration(n) for i = 0, n do print('<Register/>') end end");
    storage.Put("BumpPS.lua", "function Pixel(s) print('ps_2_0\\nmov oC0, c', s, '\\n') end");
    EffectManager manager(&storage);
    const std::string text = "<Effect><Name>M</Name>\n<lua>require('BumpVS') require('BumpPS')\n"
                             "Declaration(Variable.LightTexCoordIndex)</lua>\n"
                             "<Code><lua>Pixel(Variable.BumpTexCoordIndex)</lua></Code></Effect>";
    CLuaMetaText meta;
    meta.SetLuaState(manager.GetLuaState());
    meta.SetText(text.data(), text.size());
    meta.Parse();
    // The values are passed as pointers, so this variable must live as long as the loop uses them.
    // With 1, Declaration counts from 0 to 1 and prints two registers.
    const std::int32_t one = 1;
    const MetaVariableValues values = {{"LightTexCoordIndex", &one}, {"BumpTexCoordIndex", &one}};
    for (auto _ : state) {
        for (int i = 0; i < kExpansions; ++i)
            benchmark::DoNotOptimize(meta.Update(values));
    }
    // Inverting the rate gives seconds per expansion: 100 expansions in each of 10 iterations,
    // taking 0.5 s together, show as 500u.
    state.counters["per_expansion"] = benchmark::Counter(
        static_cast<double>(kExpansions) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Expand100WithTwoModules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
