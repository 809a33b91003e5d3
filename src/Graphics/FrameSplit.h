// The benchmark's split of a frame into its passes. With ND_BENCH_PASSES set in the environment,
// each end of a pass waits until the device has done what was sent, and charges the time, the
// processor time of the whole process and the draws since the previous mark to that pass; what lies
// between the last pass and the next frame (the shell's overlays, the presentation) counts as
// "other". Every 50 frames one log line gives each pass's mean per frame:
//   "Frame passes (ms, processor ms, triangles, draws per frame over 50 frames): landscape 9.81
//    14.2 90210 312; ...; frame 30.12 41.50 120000 500"
// Unset, a mark costs the test of a flag: the waits themselves slow the frame down.
#pragma once

#include "Platform/Direct3D/D3D9.h"

namespace FrameSplit {

void BeginFrame(IDirect3DDevice9* pDevice);
void EndPass(IDirect3DDevice9* pDevice, const char* pass);

}  // namespace FrameSplit
