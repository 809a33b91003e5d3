#include "ShaderPrograms.h"

#include "Platform/Direct3D/Shader/ShaderAssembler.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"

#include <gtest/gtest.h>

#include <bit>
#include <regex>
#include <sstream>

using namespace Platform::Shader;

namespace {

// The effect loader reads "(line,column):" from each error line and draws a caret that many
// characters into the source line: this returns the text the caret points at.
std::string CaretTarget(const std::string& source, const std::string& errorLine)
{
    static const std::regex kPlace(".*\\((\\d+),(\\d+)\\):.*");
    std::smatch match;
    if (!std::regex_match(errorLine, match, kPlace))
        return "<no place>";
    const std::size_t line = std::stoul(match[1]);
    const std::size_t column = std::stoul(match[2]);
    std::vector<std::string> lines;
    std::stringstream stream(source);
    for (std::string text; std::getline(stream, text);)
        lines.push_back(text);
    if (source.empty() || source.back() == '\n')
        lines.emplace_back();
    if (line == 0 || line > lines.size())
        return "<bad line>";
    const std::string& text = lines[line - 1];
    return column <= text.size() ? text.substr(column) : "<bad column>";
}

std::vector<std::string> ErrorLines(const std::string& errors)
{
    std::vector<std::string> lines;
    std::stringstream stream(errors);
    for (std::string text; std::getline(stream, text);)
        lines.push_back(text);
    return lines;
}

}  // namespace

TEST(ShaderAssembler, EveryModelAssemblesItsInstructions)
{
    for (const ShaderTest::NamedProgram& program : ShaderTest::Programs()) {
        const AssembleResult result = AssembleShader(program.source);
        EXPECT_TRUE(result.succeeded) << program.name << ":\n" << result.errors;
        EXPECT_EQ(result.errors, "") << program.name;
    }
}

TEST(ShaderAssembler, TokensFollowTheDocumentedLayout)
{
    const AssembleResult result = AssembleShader("vs_2_0\n"
                                                 "mova a0.y, c0.x\n"
                                                 "mov_sat r1.xy, -c[a0.y + 3].wzyx\n");
    ASSERT_TRUE(result.succeeded) << result.errors;
    const std::vector<std::uint32_t> expected = {
        0xFFFE0200,                              // vs_2_0
        0x02000000 | 46,                         // mova, two parameter tokens
        0x80000000 | 3u << 11 | 0x2u << 17,      // a0.y
        0x80000000 | 2u << 11 | 0x00u << 17,     // c0.xxxx
        0x03000000 | 1,                          // mov, three parameter tokens
        0x80000000 | 1 | 0x3u << 17 | 1u << 21,  // r1.xy, saturated
        0x80000000 | 3 | 2u << 11 | 1u << 16 | 0x1Bu << 17 | 1u << 25,  // -c[3 + ...].wzyx
        0x80000000 | 3u << 11 | 1u << 17,                               // ... relative to a0.y
        0x0000FFFF};
    EXPECT_EQ(result.tokens, expected);
}

