#include "Platform/Direct3D/Shader/ShaderCode.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace Platform::Shader {

namespace {

constexpr std::uint16_t kVSAll = kVS11 | kVS20 | kVS2X | kVS30;
constexpr std::uint16_t kVS2 = kVS20 | kVS2X | kVS30;
constexpr std::uint16_t kVS2XUp = kVS2X | kVS30;
constexpr std::uint16_t kPS1To3 = kPS11 | kPS12 | kPS13;
constexpr std::uint16_t kPS1 = kPS1To3 | kPS14;
constexpr std::uint16_t kPS2 = kPS20 | kPS2X | kPS30;
constexpr std::uint16_t kPS2XUp = kPS2X | kPS30;
constexpr std::uint16_t kAll = kVSAll | kPS1 | kPS2;
constexpr std::uint16_t kFlow = kVS2 | kPS2XUp;      // if, rep, call, label
constexpr std::uint16_t kFlowX = kVS2XUp | kPS2XUp;  // ifc, break, predicates

constexpr std::uint8_t kAddress = kTextureAddressOpcode;
constexpr std::uint8_t kSamples = kSamplingOpcode;
constexpr std::uint8_t kReadsEarlier = kReadsEarlierTextureOpcode;
constexpr std::uint8_t kThree = kThreeCoordinateOpcode;

constexpr std::uint8_t kProject = static_cast<std::uint8_t>(TexLoadControl::Project);
constexpr std::uint8_t kBias = static_cast<std::uint8_t>(TexLoadControl::Bias);

// clang-format off
constexpr OpcodeInfo kOpcodes[] = {
    {"nop", Opcode::Nop, 0, 0, 0, 0, kAll, 0},
    {"mov", Opcode::Mov, 0, 1, 1, 1, kAll, 0},
    {"add", Opcode::Add, 0, 1, 2, 2, kAll, 0},
    {"sub", Opcode::Sub, 0, 1, 2, 2, kAll, 0},
    {"mad", Opcode::Mad, 0, 1, 3, 3, kAll, 0},
    {"mul", Opcode::Mul, 0, 1, 2, 2, kAll, 0},
    {"rcp", Opcode::Rcp, 0, 1, 1, 1, kVSAll | kPS2, 0},
    {"rsq", Opcode::Rsq, 0, 1, 1, 1, kVSAll | kPS2, 0},
    {"dp3", Opcode::Dp3, 0, 1, 2, 2, kAll, 0},
    {"dp4", Opcode::Dp4, 0, 1, 2, 2, kVSAll | kPS12 | kPS13 | kPS14 | kPS2, 0},
    {"min", Opcode::Min, 0, 1, 2, 2, kVSAll | kPS2, 0},
    {"max", Opcode::Max, 0, 1, 2, 2, kVSAll | kPS2, 0},
    {"slt", Opcode::Slt, 0, 1, 2, 2, kVSAll, 0},
    {"sge", Opcode::Sge, 0, 1, 2, 2, kVSAll, 0},
    {"exp", Opcode::Exp, 0, 1, 1, 1, kVSAll | kPS2, 0},
    {"log", Opcode::Log, 0, 1, 1, 1, kVSAll | kPS2, 0},
    {"lit", Opcode::Lit, 0, 1, 1, 1, kVSAll, 0},
    {"dst", Opcode::Dst, 0, 1, 2, 2, kVSAll, 0},
    {"lrp", Opcode::Lrp, 0, 1, 3, 3, kVS2 | kPS1 | kPS2, 0},
    {"frc", Opcode::Frc, 0, 1, 1, 1, kVSAll | kPS2, 0},
    {"m4x4", Opcode::M4x4, 0, 1, 2, 2, kVSAll | kPS2, 0},
    {"m4x3", Opcode::M4x3, 0, 1, 2, 2, kVSAll | kPS2, 0},
    {"m3x4", Opcode::M3x4, 0, 1, 2, 2, kVSAll | kPS2, 0},
    {"m3x3", Opcode::M3x3, 0, 1, 2, 2, kVSAll | kPS2, 0},
    {"m3x2", Opcode::M3x2, 0, 1, 2, 2, kVSAll | kPS2, 0},
    {"call", Opcode::Call, 0, 0, 1, 1, kFlow, 0},
    {"callnz", Opcode::CallNz, 0, 0, 2, 2, kFlow, 0},
    {"loop", Opcode::Loop, 0, 0, 2, 2, kVS2 | kPS30, 0},
    {"ret", Opcode::Ret, 0, 0, 0, 0, kFlow, 0},
    {"endloop", Opcode::EndLoop, 0, 0, 0, 0, kVS2 | kPS30, 0},
    {"label", Opcode::Label, 0, 0, 1, 1, kFlow, 0},
    {"dcl", Opcode::Dcl, 0, 1, 0, 0, kVSAll | kPS2, 0},
    {"pow", Opcode::Pow, 0, 1, 2, 2, kVS2 | kPS2, 0},
    {"crs", Opcode::Crs, 0, 1, 2, 2, kVS2 | kPS2, 0},
    {"sgn", Opcode::Sgn, 0, 1, 1, 3, kVS2, 0},
    {"abs", Opcode::Abs, 0, 1, 1, 1, kVS2 | kPS2, 0},
    {"nrm", Opcode::Nrm, 0, 1, 1, 1, kVS2 | kPS2, 0},
    {"sincos", Opcode::SinCos, 0, 1, 1, 3, kVS2 | kPS2, 0},
    {"rep", Opcode::Rep, 0, 0, 1, 1, kFlow, 0},
    {"endrep", Opcode::EndRep, 0, 0, 0, 0, kFlow, 0},
    {"if", Opcode::If, 0, 0, 1, 1, kFlow, 0},
    {"ifc", Opcode::IfC, 0, 0, 2, 2, kFlowX, 0},
    {"else", Opcode::Else, 0, 0, 0, 0, kFlow, 0},
    {"endif", Opcode::EndIf, 0, 0, 0, 0, kFlow, 0},
    {"break", Opcode::Break, 0, 0, 0, 0, kFlowX, 0},
    {"breakc", Opcode::BreakC, 0, 0, 2, 2, kFlowX, 0},
    {"mova", Opcode::MovA, 0, 1, 1, 1, kVS2, 0},
    {"defb", Opcode::DefB, 0, 1, 0, 0, kFlow, 0},
    {"defi", Opcode::DefI, 0, 1, 0, 0, kFlow, 0},
    {"texcoord", Opcode::TexCoord, 0, 1, 0, 0, kPS1To3, kAddress},
    {"texcrd", Opcode::TexCoord, 0, 1, 1, 1, kPS14, kAddress},
    {"texkill", Opcode::TexKill, 0, 1, 0, 0, kPS1 | kPS2, 0},
    {"tex", Opcode::Tex, 0, 1, 0, 0, kPS1To3, kAddress | kSamples},
    {"texld", Opcode::Tex, 0, 1, 1, 1, kPS14, kAddress | kSamples},
    {"texld", Opcode::Tex, 0, 1, 2, 2, kPS2, kAddress | kSamples},
    {"texldp", Opcode::Tex, kProject, 1, 2, 2, kPS2, kAddress | kSamples},
    {"texldb", Opcode::Tex, kBias, 1, 2, 2, kPS2, kAddress | kSamples},
    {"texbem", Opcode::TexBem, 0, 1, 1, 1, kPS1To3, kAddress | kSamples | kReadsEarlier},
    {"texbeml", Opcode::TexBemL, 0, 1, 1, 1, kPS1To3, kAddress | kSamples | kReadsEarlier},
    {"texreg2ar", Opcode::TexReg2AR, 0, 1, 1, 1, kPS1To3, kAddress | kSamples | kReadsEarlier},
    {"texreg2gb", Opcode::TexReg2GB, 0, 1, 1, 1, kPS1To3, kAddress | kSamples | kReadsEarlier},
    {"texm3x2pad", Opcode::TexM3x2Pad, 0, 1, 1, 1, kPS1To3, kAddress | kReadsEarlier},
    {"texm3x2tex", Opcode::TexM3x2Tex, 0, 1, 1, 1, kPS1To3, kAddress | kSamples | kReadsEarlier},
    {"texm3x3pad", Opcode::TexM3x3Pad, 0, 1, 1, 1, kPS1To3, kAddress | kReadsEarlier},
    {"texm3x3tex", Opcode::TexM3x3Tex, 0, 1, 1, 1, kPS1To3, kAddress | kSamples | kReadsEarlier | kThree},
    {"texm3x3spec", Opcode::TexM3x3Spec, 0, 1, 2, 2, kPS1To3, kAddress | kSamples | kReadsEarlier | kThree},
    {"texm3x3vspec", Opcode::TexM3x3VSpec, 0, 1, 1, 1, kPS1To3, kAddress | kSamples | kReadsEarlier | kThree},
    {"expp", Opcode::ExpP, 0, 1, 1, 1, kVSAll, 0},
    {"logp", Opcode::LogP, 0, 1, 1, 1, kVSAll, 0},
    {"cnd", Opcode::Cnd, 0, 1, 3, 3, kPS1, 0},
    {"def", Opcode::Def, 0, 1, 0, 0, kAll, 0},
    {"texreg2rgb", Opcode::TexReg2RGB, 0, 1, 1, 1, kPS12 | kPS13, kAddress | kSamples | kReadsEarlier | kThree},
    {"texdp3tex", Opcode::TexDp3Tex, 0, 1, 1, 1, kPS12 | kPS13, kAddress | kSamples | kReadsEarlier},
    {"texm3x2depth", Opcode::TexM3x2Depth, 0, 1, 1, 1, kPS13, kReadsEarlier},
    {"texdp3", Opcode::TexDp3, 0, 1, 1, 1, kPS12 | kPS13, kAddress | kReadsEarlier},
    {"texm3x3", Opcode::TexM3x3, 0, 1, 1, 1, kPS12 | kPS13, kAddress | kReadsEarlier},
    {"texdepth", Opcode::TexDepth, 0, 1, 0, 0, kPS14, 0},
    {"cmp", Opcode::Cmp, 0, 1, 3, 3, kPS12 | kPS13 | kPS14 | kPS2, 0},
    {"bem", Opcode::Bem, 0, 1, 2, 2, kPS14, 0},
    {"dp2add", Opcode::Dp2Add, 0, 1, 3, 3, kPS2, 0},
    {"dsx", Opcode::Dsx, 0, 1, 1, 1, kPS2XUp, 0},
    {"dsy", Opcode::Dsy, 0, 1, 1, 1, kPS2XUp, 0},
    {"texldd", Opcode::TexLdd, 0, 1, 4, 4, kPS2XUp, 0},
    {"setp", Opcode::SetP, 0, 1, 2, 2, kFlowX, 0},
    {"texldl", Opcode::TexLdl, 0, 1, 2, 2, kVS30 | kPS30, 0},
    {"breakp", Opcode::BreakP, 0, 0, 1, 1, kFlowX, 0},
    {"phase", Opcode::Phase, 0, 0, 0, 0, kPS14, 0},
};
// clang-format on

const char* const kRegisterNames[] = {"r", "v", "c",  "a", "t",  "o",      "oD", "oT", "o",
                                      "i", "b", "aL", "s", "oC", "oDepth", "p",  "v",  "l"};

std::string RegisterText(const Operand& op)
{
    if (op.type == RegisterType::RastOut) {
        static const char* const kRast[] = {"oPos", "oFog", "oPts"};
        return op.index < 3 ? kRast[op.index] : "o?";
    }
    if (op.type == RegisterType::Misc)
        return op.index == 0 ? "vPos" : op.index == 1 ? "vFace" : "v?";
    const auto type = static_cast<std::size_t>(op.type);
    if (type >= std::size(kRegisterNames))
        return "?";
    std::string name = kRegisterNames[type];
    if (op.type != RegisterType::Loop && op.type != RegisterType::DepthOut)
        name += std::to_string(op.index);
    return name;
}

std::string_view AnyName(Opcode opcode)
{
    for (const OpcodeInfo& info : kOpcodes)
        if (info.opcode == opcode)
            return info.name;
    return "?";
}

bool IsFloatSourceType(RegisterType type)
{
    switch (type) {
    case RegisterType::Temp:
    case RegisterType::Input:
    case RegisterType::Const:
    case RegisterType::Texture:
    case RegisterType::Misc:
        return true;
    default:
        return false;
    }
}

bool IsFloatDestinationType(const ShaderVersion& version, RegisterType type)
{
    switch (type) {
    case RegisterType::Temp:
    case RegisterType::RastOut:
    case RegisterType::AttrOut:
    case RegisterType::TexCrdOut:
    case RegisterType::Output:
    case RegisterType::ColorOut:
    case RegisterType::DepthOut:
        return true;
    case RegisterType::Texture:
        // ps_1_1 to ps_1_3 use t# as read-write registers; later models only read them.
        return version.IsPixel1x() && version.minor < 4;
    default:
        return false;
    }
}

// The checks of one program; collects its issues.
class CValidator {
public:
    explicit CValidator(const ShaderProgram& program)
        : m_Program(program), m_Version(program.version), m_Model(program.version.Model())
    {
    }

