/*
 * Compiles DX9-style HLSL to a token stream that carries GLSL. The source first has its plain
 * samplers typed, then goes through glslang to SPIR-V in a child process, and the words come back
 * to this process, where SPIRV-Cross turns them into a GLSL body with the names the stage glue
 * expects. Along the way the interface, samplers and constants are checked against what Direct3D 9
 * and the glue can take, and anything else ends the compilation with an error line. glslang has to
 * be started in the parent before the child is made, and the names have to be set before
 * SPIRV-Cross writes its text.
 */
#include "Platform/Direct3D/Shader/HlslCompiler.h"

#include "Platform/Direct3D/Shader/HighLevelShader.h"
#include "Platform/System/LogSink.h"
#include "Platform/System/Process.h"
#include "Platform/System/Regex.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

namespace Platform::Shader {

namespace {

// A fault that ends the compilation: its error line, without the "shader: error: " prefix.
struct CompileFault {
    std::string message;
};

// Matches the profile exactly, case included. ps_2_a and ps_2_b both become version 2.1, so later
// steps cannot tell them apart.
std::optional<ShaderVersion> ParseProfile(std::string_view profile, std::string& error)
{
    static const std::map<std::string_view, ShaderVersion> kProfiles = {
        {"vs_1_1", {ShaderStage::Vertex, 1, 1}}, {"vs_2_0", {ShaderStage::Vertex, 2, 0}},
        {"vs_2_a", {ShaderStage::Vertex, 2, 1}}, {"vs_3_0", {ShaderStage::Vertex, 3, 0}},
        {"ps_2_0", {ShaderStage::Pixel, 2, 0}},  {"ps_2_a", {ShaderStage::Pixel, 2, 1}},
        {"ps_2_b", {ShaderStage::Pixel, 2, 1}},  {"ps_3_0", {ShaderStage::Pixel, 3, 0}},
    };
    if (const auto found = kProfiles.find(profile); found != kProfiles.end())
        return found->second;
    error = profile.starts_with("ps_1_")
                ? "profile " + std::string(profile) +
                      " is not supported for high-level code (its fixed-point arithmetic is not "
                      "reproduced); use ps_2_0 or write the shader in assembly"
                : "unknown or unsupported profile '" + std::string(profile) + "'";
    return std::nullopt;
}

// Direct3D 9 infers a plain `sampler`'s kind from the lookups that read it; glslang's
// DX9-compatible mode takes every plain sampler as 2D, so texCUBE and tex3D would read a 2D
// texture. The declarations of plain samplers that those read are rewritten to their kind.
std::string TypePlainSamplers(std::string source)
{
    // Group 1 is the kind and group 2 the identifier that opens the argument list: texCUBElod(Sky,
    // d) gives "CUBE" and "Sky".
    static const CRegex kLookup(R"(\btex(CUBE|3D)(?:bias|grad|lod|proj)?\s*\(\s*(\w+))",
                                "Shader lookup pattern");
    std::map<std::string, std::string, std::less<>> kinds;  // sampler -> samplerCUBE / sampler3D
    std::string_view match;
    std::vector<std::string_view> groups;
    // Kinds are kept by name alone, without regard to scope; if one name is read by both kinds of
    // lookup, the last in the source decides.
    for (std::size_t at = 0; kLookup.FindNext(source, &at, &match, &groups);)
        kinds[std::string(groups[1])] = groups[0] == "CUBE" ? "samplerCUBE" : "sampler3D";
    if (kinds.empty())
        return source;
    // White space must follow "sampler" directly, so sampler2D, samplerCUBE and sampler_state do
    // not match and stay as written.
    static const CRegex kPlainSampler(R"(\bsampler(\s+)(\w+))", "Shader sampler pattern");
    std::string typed;
    // The end of the source text already copied to the result.
    std::size_t from = 0;
    for (std::size_t at = 0; kPlainSampler.FindNext(source, &at, &match, &groups);) {
        const auto kind = kinds.find(groups[1]);
        // Skipping leaves from where it is, so this declaration is copied unchanged with the next
        // piece of text.
        if (kind == kinds.end())
            continue;
        // The match is a view into source, which is why source must stay unmodified while the loop
        // runs and the result is built apart.
        const std::size_t start = static_cast<std::size_t>(match.data() - source.data());
        typed.append(source, from, start - from);
        typed += kind->second;
        // With texCUBE(Sky, d) in the code, "sampler Sky" becomes "samplerCUBE Sky". The original
        // white space is put back, line breaks included, so the line numbers in error messages
        // still fit the caller's source.
        typed += groups[0];
        typed += groups[1];
        from = start + match.size();
    }
    typed.append(source, from);
    return typed;
}

// A line or column number of glslang's log (0 when it does not fit).
unsigned long Number(std::string_view digits)
{
    // from_chars leaves the value alone when the digits overflow, which gives the 0.
    unsigned long value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// glslang's log ("ERROR: 0:12: 'x' : undeclared identifier", "0(12): error at column 5, HLSL
// parsing failed.") as our error lines. glslang names a column only for parse failures; the
// other errors of that line take it too.
std::string FormatCompilerLog(const std::string& log)
{
    static const CRegex kLocated(R"(ERROR: [^:]*:(\d+): (.*))", "Compiler log pattern");
    static const CRegex kColumn(R"([^(]*\((\d+)\): error at column (\d+), (.*))",
                                "Compiler log pattern");
    static const CRegex kUnlocated(R"(ERROR: (.*))", "Compiler log pattern");
    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream in(log); std::getline(in, line);)
        lines.push_back(line);
    // Columns are gathered in a pass of their own, since an error of a line may stand in the log
    // before the parse failure that names its column.
    std::map<unsigned long, unsigned long> columns;
    std::vector<std::string_view> match;
    for (const std::string& text : lines)
        if (kColumn.FullMatch(text, &match))
            columns[Number(match[0])] = std::max(1ul, Number(match[1])) - 1;

    std::string errors;
    for (const std::string& text : lines) {
        // The located form is tried before the unlocated one, whose pattern would match these
        // lines too and lose the line number.
        if (kLocated.FullMatch(text, &match)) {
            const unsigned long number = Number(match[0]);
            const auto column = columns.find(number);
            errors += "shader(" + std::to_string(number) + "," +
                      std::to_string(column != columns.end() ? column->second : 0) +
                      "): error: " + std::string(match[1]) + "\n";
        } else if (kColumn.FullMatch(text, &match)) {
            // The first pass stored an entry for each line of this form, so the lookup finds one
            // and does not insert.
            errors += "shader(" + std::string(match[0]) + "," +
                      std::to_string(columns[Number(match[0])]) +
                      "): error: " + std::string(match[2]) + "\n";
        } else if (kUnlocated.FullMatch(text, &match) &&
                   text.find("compilation errors") == std::string::npos) {
            // Errors without a place are kept, but the closing count of compilation errors is
            // dropped because it tells the user nothing new.
            errors += "shader: error: " + std::string(match[0]) + "\n";
        }
    }
    // A failed compile thus gives at least one error line, even when no line of the log was
    // recognised.
    return errors.empty() ? "shader: error: the high-level code does not compile\n" : errors;
}

// Shared by parsing and linking, so that both apply the same HLSL, DX9 and Vulkan rules.
constexpr auto kMessages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible |
                                                    EShMsgSpvRules | EShMsgVulkanRules);

// Parses the source as DX9-style HLSL for the stage; false when it does not parse.
bool ParseHlsl(glslang::TShader& shader, EShLanguage language, const std::string& source,
               const std::string& entry)
{
    // glslang keeps the pointers it is given and does not copy the text, so the parse has to run
    // while text and length are still in scope.
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    shader.setStringsWithLengths(&text, &length, 1);
    shader.setEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Keeps the semantics on the interface variables, where the stage glue finds them.
    shader.setEnvTargetHlslFunctionality1();
    return shader.parse(GetDefaultResources(), 100, false, kMessages);
}

// glslang started, with its tables of built-in functions made for both stages: it makes them on
// a stage's first parse and keeps them. Made here, before any child process is forked, they are
// found by every child instead of made again (most of a small shader's compile time).
bool GlslangStarted()
{
    // A function-local static runs this once, even with several threads calling. A failed start is
    // remembered as well and not tried again.
    static const bool started = [] {
        if (!glslang::InitializeProcess())
            return false;
        for (const EShLanguage language : {EShLangVertex, EShLangFragment}) {
            glslang::TShader shader(language);
            // The result does not matter: the empty source is parsed only to have the stage's
            // built-in tables made.
            ParseHlsl(shader, language, "", "main");
        }
        return true;
    }();
    return started;
}

// HLSL source to SPIR-V; false with our error lines.
bool CompileToSpirv(const std::string& source, const std::string& entry, ShaderStage stage,
                    std::vector<unsigned>& spirv, std::string& errors)
{
    if (!GlslangStarted()) {
        errors = "shader: error: the HLSL front end did not start\n";
        return false;
    }
    const EShLanguage language = stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(language);
    if (!ParseHlsl(shader, language, source, entry)) {
        errors = FormatCompilerLog(shader.getInfoLog());
        return false;
    }
    // Declared after the shader so that it is destroyed first; glslang requires a linked program
    // to go before its shaders.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(kMessages)) {
        errors = FormatCompilerLog(program.getInfoLog());
        return false;
    }
    // glslang only warns of a missing entry, and links an empty shader.
    if (std::string(program.getInfoLog()).find("Entry point not found") != std::string::npos) {
        errors = "shader: error: entry point '" + entry + "' not found\n";
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = false;  // legalises HLSL's SPIR-V (samplers passed to functions)
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &options);
    return !spirv.empty();
}

