// The Gl device's fixed-function drawing: the generated stages (FixedFunction.h) bound to the
// shadowed device state. The key comes from the render and texture-stage states, the bound
// textures' kinds and the vertex format; a stage that has a shader keeps it, paired with the
// generated other stage through the shared varyings. The uniforms come from the shadowed
// transforms, lights, material and render states, re-sent only when one of them changed.
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/Direct3D/Gl/GlDevice.h"

#include "Platform/Direct3D/ColorConversion.h"
#include "Platform/System/LogSink.h"

#include <cmath>
#include <string>

namespace {

using namespace Platform::FixedFunction;
using Platform::AsFloat;
using Platform::Shader::ShaderTranslation;
using Platform::Shader::ShaderVariant;

enum FixedUniform {
    kWorldView,
    kNormalMatrix,
    kProjection,
    kTextureMatrix,
    kLightPosition,
    kLightDirection,
    kLightDiffuse,
    kLightSpecular,
    kLightAmbient,
    kLightAttenuation,
    kLightSpot,
    kMaterialDiffuse,
    kMaterialAmbient,
    kMaterialSpecular,
    kMaterialEmissive,
    kMaterialPower,
    kAmbient,
    kClipPlanesFixed,
    kPointParams,
    kPointScale,
    kViewport,
    kViewportZ,
    kTextureFactor,
    kFixedUniformCount
};

const char* const kFixedUniformNames[kFixedUniformCount] = {
    "nd_world_view",       "nd_normal_matrix",     "nd_projection",        "nd_texture_matrix",
    "nd_light_position",   "nd_light_direction",   "nd_light_diffuse",     "nd_light_specular",
    "nd_light_ambient",    "nd_light_attenuation", "nd_light_spot",        "nd_material_diffuse",
    "nd_material_ambient", "nd_material_specular", "nd_material_emissive", "nd_material_power",
    "nd_ambient",          "nd_clip_planes",       "nd_point_params",      "nd_point_scale",
    "nd_viewport",         "nd_viewport_z",        "nd_texture_factor"};

D3DXMATRIX InverseTranspose(const D3DXMATRIX& matrix)
{
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &matrix))
        D3DXMatrixIdentity(&inverse);  // a singular matrix flattens; keep normals finite
    D3DXMATRIX result;
    D3DXMatrixTranspose(&result, &inverse);
    return result;
}

void SendMatrices(GLuint program, GLint location, const D3DXMATRIX* pMatrices, GLsizei count)
{
    if (location >= 0)
        glProgramUniformMatrix4fv(program, location, count, GL_FALSE, &pMatrices[0].m[0][0]);
}

void SendVectors(GLuint program, GLint location, const float* pValues, GLsizei count)
{
    if (location >= 0)
        glProgramUniform4fv(program, location, count, pValues);
}

void SendColor(GLuint program, GLint location, const D3DCOLORVALUE& color)
{
    if (location >= 0)
        glProgramUniform4f(program, location, color.r, color.g, color.b, color.a);
}

Platform::FixedFunction::StageTexture StageTextureKind(CGlTextureBinding* pTexture)
{
    if (!pTexture)
        return StageTexture::None;
    return pTexture->GlTarget() == GL_TEXTURE_CUBE_MAP ? StageTexture::Cube
                                                       : StageTexture::Texture2D;
}

}  // namespace

FixedFunctionState CGlDevice::CurrentFixedFunctionState() const
{
    FixedFunctionState state;
    Platform::FixedFunction::ApplyRenderStates(
        state, std::span<const DWORD, kD3DRenderStateCount>(m_RenderStates));
    for (int stage = 0; stage < kMaxStages; ++stage)
        ApplyStageStates(
            state, stage,
            std::span<const DWORD, kD3DTextureStageStateCount>(m_TextureStageStates[stage]),
            StageTextureKind(AsGlTexture(m_Textures[stage].Get())));
    // An FVF is bound as the declaration it stands for.
    ApplyVertexDeclaration(
        state, static_cast<const CGlVertexDeclaration*>(m_pDeclaration.Get())->Elements());
    ApplyProjection(state, m_Transforms[D3DTS_PROJECTION]);
    // The enabled lights, packed in slot order (SendFixedFunctionUniforms numbers them alike).
    int count = 0;
    for (const LightSlot& slot : m_Lights)
        if (slot.bEnabled && count < kMaxLights)
            state.lights[count++] = static_cast<LightKind>(slot.Light.Type);
    return state;
}