    std::vector<ShaderIssue> Run()
    {
        if (m_Model == 0) {
            Fail(0, "unsupported shader version");
            return std::move(m_Issues);
        }
        if (m_Program.instructions.size() > kMaxInstructions) {
            Fail(kMaxInstructions,
                 "too many instructions (more than " + std::to_string(kMaxInstructions) + ")");
            return std::move(m_Issues);
        }
        CollectDeclarations();
        for (std::size_t i = 0; i < m_Program.instructions.size() && !Full(); ++i)
            CheckInstruction(i);
        CheckEnd();
        return std::move(m_Issues);
    }

private:
    enum class Block { If, Else, Loop, Rep };

    bool Full() const { return m_Issues.size() >= 32; }

    void Fail(std::size_t instruction, std::string message)
    {
        if (!Full())
            m_Issues.push_back({instruction, std::move(message), m_Operand});
    }

    // Issues found while checking one operand name it, so that messages can point at it.
    class COperandScope {
    public:
        COperandScope(int& current, int operand) : m_Current(current) { m_Current = operand; }
        ~COperandScope() { m_Current = -1; }
        COperandScope(const COperandScope&) = delete;
        COperandScope& operator=(const COperandScope&) = delete;

    private:
        int& m_Current;
    };

    // Declarations first, so that uses may be checked wherever they stand.
    void CollectDeclarations()
    {
        for (std::size_t i = 0; i < m_Program.instructions.size(); ++i) {
            const Instruction& inst = m_Program.instructions[i];
            if (inst.opcode != Opcode::Dcl || !inst.hasDestination)
                continue;
            const auto key = std::make_pair(inst.destination.type, inst.destination.index);
            if (!m_Declared.insert(key).second)
                Fail(i, "register " + RegisterText(inst.destination) + " is declared twice");
        }
    }

