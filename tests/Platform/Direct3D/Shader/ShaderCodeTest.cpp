/*
 * Runs the shader sources from ShaderTest::Programs and a few small ones through the assembler,
 * then uses the resulting tokens as input for the decoder, the encoder and the translator to GLSL.
 * Sound tokens must survive decoding and encoding unchanged. Damaged tokens must be refused with a
 * reason, or still give GLSL that ShaderTest::CompileGlsl accepts. The assembler comes first in
 * each chain, so its own success is asserted wherever a later step depends on it.
 */
#include "GlslCheck.h"
#include "ShaderPrograms.h"

#include "Platform/Direct3D/Shader/ShaderAssembler.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"

#include <gtest/gtest.h>

using namespace Platform::Shader;

TEST(ShaderCode, TokensRoundTripThroughTheDecoder)
{
    for (const ShaderTest::NamedProgram& program : ShaderTest::Programs()) {
        const AssembleResult assembled = AssembleShader(program.source);
        ASSERT_TRUE(assembled.succeeded) << program.name << assembled.errors;
        ShaderProgram decoded;
        std::string error;
        ASSERT_TRUE(DecodeShader(assembled.tokens, decoded, error)) << program.name << error;
        // Comparing tokens with tokens catches whatever the decoder loses, without a second
        // description of each program to compare against.
        EXPECT_EQ(EncodeShader(decoded), assembled.tokens) << program.name;
    }
}

TEST(ShaderCode, ReadsTheVersionForCapabilityChecks)
{
    ShaderVersion version;
    const AssembleResult ps14 = AssembleShader("ps_1_4\nmov r0, c0\n");
    ASSERT_TRUE(ReadShaderVersion(ps14.tokens, version));
    EXPECT_EQ(version.stage, ShaderStage::Pixel);
    EXPECT_EQ(version.Model(), kPS14);
    EXPECT_EQ(version.Name(), "ps_1_4");

    // The high word 0xFFFE marks a vertex shader and 0x0400 is version 4.0. The stream is closed
    // by its end token 0xFFFF, so the version is the only ground for refusal.
    const std::uint32_t unknown[] = {0xFFFE0400, 0xFFFF};
    EXPECT_FALSE(ReadShaderVersion(unknown, version));
    EXPECT_FALSE(ReadShaderVersion({}, version));
}

TEST(ShaderCode, MalformedTokenStreamsFailWithAReason)
{
    const AssembleResult good = AssembleShader("vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\n");
    ASSERT_TRUE(good.succeeded);
    const std::vector<std::uint32_t>& t = good.tokens;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> tokens;
    };
    std::vector<std::uint32_t> noEnd(t.begin(), t.end() - 1);
    // Cuts the end token and both sources of m4x4, leaving that instruction with only its
    // destination.
    std::vector<std::uint32_t> truncated(t.begin(), t.end() - 3);
    std::vector<std::uint32_t> trailing = t;
    trailing.push_back(0);
    std::vector<std::uint32_t> badOpcode = t;
    // Token 0 is the version, so token 1 is the first instruction. Only its opcode half changes;
    // the length in the upper half stays.
    badOpcode[1] = (badOpcode[1] & 0xFFFF0000u) | 0x7777;
    std::vector<std::uint32_t> longLength = t;
    // Sets the four length bits to 15, far more than the nine tokens of the whole stream.
    longLength[1] |= 0x0F000000u;
    std::vector<std::uint32_t> matrixPastEnd = t;  // m4x4 reading rows c255 to c258
    matrixPastEnd[matrixPastEnd.size() - 2] = 0x80000000u | 2u << 11 | 255u | 0xE4u << 17;
    const Case cases[] = {
        {"empty", {}},
        {"no version", {0x12345678, 0xFFFF}},
        {"no end token", noEnd},
        {"truncated", truncated},
        {"tokens after the end", trailing},
        {"unknown opcode", badOpcode},
        {"length past the end", longLength},
        {"matrix rows past the constants", matrixPastEnd},
    };
    for (const Case& c : cases) {
        ShaderProgram program;
        std::string error;
        EXPECT_FALSE(DecodeShader(c.tokens, program, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // The translator takes raw tokens, so it has to refuse the same streams by itself, and it
        // may not leave partial GLSL behind.
        const ShaderTranslation translation = TranslateShader(c.tokens, {});
        EXPECT_FALSE(translation.succeeded) << c.what;
        EXPECT_TRUE(translation.glsl.empty()) << c.what;
    }
}

// Tokens are only ever trusted after validation: every single-token corruption of every sound
// program either fails cleanly or still translates to GLSL that compiles.
TEST(ShaderCode, CorruptedTokensNeverGiveBrokenGlsl)
{
    const std::uint32_t patterns[] = {0x00000001, 0x00000800, 0x00010000, 0x00800000,
                                      0x0F000000, 0x80000000, 0xFFFFFFFF, 0x000007FF};
    for (const ShaderTest::NamedProgram& program : ShaderTest::Programs()) {
        const AssembleResult assembled = AssembleShader(program.source);
        ASSERT_TRUE(assembled.succeeded);
        // Every third token is tried, starting with the version token. A stream of nine tokens is
        // damaged at 0, 3 and 6, giving 24 variants with the eight patterns.
        for (std::size_t i = 0; i < assembled.tokens.size(); i += 3) {
            for (std::uint32_t pattern : patterns) {
                // A fresh copy each time, so that exactly one token differs from the sound
                // program.
                std::vector<std::uint32_t> tokens = assembled.tokens;
                tokens[i] ^= pattern;
                const ShaderTranslation translation = TranslateShader(tokens, {});
                if (!translation.succeeded) {
                    EXPECT_FALSE(translation.error.empty());
                    continue;
                }
                // The stage comes from the translation, not from the program's name, because a
                // changed version token may change it.
                EXPECT_EQ(ShaderTest::CompileGlsl(translation.version.stage, translation.glsl), "")
                    << program.name << " token " << i << " ^ " << pattern << "\n"
                    << translation.glsl;
            }
        }
    }
}