// CompileToSpirv in a child process: glslang does not survive all malformed code (its parser
// crashes on some, and recurses per nested bracket), nor ends soon on all (100,000 statements
// take minutes). Its crash, or a compile still running after the time limit, refuses the shader
// with one log line. The copy finds glslang started, and no thread of ours inside it: glslang
// runs nowhere else.
bool CompileToSpirvInChildProcess(const std::string& source, const std::string& entry,
                                  ShaderStage stage, std::vector<unsigned>& spirv,
                                  std::string& errors)
{
    // Called for its effect on this process before the child is made. The result can be ignored,
    // because the child asks again, gets the remembered answer and reports a failed start as an
    // error line.
    GlslangStarted();
    constexpr DWORD kTimeLimitMilliseconds = 10000;  // hundreds of times a shader's compile
    const Platform::ChildOutcome outcome = Platform::RunInChildProcess(
        [&] {
            // Locals of the child: writes to the captured spirv and errors would change only the
            // child's copy, so the returned string is the one way back to the parent.
            std::vector<unsigned> words;
            std::string lines;
            // The first letter tells the two outcomes apart: "e" is followed by error lines, "s"
            // by the raw bytes of the SPIR-V words.
            if (!CompileToSpirv(source, entry, stage, words, lines))
                return "e" + lines;
            return "s" + std::string(reinterpret_cast<const char*>(words.data()),
                                     words.size() * sizeof(unsigned));
        },
        kTimeLimitMilliseconds);
    const std::string& output = outcome.output;
    // An ordinary compile error, whose lines pass to the caller as they are and are not logged.
    if (outcome.completed && output.starts_with('e')) {
        errors = output.substr(1);
        return false;
    }
    // What is left must be "s" and whole words. With 4-byte words, 21 bytes of output are 20 of
    // payload and so 5 words, while 20 bytes would mean that the output was cut.
    if (!outcome.completed || !output.starts_with('s') || (output.size() - 1) % sizeof(unsigned)) {
        Platform::LogLine("The high-level shader compiler failed on a shader's code (%s); the "
                          "shader is refused\n",
                          outcome.completed ? "its output was cut" : outcome.failure.c_str());
        errors = "shader: error: the compiler failed on this code\n";
        return false;
    }
    spirv.resize((output.size() - 1) / sizeof(unsigned));
    // Copied as bytes because the payload starts one byte into the string and need not be aligned
    // for unsigned.
    std::memcpy(spirv.data(), output.data() + 1, output.size() - 1);
    return true;
}