    bool IsDeclared(const Operand& op) const
    {
        return m_Declared.count(std::make_pair(op.type, op.index)) != 0;
    }

    // Inputs, outputs and samplers that the model wants declared before use.
    bool NeedsDeclaration(RegisterType type) const
    {
        const bool vs = m_Version.stage == ShaderStage::Vertex;
        switch (type) {
        case RegisterType::Input:
            return vs || (m_Model & kPS2);
        case RegisterType::Texture:
            return (m_Model & kPS2) != 0;
        case RegisterType::Output:
        case RegisterType::Misc:
        case RegisterType::Sampler:
            return true;
        default:
            return false;
        }
    }

    bool CheckRegister(std::size_t i, const Operand& op)
    {
        if (op.type >= RegisterType::Count) {
            Fail(i, "unknown register type");
            return false;
        }
        const unsigned count = RegisterCount(m_Version, op.type);
        if (count == 0) {
            Fail(i, "register " + RegisterText(op) + " does not exist in " + m_Version.Name());
            return false;
        }
        // A relative constant index is checked when the shader runs (out of range reads zero).
        if (!op.relative && op.index >= count) {
            Fail(i, "register " + RegisterText(op) + " is out of range in " + m_Version.Name() +
                        " (it has " + std::to_string(count) + ")");
            return false;
        }
        return true;
    }

