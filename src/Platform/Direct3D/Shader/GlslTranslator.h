// The shader translator: a pure function from an assembled Direct3D 9 shader (our token
// stream, ShaderCode.h) or one compiled from high-level code (HighLevelShader.h) and a small
// variant key to GLSL 4.50 core source, plus what the OpenGL backend needs to bind it. No GL
// calls, no state: the backend compiles, links and caches.
// Does not: compile GLSL, apply fixed-function vertex processing, or check device capabilities.
//
// Conventions the backend relies on (stage prefix P = "nd_vs_" or "nd_ps_"):
// - Float constants: uniform vec4 P c[N], one element per register (N = 256 for vertex shaders;
//   8, 32 or 224 for ps_1_x, ps_2_x and ps_3_0). Integer constants: uniform ivec4 P i[16];
//   boolean: uniform bool P b[16] (models with flow control only). Constants defined in the
//   shader (def, defi, defb) take precedence over these, as on Direct3D.
// - Samplers: uniform sampler2D / samplerCube / sampler3D P s<stage>, one per stage used.
// - Vertex inputs: "layout(location = VertexInputLocation(semantic)) in vec4 v<n>".
// - Varyings are named by semantic (VaryingName: "nd_texcoord0", "nd_color1", "nd_fog0") and
//   linked by name; the fixed-function programs use the same names.
// - uniform vec4 nd_pos_adjust (default (0, 0, 1, 1)): gl_Position.xy = xy * adjust.zw +
//   adjust.xy * w after the shader, for the half-pixel offset and the window orientation.
// - uniform vec4 nd_clip_planes[6]: user clip planes in clip space (variant clipPlaneMask); the
//   distance of plane i goes to gl_ClipDistance[i].
// - uniform vec4 nd_fog_color; uniform vec4 nd_fog_params (start, end, density,
//   1 / (end - start) or 0); uniform float nd_alpha_ref (the reference, 0 to 255).
// - uniform vec4 nd_bumpenv_mat[8] (00, 01, 10, 11) and nd_bumpenv_lum[8] (scale, offset):
//   the bump-environment texture-stage states for texbem, texbeml and bem.
// - Colour outputs: layout(location = n) out vec4 nd_oC<n>.
#pragma once

#include "Platform/Direct3D/Shader/ShaderCode.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Platform::Shader {

// The meaning of a vertex input or varying: usage and usage index.
struct Semantic {
    DeclUsage usage = DeclUsage::Position;
    std::uint8_t index = 0;

    bool operator==(const Semantic&) const = default;
};

// Fog that Direct3D applies after pixel shaders before ps_3_0 (ps_3_0 shaders fog themselves).
enum class FogMode : std::uint8_t {
    None,
    Vertex,  // the factor the vertex stage wrote to its fog output
    Linear,  // table fog from the pixel's depth: (end - d) / (end - start)
    Exp,     // exp(-density * d)
    Exp2,    // exp(-(density * d)^2)
};

// The render state that changes the generated code. A program cache keys on both shaders and
// SmallKey(); pixelInputs follows from the paired pixel shader, so it needs no key of its own.
struct ShaderVariant {
    // Vertex stage.
    std::uint8_t clipPlaneMask = 0;  // bit i: clip plane i is on
    bool pixelInputsKnown = false;   // false: every varying the shader writes is passed on
    std::uint8_t pixelInputCount = 0;
    std::array<Semantic, 12> pixelInputs{};  // the varyings the pixel stage reads
    // Pixel stage.
    FogMode fog = FogMode::None;
    bool fogFromW = false;              // table fog by eye distance (1 / gl_FragCoord.w), not depth
    std::uint8_t alphaFunc = 8;         // comparison 1 (never) to 8 (always: no alpha test)
    std::uint16_t ps1TextureKinds = 0;  // ps_1_x, 2 bits per stage: 0 as the instruction
                                        // implies (2D, or cube for 3-D lookups), 1 2D, 2 cube,
                                        // 3 volume
    std::uint8_t ps1ProjectedStages = 0;  // ps_1_1-1_3 tex: bit n divides stage n's coords by w

    std::uint64_t SmallKey() const;
};

struct VertexInput {
    std::uint16_t reg = 0;  // v#
    Semantic semantic;
    int location = 0;
};

struct ShaderTranslation {
    bool succeeded = false;
    std::string error;  // why the shader could not be translated
    std::string glsl;
    ShaderVersion version;
    std::vector<VertexInput> vertexInputs;   // vertex stage
    std::vector<Semantic> outputs;           // vertex stage: varyings declared
    std::vector<Semantic> pixelInputs;       // pixel stage: varyings read (give them to the
                                             // vertex stage's variant)
    std::array<TextureKind, 16> samplers{};  // by stage; Unknown where unused
    bool writesPointSize = false;
    bool writesDepth = false;
};

// Translates a token stream. Never throws; malformed tokens give a failed result.
ShaderTranslation TranslateShader(std::span<const std::uint32_t> tokens,
                                  const ShaderVariant& variant);

// The attribute location of a vertex input: position0 0, blendweight0 1, blendindices0 2,
// normal0 3, color0 4, color1 5, tangent0 6, binormal0 7, texcoord0-7 8-15; -1 for others.
int VertexInputLocation(const Semantic& semantic);

// "nd_" + usage name + index: "nd_texcoord3".
std::string VaryingName(const Semantic& semantic);

// The GLSL of Direct3D's fog factor (1 keeps the colour, 0 is all fog colour), which the
// fixed-function programs share: the vertex stage's nd_fog0 for Vertex, else the table formula
// of the fog distance expression `distance` over nd_fog_params; "1.0" for None.
std::string FogFactorGlsl(FogMode mode, const std::string& distance);

// The fog distance of a pixel: its depth, or its eye distance (1 / w) for w-based fog.
std::string PixelFogDistanceGlsl(bool fromW);

// The GLSL statements of Direct3D's alpha test of nd_color, which the fixed-function programs
// share: its 8-bit alpha against the 8-bit reference nd_alpha_ref by comparison func (1 never to
// 7 greater-or-equal), discarding the pixel when the test fails. One statement an entry.
std::array<std::string, 2> AlphaTestGlsl(std::uint8_t func);

}  // namespace Platform::Shader
