// The benchmark's split of a frame into its passes. With ND_BENCH_PASSES set in the environment,
// each end of a pass waits until the device has done what was sent, and charges the time, the
// processor time of the whole process and the device's counts since the previous mark to that
// pass; what lies between the last pass and the next frame (the shell's overlays, the
// presentation, the next frame's start) counts as "other". Every 50 frames one log line gives each
// pass's mean per frame:
//   "Frame passes (ms, processor ms, triangles, draws, state changes, bytes uploaded per frame
//    over 50 frames): landscape 9.81 14.2 90210 312 2100 81920; ...; frame 30.12 41.50 ..."
// A benchmark program turns the split on itself and takes the sums instead of the log lines.
// Unset, a mark costs the test of a flag: the waits themselves slow the frame down.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FrameSplit {

struct PassTotals {
    std::string Name;
    double Seconds = 0.0;
    double ProcessorSeconds = 0.0;
    std::uint64_t Draws = 0;
    std::uint64_t Triangles = 0;
    std::uint64_t StateChanges = 0;
    std::uint64_t UploadedBytes = 0;
};

void BeginFrame(IDirect3DDevice9* pDevice);
void EndPass(IDirect3DDevice9* pDevice, const char* pass);

// For a benchmark program: splits every frame from now on and writes no log lines.
void EnableWithoutLog();
// The passes' sums (in the order the passes first ended) over the frames ended since the last
// take, whose number goes to *pFrames; the sums start again from zero.
std::vector<PassTotals> TakeTotals(int* pFrames);

}  // namespace FrameSplit
