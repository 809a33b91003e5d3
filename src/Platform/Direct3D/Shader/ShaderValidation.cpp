// The rules a program must meet for its shader model: registers, operands, instruction order
// and counts, flow control.
#include "Platform/Direct3D/Shader/ShaderCode.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace Platform::Shader {

namespace {

// Indexed by the numeric value of RegisterType, so the order must follow the enum. The entries for
// RastOut and Misc are not used, since RegisterText names those registers one by one.
const char* const kRegisterNames[] = {"r", "v", "c",  "a", "t",  "o",      "oD", "oT", "o",
                                      "i", "b", "aL", "s", "oC", "oDepth", "p",  "v",  "l"};

// Must cope with any operand, because it builds messages for registers that have just failed a
// check: a RastOut index of 7 gives "o?", and a type beyond the table gives "?". aL and oDepth are
// written without a number.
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

// The registers that ordinary arithmetic may read. Samplers, labels, integer and boolean
// constants, aL and p0 are left out; the instructions that take them ask for them by type in
// CheckOperandsOf.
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

// Address and predicate registers are missing on purpose: CheckDestination accepts them for mov,
// mova and setp before it asks this function.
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
    // Holds the program by reference, so it must outlive the validator. The model is kept as a
    // bit, so that rules can test it against a set of models with a single '&'.
    explicit CValidator(const ShaderProgram& program)
        : m_Program(program), m_Version(program.version), m_Model(program.version.Model())
    {
    }

    // Runs once per object, as it moves the issues out. The order matters: declarations are
    // collected before any use is checked, and CheckEnd needs the labels, calls and open blocks
    // that the instruction pass gathers.
    std::vector<ShaderIssue> Run()
    {
        // Without a known model no opcode or register rule can be looked up, so nothing more is
        // checked.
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
        // Stopping early leaves labels and blocks incomplete, but the list is full by then, so
        // Fail drops whatever CheckEnd would report because of it.
        for (std::size_t i = 0; i < m_Program.instructions.size() && !Full(); ++i)
            CheckInstruction(i);
        CheckEnd();
        return std::move(m_Issues);
    }

private:
    enum class Block { If, Else, Loop, Rep };

    // Caps the list at 32 issues, so that a badly broken program cannot produce an endless report.
    bool Full() const { return m_Issues.size() >= 32; }

    // Adds the operand number currently in m_Operand: 0 is the destination, 1 and up the sources,
    // 5 the predicate, and -1 the instruction as a whole.
    void Fail(std::size_t instruction, std::string message)
    {
        if (!Full())
            m_Issues.push_back({instruction, std::move(message), m_Operand});
    }

    // Issues found while checking one operand name it, so that messages can point at it.
    class COperandScope {
    public:
        COperandScope(int& current, int operand) : m_Current(current) { m_Current = operand; }
        // Resets to -1 rather than to the previous value, so scopes must not be nested: after an
        // inner one ends, the outer operand would no longer be named.
        ~COperandScope() { m_Current = -1; }
        // A copy would reset the operand number when destroyed, while the first scope is still in
        // use.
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
            // The key is type and index without the write mask, so declaring v0.xy and then v0.zw
            // counts as declaring v0 twice.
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
        // Asked only after CheckRegister has passed, so the answer for samplers or o# has no
        // effect in models that lack these registers.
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

    // Returns false when the register makes no sense for the model; the callers then skip their
    // other checks of that operand, which would only add follow-up messages. The type is tested
    // first because the count and the name are looked up by it. With a count of 12, index 11
    // passes and 12 fails.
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
        // Rejects a mask that writes no component as well as one with bits above the four
        // components.
        if ((d.writeMask & kFullMask) == 0 || d.writeMask > kFullMask)
            Fail(i, "empty or invalid write mask");
        if (d.shift != 0 && !m_Version.IsPixel1x())
            Fail(i, "result shift modifiers exist only in ps_1_x");
        // The decoder can deliver -8 to 7 from its four bits, and a program built in another way
        // any int8 value, so the range is tested here for both.
        if (d.shift < -3 || d.shift > 3)
            Fail(i, "result shift out of range");
        if (d.centroid && inst.opcode != Opcode::Dcl && !(m_Model & kPS2))
            Fail(i, "_centroid is not allowed here");
        if (NeedsDeclaration(d.type) && inst.opcode != Opcode::Dcl && !IsDeclared(d))
            Fail(i, "output register " + RegisterText(d) + " is used without dcl");

