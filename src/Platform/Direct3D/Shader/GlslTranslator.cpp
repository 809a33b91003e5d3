/*
 * Turns Direct3D 9 shader tokens into the text of a GLSL shader. TranslateShader passes high-level
 * shaders to ComposeHighLevel; others are decoded and given to a CGlslWriter. Its Scan gathers
 * registers, declarations, definitions and samplers, then the stage inputs are collected,
 * EmitFunctions turns instructions into statements in m_Body, and Compose joins declarations, body
 * and main. These steps must keep their order, because the later ones read sets and result fields
 * filled by the earlier ones. The free functions near the end, for position, fog, colour, names
 * and locations, serve both paths.
 */
#include "Platform/Direct3D/Shader/GlslTranslator.h"

#include "Platform/Direct3D/Shader/GlslStageGlue.h"
#include "Platform/Direct3D/Shader/HighLevelShader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace Platform::Shader {

namespace {

const char kComponents[] = "xyzw";

// Direct3D's arithmetic rules where GLSL differs or leaves the result undefined.
constexpr const char* kHelpers = R"(const float nd_FLT_MAX = 3.402823466e38;
float nd_rcp(float x) { return x == 0.0 ? nd_FLT_MAX : 1.0 / x; }
float nd_rsq(float x) { float a = abs(x); return a == 0.0 ? nd_FLT_MAX : inversesqrt(a); }
float nd_log(float x) { float a = abs(x); return a == 0.0 ? -nd_FLT_MAX : log2(a); }
float nd_pow(float x, float y)
{
    float a = abs(x);
    if (a == 0.0)
        return y > 0.0 ? 0.0 : (y == 0.0 ? 1.0 : nd_FLT_MAX);
    return exp2(y * log2(a));
}
vec4 nd_lit(vec4 s)
{
    float p = clamp(s.w, -127.9961, 127.9961);
    return vec4(1.0, max(s.x, 0.0), (s.x > 0.0 && s.y > 0.0) ? nd_pow(s.y, p) : 0.0, 1.0);
}
vec4 nd_expp1(float x) { float f = floor(x); return vec4(exp2(f), x - f, exp2(x), 1.0); }
vec4 nd_nrm(vec4 s) { return s * nd_rsq(dot(s.xyz, s.xyz)); }
vec4 nd_proj(vec4 c) { return c / c.w; }
vec3 nd_reflect(vec3 n, vec3 e)
{
    float d = dot(n, n);
    return d == 0.0 ? -e : 2.0 * n * dot(n, e) / d - e;
}
float nd_depth(float z, float w) { return w == 0.0 ? 1.0 : clamp(z / w, 0.0, 1.0); }
)";

