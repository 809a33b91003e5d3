// The token stream of a program: encoding a decoded program, and decoding tokens from anywhere
// (held to the same rules as assembled text).
#include "Platform/Direct3D/Shader/ShaderCode.h"

#include <algorithm>

namespace Platform::Shader {

namespace {

// Token layout (see the header).
constexpr std::uint32_t kParamBit = 0x80000000u;
// Recognised only where an instruction head is expected. Parameter tokens are skipped by the
// head's length, so a def value that happens to be 0x0000FFFF does not end the program.
constexpr std::uint32_t kEndToken = 0x0000FFFFu;
constexpr std::uint32_t kVertexVersion = 0xFFFE0000u;
constexpr std::uint32_t kPixelVersion = 0xFFFF0000u;

// Packs the part shared by all register tokens: index in bits 0 to 10, type in bits 11 to 15, and
// the parameter bit. Type value 2 with index 5 gives 0x80001005. An index above 0x7FF loses its
// high bits here, so ranges have to be checked elsewhere.
std::uint32_t RegisterBits(RegisterType type, std::uint16_t index)
{
    return kParamBit | (index & 0x7FFu) | (static_cast<std::uint32_t>(type) & 0x1Fu) << 11;
}

// A relative operand takes a second token, pushed right after its own, naming the address register
// and, in bits 17 and 18, its component. CTokenReader::Register expects it in that place.
void EncodeRelative(const Operand& op, std::vector<std::uint32_t>& out)
{
    if (op.relative)
        out.push_back(RegisterBits(op.relType, op.relIndex) |
                      static_cast<std::uint32_t>(op.relComponent & 3) << 17);
}

// The shift is signed and stored as a four-bit two's complement number: -1 becomes 0xF in bits 24
// to 27, and CTokenReader::Destination extends the sign again.
void EncodeDestination(const Operand& op, std::vector<std::uint32_t>& out)
{
    out.push_back(RegisterBits(op.type, op.index) | (op.relative ? 1u << 16 : 0) |
                  static_cast<std::uint32_t>(op.writeMask & 0xF) << 17 |
                  (op.saturate ? 1u << 21 : 0) | (op.partialPrecision ? 1u << 22 : 0) |
                  (op.centroid ? 1u << 23 : 0) | static_cast<std::uint32_t>(op.shift & 0xF) << 24);
    EncodeRelative(op, out);
}

// Bits 17 to 28 mean something else than in a destination token: eight bits of swizzle, then four
// of modifier. Nothing in the token tells the two kinds apart, so the reader has to know from the
// position which one comes next.
void EncodeSource(const Operand& op, std::vector<std::uint32_t>& out)
{
    out.push_back(RegisterBits(op.type, op.index) | (op.relative ? 1u << 16 : 0) |
                  static_cast<std::uint32_t>(op.swizzle) << 17 |
                  (static_cast<std::uint32_t>(op.modifier) & 0xF) << 25);
    EncodeRelative(op, out);
}

// Reads parameter tokens of one instruction; every read is checked against its end.
class CTokenReader {
public:
    CTokenReader(std::span<const std::uint32_t> tokens) : m_Tokens(tokens) {}

    bool Next(std::uint32_t& token)
    {
        if (m_Pos >= m_Tokens.size())
            return false;
        token = m_Tokens[m_Pos++];
        return true;
    }

    // Fills the fields common to destinations and sources, including the relative token if bit 16
    // is set, and hands back the raw first token so that Destination and Source can take their own
    // bits from it. On failure the operand may be partly filled.
    bool Register(Operand& op, std::uint32_t& token)
    {
        if (!Next(token) || !(token & kParamBit))
            return false;
        op.index = static_cast<std::uint16_t>(token & 0x7FF);
        const std::uint32_t type = token >> 11 & 0x1F;
        // Five bits can hold values that the enum lacks, so the range is tested before the cast.
        if (type >= static_cast<std::uint32_t>(RegisterType::Count))
            return false;
        op.type = static_cast<RegisterType>(type);
        op.relative = (token >> 16 & 1) != 0;
        if (!op.relative)
            return true;
        std::uint32_t rel = 0;
        if (!Next(rel) || !(rel & kParamBit))
            return false;
        op.relIndex = static_cast<std::uint16_t>(rel & 0x7FF);
        const std::uint32_t relType = rel >> 11 & 0x1F;
        if (relType >= static_cast<std::uint32_t>(RegisterType::Count))
            return false;
        op.relType = static_cast<RegisterType>(relType);
        op.relComponent = static_cast<std::uint8_t>(rel >> 17 & 3);
        return true;
    }

    bool Destination(Operand& op)
    {
        std::uint32_t token = 0;
        if (!Register(op, token))
            return false;
        op.writeMask = static_cast<std::uint8_t>(token >> 17 & 0xF);
        op.saturate = (token >> 21 & 1) != 0;
        op.partialPrecision = (token >> 22 & 1) != 0;
        op.centroid = (token >> 23 & 1) != 0;
        const int shift = static_cast<int>(token >> 24 & 0xF);
        // Extends the sign of the four-bit field: 15 becomes -1, 8 becomes -8, 7 stays 7. Whether
        // the shift is allowed is decided later by the validator, which accepts -3 to 3.
        op.shift = static_cast<std::int8_t>(shift >= 8 ? shift - 16 : shift);
        return true;
    }

