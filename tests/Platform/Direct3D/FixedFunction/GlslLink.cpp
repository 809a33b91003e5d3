#include "GlslLink.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

namespace FixedFunctionTest {

std::string CompileAndLink(const std::string& vertex, const std::string& fragment)
{
    static const bool initialised = glslang::InitializeProcess();
    if (!initialised)
        return "glslang did not initialise";
    glslang::TShader vs(EShLangVertex);
    glslang::TShader fs(EShLangFragment);
    const char* vsText = vertex.c_str();
    const char* fsText = fragment.c_str();
    vs.setStrings(&vsText, 1);
    fs.setStrings(&fsText, 1);
    if (!vs.parse(GetDefaultResources(), 450, ECoreProfile, false, false, EShMsgDefault))
        return std::string("vertex: ") + vs.getInfoLog();
    if (!fs.parse(GetDefaultResources(), 450, ECoreProfile, false, false, EShMsgDefault))
        return std::string("fragment: ") + fs.getInfoLog();
    glslang::TProgram program;
    program.addShader(&vs);
    program.addShader(&fs);
    if (!program.link(EShMsgDefault))
        return std::string("link: ") + program.getInfoLog();
    return {};
}

}  // namespace FixedFunctionTest
