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
constexpr std::uint16_t kPS1 = kPS1To3 | kPS14;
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

}  // namespace

std::string_view OpcodeName(Opcode opcode)
{
    for (const OpcodeInfo& info : kOpcodes)
        if (info.opcode == opcode)
            return info.name;
    return "?";
}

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

}  // namespace Platform::Shader
