// Shaders compiled from high-level code (HlslCompiler.h) in our token stream: the version token
// of the profile, one comment block that carries the compiled GLSL body and its interface, and
// the end token. Devices create, refuse (by the version token) and store such a shader as they do
// an assembled one; the translator (GlslTranslator.h) wraps the body in the same stage glue.
// Does not: compile anything, or check that the body is valid GLSL.
//
// The body is GLSL 4.50 without a #version line. It defines void nd_hl_main(), reads its inputs
// from and writes its outputs to private globals named by HighLevelVariableName, reads float
// constants from uniform vec4 nd_vs_c[] / nd_ps_c[] (one element per register) and samples
// through uniform nd_ps_s<stage> samplers.
//
// Comment block (ours): token 0xFFFE | length << 16, the marker 'NDHL', then bytes packed
// little-endian into the remaining DWORDs: input count, per input usage, usage index and
// component count; the same for outputs; 16 sampler kinds (TextureKind, by stage); the body's
// length as 4 bytes and the body.
#pragma once

#include "Platform/Direct3D/Shader/GlslTranslator.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Platform::Shader {

struct HighLevelVarying {
    Semantic semantic;
    std::uint8_t components = 4;  // 1 to 4: float to vec4
};

struct HighLevelShader {
    ShaderVersion version;
    std::string body;
    std::vector<HighLevelVarying> inputs;    // vertex attributes, or the pixel stage's varyings
    std::vector<HighLevelVarying> outputs;   // varyings (position0 and psize0 included), or colours
                                             // and depth0 of the pixel stage
    std::array<TextureKind, 16> samplers{};  // by stage; Unknown where unused
};

// The private global of the body that holds an input or output: "nd_hl_in_texcoord0".
std::string HighLevelVariableName(bool input, const Semantic& semantic);

// Empty when the shader does not fit one comment block (about 128 KiB).
std::vector<std::uint32_t> EncodeHighLevelShader(const HighLevelShader& shader);

// Whether the tokens hold a high-level shader (the comment block follows the version token).
bool IsHighLevelShader(std::span<const std::uint32_t> tokens);

// Decodes and checks the tokens; false with a message when they are malformed.
bool DecodeHighLevelShader(std::span<const std::uint32_t> tokens, HighLevelShader& shader,
                           std::string& error);

}  // namespace Platform::Shader
