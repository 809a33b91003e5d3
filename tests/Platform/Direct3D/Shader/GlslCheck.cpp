#include "GlslCheck.h"

#include "Platform/Direct3D/Shader/ShaderAssembler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <gtest/gtest.h>

namespace ShaderTest {

using namespace Platform::Shader;

std::string CompileGlsl(ShaderStage stage, const std::string& source)
{
    static const bool initialised = glslang::InitializeProcess();
    if (!initialised)
        return "glslang did not initialise";
    glslang::TShader shader(stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment);
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    if (shader.parse(GetDefaultResources(), 450, ECoreProfile, false, false, EShMsgDefault))
        return {};
    return shader.getInfoLog();
}

ShaderTranslation Translate(const std::string& assembly, const ShaderVariant& variant)
{
    const AssembleResult assembled = AssembleShader(assembly);
    EXPECT_TRUE(assembled.succeeded) << assembled.errors << "in:\n" << assembly;
    ShaderTranslation translation = TranslateShader(assembled.tokens, variant);
    EXPECT_TRUE(translation.succeeded) << translation.error << "\nin:\n" << assembly;
    if (translation.succeeded) {
        const std::string log = CompileGlsl(translation.version.stage, translation.glsl);
        EXPECT_EQ(log, "") << translation.glsl;
    }
    return translation;
}

}  // namespace ShaderTest