// Gives a literal that GLSL reads as a float. to_chars writes the shortest text that reads back as
// the same value, so 2 comes out as "2" and needs ".0" to stop it being an int, while "0.5" and
// "1e+20" are already floats.
std::string FloatText(float value)
{
    // Values a literal cannot hold are clamped: a NaN or infinite definition means nothing.
    if (std::isnan(value))
        value = 0.0f;
    value = std::clamp(value, -3.402823466e38f, 3.402823466e38f);
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// The words are the bit patterns of floats, so they are reinterpreted and not converted:
// 0x3F800000 becomes 1.0.
std::string Vec4Text(const std::array<std::uint32_t, 4>& bits)
{
    std::string text = "vec4(";
    for (int k = 0; k < 4; ++k)
        text += (k ? ", " : "") + FloatText(std::bit_cast<float>(bits[k]));
    return text + ")";
}

// Bit 0 stands for x and bit 3 for w, so mask 5 gives "xz". An empty mask gives an empty string.
std::string MaskText(std::uint8_t mask)
{
    std::string text;
    for (int k = 0; k < 4; ++k)
        if (mask >> k & 1)
            text += kComponents[k];
    return text;
}

// Scalar comparison for if, break and the like: control 1 is ">" and 5 is "!=". Control 0 and
// values past the table give an empty string.
const char* ComparisonOperator(std::uint8_t control)
{
    static const char* const kOps[] = {"", ">", "==", ">=", "<", "!=", "<="};
    return control < std::size(kOps) ? kOps[control] : "";
}

// The same order as ComparisonOperator, but as GLSL functions that compare vectors component by
// component, which setp needs for its four results.
const char* ComparisonFunction(std::uint8_t control)
{
    static const char* const kFns[] = {
        "", "greaterThan", "equal", "greaterThanEqual", "lessThan", "notEqual", "lessThanEqual"};
    return control < std::size(kFns) ? kFns[control] : "";
}

// A ps_1_x texture-address instruction (the opcode table's flags).
bool IsTextureOpcode(Opcode op)
{
    return (OpcodeFlags(op) & kTextureAddressOpcode) != 0;
}

// Translates one decoded assembly program. It keeps references to the program, the variant and the
// result, so all three must outlive it. The register sets and the body text only grow, so one
// writer is good for one Run.
class CGlslWriter {
public:
    // Members are initialised in the order they are declared in the class, so m_Ps1 must stay
    // declared before m_Ps1Texture, and m_Vertex before m_Prefix, which read them.
    CGlslWriter(const ShaderProgram& program, const ShaderVariant& variant, ShaderTranslation& out)
        : m_Program(program), m_Variant(variant), m_Out(out), m_Version(program.version),
          m_Vertex(program.version.stage == ShaderStage::Vertex),
          m_Ps1(program.version.IsPixel1x()), m_Ps1Texture(m_Ps1 && program.version.minor < 4),
          m_Prefix(m_Vertex ? "nd_vs_" : "nd_ps_")
    {
    }

    // On false the reason is in m_Out.error. Emission does not stop at an instruction it cannot
    // translate; it notes the problem in m_Error, which is looked at once the body is finished.
    bool Run()
    {
        Scan();
        if (m_Vertex && !CollectVertexInputs())
            return false;
        if (!m_Vertex)
            CollectPixelInputs();
        EmitFunctions();
        if (!m_Error.empty())
            return Fail(m_Error);
        Compose();
        return true;
    }

private:
    bool Fail(const std::string& message)
    {
        m_Out.error = message;
        return false;
    }

    // ---- Scanning: registers, declarations, definitions and samplers in use.

    void Use(const Operand& op)
    {
        m_Used.insert({op.type, op.index});
        // The register that supplies the offset is used too. Without this entry a0 would be read
        // in the text but not declared by DeclareGlobals.
        if (op.relative) {
            m_UsesRelative = true;
            m_Used.insert({op.relType, op.relIndex});
        }
    }

    // The first known kind for a stage wins, so a later instruction on the same stage cannot
    // change the type its sampler is declared with. Stages past the array are ignored.
    void SetSampler(unsigned stage, TextureKind kind)
    {
        if (stage < m_Out.samplers.size() && m_Out.samplers[stage] == TextureKind::Unknown)
            m_Out.samplers[stage] = kind;
    }

    // The variant holds two bits for each stage. With ps1TextureKinds 8 (binary 1000), stage 1
    // reads 2, a cube, and stage 0 reads 0, unknown, so its kind is taken from whether the
    // instruction uses three coordinates.
    TextureKind Ps1Kind(unsigned stage, Opcode opcode) const
    {
        static const TextureKind kKinds[] = {TextureKind::Unknown, TextureKind::Texture2D,
                                             TextureKind::Cube, TextureKind::Volume};
        const TextureKind chosen = kKinds[m_Variant.ps1TextureKinds >> (2 * stage) & 3];
        if (chosen != TextureKind::Unknown)
            return chosen;
        return (OpcodeFlags(opcode) & kThreeCoordinateOpcode) ? TextureKind::Cube
                                                              : TextureKind::Texture2D;
    }

    void Scan()
    {
        for (const Instruction& inst : m_Program.instructions) {
            switch (inst.opcode) {
            case Opcode::Dcl:
                // The map points into m_Program's instructions, so these must not move while the
                // writer lives. Declarations and definitions skip the code below, so by themselves
                // they do not mark a register as used.
                m_Decls[{inst.destination.type, inst.destination.index}] = &inst;
                if (inst.destination.type == RegisterType::Sampler)
                    SetSampler(inst.destination.index, inst.textureKind);
                continue;
            case Opcode::Def:
                m_DefF[inst.destination.index] = inst.values;
                continue;
            case Opcode::DefI:
                m_DefI[inst.destination.index] = inst.values;
                continue;
            case Opcode::DefB:
                m_DefB[inst.destination.index] = inst.values[0] != 0;
                continue;
            default:
                break;
            }
            if (inst.hasDestination) {
                Use(inst.destination);
                m_Written.insert({inst.destination.type, inst.destination.index});
            }
            for (unsigned n = 0; n < inst.sourceCount; ++n)
                Use(inst.sources[n]);
            if (inst.predicated)
                Use(inst.predicate);
            if (m_Ps1 && IsTextureOpcode(inst.opcode)) {
                // In ps_1_x the number of the destination register is also the texture stage.
                const unsigned stage = inst.destination.index;
                if (OpcodeFlags(inst.opcode) & kSamplingOpcode)
                    SetSampler(stage, Ps1Kind(stage, inst.opcode));
            }
            if (inst.opcode == Opcode::TexM3x2Depth || inst.opcode == Opcode::TexDepth ||
                (inst.hasDestination && inst.destination.type == RegisterType::DepthOut))
                m_Out.writesDepth = true;
        }
    }

    // ---- Interfaces between stages.

    bool CollectVertexInputs()
    {
        // Each usage with a location has its own, so a location met twice means that the same
        // usage was declared twice.
        std::set<int> locations;
        for (const auto& [key, inst] : m_Decls) {
            if (key.first != RegisterType::Input)
                continue;
            const Semantic semantic{inst->usage, inst->usageIndex};
            const int location = VertexInputLocation(semantic);
            if (location < 0)
                return Fail("vertex input " + std::string(UsageName(inst->usage)) +
                            std::to_string(inst->usageIndex) + " has no attribute location");
            if (!locations.insert(location).second)
                return Fail("two vertex inputs are declared with the same usage");
            m_Out.vertexInputs.push_back({key.second, semantic, location});
        }
        return true;
    }

    // Keeps the order of first sight and drops repeats, because each entry becomes one declaration
    // and GLSL does not accept the same name twice.
    void AddPixelInput(const Semantic& semantic)
    {
        if (std::find(m_Out.pixelInputs.begin(), m_Out.pixelInputs.end(), semantic) ==
            m_Out.pixelInputs.end())
            m_Out.pixelInputs.push_back(semantic);
    }

    // The varying behind a pixel shader's input register (v#, or t# before ps_3_0).
    Semantic PixelInputSemantic(RegisterType type, unsigned index) const
    {
        // In ps_3_0 a declaration gives the register its meaning. Before that the register itself
        // does: v1 is colour 1 and t3 is texture coordinate set 3. An undeclared ps_3_0 register
        // falls back to the same rule.
        if (m_Version.major == 3) {
            const auto found = m_Decls.find({type, static_cast<std::uint16_t>(index)});
            if (found != m_Decls.end())
                return {found->second->usage, found->second->usageIndex};
        }
        return {type == RegisterType::Input ? DeclUsage::Color : DeclUsage::TexCoord,
                static_cast<std::uint8_t>(index)};
    }

    void CollectPixelInputs()
    {
        // In ps_1_1 to ps_1_3 a used t# is a register filled by a texture instruction, so it does
        // not by itself show that an input is read. The loop over instructions further down finds
        // those inputs.
        for (const auto& [type, index] : m_Used)
            if (type == RegisterType::Input || (type == RegisterType::Texture && !m_Ps1Texture))
                AddPixelInput(PixelInputSemantic(type, index));
        for (const auto& [key, inst] : m_Decls)
            if (key.first == RegisterType::Input || key.first == RegisterType::Texture)
                AddPixelInput(PixelInputSemantic(key.first, key.second));
        // These instructions read the coordinate set with the same number as their destination,
        // though no operand mentions it. texkill does so only when its operand is a t# register.
        if (m_Ps1Texture)
            for (const Instruction& inst : m_Program.instructions)
                if (IsTextureOpcode(inst.opcode) || inst.opcode == Opcode::TexM3x2Depth ||
                    (inst.opcode == Opcode::TexKill &&
                     inst.destination.type == RegisterType::Texture))
                    AddPixelInput(
                        {DeclUsage::TexCoord, static_cast<std::uint8_t>(inst.destination.index)});
        // The vertex fog factor is read by the code ComposeColor adds, so no instruction of the
        // shader shows that it is needed.
        if (m_Variant.fog == FogMode::Vertex && AppliesFog(m_Variant, m_Version))
            AddPixelInput({DeclUsage::Fog, 0});
    }

    // ---- Operands.

    std::string ConstName(unsigned index) const
    {
        // A constant defined in the shader is read from its own GLSL const, such as nd_ps_cd5, so
        // what the program uploads to that slot of the uniform array has no effect on it.
        if (m_DefF.count(index))
            return m_Prefix + "cd" + std::to_string(index);
        return m_Prefix + "c[" + std::to_string(index) + "]";
    }

    std::string RelativeIndex(const Operand& op) const
    {
        // c[a0.x + 12] gives "a0.x + 12", and an offset of 0 is left out. The loop register is a
        // plain int and so takes no component.
        std::string base = op.relType == RegisterType::Loop
                               ? std::string("aL")
                               : std::string("a0.") + kComponents[op.relComponent & 3];
        return op.index ? base + " + " + std::to_string(op.index) : base;
    }

    // The register as a vec4 expression, before swizzle and modifier.
    std::string Register(const Operand& op) const
    {
        const std::string n = std::to_string(op.index);
        switch (op.type) {
        // A relative read goes through the cRel function, because the index is known only when the
        // shader runs and may fall on a constant defined in the shader.
        case RegisterType::Const: {
            const std::string value =
                op.relative ? m_Prefix + "cRel(" + RelativeIndex(op) + ")" : ConstName(op.index);
            // ps_1_x constants hold values in [-1, 1].
            return m_Ps1 ? "clamp(" + value + ", -1.0, 1.0)" : value;
        }
        case RegisterType::Temp:
            return "r" + n;
        case RegisterType::Input:
            return "v" + n;
        case RegisterType::Texture:
            return "t" + n;
        case RegisterType::RastOut:
            return op.index == 0 ? "oPos" : op.index == 1 ? "oFog" : "oPts";
        case RegisterType::AttrOut:
            return "oD" + n;
        case RegisterType::TexCrdOut:
            return "oT" + n;
        case RegisterType::Output:
            return "o" + n;
        case RegisterType::ColorOut:
            return "oC" + n;
        case RegisterType::DepthOut:
            return "oDepth";
        case RegisterType::Misc:
            return op.index == 0 ? "vPos" : "vFace";
        case RegisterType::Address:
            return "a0";
        case RegisterType::Predicate:
            return "p0";
        case RegisterType::Loop:
            return "aL";
        default:
            return "vec4(0.0)";
        }
    }

    // The result stays a single factor, so callers can join it with operators or add a swizzle:
    // subtracting a negated register gives r0 - (-r1). The modifier goes round the swizzled text,
    // so it acts on the components actually chosen.
    static std::string ApplyModifier(const std::string& x, SourceModifier modifier)
    {
        switch (modifier) {
        case SourceModifier::Negate:
            return "(-" + x + ")";
        case SourceModifier::Bias:
            return "(" + x + " - 0.5)";
        case SourceModifier::BiasNegate:
            return "(0.5 - " + x + ")";
        case SourceModifier::Sign:
            return "(2.0 * " + x + " - 1.0)";
        case SourceModifier::SignNegate:
            return "(1.0 - 2.0 * " + x + ")";
        case SourceModifier::Complement:
            return "(1.0 - " + x + ")";
        case SourceModifier::X2:
            return "(2.0 * " + x + ")";
        case SourceModifier::X2Negate:
            return "(-2.0 * " + x + ")";
        case SourceModifier::Abs:
            return "abs(" + x + ")";
        case SourceModifier::AbsNegate:
            return "(-abs(" + x + "))";
        default:
            return x;  // _dz and _dw are applied by texld and texcrd
        }
    }

    // A float source: width 4 gives the swizzled vec4, 1 the scalar of a replicate swizzle
    // (its first component: x when no swizzle is given, as Direct3D reads it), 2 and 3 the
    // first components of the swizzle.
    std::string Source(const Operand& op, int width = 4) const
    {
        std::string swizzle;
        if (width == 1) {
            swizzle = std::string(".") + kComponents[op.SwizzleComponent(0)];
        } else if (width < 4 || op.swizzle != kIdentitySwizzle) {
            // The swizzle can be left out only for a full vec4 in its natural order. A narrower
            // read needs it to cut the vector down: width 3 of r2 is "r2.xyz".
            swizzle = ".";
            for (int k = 0; k < width; ++k)
                swizzle += kComponents[op.SwizzleComponent(static_cast<unsigned>(k))];
        }
        return ApplyModifier(Register(op) + swizzle, op.modifier);
    }

    // A predicate component is looked for first, then a constant defined in the shader, then the
    // uniform array. The only modifier that matters for a bool is Not.
    std::string BoolSource(const Operand& op) const
    {
        std::string value;
        if (op.type == RegisterType::Predicate)
            value = std::string("p0.") + kComponents[op.SwizzleComponent(0)];
        else if (m_DefB.count(op.index))
            value = m_Prefix + "bd" + std::to_string(op.index);
        else
            value = m_Prefix + "b[" + std::to_string(op.index) + "]";
        return op.modifier == SourceModifier::Not ? "!" + value : value;
    }

    std::string IntSource(const Operand& op) const
    {
        if (m_DefI.count(op.index))
            return m_Prefix + "id" + std::to_string(op.index);
        return m_Prefix + "i[" + std::to_string(op.index) + "]";
    }

    // ---- Statements.

    void Line(const std::string& text)
    {
        m_Body.append(static_cast<std::size_t>(4 * m_Indent), ' ');
        m_Body += text;
        m_Body += '\n';
    }

    // Writes the value in `temp` to the destination, under its write mask and predicate.
    void Store(const Instruction& inst, const std::string& temp)
    {
        const Operand& d = inst.destination;
        const std::string reg = Register(d);
        std::string value = temp;
        if (d.type == RegisterType::Address)  // mova, and mov in vs_1_1: round to nearest
            value = "ivec4(floor((" + temp + ") + 0.5))";
        // Results line up by component, so the same mask is taken from the value: mask xz gives
        // "r0.xz = (value).xz".
        const std::string mask = MaskText(d.writeMask);
        if (!inst.predicated) {
            if (d.writeMask == kFullMask)
                Line(reg + " = " + value + ";");
            else
                Line(reg + "." + mask + " = (" + value + ")." + mask + ";");
            return;
        }
        // Each component has its own predicate bit, so there is one if for each. EmitValueGroup
        // passes a temporary here for predicated instructions; with the bare expression, a
        // component already written could change the ones still to come.
        for (int k = 0; k < 4; ++k) {
            if (!(d.writeMask >> k & 1))
                continue;
            std::string condition =
                std::string("p0.") +
                kComponents[inst.predicate.SwizzleComponent(static_cast<unsigned>(k))];
            if (inst.predicate.modifier == SourceModifier::Not)
                condition = "!" + condition;
            Line("if (" + condition + ") " + reg + "." + kComponents[k] + " = (" + value + ")." +
                 kComponents[k] + ";");
        }
    }

    // Result shift, the ps_1_x range and saturation, in Direct3D's order.
    void Modify(const Instruction& inst, const std::string& temp)
    {
        // A shift of 2 multiplies by 4 and a shift of -1 by 0.5. This must come before the clamps,
        // or a value could leave the permitted range again.
        const Operand& d = inst.destination;
        if (d.shift > 0)
            Line(temp + " *= " + FloatText(static_cast<float>(1 << d.shift)) + ";");
        else if (d.shift < 0)
            Line(temp + " *= " + FloatText(1.0f / static_cast<float>(1 << -d.shift)) + ";");
        // Arithmetic results in ps_1_x are held to -1 to 1, or -8 to 8 in ps_1_4. Texture
        // instructions are left out.
        if (m_Ps1 && !IsTextureOpcode(inst.opcode)) {
            const std::string range = m_Version.minor == 4 ? "8.0" : "1.0";
            Line(temp + " = clamp(" + temp + ", -" + range + ", " + range + ");");
        }
        if (d.saturate)
            Line(temp + " = clamp(" + temp + ", 0.0, 1.0);");
    }

    // Builds the text of one texture read. The sampler kind decides how many coordinates are
    // passed, so Scan must have set the kinds first.
    std::string Sample(unsigned stage, const std::string& coord, TexLoadControl control) const
    {
        const TextureKind kind =
            stage < m_Out.samplers.size() ? m_Out.samplers[stage] : TextureKind::Texture2D;
        const std::string sampler = m_Prefix + "s" + std::to_string(stage);
        // A 2D texture takes two coordinates; cubes and volumes take three.
        const std::string sel = kind == TextureKind::Texture2D ? ".xy" : ".xyz";
        switch (control) {
        // All components are divided by w before the selection, since w itself is not passed on to
        // texture().
        case TexLoadControl::Project:
            return "texture(" + sampler + ", nd_proj(" + coord + ")" + sel + ")";
        // The w component becomes the level-of-detail bias, the third argument of texture().
        case TexLoadControl::Bias:
            return "texture(" + sampler + ", (" + coord + ")" + sel + ", (" + coord + ").w)";
        default:
            return "texture(" + sampler + ", (" + coord + ")" + sel + ")";
        }
    }

    // Must give the same name as VaryingName does for a texture coordinate, because the
    // declaration is written with that function.
    std::string TexCoordInput(unsigned index) const
    {
        return "nd_texcoord" + std::to_string(index);
    }

    // ps_1_4 texld and texcrd coordinates, with their _dz / _dw division.
    std::string Ps14Coordinate(const Operand& op) const
    {
        // Source leaves these two modifiers out, so the division is done here. With _dz the value
        // (4, 6, 2) becomes (2, 3), and the unused components are set to 1.
        const std::string c = Source(op);
        if (op.modifier == SourceModifier::DivideZ)
            return "vec4((" + c + ").xy / (" + c + ").z, 1.0, 1.0)";
        if (op.modifier == SourceModifier::DivideW)
            return "vec4((" + c + ").xy / (" + c + ").w, 1.0, 1.0)";
        return c;
    }

    // Moves the base coordinate by the 2x2 bump matrix of the stage times the first two components
    // of delta. With the matrix (2, 0, 0, 3) and delta (0.1, 0.2) the coordinate moves by (0.2,
    // 0.6). x and z belong to the first row, y and w to the second.
    std::string BumpCoordinate(unsigned stage, const std::string& base, const Operand& delta) const
    {
        const std::string m = "nd_bumpenv_mat[" + std::to_string(stage) + "]";
        const std::string t = "(" + Source(delta) + ")";
        return "vec4(" + base + ".xy + vec2(dot(" + m + ".xz, " + t + ".xy), dot(" + m + ".yw, " +
               t + ".xy)), 0.0, 0.0)";
    }

    // The vec4 result of a value-producing instruction; empty for other instructions.
    std::string ValueOf(const Instruction& inst)
    {
        // Each case gives a vec4, even for a scalar result, so that Store can apply any write
        // mask. The text may be a bare sum such as "r1 + r2", so users of it have to add
        // parentheses before selecting components.
        const auto s = [&](unsigned n, int width = 4) { return Source(inst.sources[n], width); };
        const std::string scalar0 = inst.sourceCount ? s(0, 1) : "";
        const bool vs11 = m_Vertex && m_Version.major == 1;
        const unsigned stage = inst.destination.index;
        const std::string tc = TexCoordInput(stage);
        switch (inst.opcode) {
        case Opcode::Mov:
        case Opcode::MovA:
            return s(0);
        case Opcode::Add:
            return s(0) + " + " + s(1);
        case Opcode::Sub:
            return s(0) + " - " + s(1);
        case Opcode::Mul:
            return s(0) + " * " + s(1);
        case Opcode::Mad:
            return s(0) + " * " + s(1) + " + " + s(2);
        case Opcode::Rcp:
            return "vec4(nd_rcp(" + scalar0 + "))";
        case Opcode::Rsq:
            return "vec4(nd_rsq(" + scalar0 + "))";
        case Opcode::Exp:
            return "vec4(exp2(" + scalar0 + "))";
        case Opcode::Log:
            return "vec4(nd_log(" + scalar0 + "))";
        // In vs_1_1 expp gives four different partial results, which nd_expp1 computes. Later
        // versions copy one power into all components.
        case Opcode::ExpP:
            return vs11 ? "nd_expp1(" + scalar0 + ")" : "vec4(exp2(" + scalar0 + "))";
        case Opcode::LogP:
            return "vec4(nd_log(" + scalar0 + "))";
        case Opcode::Pow:
            return "vec4(nd_pow(" + scalar0 + ", " + s(1, 1) + "))";
        case Opcode::Dp3:
            return "vec4(dot(" + s(0, 3) + ", " + s(1, 3) + "))";
        case Opcode::Dp4:
            return "vec4(dot(" + s(0) + ", " + s(1) + "))";
        // The dot product of two components plus a scalar, which is the first swizzle component of
        // the third source.
        case Opcode::Dp2Add:
            return "vec4(dot(" + s(0, 2) + ", " + s(1, 2) + ") + " + s(2, 1) + ")";
        case Opcode::Min:
            return "min(" + s(0) + ", " + s(1) + ")";
        case Opcode::Max:
            return "max(" + s(0) + ", " + s(1) + ")";
        // The comparison gives a bvec4, and the vec4 constructor turns it into 1.0 and 0.0.
        case Opcode::Slt:
            return "vec4(lessThan(" + s(0) + ", " + s(1) + "))";
        case Opcode::Sge:
            return "vec4(greaterThanEqual(" + s(0) + ", " + s(1) + "))";
        case Opcode::Lit:
            return "nd_lit(" + s(0) + ")";
        case Opcode::Dst:
            return "vec4(1.0, (" + s(0) + ").y * (" + s(1) + ").y, (" + s(0) + ").z, (" + s(1) +
                   ").w)";
        // mix takes the weight last and starts from its first argument, so the sources appear in
        // reverse. With weight 0.25, 8 and 4 as the three sources the result is 4 * 0.75 + 8 *
        // 0.25 = 5.
        case Opcode::Lrp:
            return "mix(" + s(2) + ", " + s(1) + ", " + s(0) + ")";
        case Opcode::Frc:
            return "fract(" + s(0) + ")";
        case Opcode::Abs:
            return "abs(" + s(0) + ")";
        case Opcode::Sgn:
            return "sign(" + s(0) + ")";
        case Opcode::Nrm:
            return "nd_nrm(" + s(0) + ")";
        case Opcode::Crs:
            // cos goes to x and sin to y; the write mask picks the ones the shader wants.
            return "vec4(cross(" + s(0, 3) + ", " + s(1, 3) + "), 0.0)";
        case Opcode::SinCos:
            return "vec4(cos(" + scalar0 + "), sin(" + scalar0 + "), 0.0, 0.0)";
        case Opcode::M4x4:
        case Opcode::M4x3:
        case Opcode::M3x4:
        case Opcode::M3x3:
        case Opcode::M3x2:
            return MatrixValue(inst);
        // With a bvec4 as its last argument mix selects and does not blend: the second source
        // where the first is at least 0, the third elsewhere. An infinity in the component not
        // chosen does not spread.
        case Opcode::Cmp:
            return "mix(" + s(2) + ", " + s(1) + ", greaterThanEqual(" + s(0) + ", vec4(0.0)))";
        case Opcode::Cnd:
            // ps_1_1 to ps_1_3 compare r0.a only; ps_1_4 compares per component.
            if (m_Version.minor < 4)
                return "((" + s(0, 1) + " > 0.5) ? " + s(1) + " : " + s(2) + ")";
            return "mix(" + s(2) + ", " + s(1) + ", greaterThan(" + s(0) + ", vec4(0.5)))";
        case Opcode::Dsx:
            return "dFdx(" + s(0) + ")";
        case Opcode::Dsy:
            return "dFdy(" + s(0) + ")";
        // The same matrix product as in BumpCoordinate, but the base comes from a source operand
        // and not from a texture coordinate. The destination number picks the matrix.
        case Opcode::Bem: {
            const std::string m = "nd_bumpenv_mat[" + std::to_string(stage) + "]";
            const std::string d = s(1);
            return "vec4((" + s(0) + ").xy + vec2(dot(" + m + ".xz, (" + d + ").xy), dot(" + m +
                   ".yw, (" + d + ").xy)), 0.0, 0.0)";
        }
        case Opcode::Tex:
            return TexLoadValue(inst);
        // The w component is the exact level to read, not a bias as in Sample.
        case Opcode::TexLdl:
            return SampleWithSwizzle(inst, "textureLod(" + SamplerName(inst.sources[1]) + ", (" +
                                               s(0) + ")" + CoordSelect(inst.sources[1]) + ", (" +
                                               s(0) + ").w)");
        // Sources 2 and 3 are the gradients. They are cut to the width of the coordinate, since
        // textureGrad needs these to agree.
        case Opcode::TexLdd:
            return SampleWithSwizzle(inst, "textureGrad(" + SamplerName(inst.sources[1]) + ", (" +
                                               s(0) + ")" + CoordSelect(inst.sources[1]) + ", (" +
                                               s(2) + ")" + CoordSelect(inst.sources[1]) + ", (" +
                                               s(3) + ")" + CoordSelect(inst.sources[1]) + ")");
        // ps_1_1 to ps_1_3 clamp the coordinate set to 0 to 1, while ps_1_4 passes the values on
        // unclamped. Both set w to 1.
        case Opcode::TexCoord:
            if (m_Ps1Texture)
                return "vec4(clamp(" + tc + ".xyz, 0.0, 1.0), 1.0)";
            return "vec4(" + Ps14Coordinate(inst.sources[0]) + ".xyz, 1.0)";
        case Opcode::TexBem:
        case Opcode::TexBemL: {
            std::string value =
                Sample(stage, BumpCoordinate(stage, tc, inst.sources[0]), TexLoadControl::Plain);
            if (inst.opcode == Opcode::TexBem)
                return value;
            // texbeml also scales the colour by a luminance taken from the third bump component.
            // With z 0.5, scale 1 and offset 0.25 the factor is 0.75. The alpha is multiplied by 1
            // and so keeps its value.
            const std::string l = "nd_bumpenv_lum[" + std::to_string(stage) + "]";
            return value + " * vec4(vec3(clamp(" + "(" + Source(inst.sources[0]) + ").z * " + l +
                   ".x + " + l + ".y, 0.0, 1.0)), 1.0)";
        }
        // Alpha serves as the first coordinate and red as the second, hence "wx" in this order.
        case Opcode::TexReg2AR:
            return Sample(stage, "vec4((" + Source(inst.sources[0]) + ").wx, 0.0, 0.0)",
                          TexLoadControl::Plain);
        case Opcode::TexReg2GB:
            return Sample(stage, "vec4((" + Source(inst.sources[0]) + ").yz, 0.0, 0.0)",
                          TexLoadControl::Plain);
        case Opcode::TexReg2RGB:
            return Sample(stage, "vec4((" + Source(inst.sources[0]) + ").xyz, 0.0)",
                          TexLoadControl::Plain);
        // The dot product is stored in all components of t#, and the closing instruction of the
        // group reads it back from x.
        case Opcode::TexM3x2Pad:
        case Opcode::TexM3x3Pad:
        case Opcode::TexDp3:
            return "vec4(" + RowDot(inst) + ")";
        case Opcode::TexDp3Tex:
            return Sample(stage, "vec4(" + RowDot(inst) + ", 0.0, 0.0, 0.0)",
                          TexLoadControl::Plain);
        // Needs the pad instruction of the stage before it: for stage 2 the coordinate is t1.x and
        // the dot product of this row.
        case Opcode::TexM3x2Tex:
            return Sample(
                stage, "vec4(t" + std::to_string(stage - 1) + ".x, " + RowDot(inst) + ", 0.0, 0.0)",
                TexLoadControl::Plain);
        case Opcode::TexM3x3Tex:
            return Sample(stage, "vec4(" + Matrix3Normal(inst) + ", 0.0)", TexLoadControl::Plain);
        case Opcode::TexM3x3:
            return "vec4(" + Matrix3Normal(inst) + ", 1.0)";
        // The eye vector comes from the second source here, while texm3x3vspec gathers it from the
        // w components of the three coordinate sets in the group.
        case Opcode::TexM3x3Spec:
            return Sample(stage,
                          "vec4(nd_reflect(" + Matrix3Normal(inst) + ", " + "(" +
                              Source(inst.sources[1]) + ").xyz), 0.0)",
                          TexLoadControl::Plain);
        case Opcode::TexM3x3VSpec: {
            const std::string eye = "vec3(" + TexCoordInput(stage - 2) + ".w, " +
                                    TexCoordInput(stage - 1) + ".w, " + tc + ".w)";
            return Sample(stage, "vec4(nd_reflect(" + Matrix3Normal(inst) + ", " + eye + "), 0.0)",
                          TexLoadControl::Plain);
        }
        default:
            return "";
        }
    }

    // One row of a texture matrix: the coordinate set with the number of the destination, times
    // the source register.
    std::string RowDot(const Instruction& inst) const
    {
        return "dot(" + TexCoordInput(inst.destination.index) + ".xyz, (" +
               Source(inst.sources[0]) + ").xyz)";
    }

    // The vector of a texm3x3 group: the two pad rows' results and this row.
    std::string Matrix3Normal(const Instruction& inst) const
    {
        // The group covers three stages in a row, so n must be at least 2. For n = 3 the vector is
        // t1.x, t2.x and the dot product of set 3.
        const unsigned n = inst.destination.index;
        return "vec3(t" + std::to_string(n - 2) + ".x, t" + std::to_string(n - 1) + ".x, " +
               RowDot(inst) + ")";
    }

    // Writes a matrix product as one dot product for each row. m4x3 has three rows of four
    // components, m3x4 four rows of three. Components without a row become 0.0.
    std::string MatrixValue(const Instruction& inst) const
    {
        int rows = 4;
        int width = 4;
        switch (inst.opcode) {
        case Opcode::M4x3:
            rows = 3;
            break;
        case Opcode::M3x4:
            width = 3;
            break;
        case Opcode::M3x3:
            rows = 3;
            width = 3;
            break;
        case Opcode::M3x2:
            rows = 2;
            width = 3;
            break;
        default:
            break;
        }
        const std::string a = Source(inst.sources[0], width);
        std::string value = "vec4(";
        for (int k = 0; k < 4; ++k) {
            if (k)
                value += ", ";
            if (k >= rows) {
                value += "0.0";
                continue;
            }
            // The rows lie in consecutive registers, so m3x3 with c4 reads c4, c5 and c6. Copying
            // the operand keeps its swizzle, modifier and relative address for all rows.
            Operand row = inst.sources[1];
            row.index = static_cast<std::uint16_t>(row.index + k);
            value += "dot(" + a + ", " + Source(row, width) + ")";
        }
        return value + ")";
    }

    std::string SamplerName(const Operand& sampler) const
    {
        return m_Prefix + "s" + std::to_string(sampler.index);
    }

    // Follows the same rule as Sample, including 2D for a number past the array, for the
    // instructions that build their texture call themselves.
    std::string CoordSelect(const Operand& sampler) const
    {
        const TextureKind kind = sampler.index < m_Out.samplers.size()
                                     ? m_Out.samplers[sampler.index]
                                     : TextureKind::Texture2D;
        return kind == TextureKind::Texture2D ? ".xy" : ".xyz";
    }

    // A swizzle on the sampler operand rearranges the colour that was read, not the coordinate, so
    // it is put after the call.
    std::string SampleWithSwizzle(const Instruction& inst, const std::string& value) const
    {
        const Operand& sampler = inst.sources[1];
        if (sampler.swizzle == kIdentitySwizzle)
            return value;
        std::string swizzle = ".";
        for (unsigned k = 0; k < 4; ++k)
            swizzle += kComponents[sampler.SwizzleComponent(k)];
        return value + swizzle;
    }

    std::string TexLoadValue(const Instruction& inst)
    {
        const unsigned stage = inst.destination.index;
        // Before ps_1_4 the instruction does not say whether to project, so the variant has one
        // bit for each stage: ps1ProjectedStages 4 projects stage 2 alone.
        if (m_Ps1Texture) {
            const bool projected = (m_Variant.ps1ProjectedStages >> stage & 1) != 0;
            return Sample(stage, TexCoordInput(stage),
                          projected ? TexLoadControl::Project : TexLoadControl::Plain);
        }
        if (m_Ps1)  // ps_1_4: the stage is the destination register's number
            return Sample(stage, Ps14Coordinate(inst.sources[0]), TexLoadControl::Plain);
        // From ps_2_0 on, the sampler is the second source and the instruction itself carries the
        // projection or bias.
        const TexLoadControl control = static_cast<TexLoadControl>(inst.control);
        return SampleWithSwizzle(inst,
                                 Sample(inst.sources[1].index, Source(inst.sources[0]), control));
    }

    // Must cover the cases in which Modify writes something. A case missing here would take the
    // short path in EmitValueGroup and lose its shift or clamp.
    bool NeedsModify(const Instruction& inst) const
    {
        return inst.destination.shift != 0 || inst.destination.saturate ||
               (m_Ps1 && !IsTextureOpcode(inst.opcode));
    }

    // On failure a zero vector stands in so that emission can go on to the end, and Run then turns
    // m_Error into the failure. The number in the message starts at 1 and counts declarations as
    // well; a later failure replaces an earlier one.
    std::string CheckedValueOf(const Instruction& inst, std::size_t i)
    {
        const std::string value = ValueOf(inst);
        if (!value.empty())
            return value;
        m_Error = "no translation for instruction " + std::to_string(i + 1);
        return "vec4(0.0)";
    }

    // Writes the instructions first to last, both included, as one step. A lone instruction with
    // no predicate and nothing to modify becomes a single assignment. GLSL evaluates the right
    // side first, so it may read the register it writes.
    void EmitValueGroup(std::size_t first, std::size_t last)
    {
        const Instruction& head = m_Program.instructions[first];
        if (first == last && !head.predicated && head.opcode != Opcode::SetP &&
            !NeedsModify(head)) {
            Store(head, CheckedValueOf(head, first));
            return;
        }
        // Co-issued instructions read their sources before either writes.
        Line("{");
        ++m_Indent;
        for (std::size_t i = first; i <= last; ++i) {
            const Instruction& inst = m_Program.instructions[i];
            const std::string temp = "nd_t" + std::to_string(i - first);
            // setp gives bools, which take no shift or clamp, so its temporary is a bvec4 and
            // Modify is skipped.
            if (inst.opcode == Opcode::SetP) {
                Line("bvec4 " + temp + " = " + ComparisonFunction(inst.control) + "(" +
                     Source(inst.sources[0]) + ", " + Source(inst.sources[1]) + ");");
                continue;
            }
            Line("vec4 " + temp + " = " + CheckedValueOf(inst, i) + ";");
            Modify(inst, temp);
        }
        // Stores start only after the last temporary is filled, so when a pair writes r0.xyz and
        // r0.w, the second instruction still sees the old r0.
        for (std::size_t i = first; i <= last; ++i)
            Store(m_Program.instructions[i], "nd_t" + std::to_string(i - first));
        --m_Indent;
        Line("}");
    }

    // m_Depth goes up after the head is written. The loop names in the head therefore carry the
    // depth outside the block, and a nested loop gets the next number.
    void OpenBlock(const std::string& head)
    {
        Line(head);
        ++m_Indent;
        ++m_Depth;
    }

    void CloseBlock(const std::string& tail)
    {
        --m_Indent;
        --m_Depth;
        Line(tail);
    }

    void EmitFlow(const Instruction& inst)
    {
        // Taken before OpenBlock raises the depth, so an outermost loop counts with nd_n0 and a
        // loop directly inside it with nd_n1.
        const std::string depth = std::to_string(m_Depth);
        switch (inst.opcode) {
        case Opcode::If:
            OpenBlock("if (" + BoolSource(inst.sources[0]) + ") {");
            break;
        case Opcode::IfC:
            OpenBlock("if (" + Source(inst.sources[0], 1) + " " + ComparisonOperator(inst.control) +
                      " " + Source(inst.sources[1], 1) + ") {");
            break;
        // Closes one branch and opens the other at the same nesting, so only the indent moves and
        // m_Depth stays.
        case Opcode::Else:
            --m_Indent;
            Line("} else {");
            ++m_Indent;
            break;
        case Opcode::EndIf:
            CloseBlock("}");
            break;
        // The repeat count is the x of an integer constant, held to 0 to 255; a negative count
        // runs the loop zero times.
        case Opcode::Rep:
            OpenBlock("for (int nd_n" + depth + " = 0; nd_n" + depth + " < clamp(" +
                      IntSource(inst.sources[0]) + ".x, 0, 255); ++nd_n" + depth + ") {");
            break;
        case Opcode::EndRep:
            CloseBlock("}");
            break;
        // x is the count, y the start and z the step of aL: (4, 10, 2) runs with aL at 10, 12, 14
        // and 16. The outer braces hold the saved aL, so that an enclosing loop gets its own value
        // back.
        case Opcode::Loop: {
            const std::string i = IntSource(inst.sources[1]);
            Line("{");
            ++m_Indent;
            Line("int nd_aL" + depth + " = aL;");
            Line("aL = " + i + ".y;");
            OpenBlock("for (int nd_n" + depth + " = 0; nd_n" + depth + " < clamp(" + i +
                      ".x, 0, 255); ++nd_n" + depth + ", aL += " + i + ".z) {");
            break;
        }
        // CloseBlock must come first: it brings m_Depth back to the value it had at the loop's
        // start, and with it the name of the saved aL. A break also reaches this line, since it
        // leaves only the for.
        case Opcode::EndLoop: {
            CloseBlock("}");
            Line("aL = nd_aL" + std::to_string(m_Depth) + ";");
            --m_Indent;
            Line("}");
            break;
        }
        case Opcode::Break:
            Line("break;");
            break;
        case Opcode::BreakC:
            Line("if (" + Source(inst.sources[0], 1) + " " + ComparisonOperator(inst.control) +
                 " " + Source(inst.sources[1], 1) + ") break;");
            break;
        case Opcode::BreakP:
            Line("if (" + BoolSource(inst.sources[0]) + ") break;");
            break;
        case Opcode::Call:
            Line("nd_l" + std::to_string(inst.sources[0].index) + "();");
            break;
        // The first source is the label and the second the condition.
        case Opcode::CallNz:
            Line("if (" + BoolSource(inst.sources[1]) + ") nd_l" +
                 std::to_string(inst.sources[0].index) + "();");
            break;
        case Opcode::Ret:
            Line("return;");
            break;
        default:
            break;
        }
    }

    // Discards the fragment when a tested component is below zero.
    void EmitKill(const Instruction& inst)
    {
        const Operand& d = inst.destination;
        // x, y and z (within the write mask) of the texture coordinate set in ps_1_1 to ps_1_3,
        // of the register in later models.
        const std::uint8_t mask = d.writeMask & 7;
        const std::string value =
            m_Ps1Texture && d.type == RegisterType::Texture ? TexCoordInput(d.index) : Register(d);
        const std::string c = MaskText(mask);
        // A mask of w alone leaves nothing to test, so no statement is written.
        if (c.empty())
            return;
        // any() and lessThan() take vectors, so a single component needs a plain comparison.
        if (c.size() == 1)
            Line("if (" + value + "." + c + " < 0.0) discard;");
        else
            Line("if (any(lessThan(" + value + "." + c + ", vec" + std::to_string(c.size()) +
                 "(0.0)))) discard;");
    }

    // Writes nd_main and one function for each label. Runs of co-issued instructions are emitted
    // as a group, and instructions without a destination are treated as flow control.
    void EmitFunctions()
    {
        std::size_t i = 0;
        const auto& code = m_Program.instructions;
        m_Body += "void nd_main()\n{\n";
        m_Indent = 1;
        for (; i < code.size(); ++i) {
            const Instruction& inst = code[i];
            switch (inst.opcode) {
            case Opcode::Dcl:
            case Opcode::Def:
            case Opcode::DefI:
            case Opcode::DefB:
            case Opcode::Nop:
            case Opcode::Phase:
                continue;
            // A label ends the function being written and starts the next one. The first label
            // thus closes nd_main, and the brace after the loop closes whichever function came
            // last.
            case Opcode::Label:
                m_Body += "}\n\nvoid nd_l" + std::to_string(inst.sources[0].index) + "()\n{\n";
                m_Labels.push_back(inst.sources[0].index);
                m_Indent = 1;
                continue;
            case Opcode::TexKill:
                EmitKill(inst);
                continue;
            case Opcode::TexDepth:
                Line("oDepth.x = nd_depth(r5.x, r5.y);");
                continue;
            // The depth is a quotient: the row before gave the numerator, kept in t#.x, and this
            // row gives the divisor. nd_depth answers 1.0 for a divisor of zero.
            case Opcode::TexM3x2Depth:
                Line("oDepth.x = nd_depth(t" + std::to_string(inst.destination.index - 1) + ".x, " +
                     RowDot(inst) + ");");
                continue;
            default:
                break;
            }
            if (!inst.hasDestination) {
                EmitFlow(inst);
                continue;
            }
            std::size_t last = i;
            // A co-issued instruction is marked on the second of the pair, so the group grows
            // while the next one has the mark. Setting i to last afterwards keeps those from being
            // emitted twice.
            while (last + 1 < code.size() && code[last + 1].coissue &&
                   code[last + 1].hasDestination)
                ++last;
            EmitValueGroup(i, last);
            i = last;
        }
        m_Body += "}\n";
    }

    // ---- The whole program.

    void DeclareGlobals(std::string& out) const
    {
        // The registers the epilogue reads exist even when the shader leaves them alone.
        auto registers = m_Used;
        // BuiltInOutput names oPos before vs_3_0 without looking at whether it was written, so it
        // has to be declared.
        if (m_Vertex && m_Version.major < 3)
            registers.insert({RegisterType::RastOut, 0});
        // The final colour is read from r0 in ps_1_x and from oC0 in later versions, as
        // ComposePixel passes it on.
        if (!m_Vertex)
            registers.insert({m_Ps1 ? RegisterType::Temp : RegisterType::ColorOut, 0});
        if (m_Out.writesDepth)
            registers.insert({RegisterType::DepthOut, 0});
        // In vs_3_0 outputs are looked up by their declarations, so a register that is declared
        // but not written is read too and then gives zero.
        for (const auto& entry : m_Decls)
            if (entry.first.first == RegisterType::Output)
                registers.insert(entry.first);
        for (const auto& [type, index] : registers) {
            const std::string n = std::to_string(index);
            switch (type) {
            case RegisterType::Temp:
            case RegisterType::Texture:
            case RegisterType::RastOut:
            case RegisterType::AttrOut:
            case RegisterType::TexCrdOut:
            case RegisterType::Output:
            case RegisterType::ColorOut:
            case RegisterType::DepthOut:
            case RegisterType::Misc: {
                Operand op;
                op.type = type;
                op.index = index;
                out += "vec4 " + Register(op) + " = vec4(0.0);\n";
                break;
            }
            // Vertex inputs are already declared as attributes of the same name. Pixel inputs are
            // globals filled by main, so that the label functions can read them too.
            case RegisterType::Input:
                if (!m_Vertex)
                    out += "vec4 v" + n + " = vec4(0.0);\n";
                break;
            case RegisterType::Address:
                out += "ivec4 a0 = ivec4(0);\n";
                break;
            case RegisterType::Predicate:
                out += "bvec4 p0 = bvec4(false);\n";
                break;
            default:
                break;
            }
        }
        // Declared by shader version and not by use, because the loop code saves and sets aL even
        // if no operand reads it. The switch above skips the type, so it is not declared twice.
        if (RegisterCount(m_Version, RegisterType::Loop))
            out += "int aL = 0;\n";
    }

    void DeclareConstants(std::string& out) const
    {
        const unsigned floats = RegisterCount(m_Version, RegisterType::Const);
        out += "uniform vec4 " + m_Prefix + "c[" + std::to_string(floats) + "];\n";
        // The integer and bool arrays come together: a version without integer constants gets
        // neither.
        if (RegisterCount(m_Version, RegisterType::ConstInt)) {
            out += "uniform ivec4 " + m_Prefix + "i[16];\n";
            out += "uniform bool " + m_Prefix + "b[16];\n";
        }
        for (const auto& [index, bits] : m_DefF)
            out += "const vec4 " + m_Prefix + "cd" + std::to_string(index) + " = " +
                   Vec4Text(bits) + ";\n";
        // The words of an integer definition are signed, so 0xFFFFFFFF has to come out as -1.
        for (const auto& [index, v] : m_DefI)
            out += "const ivec4 " + m_Prefix + "id" + std::to_string(index) + " = ivec4(" +
                   std::to_string(static_cast<std::int32_t>(v[0])) + ", " +
                   std::to_string(static_cast<std::int32_t>(v[1])) + ", " +
                   std::to_string(static_cast<std::int32_t>(v[2])) + ", " +
                   std::to_string(static_cast<std::int32_t>(v[3])) + ");\n";
        for (const auto& [index, value] : m_DefB)
            out += "const bool " + m_Prefix + "bd" + std::to_string(index) + " = " +
                   (value ? "true" : "false") + ";\n";
        for (std::size_t stage = 0; stage < m_Out.samplers.size(); ++stage) {
            const TextureKind kind = m_Out.samplers[stage];
            // A stage whose kind was not set has no sampler in the text, so it needs no uniform.
            if (kind == TextureKind::Unknown)
                continue;
            const char* type = kind == TextureKind::Cube     ? "samplerCube"
                               : kind == TextureKind::Volume ? "sampler3D"
                                                             : "sampler2D";
            out += "uniform " + std::string(type) + " " + m_Prefix + "s" + std::to_string(stage) +
                   ";\n";
        }
    }

    // Reads of a relatively addressed constant: definitions first, zero out of range.
    void DefineRelativeRead(std::string& out) const
    {
        // The function exists only when an operand is relative. Its text must come after the
        // constants, whose names it uses.
        if (!m_UsesRelative)
            return;
        const unsigned floats = RegisterCount(m_Version, RegisterType::Const);
        out += "vec4 " + m_Prefix + "cRel(int i)\n{\n";
        for (const auto& entry : m_DefF)
            out += "    if (i == " + std::to_string(entry.first) + ") return " +
                   ConstName(entry.first) + ";\n";
        // The cast to uint turns a negative index into a very large one, so a single comparison
        // covers both ends of the array.
        out += "    return uint(i) < " + std::to_string(floats) + "u ? " + m_Prefix +
               "c[i] : vec4(0.0);\n}\n";
    }

    // The register a vertex shader writes for a varying, empty when it writes none.
    std::string VertexOutputFor(const Semantic& semantic) const
    {
        // In vs_3_0 the register is found by its declared usage; before that each usage has a
        // fixed register.
        if (m_Version.major == 3) {
            for (const auto& [key, inst] : m_Decls)
                if (key.first == RegisterType::Output && inst->usage == semantic.usage &&
                    inst->usageIndex == semantic.index)
                    return "o" + std::to_string(key.second);
            return "";
        }
        // Only a register the shader writes may be named, because DeclareGlobals does not declare
        // unused ones. ComposeVertex puts zero where this function gives an empty string.
        const auto written = [&](RegisterType type, unsigned index) {
            return m_Written.count({type, static_cast<std::uint16_t>(index)}) != 0;
        };
        switch (semantic.usage) {
        case DeclUsage::Color:
            if (semantic.index < 2 && written(RegisterType::AttrOut, semantic.index))
                return "clamp(oD" + std::to_string(semantic.index) + ", 0.0, 1.0)";
            return "";
        case DeclUsage::TexCoord:
            return semantic.index < 8 && written(RegisterType::TexCrdOut, semantic.index)
                       ? "oT" + std::to_string(semantic.index)
                       : "";
        case DeclUsage::Fog:
            return semantic.index == 0 && written(RegisterType::RastOut, 1) ? "oFog" : "";
        default:
            return "";
        }
    }

    std::vector<Semantic> VertexVaryings() const
    {
        std::vector<Semantic> list;
        // With the pixel shader's inputs known the list is exactly theirs, without repeats, so the
        // two stages agree. Outputs it does not read are dropped, and an empty list means no
        // varyings.
        if (m_Variant.pixelInputsKnown) {
            const std::size_t count =
                std::min<std::size_t>(m_Variant.pixelInputCount, m_Variant.pixelInputs.size());
            for (std::size_t k = 0; k < count; ++k)
                if (std::find(list.begin(), list.end(), m_Variant.pixelInputs[k]) == list.end())
                    list.push_back(m_Variant.pixelInputs[k]);
            return list;
        }
        if (m_Version.major == 3) {
            for (const auto& [key, inst] : m_Decls)
                if (key.first == RegisterType::Output && !IsBuiltInOutput(*inst))
                    list.push_back({inst->usage, inst->usageIndex});
            return list;
        }
        // The position and point size registers are passed over here, since they go to GLSL
        // built-ins; of the RastOut registers only number 1, the fog, is a varying.
        for (const auto& [type, index] : m_Written) {
            if (type == RegisterType::AttrOut)
                list.push_back({DeclUsage::Color, static_cast<std::uint8_t>(index)});
            else if (type == RegisterType::TexCrdOut)
                list.push_back({DeclUsage::TexCoord, static_cast<std::uint8_t>(index)});
            else if (type == RegisterType::RastOut && index == 1)
                list.push_back({DeclUsage::Fog, 0});
        }
        return list;
    }

    // Only index 0 is built in. A second position, with usage index 1, travels as an ordinary
    // varying.
    static bool IsBuiltInOutput(const Instruction& dcl)
    {
        return (dcl.usage == DeclUsage::Position || dcl.usage == DeclUsage::PSize) &&
               dcl.usageIndex == 0;
    }

    // An empty string means that there is no point size, and ComposeVertex then leaves
    // gl_PointSize alone. A missing position gives a zero vector, because ComposePosition needs an
    // expression.
    std::string BuiltInOutput(DeclUsage usage) const
    {
        if (m_Version.major < 3)
            return usage == DeclUsage::Position
                       ? "oPos"
                       : (m_Written.count({RegisterType::RastOut, 2}) ? "oPts" : "");
        for (const auto& [key, inst] : m_Decls)
            if (key.first == RegisterType::Output && inst->usage == usage && inst->usageIndex == 0)
                return "o" + std::to_string(key.second);
        return usage == DeclUsage::Position ? "vec4(0.0)" : "";
    }

    void ComposeVertex(std::string& decls, std::string& main)
    {
        // The attribute takes the name of the register itself, so the body reads v# with no copy
        // in main.
        for (const VertexInput& input : m_Out.vertexInputs)
            decls += "layout(location = " + std::to_string(input.location) + ") in vec4 v" +
                     std::to_string(input.reg) + ";\n";
        m_Out.outputs = VertexVaryings();
        for (const Semantic& semantic : m_Out.outputs) {
            decls += "out vec4 " + VaryingName(semantic) + ";\n";
        }
        ComposePosition(m_Variant, BuiltInOutput(DeclUsage::Position), decls, main);
        const std::string pointSize = BuiltInOutput(DeclUsage::PSize);
        if (!pointSize.empty()) {
            main += "    gl_PointSize = " + pointSize + ".x;\n";
            m_Out.writesPointSize = true;
        }
        for (const Semantic& semantic : m_Out.outputs) {
            const std::string source = VertexOutputFor(semantic);
            main += "    " + VaryingName(semantic) + " = " +
                    (source.empty() ? std::string("vec4(0.0)") : source) + ";\n";
        }
    }

    void ComposePixel(std::string& decls, std::string& main)
    {
        for (const Semantic& semantic : m_Out.pixelInputs) {
            // The qualifier is set if a register that stands for this varying was declared
            // centroid. Inputs with no declaration, such as the fog factor, get none.
            const auto dcl = std::find_if(m_Decls.begin(), m_Decls.end(), [&](const auto& entry) {
                return (entry.first.first == RegisterType::Input ||
                        entry.first.first == RegisterType::Texture) &&
                       PixelInputSemantic(entry.first.first, entry.first.second) == semantic &&
                       entry.second->destination.centroid;
            });
            decls += std::string(dcl != m_Decls.end() ? "centroid " : "") + "in vec4 " +
                     VaryingName(semantic) + ";\n";
        }
        std::vector<unsigned> colorOutputs = {0};  // render target 0 is always written
        // Targets 1 to 3 are declared only when the shader uses their register, since their final
        // copy reads oC#.
        for (unsigned n = 1; n < 4; ++n)
            if (m_Used.count({RegisterType::ColorOut, static_cast<std::uint16_t>(n)}))
                colorOutputs.push_back(n);
        for (unsigned n : colorOutputs)
            decls += "layout(location = " + std::to_string(n) + ") out vec4 nd_oC" +
                     std::to_string(n) + ";\n";
        if (m_UsesBump)
            decls += "uniform vec4 nd_bumpenv_mat[8];\nuniform vec4 nd_bumpenv_lum[8];\n";

        // Copies the varyings into the register globals. This must be done before nd_main is
        // called, which reads them.
        for (const auto& [type, index] : m_Used) {
            if (type == RegisterType::Input || (type == RegisterType::Texture && !m_Ps1Texture))
                main += "    " + std::string(type == RegisterType::Input ? "v" : "t") +
                        std::to_string(index) + " = " +
                        VaryingName(PixelInputSemantic(type, index)) + ";\n";
            if (type == RegisterType::Misc)
                main += index == 0 ? "    vPos = vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0);\n"
                                   : "    vFace = vec4(gl_FrontFacing ? 1.0 : -1.0);\n";
        }
        // Starts from the depth the fragment already has. Once a shader writes gl_FragDepth it
        // must do so on each path, so a path that skips the depth write gives the unchanged value.
        if (m_Out.writesDepth)
            main += "    oDepth = vec4(gl_FragCoord.z);\n";
        main += "    nd_main();\n";
        ComposeColor(m_Variant, m_Version, m_Ps1 ? "r0" : "oC0", decls, main);
        for (unsigned n : colorOutputs)
            if (n > 0)
                main += "    nd_oC" + std::to_string(n) + " = oC" + std::to_string(n) + ";\n";
        if (m_Out.writesDepth)
            main += "    gl_FragDepth = oDepth.x;\n";
    }

    void Compose()
    {
        // Must be set before ComposePixel, which declares the bump uniforms only if it is true.
        m_UsesBump = std::any_of(m_Program.instructions.begin(), m_Program.instructions.end(),
                                 [](const Instruction& inst) {
                                     return inst.opcode == Opcode::TexBem ||
                                            inst.opcode == Opcode::TexBemL ||
                                            inst.opcode == Opcode::Bem;
                                 });
        std::string decls;
        std::string main = "void main()\n{\n";
        if (m_Vertex) {
            main += "    nd_main();\n";
            ComposeVertex(decls, main);
        } else {
            ComposePixel(decls, main);
        }
        main += "}\n";

        // GLSL needs a name declared before it is used, so the order is fixed: helpers, constants,
        // stage inputs and outputs, register globals, the relative read, and then the functions
        // with main last.
        std::string& out = m_Out.glsl;
        out = "#version 450 core\n// Translated from " + m_Version.Name() + " assembly.\n\n";
        out += kHelpers;
        out += "\n";
        DeclareConstants(out);
        out += decls;
        DeclareGlobals(out);
        DefineRelativeRead(out);
        // A call may stand before the function it names, since nd_main comes first in the body, so
        // the label functions are announced here.
        for (unsigned label : m_Labels)
            out += "void nd_l" + std::to_string(label) + "();\n";
        out += "\n" + m_Body + "\n" + main;
    }

    const ShaderProgram& m_Program;
    const ShaderVariant& m_Variant;
    ShaderTranslation& m_Out;
    const ShaderVersion m_Version;
    const bool m_Vertex;
    const bool m_Ps1;
    const bool m_Ps1Texture;  // ps_1_1 to ps_1_3: t# are registers the tex instructions load
    // Keeps the names of constants and samplers apart between the vertex and pixel stages.
    const std::string m_Prefix;
    std::string m_Error;

    // Registers named by an operand, as type and number. The set is sorted, so the same shader
    // gives its declarations in the same order.
    std::set<std::pair<RegisterType, std::uint16_t>> m_Used;
    std::set<std::pair<RegisterType, std::uint16_t>> m_Written;
    std::map<std::pair<RegisterType, std::uint16_t>, const Instruction*> m_Decls;
    // The four words are kept as raw bits and turned into floats only when the text is written.
    std::map<unsigned, std::array<std::uint32_t, 4>> m_DefF;
    std::map<unsigned, std::array<std::uint32_t, 4>> m_DefI;
    std::map<unsigned, bool> m_DefB;
    bool m_UsesRelative = false;
    bool m_UsesBump = false;

    std::string m_Body;
    int m_Indent = 0;
    int m_Depth = 0;  // flow-control blocks open, for unique loop variable names
    std::vector<unsigned> m_Labels;
};

}  // namespace