    void CheckDestination(std::size_t i, const Instruction& inst, const OpcodeInfo& info)
    {
        const Operand& d = inst.destination;
        const COperandScope scope(m_Operand, 0);
        if (!CheckRegister(i, d))
            return;
        if (d.relative)
            Fail(i, "relative addressing is not supported on a destination");
        if ((d.writeMask & kFullMask) == 0 || d.writeMask > kFullMask)
            Fail(i, "empty or invalid write mask");
        if (d.shift != 0 && !m_Version.IsPixel1x())
            Fail(i, "result shift modifiers exist only in ps_1_x");
        if (d.shift < -3 || d.shift > 3)
            Fail(i, "result shift out of range");
        if (d.centroid && inst.opcode != Opcode::Dcl && !(m_Model & kPS2))
            Fail(i, "_centroid is not allowed here");
        if (NeedsDeclaration(d.type) && inst.opcode != Opcode::Dcl && !IsDeclared(d))
            Fail(i, "output register " + RegisterText(d) + " is used without dcl");

        switch (inst.opcode) {
        case Opcode::Dcl:
        case Opcode::Def:
        case Opcode::DefI:
        case Opcode::DefB:
        case Opcode::TexKill:  // tests its register, writes nothing
            return;            // checked with their opcode
        case Opcode::Mov:
            if (d.type == RegisterType::Address) {
                if (!(m_Model & kVS11))
                    Fail(i, "a0 is written with mova from vs_2_0 on");
                return;
            }
            break;
        case Opcode::MovA:
            if (d.type != RegisterType::Address)
                Fail(i, "mova writes a0");
            return;
        case Opcode::SetP:
            if (d.type != RegisterType::Predicate)
                Fail(i, "setp writes p0");
            return;
        default:
            break;
        }
        if (!IsFloatDestinationType(m_Version, d.type))
            Fail(i,
                 "register " + RegisterText(d) + " cannot be written by " + std::string(info.name));
    }

    // Whether a source may be read here: float registers everywhere, the others only as the
    // special operands of their instructions.
    void CheckSource(std::size_t i, const Instruction& inst, unsigned n)
    {
        const Operand& s = inst.sources[n];
        const COperandScope scope(m_Operand, static_cast<int>(n) + 1);
        if (!CheckRegister(i, s))
            return;
        if (s.modifier >= SourceModifier::Count) {
            Fail(i, "unknown source modifier");
            return;
        }
        if (s.relative) {
            if (s.type != RegisterType::Const)
                Fail(i, "relative addressing is supported on constant registers only");
            if (s.relType == RegisterType::Address) {
                if (m_Version.stage != ShaderStage::Vertex)
                    Fail(i, "a0 exists in vertex shaders only");
                else if (s.relIndex != 0 || s.relComponent > 3 ||
                         (m_Version.major == 1 && s.relComponent != 0))
                    Fail(i, "invalid address register component");
            } else if (s.relType == RegisterType::Loop) {
                if (RegisterCount(m_Version, RegisterType::Loop) == 0 || s.relIndex != 0)
                    Fail(i, "aL does not exist in " + m_Version.Name());
            } else {
                Fail(i, "relative addressing takes a0 or aL");
            }
        }
        const SourceModifier mod = s.modifier;
        const bool oneX = m_Version.IsPixel1x();
        switch (mod) {
        case SourceModifier::Bias:
        case SourceModifier::BiasNegate:
        case SourceModifier::Sign:
        case SourceModifier::SignNegate:
        case SourceModifier::Complement:
        case SourceModifier::X2:
        case SourceModifier::X2Negate:
            if (!oneX)
                Fail(i, "this source modifier exists only in ps_1_x");
            break;
        case SourceModifier::DivideZ:
        case SourceModifier::DivideW:
            if (!(m_Model & kPS14) ||
                (inst.opcode != Opcode::Tex && inst.opcode != Opcode::TexCoord))
                Fail(i, "_dz and _dw are allowed only on texld and texcrd of ps_1_4");
            break;
        case SourceModifier::Abs:
        case SourceModifier::AbsNegate:
            if (!(m_Model & (kVS30 | kPS30)))
                Fail(i, "_abs exists only in shader model 3");
            break;
        default:
            break;
        }
        const bool boolOperand =
            s.type == RegisterType::ConstBool || s.type == RegisterType::Predicate;
        if (mod == SourceModifier::Not && !boolOperand)
            Fail(i, "'!' applies to b# and p0 only");
        if (boolOperand && mod != SourceModifier::None && mod != SourceModifier::Not)
            Fail(i, "only '!' applies to b# and p0");
        if (NeedsDeclaration(s.type) && !IsDeclared(s))
            Fail(i, "register " + RegisterText(s) + " is used without dcl");
    }

    void AddCall(std::size_t i, unsigned label)
    {
        m_Calls[m_CurrentFunction].insert(label);
        m_CallSites.emplace_back(label, i);
    }

    void ExpectSource(std::size_t i, const Instruction& inst, unsigned n, RegisterType type,
                      const char* what)
    {
        if (n >= inst.sourceCount || inst.sources[n].type != type)
            Fail(i, std::string(AnyName(inst.opcode)) + " expects " + what);
    }

    void ExpectFloatSources(std::size_t i, const Instruction& inst, unsigned from, unsigned to)
    {
        for (unsigned n = from; n < to && n < inst.sourceCount; ++n)
            if (!IsFloatSourceType(inst.sources[n].type))
                Fail(i, "register " + RegisterText(inst.sources[n]) + " cannot be read by " +
                            std::string(AnyName(inst.opcode)));
    }

    void CheckDeclaration(std::size_t i, const Instruction& inst)
    {
        const Operand& d = inst.destination;
        const bool vs = m_Version.stage == ShaderStage::Vertex;
        if (inst.usage >= DeclUsage::Count || inst.usageIndex > 15)
            Fail(i, "invalid declaration usage");
        switch (d.type) {
        case RegisterType::Sampler:
            if (inst.textureKind != TextureKind::Texture2D &&
                inst.textureKind != TextureKind::Cube && inst.textureKind != TextureKind::Volume)
                Fail(i, "a sampler is declared as _2d, _cube or _volume");
            return;
        case RegisterType::Input:
        case RegisterType::Output:
        case RegisterType::Texture:
        case RegisterType::Misc:
            if (inst.textureKind != TextureKind::Unknown)
                Fail(i, "a texture type is declared for samplers only");
            if (d.type == RegisterType::Output && !vs)
                Fail(i, "o# exists in vertex shaders only");
            if (d.type == RegisterType::Output && inst.usage == DeclUsage::Position &&
                inst.usageIndex == 0 && d.writeMask != kFullMask)
                Fail(i, "the position output is declared with all components");
            return;
        default:
            Fail(i, "register " + RegisterText(d) + " cannot be declared");
        }
    }

