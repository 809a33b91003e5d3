// The high-level shader compiler behind D3DXCompileShader: Direct3D 9 style HLSL (vs_1_1 to
// vs_3_0, ps_2_0 to ps_3_0 profiles) through glslang's HLSL front end in its DX9-compatible mode
// to SPIR-V, then through SPIRV-Cross to a GLSL body that our token stream carries
// (HighLevelShader.h). Globals declared with register(cN) read the float constant registers
// SetVertexShaderConstantF / SetPixelShaderConstantF set (matrices packed by columns, one
// register per column, as Direct3D packs them); samplers declared with register(sN) read stage N.
// A plain `sampler` that texCUBE or tex3D reads is taken as a cube or volume sampler.
// Whatever cannot be translated soundly fails with an error line that names it: ps_1_x
// profiles, cbuffers beside global constants, integer, boolean and structure constants, two
// constants on one register, constants that do not start a register (give them register(cN)),
// vertex texture reads, interface values that are not float vectors, and system-value vertex
// outputs (SV_Position: write POSITION).
// glslang runs in a child process, since it does not survive all malformed code: its crash fails
// the compile and writes one log line (a fork per compile, a few milliseconds beside glslang's).
// Does not: run the preprocessor with caller macros or includes, or build constant tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Shader {

struct HlslCompileResult {
    bool succeeded = false;
    std::vector<std::uint32_t> tokens;  // empty on failure
    std::string errors;  // "shader(L,C): error: ...\n" lines (L 1-based, C characters before
                         // the fault, 0 when the compiler names no column), or
                         // "shader: error: ...\n" for faults of no line; empty on success
};

// Compiles the entry function of the source for a profile ("vs_2_0", "ps_3_0", ...).
// Never throws.
HlslCompileResult CompileHlsl(std::string_view source, std::string_view entry,
                              std::string_view profile);

}  // namespace Platform::Shader