void ComposePosition(const ShaderVariant& variant, const std::string& position, std::string& decls,
                     std::string& main)
{
    // The default changes nothing: offset 0 and scale 1.
    decls += "uniform vec4 nd_pos_adjust = vec4(0.0, 0.0, 1.0, 1.0);\n";
    if (variant.clipPlaneMask & 0x3F)
        decls += "uniform vec4 nd_clip_planes[6];\n";
    main += "    vec4 nd_position = " + position + ";\n";
    // The distances use the position before the adjustment, so moving or flipping the picture does
    // not move the clip planes.
    for (int plane = 0; plane < 6; ++plane)
        if (variant.clipPlaneMask >> plane & 1)
            main += "    gl_ClipDistance[" + std::to_string(plane) +
                    "] = dot(nd_position, nd_clip_planes[" + std::to_string(plane) + "]);\n";
    // The offset is multiplied by w because the later division by w takes it out again: with
    // offset 0.01 and w 2, 0.02 is added and 0.01 remains. z and w pass unchanged.
    main += "    gl_Position = vec4(nd_position.xy * nd_pos_adjust.zw + nd_pos_adjust.xy * "
            "nd_position.w, nd_position.zw);\n";
}

bool AppliesFog(const ShaderVariant& variant, const ShaderVersion& version)
{
    return variant.fog != FogMode::None && version.major < 3;
}