CGlDevice::GlProgram* CGlDevice::FindFixedFunctionProgram(const char* method)
{
    auto* pVertexShader = static_cast<CGlVertexShader*>(m_pVertexShader.Get());
    auto* pPixelShader = static_cast<CGlPixelShader*>(m_pPixelShader.Get());
    const FixedFunctionState state = CurrentFixedFunctionState();
    const FixedFunctionKey fixedKey = MakeFixedFunctionKey(state);
    // A shader half is translated with the render-state variant, which then joins the key.
    const ShaderVariant variant = CurrentShaderVariant();
    const bool halfShader = pVertexShader || pPixelShader;
    const FixedProgramKey key{fixedKey.words, pVertexShader ? pVertexShader->Serial() : 0,
                              pPixelShader ? pPixelShader->Serial() : 0,
                              halfShader ? variant.SmallKey() : 0};
    if (auto found = m_FixedPrograms.find(key); found != m_FixedPrograms.end())
        return &found->second;
    if (m_FailedFixedPrograms.count(key))
        return nullptr;
    auto fail = [&](const std::string& why) -> GlProgram* {
        Platform::LogLine(
            "IDirect3DDevice9::%s failed: the fixed-function program does not link: %s\n", method,
            why.c_str());
        m_FailedFixedPrograms.insert(key);
        return nullptr;
    };

    std::string vertexGlsl;
    std::string pixelGlsl;
    if (pPixelShader) {
        const auto& tokens = pPixelShader->Tokens();
        const ShaderTranslation pixel = Platform::Shader::TranslateShader(
            std::span<const std::uint32_t>(tokens.data(), tokens.size()), variant);
        if (!pixel.succeeded)
            return fail("pixel shader: " + pixel.error);
        pixelGlsl = pixel.glsl;
        vertexGlsl = GenerateFixedFunctionVertex(fixedKey).glsl;
    } else if (pVertexShader) {
        // The translated vertex stage writes exactly what the generated pixel stage reads.
        FixedFunctionStage fragment = GenerateFixedFunctionFragment(fixedKey);
        ShaderVariant vertexVariant = variant;
        vertexVariant.pixelInputsKnown = true;
        vertexVariant.pixelInputCount = static_cast<std::uint8_t>(
            std::min(fragment.varyings.size(), vertexVariant.pixelInputs.size()));
        std::copy_n(fragment.varyings.begin(), vertexVariant.pixelInputCount,
                    vertexVariant.pixelInputs.begin());
        const auto& tokens = pVertexShader->Tokens();
        const ShaderTranslation vertex = Platform::Shader::TranslateShader(
            std::span<const std::uint32_t>(tokens.data(), tokens.size()), vertexVariant);
        if (!vertex.succeeded)
            return fail("vertex shader: " + vertex.error);
        vertexGlsl = vertex.glsl;
        pixelGlsl = std::move(fragment.glsl);
    } else {
        FixedFunctionProgram generated = GenerateFixedFunctionProgram(fixedKey);
        vertexGlsl = std::move(generated.vertex.glsl);
        pixelGlsl = std::move(generated.fragment.glsl);
    }

    GlProgram program;
    std::string error;
    if (!LinkProgram(vertexGlsl, pixelGlsl, &program, &error))
        return fail(error);
    program.bFixedVertex = !pVertexShader;
    // The generated vertex stage clips by the planes its canonical key keeps (none for
    // screen-space vertices or with clipping off), a translated one by the variant's.
    program.ClipDistances = pVertexShader ? variant.clipPlaneMask & 0x3F
                                          : UnpackFixedFunctionKey(fixedKey).clipPlaneMask;
    program.BlendMatrices = state.vertexBlendWeights > 0 ? state.vertexBlendWeights + 1 : 1;
    program.VertexShader = pVertexShader ? pVertexShader->Serial() : 0;
    program.PixelShader = pPixelShader ? pPixelShader->Serial() : 0;
    static_assert(kFixedUniformCount <= std::size(GlProgram{}.FixedLocations));
    for (int uniform = 0; uniform < kFixedUniformCount; ++uniform)
        program.FixedLocations[uniform] =
            glGetUniformLocation(program.Program, kFixedUniformNames[uniform]);
    return &m_FixedPrograms.emplace(key, program).first->second;
}