    bool Source(Operand& op)
    {
        std::uint32_t token = 0;
        if (!Register(op, token))
            return false;
        op.swizzle = static_cast<std::uint8_t>(token >> 17 & 0xFF);
        const std::uint32_t mod = token >> 25 & 0xF;
        if (mod >= static_cast<std::uint32_t>(SourceModifier::Count))
            return false;
        op.modifier = static_cast<SourceModifier>(mod);
        return true;
    }

    bool AtEnd() const { return m_Pos == m_Tokens.size(); }

private:
    // A view only; the tokens must outlive the reader. DecodeInstruction passes just the
    // parameters of one instruction, so a read cannot run into the next one.
    std::span<const std::uint32_t> m_Tokens;
    std::size_t m_Pos = 0;
};

// Expects params to hold exactly the number of tokens given by the length in the head. The reading
// order (declaration token, destination, predicate, then values or sources) must stay the same as
// the writing order in EncodeShader.
bool DecodeInstruction(std::uint32_t head, std::span<const std::uint32_t> params,
                       std::uint16_t model, Instruction& inst, std::string& error)
{
    inst.opcode = static_cast<Opcode>(head & 0xFFFF);
    inst.control = static_cast<std::uint8_t>(head >> 16 & 0xFF);
    inst.predicated = (head >> 28 & 1) != 0;
    inst.coissue = (head >> 30 & 1) != 0;
    const OpcodeInfo* info = FindOpcode(inst.opcode, model);
    if (!info) {
        error = "unknown instruction " + std::to_string(head & 0xFFFF) + " for this model";
        return false;
    }
    CTokenReader reader(params);
    auto bad = [&] {
        error = "malformed parameters of '" + std::string(info->name) + "'";
        return false;
    };
    if (inst.opcode == Opcode::Dcl) {
        std::uint32_t decl = 0;
        if (!reader.Next(decl) || !(decl & kParamBit))
            return bad();
        // Usage and texture kind are cast without a range test; ValidateShader rejects values
        // outside the enums when it checks the declaration.
        inst.usage = static_cast<DeclUsage>(decl & 0x1F);
        inst.usageIndex = static_cast<std::uint8_t>(decl >> 16 & 0xF);
        inst.textureKind = static_cast<TextureKind>(decl >> 27 & 0xF);
    }
    // Whether a destination is present comes from the opcode table, because a destination token
    // cannot be told from a source token by its bits.
    inst.hasDestination = info->destinations != 0;
    if (inst.hasDestination && !reader.Destination(inst.destination))
        return bad();
    if (inst.predicated && !reader.Source(inst.predicate))
        return bad();
    // Definition values are raw 32-bit data and need not carry the parameter bit: 1.0f is
    // 0x3F800000, with bit 31 clear. They are therefore read with Next, not as operands.
    if (inst.opcode == Opcode::Def || inst.opcode == Opcode::DefI || inst.opcode == Opcode::DefB) {
        const unsigned count = inst.opcode == Opcode::DefB ? 1 : 4;
        for (unsigned k = 0; k < count; ++k)
            if (!reader.Next(inst.values[k]))
                return bad();
    } else {
        // The number of sources follows from the tokens used up, not from the length alone: a
        // relative source takes two tokens but counts once. The bound is tested before the slot is
        // written.
        while (!reader.AtEnd()) {
            if (inst.sourceCount >= inst.sources.size())
                return bad();
            if (!reader.Source(inst.sources[inst.sourceCount++]))
                return bad();
        }
    }
    // The source loop stops only at the end, so this catches definitions that carry more tokens
    // than their values need.
    if (!reader.AtEnd())
        return bad();
    return true;
}

}  // namespace

std::vector<std::uint32_t> EncodeShader(const ShaderProgram& program)
{
    const ShaderVersion& v = program.version;
    std::vector<std::uint32_t> out;
    // For example, vs_1_1 gives 0xFFFE0101 and ps_2_0 gives 0xFFFF0200.
    out.push_back((v.stage == ShaderStage::Vertex ? kVertexVersion : kPixelVersion) |
                  static_cast<std::uint32_t>(v.major) << 8 | v.minor);
    // Parameters are gathered first because the head, which comes before them in the stream,
    // contains their count. The buffer is reused from one instruction to the next.
    std::vector<std::uint32_t> params;
    for (const Instruction& inst : program.instructions) {
        params.clear();
        if (inst.opcode == Opcode::Dcl)
            params.push_back(kParamBit | static_cast<std::uint32_t>(inst.usage) |
                             static_cast<std::uint32_t>(inst.usageIndex & 0xF) << 16 |
                             (static_cast<std::uint32_t>(inst.textureKind) & 0xF) << 27);
        if (inst.hasDestination)
            EncodeDestination(inst.destination, params);
        if (inst.predicated)
            EncodeSource(inst.predicate, params);
        if (inst.opcode == Opcode::Def || inst.opcode == Opcode::DefI)
            params.insert(params.end(), inst.values.begin(), inst.values.end());
        else if (inst.opcode == Opcode::DefB)
            params.push_back(inst.values[0]);
        for (unsigned n = 0; n < inst.sourceCount; ++n)
            EncodeSource(inst.sources[n], params);
        out.push_back(static_cast<std::uint32_t>(inst.opcode) |
                      static_cast<std::uint32_t>(inst.control) << 16 |
                      static_cast<std::uint32_t>(params.size() & 0xF) << 24 |
                      (inst.predicated ? 1u << 28 : 0) | (inst.coissue ? 1u << 30 : 0));
        out.insert(out.end(), params.begin(), params.end());
    }
    out.push_back(kEndToken);
    return out;
}

bool ReadShaderVersion(std::span<const std::uint32_t> tokens, ShaderVersion& version)
{
    if (tokens.empty())
        return false;
    const std::uint32_t token = tokens[0];
    if ((token & 0xFFFF0000u) != kVertexVersion && (token & 0xFFFF0000u) != kPixelVersion)
        return false;
    ShaderVersion v;
    v.stage = (token & 0xFFFF0000u) == kVertexVersion ? ShaderStage::Vertex : ShaderStage::Pixel;
    v.major = static_cast<std::uint8_t>(token >> 8 & 0xFF);
    v.minor = static_cast<std::uint8_t>(token & 0xFF);
    // Model() returns 0 for a version it does not support. The caller's version is assigned only
    // after this test, so a failed read leaves it unchanged.
    if (v.Model() == 0)
        return false;
    version = v;
    return true;
}

// Climbs from the weakest model and stops at the first refused one, even if stronger ones are not
// refused. With only kPS14 refused the result is 0xFFFF0103, that is ps_1_3. If the weakest is
// refused, the version bytes stay zero. Refusing only the 2_x model still gives 2_0, as both share
// a number.
std::uint32_t HighestVersionToken(ShaderStage stage, std::uint16_t refusedModels)
{
    struct Step {
        std::uint16_t model;
        std::uint32_t version;  // major << 8 | minor
    };
    // Each stage's models from the weakest up.
    static constexpr Step kVertexSteps[] = {
        {kVS11, 0x101}, {kVS20, 0x200}, {kVS2X, 0x200}, {kVS30, 0x300}};
    static constexpr Step kPixelSteps[] = {{kPS11, 0x101}, {kPS12, 0x102}, {kPS13, 0x103},
                                           {kPS14, 0x104}, {kPS20, 0x200}, {kPS2X, 0x200},
                                           {kPS30, 0x300}};
    const bool vertex = stage == ShaderStage::Vertex;
    const std::span<const Step> steps =
        vertex ? std::span<const Step>(kVertexSteps) : std::span<const Step>(kPixelSteps);
    std::uint32_t version = 0;
    for (const Step& step : steps) {
        if (refusedModels & step.model)
            break;
        version = step.version;
    }
    return (vertex ? kVertexVersion : kPixelVersion) | version;
}

// The program is reset first and filled as tokens are read, so after a failure it may hold a
// partial program and only the error text is meaningful.
bool DecodeShader(std::span<const std::uint32_t> tokens, ShaderProgram& program, std::string& error)
{
    program = ShaderProgram{};
    if (!ReadShaderVersion(tokens, program.version)) {
        error = "missing or unsupported version token";
        return false;
    }
    const std::uint16_t model = program.version.Model();
    std::size_t pos = 1;
    while (true) {
        if (pos >= tokens.size()) {
            error = "missing end token";
            return false;
        }
        const std::uint32_t head = tokens[pos++];
        if (head == kEndToken)
            break;
        if (head & kParamBit) {
            error = "parameter token where an instruction was expected";
            return false;
        }
        const std::size_t length = head >> 24 & 0xF;
        // Compared with the tokens that remain; pos never exceeds the size here, so the
        // subtraction cannot wrap. The subspan below relies on this test.
        if (length > tokens.size() - pos) {
            error = "instruction runs past the end of the tokens";
            return false;
        }
        if (program.instructions.size() >= kMaxInstructions) {
            error = "too many instructions";
            return false;
        }
        Instruction inst;
        if (!DecodeInstruction(head, tokens.subspan(pos, length), model, inst, error))
            return false;
        program.instructions.push_back(inst);
        pos += length;
    }
    if (pos != tokens.size()) {
        error = "tokens after the end token";
        return false;
    }
    // Only the first issue is reported, with its instruction counted from 1. Duplicate
    // declarations are collected before the other checks, so the first issue is not necessarily
    // the one earliest in the program.
    const std::vector<ShaderIssue> issues = ValidateShader(program);
    if (!issues.empty()) {
        error = "instruction " + std::to_string(issues.front().instruction + 1) + ": " +
                issues.front().message;
        return false;
    }
    return true;
}

}  // namespace Platform::Shader