TEST(ShaderAssembler, ReadsSpellingsAndCommentsAsTheySource)
{
    // Dotted version, upper case, ';' '//' and block comments, '1-' and modifier order.
    const std::string source = "PS.1.4 // version\n"
                               "/* block\n"
                               "   comment */ texld r0, t0 ; trailing\n"
                               "texcrd r1.rgb, t1.xyz_dz\n"
                               "MUL_X2 r0.rgb, 1 - r0, r1_bx2\n"
                               "+mov r0.a, -r1_bias.b\n";
    const AssembleResult result = AssembleShader(source);
    ASSERT_TRUE(result.succeeded) << result.errors;
    ShaderProgram program;
    std::string error;
    ASSERT_TRUE(DecodeShader(result.tokens, program, error)) << error;
    ASSERT_EQ(program.instructions.size(), 4u);
    EXPECT_EQ(program.version.Name(), "ps_1_4");
    EXPECT_EQ(program.instructions[1].sources[0].modifier, SourceModifier::DivideZ);
    const Instruction& mul = program.instructions[2];
    EXPECT_EQ(mul.destination.shift, 1);
    EXPECT_EQ(mul.sources[0].modifier, SourceModifier::Complement);
    EXPECT_EQ(mul.sources[1].modifier, SourceModifier::Sign);
    const Instruction& mov = program.instructions[3];
    EXPECT_TRUE(mov.coissue);
    EXPECT_EQ(mov.sources[0].modifier, SourceModifier::BiasNegate);
    EXPECT_EQ(mov.sources[0].swizzle, 0xAA);  // .bbbb

    // Numbers as shader authors write them, read the same in any locale.
    const AssembleResult defs = AssembleShader("vs_2_0\ndef c0, .5, 1.f, +2, -1E-2\n"
                                               "defi i0, -3, +4, 0, 255\ndefb b0, TRUE\n");
    ASSERT_TRUE(defs.succeeded) << defs.errors;
    ASSERT_TRUE(DecodeShader(defs.tokens, program, error)) << error;
    EXPECT_EQ(std::bit_cast<float>(program.instructions[0].values[0]), 0.5f);
    EXPECT_EQ(std::bit_cast<float>(program.instructions[0].values[1]), 1.0f);
    EXPECT_EQ(std::bit_cast<float>(program.instructions[0].values[2]), 2.0f);
    EXPECT_EQ(std::bit_cast<float>(program.instructions[0].values[3]), -0.01f);
    EXPECT_EQ(static_cast<std::int32_t>(program.instructions[1].values[0]), -3);
    EXPECT_EQ(program.instructions[1].values[3], 255u);
    EXPECT_EQ(program.instructions[2].values[0], 1u);
}

TEST(ShaderAssembler, ErrorsNameTheLineAndPointAtTheFault)
{
    struct Case {
        const char* source;
        std::size_t line;
        const char* target;   // the source text the caret points at
        const char* message;  // part of the message
    };
    const Case cases[] = {
        {"vs_2_0\n  foo r0, r1\n", 2, "foo r0, r1", "unknown instruction 'foo'"},
        {"mov r0, r1\n", 1, "mov r0, r1", "starts with its version"},
        {"\n\n", 3, "", "missing version"},
        {"vs_9_0\n", 1, "vs_9_0", "starts with its version"},
        {"ps_2_0\nmov r0, x3\n", 2, "x3", "unknown register 'x3'"},
        {"vs_2_0\nmov r0, c300\n", 2, "c300", "c300 is out of range in vs_2_0 (it has 256)"},
        {"ps_1_1\nmov r0, c8\n", 2, "c8", "c8 is out of range in ps_1_1 (it has 8)"},
        {"vs_1_1\nmov r12, c0\n", 2, "r12, c0", "r12 is out of range"},
        {"ps_2_0\nif b0\nendif\n", 2, "if b0", "'if' is not available in ps_2_0"},
        {"vs_2_0\nmov r0.yx, r1\n", 2, "yx, r1", "invalid write mask"},
        {"vs_2_0\nmov r0, r1.xq\n", 2, "xq", "invalid swizzle"},
        {"vs_2_0\nadd r0 r1, r2\n", 2, "r1, r2", "expected ','"},
        {"vs_2_0\nmov_foo r0, r1\n", 2, "mov_foo r0, r1", "unknown modifier '_foo'"},
        {"vs_2_0\ndefi i0, 1, 2, 3\n", 2, "", "expected ','"},
        {"vs_2_0\ndef c0, 1, x, 3, 4\n", 2, "x, 3, 4", "invalid value 'x'"},
        {"vs_2_0\nmov r0, c0\nif b0\nmov r0, c1\n", 3, "if b0", "if without endif"},
        {"vs_2_0\nelse\n", 2, "else", "else without its opening instruction"},
        {"vs_2_0\nmov r0, v0\n", 2, "v0", "v0 is used without dcl"},
        {"vs_2_0\ncall l3\nret\n", 2, "call l3", "undefined label l3"},
        {"ps_1_1\ntex t0\ntexm3x2tex t2, t0\n", 3, "texm3x2tex t2, t0", "must follow"},
        {"vs_2_0\ndef r0, 1, 2, 3, 4\n", 2, "r0, 1, 2, 3, 4", "def defines c#"},
        {"vs_1_1\ndcl_position v0\nmova a0.x, v0.x\n", 3, "mova a0.x, v0.x",
         "not available in vs_1_1"},
        {"ps_2_0\ndcl t0\ntexld r0, t0, s0\n", 3, "s0", "s0 is used without dcl"},
        {"vs_2_0\nmov r0, c[a0.x + 3\n", 2, "", "expected ']'"},
        {"vs_2_0\n#define X 1\n", 2, "#define X 1", "preprocessor"},
        {"vs_2_0\nbreak\n", 2, "break", "not available in vs_2_0"},
        {"vs_2_x\nbreak\n", 2, "break", "break outside a loop"},
        {"ps_2_0\nmov r0, r1_bx2\n", 2, "r1_bx2", "only in ps_1_x"},
        {"vs_2_0\nmov oC0, r0\n", 2, "oC0, r0", "oC0 does not exist in vs_2_0"},
        {"vs_3_0\nmov o0, c0\n", 2, "o0, c0", "o0 is used without dcl"},
        {"ps_2_0\ndcl_2d s0\ndcl_cube s0\n", 3, "dcl_cube s0", "declared twice"},
        {"vs_2_0\nmov r0, c0, c1\n", 2, ", c1", "too many operands"},
        {"vs_2_0\nmad r0, c0, c1\n", 2, "", "too few operands"},
        {"vs_2_0\nm4x4 r0, c0, c254\n", 2, "c254", "matrix rows run past"},
        {"vs_3_0\nsincos r0.xz, c0.x\n", 2, "r0.xz, c0.x", "x and y only"},
        {"vs_2_0\ncrs r0, c0, c1\n", 2, "r0, c0, c1", "x, y and z only"},
    };
    for (const Case& c : cases) {
        const AssembleResult result = AssembleShader(c.source);
        EXPECT_FALSE(result.succeeded) << c.source;
        EXPECT_TRUE(result.tokens.empty());
        const std::vector<std::string> lines = ErrorLines(result.errors);
        ASSERT_FALSE(lines.empty()) << c.source;
        const std::string& first = lines.front();
        EXPECT_NE(first.find(c.message), std::string::npos) << c.source << " gave " << first;
        EXPECT_EQ(first.rfind("shader(" + std::to_string(c.line) + ",", 0), 0u)
            << c.source << " gave " << first;
        EXPECT_EQ(CaretTarget(c.source, first), c.target) << c.source << " gave " << first;
    }
}