// Turns a HLSL semantic into our usage; nullopt when the stage glue has no place for it.
std::optional<Semantic> ParseSemantic(std::string semantic, ShaderStage stage, bool input)
{
    for (char& c : semantic)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t letters = semantic.find_first_of("0123456789");
    if (letters == std::string::npos)
        letters = semantic.size();
    const std::string name = semantic.substr(0, letters);
    const std::string digits = semantic.substr(letters);
    // At most two characters, all digits, reach stoul, so it cannot throw. "texcoord16" fails on
    // the range and "a1b" on the letter after the digit.
    if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos ||
        (!digits.empty() && std::stoul(digits) > 15))
        return std::nullopt;
    const auto index = static_cast<std::uint8_t>(digits.empty() ? 0 : std::stoul(digits));
    // Pixel inputs have their own rule for the position: VPOS takes the Position usage whatever
    // its index, which is why POSITION itself must be refused here. Other names fall through to
    // the general search.
    if (stage == ShaderStage::Pixel && input) {
        if (name == "vpos")
            return Semantic{DeclUsage::Position, 0};
        if (name == "position" || name == "vface")
            return std::nullopt;
    }
    // Pixel outputs are a closed list: colours 0 to 3 under either name, and depth 0. The return
    // at the end keeps other usages out of the general search.
    if (stage == ShaderStage::Pixel && !input) {
        if ((name == "color" || name == "sv_target") && index < 4)
            return Semantic{DeclUsage::Color, index};
        if (name == "depth" && index == 0)
            return Semantic{DeclUsage::Depth, 0};
        return std::nullopt;
    }
    for (unsigned usage = 0; usage < static_cast<unsigned>(DeclUsage::Count); ++usage)
        if (name == UsageName(static_cast<DeclUsage>(usage)))
            return Semantic{static_cast<DeclUsage>(usage), index};
    return std::nullopt;
}

