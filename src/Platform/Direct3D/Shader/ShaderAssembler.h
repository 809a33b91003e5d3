// The shader assembler behind D3DXAssembleShader: Direct3D 9 shader assembly text (vs_1_1,
// vs_2_0, vs_2_x, vs_3_0, ps_1_1 to ps_1_4, ps_2_0, ps_2_x, ps_3_0) to our token stream
// (ShaderCode.h). Errors come one per line as "shader(L,C): error: message", L the 1-based
// source line and C the number of characters before the offending text on it, the form that
// the effect loader's FormatShaderErrors points at with a caret.
// Does not: run a preprocessor (#define, #include), take macros or include handlers, or check
// a device's capabilities (instruction slot counts, constant counts beyond the model's own).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Shader {

struct AssembleResult {
    bool succeeded = false;
    std::vector<std::uint32_t> tokens;  // empty on failure
    std::string errors;                 // "shader(L,C): error: ...\n" lines; empty on success
};

// Assembles shader text. Never throws; malformed text gives a failed result with error lines.
AssembleResult AssembleShader(std::string_view source);

}  // namespace Platform::Shader
