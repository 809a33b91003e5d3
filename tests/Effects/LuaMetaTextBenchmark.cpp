// The processor time of expanding hostile effect texts, as a material compiles a meta effect: up
// to 16 rounds in one budget, each round binding the names the last one asked for. One benchmark
// per text of tests/Support/HostileLuaScripts.h (each hostile chunk as a block of its own, then
// the whole texts); "cpu_ms" is the thread's processor time of one expansion, and the last line
// names the worst beside the goal of 1000 ms.
#include "Effects/FixtureStorage.h"
#include "Engine/LuaMetaText.h"
#include "Support/HostileLuaScripts.h"
#include "Utils/Log.h"
#include "Utils/LuaScriptState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kExpansionRounds = 16;

double ThreadProcessorMs()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) * 1e-6;
}

struct Worst {
    double ms = 0;
    std::string text;
};
Worst g_Worst;

void Expand(benchmark::State& state, const std::string& source)
{
    static CFixtureStorage modules;
    static LuaScriptState* pState = [] {
        SetLuaModuleStorage(&modules);
        AddLuaModulePattern("?.lua");
        AddLuaModulePattern("?");
        SetCurrentMetaTextFileName("hostile.xml");
        auto* created = new LuaScriptState;
        RegisterMetaTextFunctions(created);
        return created;
    }();
    g_Log.SetLineBudget(0);
    CLuaMetaText text;
    text.SetText(source.data(), source.size());
    text.Parse();
    text.SetLuaState(pState);
    double worstMs = 0;
    for (auto _ : state) {
        const double start = ThreadProcessorMs();
        {
            const LuaScriptState::HostCall expansion(pState);
            MetaVariableValues values;
            for (int round = 0; round < kExpansionRounds; ++round) {
                const std::set<std::string> missing = text.Update(values);
                if (missing.empty() || text.IsRefused())
                    break;
                for (const std::string& name : missing)
                    values[name] = nullptr;
            }
        }
        worstMs = std::max(worstMs, ThreadProcessorMs() - start);
    }
    state.counters["cpu_ms"] = worstMs;
    if (worstMs > g_Worst.ms)
        g_Worst = {worstMs, source};
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sources;
    for (const HostileLuaScript& script : kHostileLuaScripts)
        sources.push_back(std::string("<lua>") + script.code + "</lua>");
    for (const std::string& text : HostileMetaTexts())
        sources.push_back(text);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        benchmark::RegisterBenchmark(("HostileExpansion/" + std::to_string(i)).c_str(), Expand,
                                     sources[i])
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "worst hostile expansion: %.0f ms of processor time (goal: under 1000 ms): %.100s\n",
        g_Worst.ms, g_Worst.text.c_str());
    return 0;
}
