#include "Graphics/RenderStateNames.h"

#include "Platform/System/Random.h"
#include "Utils/RandomHelpers.h"

#include <array>
#include <bit>

namespace {

constexpr DWORD FloatBits(float value)
{
    return std::bit_cast<DWORD>(value);
}

// FogStart, PointScaleB, PointScaleC and PointSizeMax deliberately differ from Direct3D's own
// defaults: the manager has always assumed these values, and filtering relies on them.
constexpr std::array<RenderStateInfo, 69> kRenderStates = {{
    {D3DRENDERSTATETYPE(7), "ZEnable", 1},
    {D3DRENDERSTATETYPE(8), "FillMode", 3},
    {D3DRENDERSTATETYPE(9), "ShadeMode", 2},
    {D3DRENDERSTATETYPE(14), "ZWriteEnable", 1},
    {D3DRENDERSTATETYPE(15), "AlphaTestEnable", 0},
    {D3DRENDERSTATETYPE(16), "LastPixel", 1},
    {D3DRENDERSTATETYPE(19), "SrcBlend", 2},
    {D3DRENDERSTATETYPE(20), "DestBlend", 1},
    {D3DRENDERSTATETYPE(22), "CullMode", 3},
    {D3DRENDERSTATETYPE(23), "ZFunc", 4},
    {D3DRENDERSTATETYPE(24), "AlphaRef", 0},
    {D3DRENDERSTATETYPE(25), "AlphaFunc", 8},
    {D3DRENDERSTATETYPE(26), "DitherEnable", 0},
    {D3DRENDERSTATETYPE(27), "AlphaBlendEnable", 0},
    {D3DRENDERSTATETYPE(28), "FogEnable", 0},
    {D3DRENDERSTATETYPE(29), "SpecularEnable", 0},
    {D3DRENDERSTATETYPE(34), "FogColor", 0},
    {D3DRENDERSTATETYPE(35), "FogTableMode", 0},
    {D3DRENDERSTATETYPE(36), "FogStart", FloatBits(1.0f)},
    {D3DRENDERSTATETYPE(37), "FogEnd", FloatBits(1.0f)},
    {D3DRENDERSTATETYPE(38), "FogDensity", FloatBits(1.0f)},
    {D3DRENDERSTATETYPE(195), "DepthBias", 0},
    {D3DRENDERSTATETYPE(48), "RangeFogEnable", 0},
    {D3DRENDERSTATETYPE(52), "StencilEnable", 0},
    {D3DRENDERSTATETYPE(53), "StencilFail", 1},
    {D3DRENDERSTATETYPE(54), "StencilZFail", 1},
    {D3DRENDERSTATETYPE(55), "StencilPass", 1},
    {D3DRENDERSTATETYPE(56), "StencilFunc", 8},
    {D3DRENDERSTATETYPE(57), "StencilRef", 0},
    {D3DRENDERSTATETYPE(58), "StencilMask", 0xFFFFFFFF},
    {D3DRENDERSTATETYPE(59), "StencilWriteMask", 0xFFFFFFFF},
    {D3DRENDERSTATETYPE(60), "TextureFactor", 0xFFFFFFFF},
    {D3DRENDERSTATETYPE(128), "Wrap0", 0},
    {D3DRENDERSTATETYPE(129), "Wrap1", 0},
    {D3DRENDERSTATETYPE(130), "Wrap2", 0},
    {D3DRENDERSTATETYPE(131), "Wrap3", 0},
    {D3DRENDERSTATETYPE(132), "Wrap4", 0},
    {D3DRENDERSTATETYPE(133), "Wrap5", 0},
    {D3DRENDERSTATETYPE(134), "Wrap6", 0},
    {D3DRENDERSTATETYPE(135), "Wrap7", 0},
    {D3DRENDERSTATETYPE(136), "Clipping", 1},
    {D3DRENDERSTATETYPE(137), "Lighting", 1},
    {D3DRENDERSTATETYPE(139), "Ambient", 0},
    {D3DRENDERSTATETYPE(140), "FogVertexMode", 0},
    {D3DRENDERSTATETYPE(141), "ColorVertex", 1},
    {D3DRENDERSTATETYPE(142), "LocalViewer", 1},
    {D3DRENDERSTATETYPE(143), "NormalizeNormals", 0},
    {D3DRENDERSTATETYPE(145), "DiffuseMaterialSource", 1},
    {D3DRENDERSTATETYPE(146), "SpecularMaterialSource", 2},
    {D3DRENDERSTATETYPE(147), "AmbientMaterialSource", 0},
    {D3DRENDERSTATETYPE(148), "EmissiveMaterialSource", 0},
    {D3DRENDERSTATETYPE(151), "VertexBlend", 0},
    {D3DRENDERSTATETYPE(152), "ClipPlaneEnable", 0},
    {D3DRENDERSTATETYPE(154), "PointSize", FloatBits(1.0f)},
    {D3DRENDERSTATETYPE(155), "PointSizeMin", FloatBits(1.0f)},
    {D3DRENDERSTATETYPE(156), "PointSpriteEnable", 0},
    {D3DRENDERSTATETYPE(157), "PointScaleEnable", 0},
    {D3DRENDERSTATETYPE(158), "PointScaleA", FloatBits(1.0f)},
    {D3DRENDERSTATETYPE(159), "PointScaleB", FloatBits(1.0f)},
    {D3DRENDERSTATETYPE(160), "PointScaleC", FloatBits(1.0f)},
    {D3DRENDERSTATETYPE(161), "MultiSampleAntialias", 1},
    {D3DRENDERSTATETYPE(162), "MultiSampleMask", 0xFFFFFFFF},
    {D3DRENDERSTATETYPE(163), "PatchEdgeStyle", 0},
    {D3DRENDERSTATETYPE(165), "DebugMonitorToken", 0xBAADCAFE},
    {D3DRENDERSTATETYPE(166), "PointSizeMax", 0},
    {D3DRENDERSTATETYPE(167), "IndexedVertexBlendEnable", 0},
    {D3DRENDERSTATETYPE(168), "ColorWriteEnable", 0xF},
    {D3DRENDERSTATETYPE(170), "TweenFactor", 0},
    {D3DRENDERSTATETYPE(171), "BlendOp", 1},
}};

constexpr std::array<TextureStageStateInfo, 17> kTextureStageStates = {{
    {D3DTEXTURESTAGESTATETYPE(1), "ColorOp", 4, 1},
    {D3DTEXTURESTAGESTATETYPE(2), "ColorArg1", 2, 2},
    {D3DTEXTURESTAGESTATETYPE(3), "ColorArg2", 1, 1},
    {D3DTEXTURESTAGESTATETYPE(4), "AlphaOp", 2, 1},
    {D3DTEXTURESTAGESTATETYPE(5), "AlphaArg1", 2, 2},
    {D3DTEXTURESTAGESTATETYPE(6), "AlphaArg2", 1, 1},
    {D3DTEXTURESTAGESTATETYPE(7), "BumpEnvMat00", 0, 0},
    {D3DTEXTURESTAGESTATETYPE(8), "BumpEnvMat01", 0, 0},
    {D3DTEXTURESTAGESTATETYPE(9), "BumpEnvMat10", 0, 0},
    {D3DTEXTURESTAGESTATETYPE(10), "BumpEnvMat11", 0, 0},
    {D3DTEXTURESTAGESTATETYPE(11), "TexCoordIndex", 0, 0},
    {D3DTEXTURESTAGESTATETYPE(22), "BumpEnvLScale", 0, 0},
    {D3DTEXTURESTAGESTATETYPE(23), "BumpEnvLOffset", 0, 0},
    {D3DTEXTURESTAGESTATETYPE(24), "TextureTransformFlags", 0, 0},
    {D3DTEXTURESTAGESTATETYPE(26), "ColorArg0", 1, 1},
    {D3DTEXTURESTAGESTATETYPE(27), "AlphaArg0", 1, 1},
    {D3DTEXTURESTAGESTATETYPE(28), "ResultArg", 1, 1},
}};

DWORD Draw()
{
    return static_cast<DWORD>(Platform::rand());
}

DWORD RandomDword()
{
    const DWORD high = Draw();
    const DWORD low = Draw();
    return (high << 16) | low;
}

DWORD RandomUnitFloatBits()
{
    return FloatBits(RandFloat(0.0f, 1.0f));
}

bool IsOneOf(DWORD value, std::initializer_list<DWORD> set)
{
    for (DWORD item : set) {
        if (item == value)
            return true;
    }
    return false;
}

}  // namespace

