// Test helpers: assemble and translate shader text, and compile GLSL with glslang (no GL
// context), so that every generated program is known to be valid GLSL 4.50.
#pragma once

#include "Platform/Direct3D/Shader/GlslTranslator.h"

#include <string>

namespace ShaderTest {

// Empty when the source compiles for the stage; the compiler's log otherwise.
std::string CompileGlsl(Platform::Shader::ShaderStage stage, const std::string& source);

// Assembles (failing the test on errors) and translates; checks that the result compiles.
Platform::Shader::ShaderTranslation Translate(const std::string& assembly,
                                              const Platform::Shader::ShaderVariant& variant = {});

}  // namespace ShaderTest