// SPIR-V to the GLSL body, through SPIRV-Cross with the stage glue's names. Throws CompileFault.
class CGlslBodyWriter {
public:
    CGlslBodyWriter(const std::vector<unsigned>& spirv, HighLevelShader& shader)
        : m_Shader(shader), m_Vertex(shader.version.stage == ShaderStage::Vertex)
    {
        if (spvc_context_create(&m_Context) != SPVC_SUCCESS)
            throw CompileFault{"the GLSL back end did not start"};
        // Given to the guard before anything below can throw. A constructor that throws does not
        // run its own class's destructor, but finished members are destroyed, so the guard still
        // frees the context.
        m_Guard.reset(m_Context);
        spvc_context_set_error_callback(
            m_Context, [](void*, const char*) {}, nullptr);
        spvc_parsed_ir ir = nullptr;
        Check(spvc_context_parse_spirv(m_Context, spirv.data(), spirv.size(), &ir));
        // The compiler takes over the parsed module, so ir must not be used after this call. The
        // compiler and the resource list belong to the context and are freed with it.
        Check(spvc_context_create_compiler(m_Context, SPVC_BACKEND_GLSL, ir,
                                           SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &m_Compiler));
        Check(spvc_compiler_create_shader_resources(m_Compiler, &m_Resources));
    }