    void CheckDefinition(std::size_t i, const Instruction& inst)
    {
        const COperandScope scope(m_Operand, 0);
        const RegisterType expected = inst.opcode == Opcode::Def    ? RegisterType::Const
                                      : inst.opcode == Opcode::DefI ? RegisterType::ConstInt
                                                                    : RegisterType::ConstBool;
        if (inst.destination.type != expected)
            Fail(i, std::string(AnyName(inst.opcode)) + " defines " +
                        (expected == RegisterType::Const      ? "c#"
                         : expected == RegisterType::ConstInt ? "i#"
                                                              : "b#"));
        if (inst.opcode == Opcode::DefB && inst.values[0] > 1)
            Fail(i, "defb takes true or false");
    }

    void CheckControl(std::size_t i, const Instruction& inst)
    {
        switch (inst.opcode) {
        case Opcode::IfC:
        case Opcode::BreakC:
        case Opcode::SetP:
            if (inst.control == 0 || inst.control >= static_cast<int>(Comparison::Count))
                Fail(i, "missing or invalid comparison");
            break;
        case Opcode::Tex:
            if (inst.control >= static_cast<int>(TexLoadControl::Count) ||
                (inst.control != 0 && !(m_Model & kPS2)))
                Fail(i, "invalid texld variant");
            break;
        default:
            if (inst.control != 0)
                Fail(i, "unexpected instruction control");
        }
    }

    void CheckOperandsOf(std::size_t i, const Instruction& inst)
    {
        const std::uint8_t n = inst.sourceCount;
        switch (inst.opcode) {
        case Opcode::Call:
        case Opcode::Label:
            ExpectSource(i, inst, 0, RegisterType::Label, "a label l#");
            if (inst.opcode == Opcode::Call && n == 1)
                AddCall(i, inst.sources[0].index);
            break;
        case Opcode::CallNz:
            ExpectSource(i, inst, 0, RegisterType::Label, "a label l#");
            if (n == 2 && inst.sources[1].type != RegisterType::ConstBool &&
                inst.sources[1].type != RegisterType::Predicate)
                Fail(i, "callnz expects b# or p0 as its condition");
            if (n >= 1)
                AddCall(i, inst.sources[0].index);
            break;
        case Opcode::If:
            if (n == 1 && inst.sources[0].type != RegisterType::ConstBool &&
                inst.sources[0].type != RegisterType::Predicate)
                Fail(i, "if expects b# or p0");
            break;
        case Opcode::Loop:
            ExpectSource(i, inst, 0, RegisterType::Loop, "aL");
            ExpectSource(i, inst, 1, RegisterType::ConstInt, "an integer constant i#");
            break;
        case Opcode::Rep:
            ExpectSource(i, inst, 0, RegisterType::ConstInt, "an integer constant i#");
            break;
        case Opcode::BreakP:
            ExpectSource(i, inst, 0, RegisterType::Predicate, "p0");
            break;
        case Opcode::Tex:
        case Opcode::TexLdl:
        case Opcode::TexLdd:
            if (m_Model & kPS14) {
                if (inst.destination.type != RegisterType::Temp)
                    Fail(i, "texld writes r# in ps_1_4");
                if (n == 1 && inst.sources[0].type != RegisterType::Texture &&
                    inst.sources[0].type != RegisterType::Temp)
                    Fail(i, "texld reads t# or r# in ps_1_4");
            } else if (n >= 2) {
                ExpectFloatSources(i, inst, 0, 1);
                ExpectSource(i, inst, 1, RegisterType::Sampler, "a sampler s#");
                ExpectFloatSources(i, inst, 2, n);
            }
            if (m_Model & kPS1To3)
                CheckTexture1x(i, inst);
            break;
        case Opcode::TexCoord:
            if (m_Model & kPS14) {
                if (inst.destination.type != RegisterType::Temp)
                    Fail(i, "texcrd writes r#");
                ExpectSource(i, inst, 0, RegisterType::Texture, "a texture coordinate t#");
            } else {
                CheckTexture1x(i, inst);
            }
            break;
        case Opcode::TexKill:
            if (inst.destination.type != RegisterType::Temp &&
                inst.destination.type != RegisterType::Texture)
                Fail(i, "texkill takes r# or t#");
            break;
        case Opcode::TexDepth:
            if (inst.destination.type != RegisterType::Temp || inst.destination.index != 5)
                Fail(i, "texdepth takes r5");
            break;
        case Opcode::Bem:
            if (inst.destination.type != RegisterType::Temp || inst.destination.writeMask != 3)
                Fail(i, "bem writes r#.rg");
            ExpectFloatSources(i, inst, 0, n);
            break;
        case Opcode::TexM3x3Spec:
            CheckTexture1x(i, inst);
            ExpectSource(i, inst, 1, RegisterType::Const, "the eye vector in c#");
            break;
        case Opcode::SinCos:
        case Opcode::Crs: {
            ExpectFloatSources(i, inst, 0, n);
            const std::uint8_t allowed = inst.opcode == Opcode::SinCos ? 0x3 : 0x7;
            const COperandScope scope(m_Operand, 0);
            if (inst.destination.writeMask & ~allowed)
                Fail(i, std::string(AnyName(inst.opcode)) + " writes " +
                            (inst.opcode == Opcode::SinCos ? "x and y only" : "x, y and z only"));
            break;
        }
        case Opcode::M4x4:
        case Opcode::M4x3:
        case Opcode::M3x4:
        case Opcode::M3x3:
        case Opcode::M3x2: {
            ExpectFloatSources(i, inst, 0, n);
            const unsigned rows = inst.opcode == Opcode::M3x2                                  ? 2
                                  : inst.opcode == Opcode::M4x3 || inst.opcode == Opcode::M3x3 ? 3
                                                                                               : 4;
            const Operand& matrix = inst.sources[1];
            const COperandScope scope(m_Operand, 2);
            if (n == 2 && matrix.index + rows > RegisterCount(m_Version, matrix.type) &&
                !matrix.relative)
                Fail(i, "the matrix rows run past the last register");
            break;
        }
        default:
            if (OpcodeFlags(inst.opcode) & kReadsEarlierTextureOpcode)
                CheckTexture1x(i, inst);
            else
                ExpectFloatSources(i, inst, 0, n);
        }
    }

