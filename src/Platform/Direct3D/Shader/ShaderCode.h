// Direct3D 9 shader programs (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0) in our own representation:
// the decoded form (ShaderProgram) that the assembler produces and the GLSL translator reads,
// the token stream that a shader object keeps (EncodeShader, DecodeShader), and the rules a
// program must meet for its shader model (ValidateShader), shared by the assembler and the
// decoder so that tokens from anywhere are held to the same rules as assembled text. The opcode
// and register tables live in ShaderCode.cpp, the rules in ShaderValidation.cpp, the token
// stream in ShaderTokens.cpp.
// Does not: parse text (ShaderAssembler.h) or generate GLSL (GlslTranslator.h).
//
// Token format (ours, one 32-bit DWORD per token):
//   version      0xFFFE0000 (vertex) or 0xFFFF0000 (pixel) | major << 8 | minor; "2_x" is 2.1.
//   instruction  bits 0-15 opcode (Opcode), 16-23 control (Comparison, or TexLoadControl for
//                texld), 24-27 number of tokens that follow for this instruction, 28 predicated,
//                30 co-issued (ps_1_x "+"), 31 clear.
//   then its parameters, in the order: destination (when the opcode has one), predicate (when
//   predicated), sources. A parameter token has bit 31 set and bits 0-10 register index, 11-15
//   RegisterType, 16 relative addressing.
//     destination: bits 17-20 write mask (x = bit 17), 21 saturate, 22 partial precision,
//                  23 centroid, 24-27 result shift as a signed 4-bit number (ps_1_x _x2 = 1,
//                  _d2 = -1).
//     source:      bits 17-24 swizzle (2 bits per component, x first: 0 = x ... 3 = w),
//                  25-28 SourceModifier.
//   A relative parameter is followed by one token naming the index register: bit 31 set, bits
//   0-10 its index, 11-15 its type (Address or Loop), 17-18 the component it is read from.
//   dcl: instruction, a declaration token (bit 31 set, bits 0-4 DeclUsage, 16-19 usage index,
//        27-30 TextureKind), then the destination parameter.
//   def / defi: instruction, destination, four raw value DWORDs (float bits or integers);
//   defb: instruction, destination, one DWORD (0 or 1).
//   end          0x0000FFFF, the last token.
// Shaders compiled from high-level code are the version token, one comment block (0xFFFE |
// length << 16, then that many DWORDs) and the end token (HighLevelShader.h); DecodeShader does
// not take them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Shader {

enum class ShaderStage : std::uint8_t { Vertex, Pixel };

// One bit per shader model, for the tables of what each model allows.
enum ShaderModel : std::uint16_t {
    kVS11 = 1 << 0,
    kVS20 = 1 << 1,
    kVS2X = 1 << 2,
    kVS30 = 1 << 3,
    kPS11 = 1 << 4,
    kPS12 = 1 << 5,
    kPS13 = 1 << 6,
    kPS14 = 1 << 7,
    kPS20 = 1 << 8,
    kPS2X = 1 << 9,
    kPS30 = 1 << 10,
};
// The pixel models of the first generation below ps_1_4, and the pixel models from 2.0 on.
inline constexpr std::uint16_t kPS1To3 = kPS11 | kPS12 | kPS13;
inline constexpr std::uint16_t kPS2 = kPS20 | kPS2X | kPS30;

struct ShaderVersion {
    ShaderStage stage = ShaderStage::Vertex;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;  // 1 with major 2 is the "2_x" model

    // The ShaderModel bit of this version, 0 when it names no model we support.
    std::uint16_t Model() const;
    bool IsPixel1x() const { return stage == ShaderStage::Pixel && major == 1; }
    std::string Name() const;  // "vs_2_0", "ps_2_x", ...
};