    // The bind steps rename variables and strip decorations inside the compiler, so they have to
    // come before Compile writes the text; BindInterface also collects the names EditBody looks
    // for. A fault can leave the shader partly filled, and the caller then drops it.
    void Run()
    {
        BindConstants();
        BindSamplers();
        RefuseOtherResources();
        BindInterface(SPVC_RESOURCE_TYPE_STAGE_INPUT, true, m_Shader.inputs);
        BindInterface(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, false, m_Shader.outputs);
        if (m_Vertex) {
            // A system-value position becomes a GLSL built-in and would not show up among the
            // ordinary outputs, so the glue would have no nd_hl_out_ variable to read it from.
            const spvc_reflected_builtin_resource* builtins = nullptr;
            std::size_t count = 0;
            Check(spvc_resources_get_builtin_resource_list_for_type(
                m_Resources, SPVC_BUILTIN_RESOURCE_TYPE_STAGE_OUTPUT, &builtins, &count));
            if (count != 0)
                throw CompileFault{"system-value vertex outputs (SV_Position, ...) are not "
                                   "supported; write the position to POSITION"};
        }
        m_Shader.body = EditBody(Compile());
    }

private:
    struct ContextDeleter {
        void operator()(spvc_context context) const { spvc_context_destroy(context); }
    };

    // Turns a failed SPIRV-Cross call into the fault that ends the compilation, with the context's
    // last message. The context must therefore still be alive.
    void Check(spvc_result result) const
    {
        if (result != SPVC_SUCCESS)
            throw CompileFault{std::string("GLSL back end: ") +
                               spvc_context_get_last_error_string(m_Context)};
    }

    // The span points into memory owned by the context and is valid as long as that is; it is
    // empty when the shader has no such resource.
    std::span<const spvc_reflected_resource> Resources(spvc_resource_type type) const
    {
        const spvc_reflected_resource* list = nullptr;
        std::size_t count = 0;
        Check(spvc_resources_get_resource_list_for_type(m_Resources, type, &list, &count));
        return {list, count};
    }

    // The globals land in one block, each at 16 bytes per register; flattened, the block is
    // the register bank itself, an array of vec4 that the device fills by register.
    void BindConstants()
    {
        const auto blocks = Resources(SPVC_RESOURCE_TYPE_UNIFORM_BUFFER);
        if (blocks.empty())
            return;
        if (blocks.size() > 1)
            throw CompileFault{"cbuffer blocks beside global constants are not supported; "
                               "declare constants as globals with register(cN)"};
        const spvc_reflected_resource& block = blocks[0];
        const spvc_type type = spvc_compiler_get_type_handle(m_Compiler, block.base_type_id);
        std::vector<std::pair<std::size_t, std::size_t>> ranges;  // offset, size
        // Each member of the block is one global of the source.
        for (unsigned member = 0; member < spvc_type_get_num_member_types(type); ++member) {
            const std::string name =
                spvc_compiler_get_member_name(m_Compiler, block.base_type_id, member);
            const spvc_type memberType =
                spvc_compiler_get_type_handle(m_Compiler, spvc_type_get_member_type(type, member));
            if (spvc_type_get_basetype(memberType) != SPVC_BASETYPE_FP32)
                throw CompileFault{"constant '" + name +
                                   "' is not of a float type; integer, boolean and structure "
                                   "constants are not supported"};
            unsigned offset = 0;
            std::size_t size = 0;
            Check(spvc_compiler_type_struct_member_offset(m_Compiler, type, member, &offset));
            Check(spvc_compiler_get_declared_struct_member_size(m_Compiler, type, member, &size));
            // Offsets are in bytes at 16 to a register: 32 is the start of c2 and passes, 20 is
            // c1.y and is refused.
            if (offset % 16 != 0)
                throw CompileFault{"constant '" + name +
                                   "' does not start a constant register; give it register(cN)"};
            ranges.emplace_back(offset, size);
        }
        // Members come in declaration order, while register(cN) can place them in another. Once
        // they are sorted, comparing neighbours is enough to find an overlap: a float4x4 at c0
        // ends at byte 64, so a global at c2 (byte 32) is reported as shared.
        std::sort(ranges.begin(), ranges.end());
        for (std::size_t k = 1; k < ranges.size(); ++k)
            if (ranges[k - 1].first + ranges[k - 1].second > ranges[k].first)
                throw CompileFault{"constant 'c" + std::to_string(ranges[k].first / 16) +
                                   "' is shared by two globals"};
        // Without overlaps the last range also ends last. It is rounded up to whole registers: a
        // float3 at c4 ends at byte 76, and (76 + 15) / 16 gives 5 registers, c0 to c4.
        const std::size_t registers =
            ranges.empty() ? 0 : (ranges.back().first + ranges.back().second + 15) / 16;
        const unsigned available = RegisterCount(m_Shader.version, RegisterType::Const);
        if (registers > available)
            throw CompileFault{"the constants reach register c" + std::to_string(registers - 1) +
                               ", beyond the " + std::to_string(available) + " of " +
                               m_Shader.version.Name()};
        Check(spvc_compiler_flatten_buffer_block(m_Compiler, block.id));
        // Each stage has a bank name of its own, since uniforms of the same name in a linked GL
        // program are one uniform and the two stages would share their constants.
        const char* bank = m_Vertex ? "nd_vs_c" : "nd_ps_c";
        spvc_compiler_set_name(m_Compiler, block.id, bank);
        spvc_compiler_set_name(m_Compiler, block.base_type_id, bank);
    }

