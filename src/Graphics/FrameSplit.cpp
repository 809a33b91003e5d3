#include "Graphics/FrameSplit.h"

#include "Platform/Direct3D/DeviceFrontEnd.h"
#include "Utils/Log.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kFramesPerLine = 50;

using Clock = std::chrono::steady_clock;

struct PassTotals {
    std::string Name;
    double Seconds = 0.0;
    double ProcessorSeconds = 0.0;
    std::uint64_t Draws = 0;
    std::uint64_t Triangles = 0;
};

struct SplitState {
    bool bEnabled = std::getenv("ND_BENCH_PASSES") != nullptr;
    bool bInFrame = false;
    int Frames = 0;
    Clock::time_point Last;
    double LastProcessorSeconds = 0.0;
    Platform::DrawCounts LastCounts;
    std::vector<PassTotals> Passes;
};

// The processor time of the whole process, the rasteriser's threads included.
double ProcessorSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

SplitState& State()
{
    static SplitState state;
    return state;
}

// Waits for the device, then charges what happened since the previous mark to the pass.
void Charge(SplitState& state, IDirect3DDevice9* pDevice, const char* pass)
{
    Platform::FinishDeviceWork(pDevice);
    const Clock::time_point now = Clock::now();
    const double processorNow = ProcessorSeconds();
    const Platform::DrawCounts counts = Platform::CountDraws(pDevice);
    PassTotals* pTotals = nullptr;
    for (PassTotals& totals : state.Passes)
        if (totals.Name == pass)
            pTotals = &totals;
    if (!pTotals)
        pTotals = &state.Passes.emplace_back(PassTotals{pass});
    pTotals->Seconds += std::chrono::duration<double>(now - state.Last).count();
    pTotals->ProcessorSeconds += processorNow - state.LastProcessorSeconds;
    pTotals->Draws += counts.Draws - state.LastCounts.Draws;
    pTotals->Triangles += counts.Triangles - state.LastCounts.Triangles;
    state.Last = now;
    state.LastProcessorSeconds = processorNow;
    state.LastCounts = counts;
}

void LogAndReset(SplitState& state)
{
    std::string line = "Frame passes (ms, processor ms, triangles, draws per frame over " +
                       std::to_string(kFramesPerLine) + " frames):";
    PassTotals frame{"frame"};
    char text[160];
    const auto append = [&](const PassTotals& totals) {
        std::snprintf(text, sizeof text, " %s %.2f %.2f %llu %llu;", totals.Name.c_str(),
                      totals.Seconds * 1000.0 / kFramesPerLine,
                      totals.ProcessorSeconds * 1000.0 / kFramesPerLine,
                      static_cast<unsigned long long>(totals.Triangles / kFramesPerLine),
                      static_cast<unsigned long long>(totals.Draws / kFramesPerLine));
        line += text;
    };
    for (PassTotals& totals : state.Passes) {
        append(totals);
        frame.Seconds += totals.Seconds;
        frame.ProcessorSeconds += totals.ProcessorSeconds;
        frame.Draws += totals.Draws;
        frame.Triangles += totals.Triangles;
        totals = PassTotals{totals.Name};
    }
    append(frame);
    line.back() = '\n';
    LogPrint(&g_Log, "%s", line.c_str());
    state.Frames = 0;
}

}  // namespace

void FrameSplit::BeginFrame(IDirect3DDevice9* pDevice)
{
    SplitState& state = State();
    if (!state.bEnabled)
        return;
    if (!state.bInFrame) {
        Platform::FinishDeviceWork(pDevice);
        state.Last = Clock::now();
        state.LastProcessorSeconds = ProcessorSeconds();
        state.LastCounts = Platform::CountDraws(pDevice);
        state.bInFrame = true;
        return;
    }
    Charge(state, pDevice, "other");
    if (++state.Frames == kFramesPerLine)
        LogAndReset(state);
}

void FrameSplit::EndPass(IDirect3DDevice9* pDevice, const char* pass)
{
    SplitState& state = State();
    if (state.bEnabled && state.bInFrame)
        Charge(state, pDevice, pass);
}