// Instruction codes: the numbering the platform's own token format uses, kept for familiarity.
// clang-format off
enum class Opcode : std::uint16_t {
    Nop = 0, Mov = 1, Add = 2, Sub = 3, Mad = 4, Mul = 5, Rcp = 6, Rsq = 7, Dp3 = 8, Dp4 = 9,
    Min = 10, Max = 11, Slt = 12, Sge = 13, Exp = 14, Log = 15, Lit = 16, Dst = 17, Lrp = 18,
    Frc = 19, M4x4 = 20, M4x3 = 21, M3x4 = 22, M3x3 = 23, M3x2 = 24, Call = 25, CallNz = 26,
    Loop = 27, Ret = 28, EndLoop = 29, Label = 30, Dcl = 31, Pow = 32, Crs = 33, Sgn = 34,
    Abs = 35, Nrm = 36, SinCos = 37, Rep = 38, EndRep = 39, If = 40, IfC = 41, Else = 42,
    EndIf = 43, Break = 44, BreakC = 45, MovA = 46, DefB = 47, DefI = 48,
    TexCoord = 64, TexKill = 65, Tex = 66, TexBem = 67, TexBemL = 68, TexReg2AR = 69,
    TexReg2GB = 70, TexM3x2Pad = 71, TexM3x2Tex = 72, TexM3x3Pad = 73, TexM3x3Tex = 74,
    TexM3x3Spec = 76, TexM3x3VSpec = 77, ExpP = 78, LogP = 79, Cnd = 80, Def = 81,
    TexReg2RGB = 82, TexDp3Tex = 83, TexM3x2Depth = 84, TexDp3 = 85, TexM3x3 = 86,
    TexDepth = 87, Cmp = 88, Bem = 89, Dp2Add = 90, Dsx = 91, Dsy = 92, TexLdd = 93, SetP = 94,
    TexLdl = 95, BreakP = 96, Phase = 0xFFFD,
};
// clang-format on

enum class RegisterType : std::uint8_t {
    Temp,       // r#
    Input,      // v#
    Const,      // c#
    Address,    // a0
    Texture,    // t#
    RastOut,    // oPos (0), oFog (1), oPts (2)
    AttrOut,    // oD#
    TexCrdOut,  // oT#
    Output,     // o# (vs_3_0)
    ConstInt,   // i#
    ConstBool,  // b#
    Loop,       // aL
    Sampler,    // s#
    ColorOut,   // oC#
    DepthOut,   // oDepth
    Predicate,  // p0
    Misc,       // vPos (0), vFace (1)
    Label,      // l#
    Count
};

enum class SourceModifier : std::uint8_t {
    None,
    Negate,
    Bias,
    BiasNegate,
    Sign,
    SignNegate,
    Complement,
    X2,
    X2Negate,
    DivideZ,
    DivideW,
    Abs,
    AbsNegate,
    Not,
    Count
};

// ifc, breakc and setp carry one of these in the control field.
enum class Comparison : std::uint8_t {
    None,
    Greater,
    Equal,
    GreaterEqual,
    Less,
    NotEqual,
    LessEqual,
    Count
};

// texld's control field: plain, texldp (divide by w) or texldb (w biases the level).
enum class TexLoadControl : std::uint8_t { Plain, Project, Bias, Count };

enum class DeclUsage : std::uint8_t {
    Position,
    BlendWeight,
    BlendIndices,
    Normal,
    PSize,
    TexCoord,
    Tangent,
    Binormal,
    TessFactor,
    PositionT,
    Color,
    Fog,
    Depth,
    Sample,
    Count
};

// The lower-case name of a usage, as dcl_ suffixes and varying names spell it ("texcoord");
// "usage" for a value beyond the list.
std::string_view UsageName(DeclUsage usage);

enum class TextureKind : std::uint8_t { Unknown = 0, Texture2D = 2, Cube = 3, Volume = 4 };

inline constexpr unsigned kMaxRegisterIndex = 2047;
inline constexpr std::uint8_t kIdentitySwizzle = 0xE4;  // x y z w
inline constexpr std::uint8_t kFullMask = 0xF;

struct Operand {
    RegisterType type = RegisterType::Temp;
    std::uint16_t index = 0;
    // Destination.
    std::uint8_t writeMask = kFullMask;
    bool saturate = false;
    bool partialPrecision = false;
    bool centroid = false;
    std::int8_t shift = 0;  // result scaled by 2^shift (ps_1_x), -8..7
    // Source.
    std::uint8_t swizzle = kIdentitySwizzle;
    SourceModifier modifier = SourceModifier::None;
    // Relative addressing: the index is offset by relType[relIndex].(relComponent).
    bool relative = false;
    RegisterType relType = RegisterType::Address;
    std::uint16_t relIndex = 0;
    std::uint8_t relComponent = 0;