    // ps_1_1 to ps_1_3 texture instructions: t# written, earlier t# read, and the matrix
    // instructions right after their pad rows.
    void CheckTexture1x(std::size_t i, const Instruction& inst)
    {
        const Operand& d = inst.destination;
        if (d.type != RegisterType::Texture) {
            Fail(i, std::string(AnyName(inst.opcode)) + " writes t#");
            return;
        }
        if (inst.sourceCount >= 1 && inst.opcode != Opcode::Tex) {
            const Operand& s = inst.sources[0];
            if (s.type != RegisterType::Texture || s.index >= d.index)
                Fail(i, std::string(AnyName(inst.opcode)) + " reads an earlier t#");
        }
        unsigned pads = 0;
        Opcode pad = Opcode::Nop;
        switch (inst.opcode) {
        case Opcode::TexM3x2Tex:
        case Opcode::TexM3x2Depth:
            pads = 1;
            pad = Opcode::TexM3x2Pad;
            break;
        case Opcode::TexM3x3Tex:
        case Opcode::TexM3x3Spec:
        case Opcode::TexM3x3VSpec:
        case Opcode::TexM3x3:
            pads = 2;
            pad = Opcode::TexM3x3Pad;
            break;
        default:
            return;
        }
        for (unsigned k = 1; k <= pads; ++k) {
            const Instruction* prev = i >= k ? &m_Program.instructions[i - k] : nullptr;
            if (!prev || prev->opcode != pad || prev->destination.type != RegisterType::Texture ||
                prev->destination.index + k != d.index) {
                Fail(i, std::string(AnyName(inst.opcode)) + " must follow its " +
                            std::string(AnyName(pad)) + " rows");
                return;
            }
        }
    }

    void CheckFlow(std::size_t i, const Instruction& inst)
    {
        auto insideLoop = [&] {
            return std::any_of(m_Blocks.begin(), m_Blocks.end(), [](const auto& b) {
                return b.first == Block::Loop || b.first == Block::Rep;
            });
        };
        auto close = [&](std::initializer_list<Block> accepted, const char* what) {
            if (m_Blocks.empty() || std::find(accepted.begin(), accepted.end(),
                                              m_Blocks.back().first) == accepted.end()) {
                Fail(i, std::string(what) + " without its opening instruction");
                return false;
            }
            m_Blocks.pop_back();
            return true;
        };
        auto open = [&](Block block) {
            if (m_Blocks.size() >= kMaxNesting)
                Fail(i, "flow control nested too deeply");
            else
                m_Blocks.emplace_back(block, i);
        };
        switch (inst.opcode) {
        case Opcode::If:
        case Opcode::IfC:
            open(Block::If);
            break;
        case Opcode::Else:
            if (close({Block::If}, "else"))
                m_Blocks.emplace_back(Block::Else, i);
            break;
        case Opcode::EndIf:
            close({Block::If, Block::Else}, "endif");
            break;
        case Opcode::Loop:
            open(Block::Loop);
            break;
        case Opcode::EndLoop:
            close({Block::Loop}, "endloop");
            break;
        case Opcode::Rep:
            open(Block::Rep);
            break;
        case Opcode::EndRep:
            close({Block::Rep}, "endrep");
            break;
        case Opcode::Break:
        case Opcode::BreakC:
        case Opcode::BreakP:
            if (!insideLoop())
                Fail(i, "break outside a loop");
            break;
        case Opcode::Label:
            if (!m_Blocks.empty())
                Fail(i, "label inside a flow-control block");
            m_Blocks.clear();
            if (inst.sourceCount == 1) {
                m_CurrentFunction = inst.sources[0].index;
                if (!m_Labels.insert(m_CurrentFunction).second)
                    Fail(i, "label l" + std::to_string(m_CurrentFunction) + " defined twice");
            }
            break;
        default:
            break;
        }
    }

