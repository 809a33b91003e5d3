// The high-level compiler: DX9-style code to our tokens, wrapped by the translator into GLSL that
// compiles; errors in the form the effect loader points at; and clear refusals of what it cannot
// translate soundly.
#include "GlslCheck.h"

#include "Platform/Direct3D/Shader/HighLevelShader.h"
#include "Platform/Direct3D/Shader/HlslCompiler.h"

#include "HlslPrograms.h"
#include "Support/PlatformLogMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using namespace Platform::Shader;

using ShaderTest::kHlslPixelCode;
using ShaderTest::kHlslVertexCode;

ShaderTranslation CompileAndTranslate(const char* source, const char* profile,
                                      const ShaderVariant& variant = {})
{
    const HlslCompileResult compiled = CompileHlsl(source, "main", profile);
    EXPECT_TRUE(compiled.succeeded) << compiled.errors;
    EXPECT_TRUE(IsHighLevelShader(compiled.tokens));
    ShaderTranslation translation = TranslateShader(compiled.tokens, variant);
    EXPECT_TRUE(translation.succeeded) << translation.error;
    EXPECT_EQ(ShaderTest::CompileGlsl(translation.version.stage, translation.glsl), "")
        << translation.glsl;
    return translation;
}

TEST(HlslCompilerTest, Dx9PairBecomesStageGlueOverRegisterBanks)
{
    const ShaderTranslation pixel = CompileAndTranslate(kHlslPixelCode, "ps_2_0");
    EXPECT_EQ(pixel.version.Name(), "ps_2_0");
    EXPECT_EQ(pixel.samplers[0], TextureKind::Texture2D);
    ASSERT_EQ(pixel.pixelInputs.size(), 1u);
    EXPECT_EQ(pixel.pixelInputs[0], (Semantic{DeclUsage::TexCoord, 0}));
    // The constant reads register 2 of the bank the device fills; the sampler reads stage 0.
    EXPECT_NE(pixel.glsl.find("uniform vec4 nd_ps_c[3];"), std::string::npos) << pixel.glsl;
    EXPECT_NE(pixel.glsl.find("nd_ps_c[2]"), std::string::npos) << pixel.glsl;
    EXPECT_NE(pixel.glsl.find("uniform sampler2D nd_ps_s0;"), std::string::npos) << pixel.glsl;
    EXPECT_NE(pixel.glsl.find("nd_hl_in_texcoord0 = nd_texcoord0.xy;"), std::string::npos);

    ShaderVariant variant;
    variant.pixelInputsKnown = true;
    variant.pixelInputCount = 1;
    variant.pixelInputs[0] = {DeclUsage::TexCoord, 0};
    variant.clipPlaneMask = 1;
    const ShaderTranslation vertex = CompileAndTranslate(kHlslVertexCode, "vs_2_0", variant);
    ASSERT_EQ(vertex.vertexInputs.size(), 2u);
    for (const VertexInput& input : vertex.vertexInputs)
        EXPECT_EQ(input.location, VertexInputLocation(input.semantic));
    // The matrix is four column registers, as Direct3D packs it for mul(vector, matrix).
    EXPECT_NE(vertex.glsl.find("mat4(nd_vs_c[0], nd_vs_c[1], nd_vs_c[2], nd_vs_c[3])"),
              std::string::npos)
        << vertex.glsl;
    // POSITION is the position, with the same clip planes and pixel adjustment as assembly.
    EXPECT_NE(vertex.glsl.find("vec4 nd_position = nd_hl_out_position0;"), std::string::npos)
        << vertex.glsl;
    EXPECT_NE(vertex.glsl.find("gl_ClipDistance[0]"), std::string::npos);
    EXPECT_NE(vertex.glsl.find("nd_texcoord0 = vec4(nd_hl_out_texcoord0, 0.0, 1.0);"),
              std::string::npos)
        << vertex.glsl;
}