TEST(ShaderAssembler, ReportsEveryFaultyLineUpToALimit)
{
    const AssembleResult two = AssembleShader("vs_2_0\nfoo\nmov r0, c0\nbar r1\n");
    const std::vector<std::string> lines = ErrorLines(two.errors);
    ASSERT_EQ(lines.size(), 2u) << two.errors;
    EXPECT_EQ(lines[0].rfind("shader(2,0): error: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("shader(4,0): error: ", 0), 0u) << lines[1];

    std::string many = "vs_2_0\n";
    for (int i = 0; i < 100; ++i)
        many += "bad\n";
    const std::vector<std::string> capped = ErrorLines(AssembleShader(many).errors);
    EXPECT_EQ(capped.size(), 21u);
    EXPECT_NE(capped.back().find("too many errors"), std::string::npos);
}

TEST(ShaderAssembler, RefusesProgramsBeyondTheLimits)
{
    std::string longProgram = "vs_2_0\n";
    for (std::size_t i = 0; i <= kMaxInstructions; ++i)
        longProgram += "mov r0, c0\n";
    EXPECT_NE(AssembleShader(longProgram).errors.find("too many instructions"), std::string::npos);

    std::string deep = "vs_2_0\n";
    for (unsigned i = 0; i <= kMaxNesting; ++i)
        deep += "if b0\n";
    EXPECT_NE(AssembleShader(deep).errors.find("nested too deeply"), std::string::npos);

    const AssembleResult recursive =
        AssembleShader("vs_2_0\ncall l0\nret\nlabel l0\ncall l1\nret\nlabel l1\ncall l0\nret\n");
    EXPECT_NE(recursive.errors.find("recursive"), std::string::npos) << recursive.errors;
}