void ComposeColor(const ShaderVariant& variant, const ShaderVersion& version,
                  const std::string& color, std::string& decls, std::string& main)
{
    const bool fog = AppliesFog(variant, version);
    if (fog)
        decls += "uniform vec4 nd_fog_color;\nuniform vec4 nd_fog_params;\n";
    // For the other values AlphaTestGlsl gives a test that is always true, so the test and its
    // uniform are left out.
    const bool alphaTest = variant.alphaFunc >= 1 && variant.alphaFunc < 8;
    if (alphaTest)
        decls += "uniform float nd_alpha_ref;\n";
    main += "    vec4 nd_color = " + color + ";\n";
    // A factor of 1 keeps the colour and 0 gives pure fog. Only rgb is mixed, so the alpha test
    // below still sees the shader's own alpha.
    if (fog)
        main += "    nd_color.rgb = mix(nd_fog_color.rgb, nd_color.rgb, " +
                FogFactorGlsl(variant.fog, PixelFogDistanceGlsl(variant.fogFromW)) + ");\n";
    if (alphaTest)
        for (const std::string& statement : AlphaTestGlsl(variant.alphaFunc))
            main += "    " + statement + "\n";
    // The callers declare nd_oC0; this line only assigns it, after a possible discard.
    main += "    nd_oC0 = nd_color;\n";
}