// Fog, the alpha test and varyings the shader does not write take the same glue as assembly.
TEST(HlslCompilerTest, RenderStateVariantsWrapCompiledShaders)
{
    ShaderVariant pixelVariant;
    pixelVariant.fog = FogMode::Vertex;
    pixelVariant.alphaFunc = 5;
    const ShaderTranslation pixel = CompileAndTranslate(kHlslPixelCode, "ps_2_0", pixelVariant);
    EXPECT_NE(
        std::find(pixel.pixelInputs.begin(), pixel.pixelInputs.end(), Semantic{DeclUsage::Fog, 0}),
        pixel.pixelInputs.end());
    EXPECT_NE(pixel.glsl.find("nd_color.rgb = mix(nd_fog_color.rgb"), std::string::npos);
    EXPECT_NE(pixel.glsl.find("nd_alpha > nd_alpha_ref"), std::string::npos);

    ShaderVariant vertexVariant;
    vertexVariant.pixelInputsKnown = true;
    vertexVariant.pixelInputCount = static_cast<std::uint8_t>(pixel.pixelInputs.size() + 1);
    std::copy(pixel.pixelInputs.begin(), pixel.pixelInputs.end(),
              vertexVariant.pixelInputs.begin());
    vertexVariant.pixelInputs[pixel.pixelInputs.size()] = {DeclUsage::Color, 1};
    const ShaderTranslation vertex = CompileAndTranslate(kHlslVertexCode, "vs_2_0", vertexVariant);
    EXPECT_NE(vertex.glsl.find("nd_fog0 = vec4(0.0);"), std::string::npos) << vertex.glsl;
    EXPECT_NE(vertex.glsl.find("nd_color1 = vec4(0.0);"), std::string::npos) << vertex.glsl;
}

TEST(HlslCompilerTest, PlainSamplersReadByCubeAndVolumeLookupsTakeThatKind)
{
    const ShaderTranslation pixel =
        CompileAndTranslate("sampler Env : register(s3);\nsampler Vol : register(s1);\n"
                            "float4 main(float3 n : TEXCOORD0) : COLOR\n"
                            "{ return texCUBE(Env, n) + tex3D(Vol, n); }\n",
                            "ps_2_0");
    EXPECT_EQ(pixel.samplers[3], TextureKind::Cube);
    EXPECT_EQ(pixel.samplers[1], TextureKind::Volume);
    EXPECT_NE(pixel.glsl.find("texture(nd_ps_s3, nd_hl_in_texcoord0)"), std::string::npos)
        << pixel.glsl;
}

TEST(HlslCompilerTest, SyntaxErrorsNameTheirLineForTheEffectLoader)
{
    const HlslCompileResult result =
        CompileHlsl("float4 Tint : register(c0);\n\nfloat4 main() : COLOR\n{\n"
                    "    return Tint +;\n}\n",
                    "main", "ps_2_0");
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.tokens.empty());
    std::smatch match;
    const std::string firstLine = result.errors.substr(0, result.errors.find('\n'));
    ASSERT_TRUE(std::regex_match(firstLine, match, std::regex(R"(.*\((\d+),(\d+)\):.*)")))
        << result.errors;
    EXPECT_EQ(match[1], "5");
    EXPECT_TRUE(firstLine.starts_with("shader(5,")) << result.errors;
}

