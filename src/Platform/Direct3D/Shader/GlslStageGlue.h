// What the two halves of the shader translator share (GlslTranslator.cpp translates assembled
// shaders, GlslHighLevel.cpp wraps shaders compiled from high-level code): the glue after a
// stage's own output. Internal to the translator.
#pragma once

#include "Platform/Direct3D/Shader/GlslTranslator.h"

#include <cstdint>
#include <span>
#include <string>

namespace Platform::Shader {

// What follows a vertex stage's own position (the vec4 expression `position`): the user clip
// distances, and gl_Position with the half-pixel and orientation adjustment.
void ComposePosition(const ShaderVariant& variant, const std::string& position, std::string& decls,
                     std::string& main);
// Whether Direct3D fogs the output of a pixel shader of this version (ps_3_0 fogs itself).
bool AppliesFog(const ShaderVariant& variant, const ShaderVersion& version);
// What follows a pixel stage's own colour (the vec4 expression `color`): fog, the alpha test and
// render target 0.
void ComposeColor(const ShaderVariant& variant, const ShaderVersion& version,
                  const std::string& color, std::string& decls, std::string& main);

// A shader compiled from high-level code, translated into out (its GLSL, version, samplers and
// varyings); false with out.error set when its tokens cannot be read.
bool ComposeHighLevel(std::span<const std::uint32_t> tokens, const ShaderVariant& variant,
                      ShaderTranslation& out);

}  // namespace Platform::Shader
