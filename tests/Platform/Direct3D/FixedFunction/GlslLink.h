// Test helper: compiles a vertex and a fragment stage with glslang (no GL context) and links
// them, so that a generated program is known to be valid GLSL 4.50 with matching interfaces.
#pragma once

#include <string>

namespace FixedFunctionTest {

// Empty when both stages compile and link; the compiler's or linker's log otherwise.
std::string CompileAndLink(const std::string& vertex, const std::string& fragment);

}  // namespace FixedFunctionTest