TEST(HlslCompilerTest, WhatCannotBeTranslatedSoundlyFailsWithAMessage)
{
    const char* const kPs = "float4 main() : COLOR { return 1; }";
    const struct {
        const char* source;
        const char* entry;
        const char* profile;
        const char* message;
    } kCases[] = {
        {kPs, "main", "ps_1_4", "ps_1_4 is not supported"},
        {kPs, "main", "ps_4_0", "unknown or unsupported profile"},
        {kPs, "PixelMain", "ps_2_0", "entry point 'PixelMain' not found"},
        {"float4 Tint : register(c0);\ncbuffer Lights { float4 Color; };\n"
         "float4 main() : COLOR { return Color * Tint; }",
         "main", "ps_2_0", "cbuffer"},
        {"int Count : register(c0);\nfloat4 main() : COLOR { return Count; }", "main", "ps_2_0",
         "'Count' is not of a float type"},
        {"float4 A : register(c0);\nfloat4 B : register(c0);\n"
         "float4 main() : COLOR { return A + B; }",
         "main", "ps_2_0", "shared by two globals"},
        {"float4 A : register(c40);\nfloat4 main() : COLOR { return A; }", "main", "ps_2_0",
         "beyond the 32 of ps_2_0"},
        {"float4 main(float4 p : POSITION) : SV_Position { return p; }", "main", "vs_2_0",
         "write the position to POSITION"},
        {"sampler S : register(s0);\nfloat4 main(float4 p : POSITION) : POSITION "
         "{ return p + tex2Dlod(S, p); }",
         "main", "vs_3_0", "vertex shaders cannot read textures"},
        {"float4 main(float4 c : VFACE) : COLOR { return c; }", "main", "ps_3_0", "'VFACE'"},
        {"float4 main(float4 f : FOG) : POSITION { return f; }", "main", "vs_2_0",
         "vertex shader input semantic 'FOG'"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.source);
        const HlslCompileResult result = CompileHlsl(c.source, c.entry, c.profile);
        EXPECT_FALSE(result.succeeded);
        EXPECT_TRUE(result.tokens.empty());
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_TRUE(result.errors.starts_with("shader")) << result.errors;
    }
}

// Code that crashes the HLSL front end fails the compile with one log line; this process lives on.
TEST(HlslCompilerTest, CodeThatCrashesTheFrontEndFailsTheCompile)
{
    const int kDepth = 100000;
    const struct {
        std::string source;
        const char* profile;
    } kCases[] = {
        // A declaration whose name is followed by a matrix global's name.
        {"float4x4 M;\nfloat U M;", "ps_2_0"},
        {"float4x4 M : register(c0);\nfloat4 U M;\n}", "vs_2_0"},
        // An array size opened after a parameter's type, before its name or without one.
        {"void f(float[", "ps_2_0"},
        {"float4 f(float [a) : COLOR { return 1; }", "ps_2_0"},
        // Brackets nested deeper than its parser's recursion has stack for.
        {"float4 main() : COLOR { return " + std::string(kDepth, '(') + "1" +
             std::string(kDepth, ')') + "; }",
         "ps_2_0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.source.substr(0, 80));
        const CPlatformLogMark log;
        const HlslCompileResult result = CompileHlsl(c.source, "main", c.profile);
        EXPECT_FALSE(result.succeeded);
        EXPECT_TRUE(result.tokens.empty());
        EXPECT_EQ(result.errors, "shader: error: the compiler failed on this code\n");
        EXPECT_EQ(log.Lines(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains("The high-level shader compiler failed")) << log.Text();
    }
}

TEST(HlslCompilerTest, DamagedTokensAreRefusedNotTranslated)
{
    const HlslCompileResult compiled = CompileHlsl(kHlslPixelCode, "main", "ps_2_0");
    ASSERT_TRUE(compiled.succeeded) << compiled.errors;
    HighLevelShader shader;
    std::string error;
    ASSERT_TRUE(DecodeHighLevelShader(compiled.tokens, shader, error)) << error;
    EXPECT_EQ(EncodeHighLevelShader(shader), compiled.tokens);

    std::vector<std::uint32_t> cut(compiled.tokens.begin(), compiled.tokens.end() - 2);
    cut.push_back(0x0000FFFF);
    EXPECT_FALSE(DecodeHighLevelShader(cut, shader, error));
    EXPECT_FALSE(TranslateShader(cut, {}).succeeded);
    std::vector<std::uint32_t> badKinds = compiled.tokens;
    badKinds[8] = 0xFFFFFFFF;  // sampler kinds no texture has
    EXPECT_FALSE(TranslateShader(badKinds, {}).succeeded);
}

}  // namespace