void CGlDevice::SendFixedFunctionUniforms(GlProgram& program)
{
    // The fixed uniforms' sources (render states, viewport, clip planes) count as well. The
    // world matrices, which change between most draws, are sent on their own.
    const std::uint64_t generation =
        m_Generations[kFixedBank] * 0x9E3779B97F4A7C15ull ^ m_Generations[kFixedFunctionBank];
    const bool worldChanged = program.SentGeneration[kWorldBank] != m_Generations[kWorldBank];
    const bool restChanged = program.SentGeneration[kFixedFunctionBank] != generation;
    if (!worldChanged && !restChanged)
        return;
    program.SentGeneration[kWorldBank] = m_Generations[kWorldBank];
    program.SentGeneration[kFixedFunctionBank] = generation;
    const GLuint p = program.Program;
    const GLint* loc = program.FixedLocations;
    const D3DXMATRIX view(m_Transforms[D3DTS_VIEW]);
    if (program.bFixedVertex) {
        D3DXMATRIX worldView[kMaxBlendMatrices];
        D3DXMATRIX normal[kMaxBlendMatrices];
        for (int i = 0; i < program.BlendMatrices; ++i) {
            const D3DXMATRIX world(m_Transforms[D3DTS_WORLDMATRIX(i)]);
            D3DXMatrixMultiply(&worldView[i], &world, &view);
            normal[i] = InverseTranspose(worldView[i]);
        }
        SendMatrices(p, loc[kWorldView], worldView, program.BlendMatrices);
        SendMatrices(p, loc[kNormalMatrix], normal, program.BlendMatrices);
    }
    if (!restChanged)
        return;

    const DWORD* rs = m_RenderStates;
    const D3DXMATRIX projection(m_Transforms[D3DTS_PROJECTION]);
    if (program.bFixedVertex) {
        SendMatrices(p, loc[kProjection], &projection, 1);
        D3DXMATRIX textures[kMaxStages];
        for (int stage = 0; stage < kMaxStages; ++stage)
            textures[stage] = D3DXMATRIX(m_Transforms[D3DTS_TEXTURE0 + stage]);
        SendMatrices(p, loc[kTextureMatrix], textures, kMaxStages);

        // The enabled lights, packed in slot order as the key numbers them.
        float position[kMaxLights][4] = {}, direction[kMaxLights][4] = {};
        float diffuse[kMaxLights][4] = {}, specular[kMaxLights][4] = {};
        float ambient[kMaxLights][4] = {}, attenuation[kMaxLights][4] = {};
        float spot[kMaxLights][4] = {};
        int count = 0;
        for (const LightSlot& slot : m_Lights) {
            if (!slot.bEnabled || count == kMaxLights)
                continue;
            const D3DLIGHT9& light = slot.Light;
            D3DXVECTOR3 viewPosition, viewDirection;
            const D3DXVECTOR3 lightPosition(light.Position.x, light.Position.y, light.Position.z);
            const D3DXVECTOR3 lightDirection(light.Direction.x, light.Direction.y,
                                             light.Direction.z);
            D3DXVec3TransformCoord(&viewPosition, &lightPosition, &view);
            D3DXVec3TransformNormal(&viewDirection, &lightDirection, &view);
            const float values[7][4] = {
                {viewPosition.x, viewPosition.y, viewPosition.z, 1.0f},
                {viewDirection.x, viewDirection.y, viewDirection.z, 0.0f},
                {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, light.Diffuse.a},
                {light.Specular.r, light.Specular.g, light.Specular.b, light.Specular.a},
                {light.Ambient.r, light.Ambient.g, light.Ambient.b, light.Ambient.a},
                {light.Attenuation0, light.Attenuation1, light.Attenuation2, light.Range},
                {std::cos(light.Theta / 2.0f), std::cos(light.Phi / 2.0f), light.Falloff, 0.0f}};
            float(*targets[7])[4] = {position, direction,   diffuse, specular,
                                     ambient,  attenuation, spot};
            for (int k = 0; k < 7; ++k)
                std::copy_n(values[k], 4, targets[k][count]);
            ++count;
        }
        SendVectors(p, loc[kLightPosition], position[0], kMaxLights);
        SendVectors(p, loc[kLightDirection], direction[0], kMaxLights);
        SendVectors(p, loc[kLightDiffuse], diffuse[0], kMaxLights);
        SendVectors(p, loc[kLightSpecular], specular[0], kMaxLights);
        SendVectors(p, loc[kLightAmbient], ambient[0], kMaxLights);
        SendVectors(p, loc[kLightAttenuation], attenuation[0], kMaxLights);
        SendVectors(p, loc[kLightSpot], spot[0], kMaxLights);
        SendColor(p, loc[kMaterialDiffuse], m_Material.Diffuse);
        SendColor(p, loc[kMaterialAmbient], m_Material.Ambient);
        SendColor(p, loc[kMaterialSpecular], m_Material.Specular);
        SendColor(p, loc[kMaterialEmissive], m_Material.Emissive);
        if (loc[kMaterialPower] >= 0)
            glProgramUniform1f(p, loc[kMaterialPower], m_Material.Power);
        float rgba[4];
        D3DColorToFloats(rs[D3DRS_AMBIENT], rgba);
        SendVectors(p, loc[kAmbient], rgba, 1);

        // World-space planes to clip space: plane x inverse transpose of View x Projection.
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &view, &projection);
        const D3DXMATRIX planeMatrix = InverseTranspose(viewProjection);
        float planes[kD3DMaxUserClipPlanes][4];
        for (DWORD i = 0; i < kD3DMaxUserClipPlanes; ++i) {
            const D3DXPLANE plane(m_ClipPlanes[i][0], m_ClipPlanes[i][1], m_ClipPlanes[i][2],
                                  m_ClipPlanes[i][3]);
            D3DXPLANE clip;
            D3DXPlaneTransform(&clip, &plane, &planeMatrix);
            planes[i][0] = clip.a;
            planes[i][1] = clip.b;
            planes[i][2] = clip.c;
            planes[i][3] = clip.d;
        }
        SendVectors(p, loc[kClipPlanesFixed], planes[0], kD3DMaxUserClipPlanes);

        const float pointParams[4] = {
            AsFloat(rs[D3DRS_POINTSIZE]), AsFloat(rs[D3DRS_POINTSIZE_MIN]),
            AsFloat(rs[D3DRS_POINTSIZE_MAX]), static_cast<float>(m_Viewport.Height)};
        SendVectors(p, loc[kPointParams], pointParams, 1);
        const float pointScale[4] = {AsFloat(rs[D3DRS_POINTSCALE_A]),
                                     AsFloat(rs[D3DRS_POINTSCALE_B]),
                                     AsFloat(rs[D3DRS_POINTSCALE_C]), 0.0f};
        SendVectors(p, loc[kPointScale], pointScale, 1);
        const float viewport[4] = {
            static_cast<float>(m_Viewport.X), static_cast<float>(m_Viewport.Y),
            static_cast<float>(m_Viewport.Width), static_cast<float>(m_Viewport.Height)};
        SendVectors(p, loc[kViewport], viewport, 1);
        const float viewportZ[4] = {m_Viewport.MinZ, m_Viewport.MaxZ, 0.0f, 0.0f};
        SendVectors(p, loc[kViewportZ], viewportZ, 1);
    }
    float factor[4];
    D3DColorToFloats(rs[D3DRS_TEXTUREFACTOR], factor);
    SendVectors(p, loc[kTextureFactor], factor, 1);
}