    void BindSamplers()
    {
        for (const spvc_reflected_resource& sampler : Resources(SPVC_RESOURCE_TYPE_SAMPLED_IMAGE)) {
            if (m_Vertex)
                throw CompileFault{"vertex shaders cannot read textures here ('" +
                                   std::string(sampler.name) + "')"};
            const spvc_type type = spvc_compiler_get_type_handle(m_Compiler, sampler.type_id);
            // The binding is the N of register(sN). SPIRV-Cross gives 0 for a missing decoration,
            // so a sampler without a register counts as stage 0, and two of them meet the fault
            // for a shared register below.
            const unsigned stage =
                spvc_compiler_get_decoration(m_Compiler, sampler.id, SpvDecorationBinding);
            // The range check must come before stage is used as an index into the 16 samplers.
            if (spvc_type_get_num_array_dimensions(type) != 0 || stage >= m_Shader.samplers.size())
                throw CompileFault{"sampler '" + std::string(sampler.name) +
                                   "' must be one sampler at register(s0) to register(s15)"};
            // Relies on the samplers being Unknown when the writer starts, as they are in a new
            // HighLevelShader.
            if (m_Shader.samplers[stage] != TextureKind::Unknown)
                throw CompileFault{"two samplers are bound to register(s" + std::to_string(stage) +
                                   ")"};
            switch (spvc_type_get_image_dimension(type)) {
            case SpvDim2D:
                m_Shader.samplers[stage] = TextureKind::Texture2D;
                break;
            case SpvDimCube:
                m_Shader.samplers[stage] = TextureKind::Cube;
                break;
            case SpvDim3D:
                m_Shader.samplers[stage] = TextureKind::Volume;
                break;
            default:
                throw CompileFault{"sampler '" + std::string(sampler.name) +
                                   "' is of a kind Direct3D 9 has no textures for"};
            }
            // Without binding and set the GLSL declares a plain uniform with no layout qualifier,
            // and the sampler is found by the name set below.
            spvc_compiler_unset_decoration(m_Compiler, sampler.id, SpvDecorationBinding);
            spvc_compiler_unset_decoration(m_Compiler, sampler.id, SpvDecorationDescriptorSet);
            spvc_compiler_set_name(m_Compiler, sampler.id,
                                   ("nd_ps_s" + std::to_string(stage)).c_str());
        }
    }