std::uint64_t ShaderVariant::SmallKey() const
{
    // Packs the fields side by side: clip planes in bits 0 to 5, fog from 6, fogFromW at 9, the
    // alpha function from 10, texture kinds from 14 and projection from 30. Planes 3, fog value 1
    // and alpha function 5 give 3 + 64 + 5120 = 5187. The fog value must stay below 8 or it runs
    // into the next field. The pixel inputs are not included, so variants that differ only there
    // share a key.
    return static_cast<std::uint64_t>(clipPlaneMask & 0x3F) | static_cast<std::uint64_t>(fog) << 6 |
           static_cast<std::uint64_t>(fogFromW) << 9 |
           static_cast<std::uint64_t>(alphaFunc & 0xF) << 10 |
           static_cast<std::uint64_t>(ps1TextureKinds) << 14 |
           static_cast<std::uint64_t>(ps1ProjectedStages) << 30;
}

// Fixes the attribute location of each usage, whatever the shader, in the range 0 to 15. Colour 1
// gives 5 and texture coordinate 3 gives 11. -1 means no location, and both the assembly and the
// high-level path then refuse the shader.
int VertexInputLocation(const Semantic& semantic)
{
    const unsigned i = semantic.index;
    switch (semantic.usage) {
    case DeclUsage::Position:
        return i == 0 ? 0 : -1;
    case DeclUsage::BlendWeight:
        return i == 0 ? 1 : -1;
    case DeclUsage::BlendIndices:
        return i == 0 ? 2 : -1;
    case DeclUsage::Normal:
        return i == 0 ? 3 : -1;
    case DeclUsage::Color:
        return i < 2 ? 4 + static_cast<int>(i) : -1;
    case DeclUsage::Tangent:
        return i == 0 ? 6 : -1;
    case DeclUsage::Binormal:
        return i == 0 ? 7 : -1;
    case DeclUsage::TexCoord:
        return i < 8 ? 8 + static_cast<int>(i) : -1;
    default:
        return -1;
    }
}

