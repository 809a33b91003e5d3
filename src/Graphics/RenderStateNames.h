// The render states and texture-stage states the render-state manager's self-test drives and
// effect documents name: their numbers and short names (for log lines; effect documents write
// them in upper case), in one table each; the name lookups; and the random state values the
// self-test sets.
// Does not: name states outside the tables (their lookup yields an empty string).
#pragma once

#include "Platform/Direct3D/D3D9Types.h"

#include <span>
#include <string>

struct RenderStateInfo {
    D3DRENDERSTATETYPE State;
    const char* Name;
};

struct TextureStageStateInfo {
    D3DTEXTURESTAGESTATETYPE Type;
    const char* Name;
};

// The 69 render states, in table order.
std::span<const RenderStateInfo> GetRenderStateTable();
// The 17 texture-stage types, in table order.
std::span<const TextureStageStateInfo> GetTextureStageStateTable();

std::string GetRenderStateName(DWORD state);
std::string GetTextureStageStateName(DWORD type);

// Uniform picks from the tables (Platform::rand modulo the table size), and a random value that
// is valid for the picked state.
D3DRENDERSTATETYPE PickRandomRenderState();
D3DTEXTURESTAGESTATETYPE PickRandomTextureStageState();
DWORD RandomRenderStateValue(D3DRENDERSTATETYPE state);
DWORD RandomTextureStageStateValue(D3DTEXTURESTAGESTATETYPE type);