    // Covers the resource kinds that no bind step handles, so that they cannot reach the body
    // without the glue knowing of them. A Texture2D with a SamplerState, for example, shows up as
    // a separate image and a separate sampler.
    void RefuseOtherResources() const
    {
        for (spvc_resource_type type :
             {SPVC_RESOURCE_TYPE_STORAGE_BUFFER, SPVC_RESOURCE_TYPE_STORAGE_IMAGE,
              SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS,
              SPVC_RESOURCE_TYPE_PUSH_CONSTANT, SPVC_RESOURCE_TYPE_ATOMIC_COUNTER})
            if (!Resources(type).empty())
                throw CompileFault{"'" + std::string(Resources(type)[0].name) +
                                   "' is not a Direct3D 9 resource; use sampler and tex2D"};
    }

    void BindInterface(spvc_resource_type kind, bool input, std::vector<HighLevelVarying>& list)
    {
        for (const spvc_reflected_resource& variable : Resources(kind)) {
            const char* text = spvc_compiler_get_decoration_string(m_Compiler, variable.id,
                                                                   SpvDecorationUserSemantic);
            const std::string semanticText = text ? text : "";
            const std::optional<Semantic> semantic =
                ParseSemantic(semanticText, m_Shader.version.stage, input);
            // A vertex input needs an attribute location as well as a known usage: TEXCOORD8
            // parses, but VertexInputLocation gives -1 for it, so it is refused.
            if (!semantic || (m_Vertex && input && VertexInputLocation(*semantic) < 0))
                throw CompileFault{std::string(m_Vertex ? "vertex" : "pixel") + " shader " +
                                   (input ? "input" : "output") + " semantic '" + semanticText +
                                   "' is not supported"};
            const spvc_type type = spvc_compiler_get_type_handle(m_Compiler, variable.type_id);
            // One column rules out matrices and zero dimensions rule out arrays, so each variable
            // fills exactly one semantic.
            if (spvc_type_get_basetype(type) != SPVC_BASETYPE_FP32 ||
                spvc_type_get_columns(type) != 1 || spvc_type_get_num_array_dimensions(type) != 0)
                throw CompileFault{"'" + semanticText +
                                   "' must be a float or a float vector of up to 4 components"};
            // The parsed semantics are compared, not their text, so COLOR and COLOR0, or COLOR0
            // and SV_Target0 on a pixel output, count as the same.
            if (std::any_of(list.begin(), list.end(),
                            [&](const HighLevelVarying& v) { return v.semantic == *semantic; }))
                throw CompileFault{"semantic '" + semanticText + "' is used twice"};
            list.push_back({*semantic, static_cast<std::uint8_t>(spvc_type_get_vector_size(type))});
            const std::string name = HighLevelVariableName(input, *semantic);
            spvc_compiler_set_name(m_Compiler, variable.id, name.c_str());
            // With its location gone the declaration starts with "in " or "out " and not with a
            // layout qualifier, which is what EditBody searches for.
            spvc_compiler_unset_decoration(m_Compiler, variable.id, SpvDecorationLocation);
            m_InterfaceNames.insert(name);
        }
    }

