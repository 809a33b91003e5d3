#include "Graphics/FrameSplit.h"

#include "Platform/Direct3D/DeviceFrontEnd.h"
#include "Utils/Log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using FrameSplit::PassTotals;

constexpr int kFramesPerLine = 50;

using Clock = std::chrono::steady_clock;

struct SplitState {
    bool bEnabled = std::getenv("ND_BENCH_PASSES") != nullptr;
    bool bLogged = true;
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

void Add(PassTotals& sum, const PassTotals& part)
{
    sum.Seconds += part.Seconds;
    sum.ProcessorSeconds += part.ProcessorSeconds;
    sum.Draws += part.Draws;
    sum.Triangles += part.Triangles;
    sum.StateChanges += part.StateChanges;
    sum.UploadedBytes += part.UploadedBytes;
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
    Add(*pTotals, {"", std::chrono::duration<double>(now - state.Last).count(),
                   processorNow - state.LastProcessorSeconds, counts.Draws - state.LastCounts.Draws,
                   counts.Triangles - state.LastCounts.Triangles,
                   counts.StateChanges - state.LastCounts.StateChanges,
                   counts.UploadedBytes - state.LastCounts.UploadedBytes});
    state.Last = now;
    state.LastProcessorSeconds = processorNow;
    state.LastCounts = counts;
}

void LogAndReset(SplitState& state)
{
    std::string line = "Frame passes (ms, processor ms, triangles, draws, state changes, bytes "
                       "uploaded per frame over " +
                       std::to_string(kFramesPerLine) + " frames):";
    PassTotals frame{"frame"};
    char text[200];
    const auto append = [&](const PassTotals& totals) {
        const auto perFrame = [](std::uint64_t count) {
            return static_cast<unsigned long long>(count / kFramesPerLine);
        };
        std::snprintf(text, sizeof text, " %s %.2f %.2f %llu %llu %llu %llu;", totals.Name.c_str(),
                      totals.Seconds * 1000.0 / kFramesPerLine,
                      totals.ProcessorSeconds * 1000.0 / kFramesPerLine, perFrame(totals.Triangles),
                      perFrame(totals.Draws), perFrame(totals.StateChanges),
                      perFrame(totals.UploadedBytes));
        line += text;
    };
    for (PassTotals& totals : state.Passes) {
        append(totals);
        Add(frame, totals);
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
    if (++state.Frames == kFramesPerLine && state.bLogged)
        LogAndReset(state);
}

void FrameSplit::EndPass(IDirect3DDevice9* pDevice, const char* pass)
{
    SplitState& state = State();
    if (state.bEnabled && state.bInFrame)
        Charge(state, pDevice, pass);
}

void FrameSplit::EnableWithoutLog()
{
    SplitState& state = State();
    state.bEnabled = true;
    state.bLogged = false;
}

std::vector<PassTotals> FrameSplit::TakeTotals(int* pFrames)
{
    SplitState& state = State();
    *pFrames = state.Frames;
    state.Frames = 0;
    std::vector<PassTotals> totals = state.Passes;
    for (PassTotals& pass : state.Passes)
        pass = PassTotals{pass.Name};
    return totals;
}