// Both stages build the name here, which is how an output finds its input. Other code writes
// nd_fog0 and nd_texcoord# directly and cuts the first three characters for messages, so the form
// must not change by itself.
std::string VaryingName(const Semantic& semantic)
{
    return "nd_" + std::string(UsageName(semantic.usage)) + std::to_string(semantic.index);
}

std::string FogFactorGlsl(FogMode mode, const std::string& distance)
{
    switch (mode) {
    case FogMode::Vertex:
        return "clamp(nd_fog0.x, 0.0, 1.0)";
    // The factor reaches 0 at the distance in y, and w is the slope: with y 100 and w 0.02,
    // distance 75 gives 0.5.
    case FogMode::Linear:
        return "clamp((nd_fog_params.y - " + distance + ") * nd_fog_params.w, 0.0, 1.0)";
    // z is the density. At density 0.5 and distance 4 this gives exp(-2), about 0.135, and the
    // squared form below gives exp(-4), about 0.018.
    case FogMode::Exp:
        return "clamp(exp(-nd_fog_params.z * " + distance + "), 0.0, 1.0)";
    case FogMode::Exp2:
        return "clamp(exp(-(nd_fog_params.z * " + distance + ") * (nd_fog_params.z * " + distance +
               ")), 0.0, 1.0)";
    default:
        return "1.0";
    }
}