    void CheckInstruction(std::size_t i)
    {
        const Instruction& inst = m_Program.instructions[i];
        const OpcodeInfo* info = FindOpcode(inst.opcode, m_Model);
        if (!info) {
            Fail(i, "instruction '" + std::string(AnyName(inst.opcode)) + "' is not available in " +
                        m_Version.Name());
            return;
        }
        if (inst.hasDestination != (info->destinations != 0)) {
            Fail(i, "wrong operands for " + std::string(info->name));
            return;
        }
        if (inst.sourceCount < info->minSources || inst.sourceCount > info->maxSources ||
            ((inst.opcode == Opcode::SinCos || inst.opcode == Opcode::Sgn) &&
             inst.sourceCount == 2)) {
            Fail(i, "wrong number of operands for " + std::string(info->name));
            return;
        }
        CheckControl(i, inst);
        if (inst.coissue && (!m_Version.IsPixel1x() || i == 0))
            Fail(i, "co-issue '+' exists only in ps_1_x, after another instruction");
        if (inst.opcode == Opcode::Phase && m_SeenPhase++)
            Fail(i, "phase appears twice");
        if (inst.predicated) {
            const COperandScope scope(m_Operand, 5);
            if (!CheckRegister(i, inst.predicate) || inst.predicate.type != RegisterType::Predicate)
                Fail(i, "an instruction is predicated by p0");
            else if (!inst.hasDestination || inst.opcode == Opcode::Dcl ||
                     inst.opcode == Opcode::Def || inst.opcode == Opcode::DefI ||
                     inst.opcode == Opcode::DefB)
                Fail(i, "this instruction cannot be predicated");
        }
        if (inst.hasDestination)
            CheckDestination(i, inst, *info);
        for (unsigned n = 0; n < inst.sourceCount; ++n)
            CheckSource(i, inst, n);
        switch (inst.opcode) {
        case Opcode::Dcl:
            CheckDeclaration(i, inst);
            break;
        case Opcode::Def:
        case Opcode::DefI:
        case Opcode::DefB:
            CheckDefinition(i, inst);
            break;
        default:
            CheckOperandsOf(i, inst);
        }
        CheckFlow(i, inst);
    }

    void CheckEnd()
    {
        const std::size_t end = m_Program.instructions.size();
        for (const auto& [block, opening] : m_Blocks)
            Fail(opening, block == Block::Loop  ? "loop without endloop"
                          : block == Block::Rep ? "rep without endrep"
                                                : "if without endif");
        for (const auto& [label, site] : m_CallSites)
            if (!m_Labels.count(label))
                Fail(site, "call to undefined label l" + std::to_string(label));
        // Subroutines may not call themselves, directly or through others.
        std::map<int, int> state;  // 1 on the path, 2 done
        std::function<bool(int)> cyclic = [&](int function) {
            state[function] = 1;
            const auto found = m_Calls.find(function);
            if (found != m_Calls.end())
                for (unsigned callee : found->second) {
                    const int c = static_cast<int>(callee);
                    if (state[c] == 1 || (state[c] == 0 && cyclic(c)))
                        return true;
                }
            state[function] = 2;
            return false;
        };
        for (const auto& entry : m_Calls)
            if (state[entry.first] == 0 && cyclic(entry.first)) {
                Fail(end, "recursive subroutine calls");
                break;
            }
    }

    const ShaderProgram& m_Program;
    const ShaderVersion m_Version;
    const std::uint16_t m_Model;
    std::vector<ShaderIssue> m_Issues;
    std::set<std::pair<RegisterType, std::uint16_t>> m_Declared;
    std::vector<std::pair<Block, std::size_t>> m_Blocks;  // open blocks and where they open
    std::set<unsigned> m_Labels;
    std::map<int, std::set<unsigned>> m_Calls;  // function (-1: main) to the labels it calls
    std::vector<std::pair<unsigned, std::size_t>> m_CallSites;  // label and calling instruction
    int m_CurrentFunction = -1;
    int m_Operand = -1;
    int m_SeenPhase = 0;
};

// Token layout (see the header).
constexpr std::uint32_t kParamBit = 0x80000000u;
constexpr std::uint32_t kEndToken = 0x0000FFFFu;
constexpr std::uint32_t kVertexVersion = 0xFFFE0000u;
constexpr std::uint32_t kPixelVersion = 0xFFFF0000u;

std::uint32_t RegisterBits(RegisterType type, std::uint16_t index)
{
    return kParamBit | (index & 0x7FFu) | (static_cast<std::uint32_t>(type) & 0x1Fu) << 11;
}

void EncodeRelative(const Operand& op, std::vector<std::uint32_t>& out)
{
    if (op.relative)
        out.push_back(RegisterBits(op.relType, op.relIndex) |
                      static_cast<std::uint32_t>(op.relComponent & 3) << 17);
}

void EncodeDestination(const Operand& op, std::vector<std::uint32_t>& out)
{
    out.push_back(RegisterBits(op.type, op.index) | (op.relative ? 1u << 16 : 0) |
                  static_cast<std::uint32_t>(op.writeMask & 0xF) << 17 |
                  (op.saturate ? 1u << 21 : 0) | (op.partialPrecision ? 1u << 22 : 0) |
                  (op.centroid ? 1u << 23 : 0) | static_cast<std::uint32_t>(op.shift & 0xF) << 24);
    EncodeRelative(op, out);
}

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

    bool Register(Operand& op, std::uint32_t& token)
    {
        if (!Next(token) || !(token & kParamBit))
            return false;
        op.index = static_cast<std::uint16_t>(token & 0x7FF);
        const std::uint32_t type = token >> 11 & 0x1F;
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
    std::span<const std::uint32_t> m_Tokens;
    std::size_t m_Pos = 0;
};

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
        inst.usage = static_cast<DeclUsage>(decl & 0x1F);
        inst.usageIndex = static_cast<std::uint8_t>(decl >> 16 & 0xF);
        inst.textureKind = static_cast<TextureKind>(decl >> 27 & 0xF);
    }
    inst.hasDestination = info->destinations != 0;
    if (inst.hasDestination && !reader.Destination(inst.destination))
        return bad();
    if (inst.predicated && !reader.Source(inst.predicate))
        return bad();
    if (inst.opcode == Opcode::Def || inst.opcode == Opcode::DefI || inst.opcode == Opcode::DefB) {
        const unsigned count = inst.opcode == Opcode::DefB ? 1 : 4;
        for (unsigned k = 0; k < count; ++k)
            if (!reader.Next(inst.values[k]))
                return bad();
    } else {
        while (!reader.AtEnd()) {
            if (inst.sourceCount >= inst.sources.size())
                return bad();
            if (!reader.Source(inst.sources[inst.sourceCount++]))
                return bad();
        }
    }
    if (!reader.AtEnd())
        return bad();
    return true;
}

}  // namespace