    unsigned SwizzleComponent(unsigned slot) const { return (swizzle >> (2 * slot)) & 3; }
};

struct Instruction {
    Opcode opcode = Opcode::Nop;
    std::uint8_t control = 0;  // Comparison or TexLoadControl
    bool coissue = false;
    bool predicated = false;
    Operand predicate;  // p0 with its swizzle and Not modifier, when predicated
    bool hasDestination = false;
    Operand destination;
    std::uint8_t sourceCount = 0;
    std::array<Operand, 4> sources{};
    // dcl
    DeclUsage usage = DeclUsage::Position;
    std::uint8_t usageIndex = 0;
    TextureKind textureKind = TextureKind::Unknown;
    // def, defi, defb
    std::array<std::uint32_t, 4> values{};
};

struct ShaderProgram {
    ShaderVersion version;
    std::vector<Instruction> instructions;
};

// What a texture instruction is to a ps_1_x program (OpcodeInfo::flags; every entry of an
// opcode has the same).
enum OpcodeFlag : std::uint8_t {
    // Writes its t# from its stage's coordinates in the texture phase, unclamped (ps_1_0-1_3).
    kTextureAddressOpcode = 1,
    // Samples its stage's texture, not only its coordinates.
    kSamplingOpcode = 2,
    // Reads an earlier t# (ps_1_1-1_3), the matrix ones after their pad rows.
    kReadsEarlierTextureOpcode = 4,
    // Looks up with three coordinates: a cube map unless the draw says otherwise.
    kThreeCoordinateOpcode = 8,
};

// What each instruction name stands for: operands, the models that have it, its OpcodeFlag bits.
struct OpcodeInfo {
    std::string_view name;
    Opcode opcode;
    std::uint8_t control;  // fixed control of this name (texldp, texldb), else 0
    std::uint8_t destinations;
    std::uint8_t minSources;
    std::uint8_t maxSources;
    std::uint16_t models;
    std::uint8_t flags;
};

// The entry of an instruction name (lower case) in the given model, null when there is none.
const OpcodeInfo* FindOpcodeByName(std::string_view name, std::uint16_t model);
// The OpcodeFlag bits of an opcode.
std::uint8_t OpcodeFlags(Opcode opcode);
// The entry for an opcode in the given model, null when the model does not have it.
const OpcodeInfo* FindOpcode(Opcode opcode, std::uint16_t model);
// The instruction name of an opcode in whichever model has it; "?" for none.
std::string_view OpcodeName(Opcode opcode);

// How many registers of a type the model has (0: the model has no such register).
unsigned RegisterCount(const ShaderVersion& version, RegisterType type);

// Limits that keep a hostile program's translation bounded.
inline constexpr std::size_t kMaxInstructions = 4096;
inline constexpr unsigned kMaxNesting = 32;

struct ShaderIssue {
    std::size_t instruction;  // index into ShaderProgram::instructions (the count: at the end)
    std::string message;
    int operand = -1;  // -1 the instruction, 0 its destination, 1-4 a source, 5 the predicate
};

// Every rule the program breaks (at most a few dozen), in instruction order; empty when the
// program is sound for its model.
std::vector<ShaderIssue> ValidateShader(const ShaderProgram& program);

std::vector<std::uint32_t> EncodeShader(const ShaderProgram& program);

// Decodes and validates a token stream; false with a message when it is malformed.
bool DecodeShader(std::span<const std::uint32_t> tokens, ShaderProgram& program,
                  std::string& error);

// The version token of a token stream (the device refuses models by it); false when the first
// token is no version we know.
bool ReadShaderVersion(std::span<const std::uint32_t> tokens, ShaderVersion& version);

// What a device that refuses these models (ShaderModel bits) can promise for a stage, as a
// version token (the form of the caps' shader versions): the version below the stage's first
// refused model, since a version promises every weaker one; 2_x counts as 2_0. Version 0.0 when
// the stage's weakest model is refused.
std::uint32_t HighestVersionToken(ShaderStage stage, std::uint16_t refusedModels);

}  // namespace Platform::Shader