    std::string Compile()
    {
        spvc_compiler_options options = nullptr;
        Check(spvc_compiler_create_compiler_options(m_Compiler, &options));
        // Desktop GLSL 4.50 without Vulkan semantics, to match the language of the code the
        // translator puts around the body.
        Check(spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450));
        Check(spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE));
        Check(spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS,
                                             SPVC_FALSE));
        Check(spvc_compiler_install_compiler_options(m_Compiler, options));
        const char* glsl = nullptr;
        Check(spvc_compiler_compile(m_Compiler, &glsl));
        // The text belongs to the context; the conversion to std::string makes a copy of it.
        return glsl;
    }

    // SPIRV-Cross's GLSL as the body: no #version line, the entry renamed nd_hl_main, and the
    // interface variables made private globals that the stage glue fills and reads.
    std::string EditBody(const std::string& glsl) const
    {
        std::string body;
        std::size_t mains = 0;
        std::set<std::string> found;
        std::string line;
        for (std::istringstream in(glsl); std::getline(in, line);) {
            if (line.starts_with("#version"))
                continue;
            // The body is placed inside another shader, where an extension line would come too
            // late: GLSL wants those before other code.
            if (line.starts_with("#extension"))
                throw CompileFault{"the code needs GLSL " + line.substr(1)};
            if (line == "void main()") {
                line = "void nd_hl_main()";
                ++mains;
            }
            // Turns "in vec4 nd_hl_in_texcoord0;" into "vec4 nd_hl_in_texcoord0;". The name is
            // what lies between the last space and the semicolon. Once "in " is erased the line
            // starts with its type, so the second pass leaves it alone.
            for (const char* storage : {"in ", "out "}) {
                const std::size_t space = line.rfind(' ');
                if (line.starts_with(storage) && line.ends_with(";") &&
                    space != std::string::npos &&
                    m_InterfaceNames.count(line.substr(space + 1, line.size() - space - 2))) {
                    found.insert(line.substr(space + 1, line.size() - space - 2));
                    line.erase(0, std::string_view(storage).size());
                }
            }
            body += line + "\n";
        }
        // The edits depend on the exact form of SPIRV-Cross's lines. A declaration written
        // differently, say with an interpolation qualifier in front, is not found, and the shader
        // is refused here with a clear message and not later by the GL compiler.
        if (mains != 1 || found != m_InterfaceNames)
            throw CompileFault{"the GLSL back end wrote an entry or interface the stage glue "
                               "cannot wrap"};
        return body;
    }

    HighLevelShader& m_Shader;
    const bool m_Vertex;
    spvc_context m_Context = nullptr;
    // Owns the context and, through it, the compiler, the resource list and the strings they
    // return.
    std::unique_ptr<spvc_context_s, ContextDeleter> m_Guard;
    spvc_compiler m_Compiler = nullptr;
    spvc_resources m_Resources = nullptr;
    // Filled by BindInterface for inputs and outputs together; EditBody must find every one of
    // them.
    std::set<std::string> m_InterfaceNames;
};

}  // namespace

// Failure is reported through result.errors and not by a thrown CompileFault; succeeded stays
// false until the tokens are made.
HlslCompileResult CompileHlsl(std::string_view source, std::string_view entry,
                              std::string_view profile)
{
    HlslCompileResult result;
    std::string error;
    const std::optional<ShaderVersion> version = ParseProfile(profile, error);
    if (!version) {
        result.errors = "shader: error: " + error + "\n";
        return result;
    }
    std::vector<unsigned> spirv;
    // The samplers are typed before the child starts, so glslang sees only the rewritten source.
    // On failure the callee has already written result.errors.
    if (!CompileToSpirvInChildProcess(TypePlainSamplers(std::string(source)), std::string(entry),
                                      version->stage, spirv, result.errors))
        return result;
    HighLevelShader shader;
    shader.version = *version;
    try {
        // A temporary, so the SPIRV-Cross context is freed before encoding starts, and also when
        // Run throws.
        CGlslBodyWriter(spirv, shader).Run();
    } catch (const CompileFault& fault) {
        result.errors = "shader: error: " + fault.message + "\n";
        return result;
    }
    result.tokens = EncodeHighLevelShader(shader);
    // An empty stream is how EncodeHighLevelShader reports that the shader does not fit one
    // comment block.
    if (result.tokens.empty()) {
        result.errors = "shader: error: the compiled shader is too large\n";
        return result;
    }
    result.succeeded = true;
    return result;
}

}  // namespace Platform::Shader