        // Cases that return have a destination rule of their own; those that break go on to the
        // general test for float destinations at the end. A mov to any register but a0 takes the
        // general path too.
        switch (inst.opcode) {
        case Opcode::Dcl:
        case Opcode::Def:
        case Opcode::DefI:
        case Opcode::DefB:
        case Opcode::TexKill:  // tests its register, writes nothing
            return;            // checked with their opcode
        case Opcode::Mov:
            // Only vs_1_1 loads a0 with a plain mov. In other models this is an error, and the
            // return keeps the general test from reporting the same operand again.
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
        // Checks what depends on the operand and the model. Whether the register type suits the
        // opcode is left mostly to CheckOperandsOf.
        const Operand& s = inst.sources[n];
        const COperandScope scope(m_Operand, static_cast<int>(n) + 1);
        if (!CheckRegister(i, s))
            return;
        if (s.modifier >= SourceModifier::Count) {
            Fail(i, "unknown source modifier");
            return;
        }
        // CheckRegister skips the range test for relative operands, so this limit to constants
        // keeps other registers from escaping it.
        if (s.relative) {
            if (s.type != RegisterType::Const)
                Fail(i, "relative addressing is supported on constant registers only");
            // Version 1 vertex shaders may address through a0.x only, hence component 0; later
            // ones may use any of the four components. The index must be 0, as there is a single
            // address register.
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
        // Each group of modifiers is tied to the models that have it. Those left to the default
        // case, such as plain negation, are not restricted by model.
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
        // The next two tests mirror each other: '!' on c0 fails the first, a negated b0 fails the
        // second, while b0 and !b0 pass both.
        const bool boolOperand =
            s.type == RegisterType::ConstBool || s.type == RegisterType::Predicate;
        if (mod == SourceModifier::Not && !boolOperand)
            Fail(i, "'!' applies to b# and p0 only");
        if (boolOperand && mod != SourceModifier::None && mod != SourceModifier::Not)
            Fail(i, "only '!' applies to b# and p0");
        if (NeedsDeclaration(s.type) && !IsDeclared(s))
            Fail(i, "register " + RegisterText(s) + " is used without dcl");
    }

    // Records the call twice: by calling function, for the search for recursion, and by
    // instruction, for the message about an undefined label. Both wait until CheckEnd, because a
    // label may stand after its call.
    void AddCall(std::size_t i, unsigned label)
    {
        m_Calls[m_CurrentFunction].insert(label);
        m_CallSites.emplace_back(label, i);
    }

    // The count is tested before the type, so a missing operand is reported instead of reading the
    // unused slot.
    void ExpectSource(std::size_t i, const Instruction& inst, unsigned n, RegisterType type,
                      const char* what)
    {
        if (n >= inst.sourceCount || inst.sources[n].type != type)
            Fail(i, std::string(OpcodeName(inst.opcode)) + " expects " + what);
    }

    // Checks sources from 'from' up to but not including 'to', and never beyond those present, so
    // callers may pass a range without testing the count first.
    void ExpectFloatSources(std::size_t i, const Instruction& inst, unsigned from, unsigned to)
    {
        for (unsigned n = from; n < to && n < inst.sourceCount; ++n)
            if (!IsFloatSourceType(inst.sources[n].type))
                Fail(i, "register " + RegisterText(inst.sources[n]) + " cannot be read by " +
                            std::string(OpcodeName(inst.opcode)));
    }

    void CheckDeclaration(std::size_t i, const Instruction& inst)
    {
        const Operand& d = inst.destination;
        const bool vs = m_Version.stage == ShaderStage::Vertex;
        // Tested before the register type is looked at, so it applies to samplers as well. The
        // limit of 15 is what the four-bit usage index of the token can hold.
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

    // Each definition opcode has exactly one register type: def c#, defi i#, defb b#.
    // CheckDestination has already tested that the index exists, but leaves the type to this
    // function.
    void CheckDefinition(std::size_t i, const Instruction& inst)
    {
        const COperandScope scope(m_Operand, 0);
        const RegisterType expected = inst.opcode == Opcode::Def    ? RegisterType::Const
                                      : inst.opcode == Opcode::DefI ? RegisterType::ConstInt
                                                                    : RegisterType::ConstBool;
        if (inst.destination.type != expected)
            Fail(i, std::string(OpcodeName(inst.opcode)) + " defines " +
                        (expected == RegisterType::Const      ? "c#"
                         : expected == RegisterType::ConstInt ? "i#"
                                                              : "b#"));
        if (inst.opcode == Opcode::DefB && inst.values[0] > 1)
            Fail(i, "defb takes true or false");
    }

    // The control field depends on the opcode: a comparison for the conditional ones, a load
    // variant for texld. For all others it must be 0, so that stray bits in a token stream are not
    // silently ignored.
    void CheckControl(std::size_t i, const Instruction& inst)
    {
        switch (inst.opcode) {
        case Opcode::IfC:
        case Opcode::BreakC:
        case Opcode::SetP:
            // 0 means that no comparison was given, so valid values start at 1.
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

    // CheckInstruction has already held the number of sources to the opcode table. The tests on n
    // pick between forms of an instruction and keep unused slots from being judged.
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
            // ps_1_4 names no sampler and takes a single register. Forms with two or more sources
            // take coordinates first, then the sampler, then any further float operands such as
            // gradients. The one-operand and operandless forms of ps_1_1 to ps_1_3 are left to
            // CheckTexture1x.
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
            // The register that is tested stands in the destination slot, so its type is checked
            // there and not among the sources.
            if (inst.destination.type != RegisterType::Temp &&
                inst.destination.type != RegisterType::Texture)
                Fail(i, "texkill takes r# or t#");
            break;
        case Opcode::TexDepth:
            if (inst.destination.type != RegisterType::Temp || inst.destination.index != 5)
                Fail(i, "texdepth takes r5");
            break;
        case Opcode::Bem:
            // A mask of 3 is the two lowest components, red and green; a wider or narrower mask is
            // refused.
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
            // Any mask bit outside the allowed set is an error: for sincos, mask 0x4 (z) leaves
            // 0x4 after '& ~0x3' and fails, while 0x1 leaves 0 and passes.
            const std::uint8_t allowed = inst.opcode == Opcode::SinCos ? 0x3 : 0x7;
            const COperandScope scope(m_Operand, 0);
            if (inst.destination.writeMask & ~allowed)
                Fail(i, std::string(OpcodeName(inst.opcode)) + " writes " +
                            (inst.opcode == Opcode::SinCos ? "x and y only" : "x, y and z only"));
            break;
        }
        case Opcode::M4x4:
        case Opcode::M4x3:
        case Opcode::M3x4:
        case Opcode::M3x3:
        case Opcode::M3x2: {
            ExpectFloatSources(i, inst, 0, n);
            // The matrix operand names its first row and the others follow in consecutive
            // registers. With 256 constants, four rows from c252 end exactly at the limit (252 + 4
            // = 256), while c253 gives 257 and fails. For a relative index the first row is not
            // known until the shader runs.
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
            // The remaining old texture instructions are recognised by a flag in the opcode table.
            // Everything else counts as arithmetic and may read float registers only.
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
        // Reached from several cases of CheckOperandsOf, some of which add tests of their own. A
        // wrong destination type ends the checks, since those below compare against its index.
        const Operand& d = inst.destination;
        if (d.type != RegisterType::Texture) {
            Fail(i, std::string(OpcodeName(inst.opcode)) + " writes t#");
            return;
        }
        if (inst.sourceCount >= 1 && inst.opcode != Opcode::Tex) {
            const Operand& s = inst.sources[0];
            // Strictly earlier: an instruction writing t2 may read t0 or t1, but not t2 itself.
            if (s.type != RegisterType::Texture || s.index >= d.index)
                Fail(i, std::string(OpcodeName(inst.opcode)) + " reads an earlier t#");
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
        // Walks back one instruction per pad row. A texm3x3tex writing t3 needs a pad writing t2
        // just before it and one writing t1 before that. k is added to the earlier index instead
        // of being subtracted from d.index, which would wrap below zero for t0. The test 'i >= k'
        // guards the start of the program.
        for (unsigned k = 1; k <= pads; ++k) {
            const Instruction* prev = i >= k ? &m_Program.instructions[i - k] : nullptr;
            if (!prev || prev->opcode != pad || prev->destination.type != RegisterType::Texture ||
                prev->destination.index + k != d.index) {
                Fail(i, std::string(OpcodeName(inst.opcode)) + " must follow its " +
                            std::string(OpcodeName(pad)) + " rows");
                return;
            }
        }
    }

    // m_Blocks is a stack of the blocks open at this point; opening instructions push and closing
    // ones must match its top.
    void CheckFlow(std::size_t i, const Instruction& inst)
    {
        auto insideLoop = [&] {
            return std::any_of(m_Blocks.begin(), m_Blocks.end(), [](const auto& b) {
                return b.first == Block::Loop || b.first == Block::Rep;
            });
        };
        // Pops only if the innermost block is of an accepted kind. On a mismatch the stack stays
        // as it is, so the blocks still open can be closed by their own instructions.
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
            // Replaces the If entry by an Else entry, so a second else finds no If on top and
            // fails, while endif accepts both. The depth does not change, so no nesting test is
            // needed.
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
            // Looks at all open blocks, not only the innermost, because a break usually stands in
            // an if within the loop.
            if (!insideLoop())
                Fail(i, "break outside a loop");
            break;
        case Opcode::Label:
            if (!m_Blocks.empty())
                Fail(i, "label inside a flow-control block");
            // A label starts a new function. Dropping what the previous one left open keeps its
            // blocks from being closed from here and from being reported again in CheckEnd.
            m_Blocks.clear();
            if (inst.sourceCount == 1) {
                // From here to the next label, AddCall books calls under this function.
                m_CurrentFunction = inst.sources[0].index;
                if (!m_Labels.insert(m_CurrentFunction).second)
                    Fail(i, "label l" + std::to_string(m_CurrentFunction) + " defined twice");
            }
            break;
        default:
            break;
        }
    }

    // Checks the shape first: opcode, destination, number of sources. Each failure there returns,
    // because the later steps use the table entry and the operands and would go wrong or repeat
    // the message.
    void CheckInstruction(std::size_t i)
    {
        const Instruction& inst = m_Program.instructions[i];
        const OpcodeInfo* info = FindOpcode(inst.opcode, m_Model);
        if (!info) {
            Fail(i, "instruction '" + std::string(OpcodeName(inst.opcode)) +
                        "' is not available in " + m_Version.Name());
            return;
        }
        if (inst.hasDestination != (info->destinations != 0)) {
            Fail(i, "wrong operands for " + std::string(info->name));
            return;
        }
        // These two opcodes take either one source or three, which a minimum and a maximum alone
        // cannot express, so two is ruled out separately.
        if (inst.sourceCount < info->minSources || inst.sourceCount > info->maxSources ||
            ((inst.opcode == Opcode::SinCos || inst.opcode == Opcode::Sgn) &&
             inst.sourceCount == 2)) {
            Fail(i, "wrong number of operands for " + std::string(info->name));
            return;
        }
        CheckControl(i, inst);
        if (inst.coissue && (!m_Version.IsPixel1x() || i == 0))
            Fail(i, "co-issue '+' exists only in ps_1_x, after another instruction");
        // The counter is read before it is raised, so the first phase sees 0 and passes, and any
        // later one fails.
        if (inst.opcode == Opcode::Phase && m_SeenPhase++)
            Fail(i, "phase appears twice");
        // Operand number 5 stands for the predicate, clear of the numbers used for destination and
        // sources. The register is tested first, so each predicated instruction gets at most one
        // of the two messages below.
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
        // Declarations and definitions carry usage or literal values instead of source operands,
        // so they bypass the operand rules of the other instructions.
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
        // What is still on the stack was never closed and is reported where it opened. An unclosed
        // else counts as an if without endif, and its position is that of the else.
        for (const auto& [block, opening] : m_Blocks)
            Fail(opening, block == Block::Loop  ? "loop without endloop"
                          : block == Block::Rep ? "rep without endrep"
                                                : "if without endif");
        for (const auto& [label, site] : m_CallSites)
            if (!m_Labels.count(label))
                Fail(site, "call to undefined label l" + std::to_string(label));
        // Subroutines may not call themselves, directly or through others.
        std::map<int, int> state;  // 1 on the path, 2 done
        // Depth-first search over the recorded calls. An entry missing from the map reads as 0,
        // not yet visited. Meeting a function that is still on the path means a cycle: if l0 calls
        // l1 and l1 calls l0, both are 1 when l0 comes up again. Finished functions are marked 2
        // and not searched twice.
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
        // Starts from every function that makes a call, not just from main, so a cycle among
        // subroutines that main never reaches is found too. One report is enough; it is placed one
        // past the last instruction, as no single call is to blame.
        for (const auto& entry : m_Calls)
            if (state[entry.first] == 0 && cyclic(entry.first)) {
                Fail(end, "recursive subroutine calls");
                break;
            }
    }

    // Not owned; see the constructor.
    const ShaderProgram& m_Program;
    const ShaderVersion m_Version;
    const std::uint16_t m_Model;
    std::vector<ShaderIssue> m_Issues;
    // Filled by CollectDeclarations before the instruction pass and only read afterwards.
    std::set<std::pair<RegisterType, std::uint16_t>> m_Declared;
    std::vector<std::pair<Block, std::size_t>> m_Blocks;  // open blocks and where they open
    // Labels defined so far. Complete only after the last instruction, which is why calls are
    // compared with it in CheckEnd.
    std::set<unsigned> m_Labels;
    std::map<int, std::set<unsigned>> m_Calls;  // function (-1: main) to the labels it calls
    std::vector<std::pair<unsigned, std::size_t>> m_CallSites;  // label and calling instruction
    // -1 is the main program; otherwise the index of the label last passed.
    int m_CurrentFunction = -1;
    int m_Operand = -1;
    int m_SeenPhase = 0;
};

}  // namespace

// An empty result means that the program met all the rules checked here. Each call uses a fresh
// validator, since its state belongs to one run.
std::vector<ShaderIssue> ValidateShader(const ShaderProgram& program)
{
    return CValidator(program).Run();
}

}  // namespace Platform::Shader