std::string PixelFogDistanceGlsl(bool fromW)
{
    // gl_FragCoord.w holds 1 / w, so its reciprocal is the w of the vertex position. The other
    // choice is the window depth.
    return fromW ? "(1.0 / gl_FragCoord.w)" : "gl_FragCoord.z";
}

// Gives two statements that must stay in order, as the second reads the nd_alpha of the first.
// Alpha is rounded to a whole number from 0 to 255, so 0.5 becomes 128 and the equality tests are
// meaningful. nd_alpha_ref has to be on the same scale.
std::array<std::string, 2> AlphaTestGlsl(std::uint8_t func)
{
    static const char* const kTests[] = {"false",
                                         "nd_alpha < nd_alpha_ref",
                                         "nd_alpha == nd_alpha_ref",
                                         "nd_alpha <= nd_alpha_ref",
                                         "nd_alpha > nd_alpha_ref",
                                         "nd_alpha != nd_alpha_ref",
                                         "nd_alpha >= nd_alpha_ref"};
    // Function 1 reads entry 0, "false", and discards each fragment. Values outside 1 to 7 let all
    // of them pass.
    const char* const test = func >= 1 && func <= 7 ? kTests[func - 1] : "true";
    return {"float nd_alpha = floor(clamp(nd_color.a, 0.0, 1.0) * 255.0 + 0.5);",
            "if (!(" + std::string(test) + ")) discard;"};
}

// On failure the reason is in error and glsl is empty, so half-built text does not reach the
// caller. The version may be set even then, because it is filled in as soon as decoding succeeds.
ShaderTranslation TranslateShader(std::span<const std::uint32_t> tokens,
                                  const ShaderVariant& variant)
{
    ShaderTranslation out;
    if (IsHighLevelShader(tokens)) {
        out.succeeded = ComposeHighLevel(tokens, variant, out);
        if (!out.succeeded)
            out.glsl.clear();
        return out;
    }
    ShaderProgram program;
    if (!DecodeShader(tokens, program, out.error))
        return out;
    out.version = program.version;
    if (!CGlslWriter(program, variant, out).Run()) {
        out.glsl.clear();
        return out;
    }
    out.succeeded = true;
    return out;
}

}  // namespace Platform::Shader