std::span<const RenderStateInfo> GetRenderStateTable()
{
    return kRenderStates;
}

std::span<const TextureStageStateInfo> GetTextureStageStateTable()
{
    return kTextureStageStates;
}

std::string GetRenderStateName(DWORD state)
{
    for (const RenderStateInfo& row : kRenderStates) {
        if (static_cast<DWORD>(row.State) == state)
            return row.Name;
    }
    return {};
}

std::string GetTextureStageStateName(DWORD type)
{
    for (const TextureStageStateInfo& row : kTextureStageStates) {
        if (static_cast<DWORD>(row.Type) == type)
            return row.Name;
    }
    return {};
}

D3DRENDERSTATETYPE PickRandomRenderState()
{
    return kRenderStates[Draw() % kRenderStates.size()].State;
}

D3DTEXTURESTAGESTATETYPE PickRandomTextureStageState()
{
    return kTextureStageStates[Draw() % kTextureStageStates.size()].Type;
}

DWORD RandomRenderStateValue(D3DRENDERSTATETYPE state)
{
    const DWORD s = state;
    if (IsOneOf(s, {7,   14,  15,  16,  26,  27,  28,  29,  48,  52,  136,
                    137, 141, 142, 143, 156, 157, 161, 163, 165, 167, 168}))
        return Draw() % 2;
    if (IsOneOf(s, {8, 9, 22}))
        return Draw() % 3 + 1;
    if (IsOneOf(s, {19, 20}))
        return Draw() % 13 + 1;
    if (IsOneOf(s, {23, 25, 53, 54, 55, 56}))
        return Draw() % 8 + 1;
    if (IsOneOf(s, {24, 34, 57, 58, 59, 60, 139, 152, 162}))
        return RandomDword();
    if (IsOneOf(s, {36, 37, 38, 154, 155, 158, 159, 160, 166, 170}))
        return RandomUnitFloatBits();
    if (IsOneOf(s, {145, 146, 147, 148}))
        return Draw() % 3;
    if (IsOneOf(s, {35, 140}))
        return Draw() % 4;
    if (s == 151)
        return Draw() % 2 == 0 ? static_cast<DWORD>(Platform::rand()) % 2 + 255
                               : static_cast<DWORD>(Platform::rand()) % 4;
    if (s == 171)
        return Draw() % 5 + 1;
    if (s == 195)
        return Draw() % 17;
    return 0;
}

DWORD RandomTextureStageStateValue(D3DTEXTURESTAGESTATETYPE type)
{
    const DWORD t = type;
    if (IsOneOf(t, {1, 4}))
        return Draw() % 24 + 1;
    if (IsOneOf(t, {2, 3, 5, 6, 24, 26, 27, 28}))
        return Draw() % 5;
    if (IsOneOf(t, {7, 8, 9, 10, 22, 23}))
        return FloatBits(static_cast<float>(Draw()) * (1.0f / 32767.0f));
    if (t == 11)
        return Draw() % 8;
    return 0;
}
