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

constexpr std::array<RenderStateInfo, 69> kRenderStates = {{
    {D3DRENDERSTATETYPE(7), "ZEnable"},
    {D3DRENDERSTATETYPE(8), "FillMode"},
    {D3DRENDERSTATETYPE(9), "ShadeMode"},
    {D3DRENDERSTATETYPE(14), "ZWriteEnable"},
    {D3DRENDERSTATETYPE(15), "AlphaTestEnable"},
    {D3DRENDERSTATETYPE(16), "LastPixel"},
    {D3DRENDERSTATETYPE(19), "SrcBlend"},
    {D3DRENDERSTATETYPE(20), "DestBlend"},
    {D3DRENDERSTATETYPE(22), "CullMode"},
    {D3DRENDERSTATETYPE(23), "ZFunc"},
    {D3DRENDERSTATETYPE(24), "AlphaRef"},
    {D3DRENDERSTATETYPE(25), "AlphaFunc"},
    {D3DRENDERSTATETYPE(26), "DitherEnable"},
    {D3DRENDERSTATETYPE(27), "AlphaBlendEnable"},
    {D3DRENDERSTATETYPE(28), "FogEnable"},
    {D3DRENDERSTATETYPE(29), "SpecularEnable"},
    {D3DRENDERSTATETYPE(34), "FogColor"},
    {D3DRENDERSTATETYPE(35), "FogTableMode"},
    {D3DRENDERSTATETYPE(36), "FogStart"},
    {D3DRENDERSTATETYPE(37), "FogEnd"},
    {D3DRENDERSTATETYPE(38), "FogDensity"},
    {D3DRENDERSTATETYPE(195), "DepthBias"},
    {D3DRENDERSTATETYPE(48), "RangeFogEnable"},
    {D3DRENDERSTATETYPE(52), "StencilEnable"},
    {D3DRENDERSTATETYPE(53), "StencilFail"},
    {D3DRENDERSTATETYPE(54), "StencilZFail"},
    {D3DRENDERSTATETYPE(55), "StencilPass"},
    {D3DRENDERSTATETYPE(56), "StencilFunc"},
    {D3DRENDERSTATETYPE(57), "StencilRef"},
    {D3DRENDERSTATETYPE(58), "StencilMask"},
    {D3DRENDERSTATETYPE(59), "StencilWriteMask"},
    {D3DRENDERSTATETYPE(60), "TextureFactor"},
    {D3DRENDERSTATETYPE(128), "Wrap0"},
    {D3DRENDERSTATETYPE(129), "Wrap1"},
    {D3DRENDERSTATETYPE(130), "Wrap2"},
    {D3DRENDERSTATETYPE(131), "Wrap3"},
    {D3DRENDERSTATETYPE(132), "Wrap4"},
    {D3DRENDERSTATETYPE(133), "Wrap5"},
    {D3DRENDERSTATETYPE(134), "Wrap6"},
    {D3DRENDERSTATETYPE(135), "Wrap7"},
    {D3DRENDERSTATETYPE(136), "Clipping"},
    {D3DRENDERSTATETYPE(137), "Lighting"},
    {D3DRENDERSTATETYPE(139), "Ambient"},
    {D3DRENDERSTATETYPE(140), "FogVertexMode"},
    {D3DRENDERSTATETYPE(141), "ColorVertex"},
    {D3DRENDERSTATETYPE(142), "LocalViewer"},
    {D3DRENDERSTATETYPE(143), "NormalizeNormals"},
    {D3DRENDERSTATETYPE(145), "DiffuseMaterialSource"},
    {D3DRENDERSTATETYPE(146), "SpecularMaterialSource"},
    {D3DRENDERSTATETYPE(147), "AmbientMaterialSource"},
    {D3DRENDERSTATETYPE(148), "EmissiveMaterialSource"},
    {D3DRENDERSTATETYPE(151), "VertexBlend"},
    {D3DRENDERSTATETYPE(152), "ClipPlaneEnable"},
    {D3DRENDERSTATETYPE(154), "PointSize"},
    {D3DRENDERSTATETYPE(155), "PointSizeMin"},
    {D3DRENDERSTATETYPE(156), "PointSpriteEnable"},
    {D3DRENDERSTATETYPE(157), "PointScaleEnable"},
    {D3DRENDERSTATETYPE(158), "PointScaleA"},
    {D3DRENDERSTATETYPE(159), "PointScaleB"},
    {D3DRENDERSTATETYPE(160), "PointScaleC"},
    {D3DRENDERSTATETYPE(161), "MultiSampleAntialias"},
    {D3DRENDERSTATETYPE(162), "MultiSampleMask"},
    {D3DRENDERSTATETYPE(163), "PatchEdgeStyle"},
    {D3DRENDERSTATETYPE(165), "DebugMonitorToken"},
    {D3DRENDERSTATETYPE(166), "PointSizeMax"},
    {D3DRENDERSTATETYPE(167), "IndexedVertexBlendEnable"},
    {D3DRENDERSTATETYPE(168), "ColorWriteEnable"},
    {D3DRENDERSTATETYPE(170), "TweenFactor"},
    {D3DRENDERSTATETYPE(171), "BlendOp"},
}};

constexpr std::array<TextureStageStateInfo, 17> kTextureStageStates = {{
    {D3DTEXTURESTAGESTATETYPE(1), "ColorOp"},
    {D3DTEXTURESTAGESTATETYPE(2), "ColorArg1"},
    {D3DTEXTURESTAGESTATETYPE(3), "ColorArg2"},
    {D3DTEXTURESTAGESTATETYPE(4), "AlphaOp"},
    {D3DTEXTURESTAGESTATETYPE(5), "AlphaArg1"},
    {D3DTEXTURESTAGESTATETYPE(6), "AlphaArg2"},
    {D3DTEXTURESTAGESTATETYPE(7), "BumpEnvMat00"},
    {D3DTEXTURESTAGESTATETYPE(8), "BumpEnvMat01"},
    {D3DTEXTURESTAGESTATETYPE(9), "BumpEnvMat10"},
    {D3DTEXTURESTAGESTATETYPE(10), "BumpEnvMat11"},
    {D3DTEXTURESTAGESTATETYPE(11), "TexCoordIndex"},
    {D3DTEXTURESTAGESTATETYPE(22), "BumpEnvLScale"},
    {D3DTEXTURESTAGESTATETYPE(23), "BumpEnvLOffset"},
    {D3DTEXTURESTAGESTATETYPE(24), "TextureTransformFlags"},
    {D3DTEXTURESTAGESTATETYPE(26), "ColorArg0"},
    {D3DTEXTURESTAGESTATETYPE(27), "AlphaArg0"},
    {D3DTEXTURESTAGESTATETYPE(28), "ResultArg"},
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
