// The sleigh flight's costs on one core, printed: "frame_ms" is one frame of the flight (one
// sub-step of the five path objects, then the driver's queue), target under 0.3; "stretch_ms" is
// one stretch built (plan, geometry, two spline builds and the resampling), target under 2.
#include "Platform/System/Random.h"
#include "Utils/Timer.h"

#include "Title/SleighFlightRig.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void FlightFrame(benchmark::State& state)
{
    SetDebugTimerMode();
    GetGlobalTimer()->SetSpeed(1.0f / 60.0f);
    Platform::srand(5);
    CSleighFlightRig rig(WorldLikeMarkers());
    rig.SetUp();
    NivorSaniManager& flight = rig.Flight();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        GetGlobalTimer()->Update();
        flight.UpdateFrame(1.0f / 60.0f, 5.0f, 50.0f, 1.0f);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    state.counters["frame_ms"] = elapsed.count() / static_cast<double>(state.iterations());
}
BENCHMARK(FlightFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void StretchBuild(benchmark::State& state)
{
    Platform::srand(5);
    CSleighFlightRig rig(WorldLikeMarkers());
    rig.SetUp();
    NivorSaniManager& flight = rig.Flight();
    // The first sub-step picks the first control position.
    flight.Update(0.01f);
    CPath path;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        flight.BuildPath(&path);
        benchmark::DoNotOptimize(path.GetLength());
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    state.counters["stretch_ms"] = elapsed.count() / static_cast<double>(state.iterations());
}
BENCHMARK(StretchBuild)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