std::uint16_t ShaderVersion::Model() const
{
    if (stage == ShaderStage::Vertex) {
        if (major == 1 && minor == 1)
            return kVS11;
        if (major == 2 && minor == 0)
            return kVS20;
        if (major == 2 && minor == 1)
            return kVS2X;
        if (major == 3 && minor == 0)
            return kVS30;
        return 0;
    }
    if (major == 1 && minor >= 1 && minor <= 4)
        return static_cast<std::uint16_t>(kPS11 << (minor - 1));
    if (major == 2 && minor == 0)
        return kPS20;
    if (major == 2 && minor == 1)
        return kPS2X;
    if (major == 3 && minor == 0)
        return kPS30;
    return 0;
}

std::string_view UsageName(DeclUsage usage)
{
    static constexpr std::string_view kNames[] = {
        "position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
        "binormal", "tessfactor",  "positiont",    "color",  "fog",   "depth",    "sample"};
    static_assert(std::size(kNames) == static_cast<std::size_t>(DeclUsage::Count));
    const auto index = static_cast<std::size_t>(usage);
    return index < std::size(kNames) ? kNames[index] : "usage";
}

std::string ShaderVersion::Name() const
{
    std::string name = stage == ShaderStage::Vertex ? "vs_" : "ps_";
    name += std::to_string(major) + "_";
    name += (major == 2 && minor == 1) ? std::string("x") : std::to_string(minor);
    return name;
}

const OpcodeInfo* FindOpcodeByName(std::string_view name, std::uint16_t model)
{
    for (const OpcodeInfo& info : kOpcodes)
        if (info.name == name && (info.models & model))
            return &info;
    return nullptr;
}

std::uint8_t OpcodeFlags(Opcode opcode)
{
    for (const OpcodeInfo& info : kOpcodes)
        if (info.opcode == opcode)
            return info.flags;
    return 0;
}

const OpcodeInfo* FindOpcode(Opcode opcode, std::uint16_t model)
{
    for (const OpcodeInfo& info : kOpcodes)
        if (info.opcode == opcode && (info.models & model) && info.control == 0)
            return &info;
    return nullptr;
}

unsigned RegisterCount(const ShaderVersion& version, RegisterType type)
{
    const std::uint16_t m = version.Model();
    if (m == 0)
        return 0;
    const bool vs = version.stage == ShaderStage::Vertex;
    const bool vs3 = (m & kVS30) != 0;
    switch (type) {
    case RegisterType::Temp:
        if (m & (kVS11 | kVS20 | kPS20))
            return 12;
        if (m & kPS1To3)
            return 2;
        if (m & kPS14)
            return 6;
        return 32;
    case RegisterType::Input:
        return vs ? 16 : (m & kPS30) ? 10 : 2;
    case RegisterType::Const:
        return vs ? 256 : (m & kPS1) ? 8 : (m & kPS30) ? 224 : 32;
    case RegisterType::Address:
        return vs ? 1 : 0;
    case RegisterType::Texture:
        return (m & kPS1To3) ? 4 : (m & kPS14) ? 6 : (m & (kPS20 | kPS2X)) ? 8 : 0;
    case RegisterType::RastOut:
        return vs && !vs3 ? 3 : 0;
    case RegisterType::AttrOut:
        return vs && !vs3 ? 2 : 0;
    case RegisterType::TexCrdOut:
        return vs && !vs3 ? 8 : 0;
    case RegisterType::Output:
        return vs3 ? 12 : 0;
    case RegisterType::ConstInt:
    case RegisterType::ConstBool:
        return (m & kFlow) ? 16 : 0;
    case RegisterType::Loop:
        return (m & (kVS2 | kPS30)) ? 1 : 0;
    case RegisterType::Sampler:
        return vs ? (vs3 ? 4 : 0) : (m & kPS2) ? 16 : 0;
    case RegisterType::ColorOut:
        return (m & kPS2) ? 4 : 0;
    case RegisterType::DepthOut:
        return (m & kPS2) ? 1 : 0;
    case RegisterType::Predicate:
        return (m & kFlowX) ? 1 : 0;
    case RegisterType::Misc:
        return (m & kPS30) ? 2 : 0;
    case RegisterType::Label:
        return (m & kFlow) ? 2048 : 0;
    case RegisterType::Count:
        break;
    }
    return 0;
}

std::vector<ShaderIssue> ValidateShader(const ShaderProgram& program)
{
    return CValidator(program).Run();
}

std::vector<std::uint32_t> EncodeShader(const ShaderProgram& program)
{
    const ShaderVersion& v = program.version;
    std::vector<std::uint32_t> out;
    out.push_back((v.stage == ShaderStage::Vertex ? kVertexVersion : kPixelVersion) |
                  static_cast<std::uint32_t>(v.major) << 8 | v.minor);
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
    if (v.Model() == 0)
        return false;
    version = v;
    return true;
}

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
    const std::vector<ShaderIssue> issues = ValidateShader(program);
    if (!issues.empty()) {
        error = "instruction " + std::to_string(issues.front().instruction + 1) + ": " +
                issues.front().message;
        return false;
    }
    return true;
}

}  // namespace Platform::Shader
