// The fixed-function generator alone: keys are canonical (distinct where the code differs, equal
// where it cannot), every program of a wide sweep of states compiles and links, and the key
// features produce the formulas Direct3D documents.
#include "GlslLink.h"

#include "Platform/Direct3D/FixedFunction/FixedFunction.h"
#include "Platform/Direct3D/Shader/ShaderAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

using namespace Platform::FixedFunction;

namespace {

// D3DTOP_* and D3DTA_* values the cases name.
enum : std::uint8_t {
    kDisable = 1,
    kSelectArg1 = 2,
    kModulate = 4,
    kBumpEnvMap = 22,
    kBumpEnvMapLuminance = 23,
    kDotProduct3 = 24,
    kLerp = 26,
};
enum : std::uint8_t {
    kDiffuse = 0,
    kCurrent = 1,
    kTexture = 2,
    kFactor = 3,
    kSpecular = 4,
    kTemp = 5,
    kComplement = 0x10,
    kAlphaReplicate = 0x20,
};

TextureStageState Modulate(StageTexture texture = StageTexture::Texture2D)
{
    TextureStageState stage;
    stage.colorOp = kModulate;
    stage.colorArg1 = kTexture;
    stage.colorArg2 = kCurrent;
    stage.alphaOp = kSelectArg1;
    stage.alphaArg1 = kTexture;
    stage.texture = texture;
    return stage;
}

// A lit, textured, fogged mesh: most fields matter here, so most changes show in the key.
FixedFunctionState LitMesh()
{
    FixedFunctionState s;
    s.hasNormal = true;
    s.hasDiffuse = true;
    s.texCoordSizes[0] = 2;
    s.lighting = true;
    s.specularEnable = true;
    s.lights[0] = LightKind::Directional;
    s.lights[1] = LightKind::Point;
    s.fogEnable = true;
    s.fogVertexMode = FogFormula::Linear;
    s.alphaFunc = 5;
    s.stages[0] = Modulate();
    return s;
}

// Screen-space text: XYZRHW with a colour and one texture.
FixedFunctionState ScreenText()
{
    FixedFunctionState s;
    s.pretransformed = true;
    s.hasDiffuse = true;
    s.texCoordSizes[0] = 2;
    s.stages[0] = Modulate();
    return s;
}

// Empty when the two stages compile, link, and every varying the fragment stage reads is one
// the vertex stage writes; what is wrong and both sources otherwise.
std::string CheckPair(const std::string& vertex, const std::string& fragment)
{
    std::string log = FixedFunctionTest::CompileAndLink(vertex, fragment);
    const std::regex input(R"((?:flat )?in vec4 (nd_\w+);)");
    for (std::sregex_iterator it(fragment.begin(), fragment.end(), input), end; it != end; ++it) {
        if (vertex.find("out vec4 " + (*it)[1].str() + ";") == std::string::npos)
            log += "the vertex stage does not write " + (*it)[1].str() + "\n";
    }
    if (!log.empty())
        log += "\n--- vertex:\n" + vertex + "\n--- fragment:\n" + fragment;
    return log;
}

std::string Check(const FixedFunctionState& state)
{
    const FixedFunctionProgram program = GenerateFixedFunctionProgram(MakeFixedFunctionKey(state));
    return CheckPair(program.vertex.glsl, program.fragment.glsl);
}

Platform::Shader::ShaderTranslation Translate(const char* assembly,
                                              const Platform::Shader::ShaderVariant& variant)
{
    const Platform::Shader::AssembleResult assembled = Platform::Shader::AssembleShader(assembly);
    EXPECT_TRUE(assembled.succeeded) << assembled.errors;
    return Platform::Shader::TranslateShader(assembled.tokens, variant);
}

bool Contains(const std::string& text, const std::string& fragment)
{
    return text.find(fragment) != std::string::npos;
}

bool Declares(const FixedFunctionStage& stage, const std::string& uniform)
{
    return std::find(stage.uniforms.begin(), stage.uniforms.end(), uniform) !=
               stage.uniforms.end() &&
           std::regex_search(stage.glsl, std::regex("uniform \\w+ " + uniform + "[\\[ ;=]"));
}

TEST(FixedFunctionKeyTest, PacksRoundTripAndTellsStatesApart)
{
    using Change = std::function<void(FixedFunctionState&)>;
    const std::vector<Change> changes = {
        [](auto& s) { s.hasSpecular = true; },
        [](auto& s) { s.texCoordSizes[0] = 3; },
        [](auto& s) { s.texCoordSizes[7] = 4; },
        [](auto& s) { s.vertexBlendWeights = 2; },
        [](auto& s) { s.normalizeNormals = true; },
        [](auto& s) { s.localViewer = false; },
        [](auto& s) { s.specularEnable = false; },
        [](auto& s) { s.diffuseSource = 0; },
        [](auto& s) { s.ambientSource = 1; },
        [](auto& s) { s.lights[1] = LightKind::Spot; },
        [](auto& s) { s.lights[2] = LightKind::Spot; },
        [](auto& s) {
            s.lights[7] = LightKind::Point;
            std::fill(s.lights.begin(), s.lights.end(), LightKind::Point);
        },
        [](auto& s) { s.fogVertexMode = FogFormula::Exp2; },
        [](auto& s) { s.rangeFog = true; },
        [](auto& s) { s.fogTableMode = FogFormula::Exp; },
        [](auto& s) {
            s.fogTableMode = FogFormula::Exp;
            s.fogFromW = true;
        },
        [](auto& s) { s.flatShading = true; },
        [](auto& s) { s.clipPlaneMask = 0x20; },
        [](auto& s) { s.pointSprite = true; },
        [](auto& s) { s.pointScale = true; },
        [](auto& s) { s.alphaFunc = 8; },
        [](auto& s) { s.stages[0].colorOp = kLerp; },
        [](auto& s) { s.stages[0].colorArg1 = kTexture | kComplement; },
        [](auto& s) { s.stages[0].colorArg2 = kDiffuse | kAlphaReplicate; },
        [](auto& s) { s.stages[0].alphaArg1 = kFactor; },
        [](auto& s) { s.stages[0].resultArg = kTemp; },
        [](auto& s) { s.stages[0].texCoordIndex = 1; },
        [](auto& s) { s.stages[0].texCoordGeneration = TexCoordGeneration::CameraSpaceNormal; },
        [](auto& s) { s.stages[0].transformCount = 3; },
        [](auto& s) {
            s.stages[0].transformCount = 3;
            s.stages[0].transformProjected = true;
        },
        [](auto& s) { s.stages[0].texture = StageTexture::Cube; },
        [](auto& s) { s.stages[1] = Modulate(StageTexture::Volume); },
        [](auto& s) { s.stages[7].texCoordIndex = 3; },
        [](auto& s) { s.pretransformed = true; },
    };
    const FixedFunctionState base = LitMesh();
    std::unordered_set<FixedFunctionKey> keys = {MakeFixedFunctionKey(base)};
    for (size_t i = 0; i < changes.size(); ++i) {
        FixedFunctionState s = base;
        changes[i](s);
        const FixedFunctionKey key = MakeFixedFunctionKey(s);
        EXPECT_TRUE(keys.insert(key).second) << "change " << i << " gives a key seen before";
        // The key's state packs back to the same key, and is the state given where that was
        // already canonical.
        const FixedFunctionState unpacked = UnpackFixedFunctionKey(key);
        EXPECT_EQ(MakeFixedFunctionKey(unpacked), key) << "change " << i;
        EXPECT_EQ(UnpackFixedFunctionKey(MakeFixedFunctionKey(unpacked)), unpacked);
    }
    // The base state is canonical but for its specular source: the vertex has no specular
    // colour, so the material's is used.
    FixedFunctionState canonical = base;
    canonical.specularSource = 0;
    EXPECT_EQ(UnpackFixedFunctionKey(MakeFixedFunctionKey(base)), canonical);
}

TEST(FixedFunctionKeyTest, StatesThatDrawAlikeShareAKey)
{
    using Change = std::function<void(FixedFunctionState&)>;
    const std::vector<Change> changes = {
        // What follows the first disabled stage combines nothing.
        [](auto& s) { s.stages[2] = Modulate(); },
        [](auto& s) {
            s.stages[1].alphaOp = kModulate;
            s.stages[1].colorArg1 = kSpecular;
        },
        // Arguments an operation does not read.
        [](auto& s) { s.stages[0].colorArg0 = kTemp; },
        [](auto& s) { s.stages[0].alphaArg2 = kSpecular; },
        // Lights after the first disabled one, and material sources of absent colours.
        [](auto& s) { s.lights[3] = LightKind::Spot; },
        [](auto& s) { s.specularSource = 0; },
        // Fog details of a mode not in use; the alpha test's "always".
        [](auto& s) { s.fogFromW = true; },
        [](auto& s) { s.clipPlaneMask = 0xC0; },
    };
    const FixedFunctionState base = LitMesh();
    const FixedFunctionKey key = MakeFixedFunctionKey(base);
    for (size_t i = 0; i < changes.size(); ++i) {
        FixedFunctionState s = base;
        changes[i](s);
        EXPECT_EQ(MakeFixedFunctionKey(s), key) << "change " << i;
    }
    FixedFunctionState never = base, always = base;
    never.alphaFunc = 0;
    always.alphaFunc = 8;
    EXPECT_EQ(MakeFixedFunctionKey(never), MakeFixedFunctionKey(always)) << "no alpha test";
    // Unlit and screen-space vertices ignore the lighting state.
    FixedFunctionState unlit = base;
    unlit.lighting = false;
    FixedFunctionState unlit2 = unlit;
    unlit2.lights.fill(LightKind::Spot);
    unlit2.ambientSource = 2;
    EXPECT_EQ(MakeFixedFunctionKey(unlit), MakeFixedFunctionKey(unlit2));
    FixedFunctionState text = ScreenText();
    FixedFunctionState text2 = text;
    text2.lighting = true;
    text2.vertexBlendWeights = 3;
    text2.clipPlaneMask = 1;
    text2.stages[0].transformCount = 2;
    EXPECT_EQ(MakeFixedFunctionKey(text), MakeFixedFunctionKey(text2));
    // Any bits at all read back as a sound state whose program compiles and links.
    FixedFunctionKey junk;
    junk.words.fill(~std::uint64_t{0});
    EXPECT_EQ(Check(UnpackFixedFunctionKey(junk)), "");
    std::mt19937_64 bits(20261213);
    for (int i = 0; i < 150; ++i) {
        for (std::uint64_t& word : junk.words)
            word = bits();
        const FixedFunctionState state = UnpackFixedFunctionKey(junk);
        EXPECT_EQ(UnpackFixedFunctionKey(MakeFixedFunctionKey(state)), state);
        EXPECT_EQ(Check(state), "");
    }
}

TEST(FixedFunctionGlslTest, EveryProgramOfTheSweepCompilesAndLinks)
{
    std::vector<FixedFunctionState> states = {LitMesh(), ScreenText(), FixedFunctionState{}};
    // Every colour and alpha operation with arguments from every source and modifier.
    for (std::uint8_t op = 2; op <= kLerp; ++op) {
        FixedFunctionState s = LitMesh();
        s.hasSpecular = true;
        s.stages[0].colorOp = op;
        s.stages[0].colorArg0 = static_cast<std::uint8_t>(op % 6);
        s.stages[0].colorArg1 = kTexture | (op & 1 ? kComplement : 0);
        s.stages[0].colorArg2 =
            static_cast<std::uint8_t>((op + 3) % 6 | (op & 2 ? kAlphaReplicate : 0));
        s.stages[0].alphaOp = op;
        s.stages[0].alphaArg0 = kFactor;
        s.stages[0].alphaArg1 = static_cast<std::uint8_t>((op + 1) % 6);
        s.stages[0].alphaArg2 = kTemp | kComplement;
        s.stages[0].resultArg = op & 1 ? kTemp : kCurrent;
        s.stages[1] = Modulate(StageTexture::Cube);
        s.stages[1].colorArg2 = kTemp;
        states.push_back(s);
    }
    // Lights of each kind in every slot, blending, colour sources.
    for (int weights = 0; weights <= 3; ++weights) {
        FixedFunctionState s = LitMesh();
        s.vertexBlendWeights = static_cast<std::uint8_t>(weights);
        s.hasSpecular = true;
        s.normalizeNormals = weights & 1;
        s.localViewer = weights & 2;
        for (int i = 0; i < kMaxLights; ++i)
            s.lights[i] = static_cast<LightKind>(1 + (i + weights) % 3);
        s.diffuseSource = static_cast<std::uint8_t>(weights % 3);
        s.ambientSource = static_cast<std::uint8_t>((weights + 1) % 3);
        s.emissiveSource = static_cast<std::uint8_t>((weights + 2) % 3);
        s.specularSource = static_cast<std::uint8_t>(weights % 3);
        s.hasNormal = weights != 3;
        states.push_back(s);
    }
    // Fog in every mode, on transformed and screen-space vertices.
    for (FixedFunctionState s : {LitMesh(), ScreenText()}) {
        s.fogEnable = true;
        for (int table = 0; table <= 3; ++table)
            for (int vertex = 0; vertex <= 3; ++vertex) {
                s.fogTableMode = static_cast<FogFormula>(table);
                s.fogVertexMode = static_cast<FogFormula>(vertex);
                s.rangeFog = vertex & 1;
                s.fogFromW = table & 1;
                s.hasSpecular = vertex == 0;
                states.push_back(s);
            }
    }
    // Alpha tests, clip planes, points, flat shading.
    for (std::uint8_t func = 1; func <= 8; ++func) {
        FixedFunctionState s = LitMesh();
        s.alphaFunc = func;
        s.clipPlaneMask = static_cast<std::uint8_t>(func * 7);
        s.pointSprite = func & 1;
        s.pointScale = func & 2;
        s.flatShading = func & 4;
        states.push_back(s);
    }
    // Coordinate generation and transforms on every stage, each texture kind, bump mapping.
    for (int count = 0; count <= 4; ++count) {
        FixedFunctionState s = LitMesh();
        for (int stage = 0; stage < kMaxStages; ++stage) {
            s.texCoordSizes[stage] = static_cast<std::uint8_t>(1 + (stage + count) % 4);
            s.stages[stage] = Modulate(static_cast<StageTexture>(1 + (stage + count) % 3));
            s.stages[stage].texCoordIndex = static_cast<std::uint8_t>(7 - stage);
            s.stages[stage].texCoordGeneration =
                static_cast<TexCoordGeneration>((stage + count) % 4);
            s.stages[stage].transformCount = static_cast<std::uint8_t>(count);
            s.stages[stage].transformProjected = stage & 1;
        }
        s.stages[count].colorOp = count & 1 ? kBumpEnvMap : kBumpEnvMapLuminance;
        s.stages[count].texture = StageTexture::Texture2D;
        states.push_back(s);
    }
    for (const FixedFunctionState& s : states)
        EXPECT_EQ(Check(s), "");
}

TEST(FixedFunctionGlslTest, VertexStageFollowsDirect3DFormulas)
{
    FixedFunctionState s = LitMesh();
    s.lights[2] = LightKind::Spot;
    s.vertexBlendWeights = 1;
    s.clipPlaneMask = 0x5;
    s.stages[0].texCoordIndex = 0;
    s.stages[0].transformCount = 2;
    s.stages[1] = Modulate();
    s.stages[1].texCoordGeneration = TexCoordGeneration::CameraSpaceReflectionVector;
    s.stages[1].transformCount = 3;
    s.stages[1].transformProjected = true;
    const FixedFunctionStage vs = GenerateFixedFunctionVertex(MakeFixedFunctionKey(s));
    for (const char* fragment : {
             // Inputs at the translator's locations, outputs under its varying names.
             "layout(location = 0) in vec4 nd_in_position0;",
             "layout(location = 3) in vec4 nd_in_normal0;",
             "layout(location = 1) in vec4 nd_in_blendweight0;",
             "layout(location = 4) in vec4 nd_in_color0;",
             "layout(location = 8) in vec4 nd_in_texcoord0;",
             "out vec4 nd_color0;",
             "out vec4 nd_texcoord1;",
             "out vec4 nd_fog0;",
             // Two blend matrices, the second weighted by what the first leaves.
             "nd_weights[1] = 1.0 - nd_in_blendweight0[0];",
             "nd_view_pos += nd_weights[i] * (nd_world_view[i] * nd_in_position0);",
             "gl_ClipDistance[2] = dot(nd_position, nd_clip_planes[2]);",
             // Attenuation, range and the spot cone.
             "float denom = a.x + a.y * dist + a.z * dist * dist;",
             "float f = dist > a.w ? 0.0 : (denom > 0.0 ? 1.0 / denom : 1.0);",
             "f *= rho > s.x ? 1.0 : (rho <= s.y ? 0.0 : pow(clamp((rho - s.y) / (s.x - s.y), "
             "0.0, 1.0), s.z));",
             "nd_color0 = vec4(clamp(nd_me.rgb + nd_ma.rgb * (nd_ambient.rgb + nd_light_amb) + "
             "nd_md.rgb * nd_light_dif, 0.0, 1.0), nd_md.a);",
             // 2-D coordinates padded with 1 in z for the transform; projected divisor in w.
             "nd_texcoord0 = (nd_texture_matrix[0] * vec4(nd_in_texcoord0.xy, 1.0, 0.0));",
             "nd_texcoord1 = (nd_texture_matrix[1] * vec4(reflect(nd_eye_dir, nd_normal), 1.0));",
             "nd_texcoord1.w = nd_texcoord1[2];",
             "nd_fog0 = vec4(clamp((nd_fog_params.y - abs(nd_v.z)) * nd_fog_params.w, 0.0, 1.0));",
             "gl_Position = vec4(nd_position.xy * nd_pos_adjust.zw + nd_pos_adjust.xy * "
             "nd_position.w, nd_position.zw);",
         })
        EXPECT_TRUE(Contains(vs.glsl, fragment)) << fragment << "\nin:\n" << vs.glsl;
    for (const char* uniform :
         {"nd_world_view", "nd_normal_matrix", "nd_projection", "nd_texture_matrix",
          "nd_light_position", "nd_light_spot", "nd_material_power", "nd_ambient", "nd_clip_planes",
          "nd_fog_params", "nd_pos_adjust", "nd_point_params"})
        EXPECT_TRUE(Declares(vs, uniform)) << uniform;

    // Screen-space vertices: pixels back to clip space with w = 1 / rhw, no lighting.
    const FixedFunctionStage text = GenerateFixedFunctionVertex(MakeFixedFunctionKey(ScreenText()));
    EXPECT_TRUE(Contains(text.glsl, "float nd_w = nd_p.w != 0.0 ? 1.0 / nd_p.w : 1.0;"));
    EXPECT_TRUE(Contains(text.glsl, "vec4 nd_position = vec4(nd_ndc * nd_w, nd_z * nd_w, nd_w);"));
    EXPECT_TRUE(Contains(text.glsl, "nd_texcoord0 = nd_in_texcoord0;"));
    EXPECT_TRUE(Declares(text, "nd_viewport"));
    EXPECT_FALSE(Declares(text, "nd_world_view"));
    EXPECT_FALSE(Contains(text.glsl, "nd_light"));
}

TEST(FixedFunctionGlslTest, PixelStageCombinesTestsAndFogs)
{
    FixedFunctionState s = LitMesh();
    s.stages[0] = Modulate();
    s.stages[1].colorOp = kDotProduct3;
    s.stages[1].colorArg1 = kFactor;
    s.stages[1].colorArg2 = kCurrent | kComplement;
    s.stages[1].alphaOp = kLerp;
    s.stages[1].alphaArg0 = kDiffuse | kAlphaReplicate;
    s.stages[1].resultArg = kTemp;
    s.stages[2] = Modulate(StageTexture::Cube);
    s.stages[2].colorArg2 = kTemp;
    s.fogTableMode = FogFormula::Exp2;
    s.fogFromW = true;
    const FixedFunctionStage ps = GenerateFixedFunctionFragment(MakeFixedFunctionKey(s));
    for (const char* fragment : {
             "vec4 nd_tex0 = texture(nd_ps_s0, nd_tc0.xy);",
             "vec4 nd_result0 = vec4((nd_tex0 * nd_current).rgb, (nd_tex0).a);",
             "nd_current = clamp(nd_result0, 0.0, 1.0);",
             "vec4(dot(nd_texture_factor.rgb - 0.5, (vec4(1.0) - nd_current).rgb - 0.5) * 4.0)",
             "nd_result1.a = nd_result1.r;",
             "(mix(nd_current, nd_tex1, nd_color0.aaaa)).a" /* alpha args default to texture */,
             "nd_temp = clamp(nd_result1, 0.0, 1.0);",
             "vec4 nd_tex2 = texture(nd_ps_s2, nd_tc2.xyz);",
             "nd_color.rgb = clamp(nd_color.rgb + nd_color1.rgb, 0.0, 1.0);",
             "nd_color.rgb = mix(nd_fog_color.rgb, nd_color.rgb, clamp(exp(-(nd_fog_params.z * "
             "(1.0 / gl_FragCoord.w)) * (nd_fog_params.z * (1.0 / gl_FragCoord.w))), 0.0, 1.0));",
             "if (!(nd_alpha > nd_alpha_ref)) discard;",
             "nd_oC0 = nd_color;",
         })
        EXPECT_TRUE(Contains(ps.glsl, fragment)) << fragment << "\nin:\n" << ps.glsl;
    for (const char* uniform : {"nd_ps_s0", "nd_ps_s2", "nd_texture_factor", "nd_fog_color",
                                "nd_fog_params", "nd_alpha_ref"})
        EXPECT_TRUE(Declares(ps, uniform)) << uniform;
    EXPECT_TRUE(Contains(ps.glsl, "uniform samplerCube nd_ps_s2;"));

    // A bump stage moves and (with luminance) scales the next stage's lookup.
    FixedFunctionState bump = ScreenText();
    bump.stages[0].colorOp = kBumpEnvMapLuminance;
    bump.stages[1] = Modulate();
    bump.texCoordSizes[1] = 2;
    bump.stages[1].texCoordIndex = 1;
    const FixedFunctionStage bumped = GenerateFixedFunctionFragment(MakeFixedFunctionKey(bump));
    for (const char* fragment :
         {"nd_bump_offset = vec2(dot(nd_bumpenv_mat[0].xz, nd_tex0.xy), "
          "dot(nd_bumpenv_mat[0].yw, nd_tex0.xy));",
          "nd_bump_lum = clamp(nd_tex0.z * nd_bumpenv_lum[0].x + nd_bumpenv_lum[0].y, 0.0, "
          "1.0);",
          "nd_tc1.xy += nd_bump_offset;", "nd_tex1.rgb *= nd_bump_lum;"})
        EXPECT_TRUE(Contains(bumped.glsl, fragment)) << fragment << "\nin:\n" << bumped.glsl;

    // No stage: the diffuse colour as it is; a stage with no texture reads white.
    FixedFunctionState plain = ScreenText();
    plain.stages[0].texture = StageTexture::None;
    const FixedFunctionStage white = GenerateFixedFunctionFragment(MakeFixedFunctionKey(plain));
    EXPECT_TRUE(Contains(white.glsl, "vec4 nd_tex0 = vec4(1.0);"));
    EXPECT_FALSE(Contains(white.glsl, "sampler"));
    // So does the specular colour of an unlit vertex that has none.
    plain.stages[0].colorArg2 = kSpecular;
    EXPECT_TRUE(Contains(GenerateFixedFunctionFragment(MakeFixedFunctionKey(plain)).glsl,
                         "vec4((nd_tex0 * vec4(1.0)).rgb"));
    // Point sprites take their coordinates across the point.
    FixedFunctionState sprite = LitMesh();
    sprite.pointSprite = true;
    EXPECT_TRUE(Contains(GenerateFixedFunctionFragment(MakeFixedFunctionKey(sprite)).glsl,
                         "vec4 nd_tc0 = vec4(gl_PointCoord, 0.0, 1.0);"));
}

// Either stage pairs with a translated shader of the other stage, as when an effect sets only
// one shader: the varyings meet by name, and the fragment stage's list tells a vertex shader
// what to write.
TEST(FixedFunctionGlslTest, StagesPairWithTranslatedShaders)
{
    using Platform::Shader::DeclUsage;
    using Platform::Shader::Semantic;
    FixedFunctionState s = LitMesh();
    s.hasSpecular = true;
    s.stages[1] = Modulate();
    s.stages[1].colorArg2 = kSpecular;
    const FixedFunctionKey key = MakeFixedFunctionKey(s);
    const FixedFunctionStage fragment = GenerateFixedFunctionFragment(key);
    const std::vector<Semantic> expected = {{DeclUsage::Color, 0},
                                            {DeclUsage::TexCoord, 0},
                                            {DeclUsage::TexCoord, 1},
                                            {DeclUsage::Color, 1},
                                            {DeclUsage::Fog, 0}};
    EXPECT_EQ(fragment.varyings.size(), expected.size());
    for (const Semantic& semantic : expected)
        EXPECT_NE(std::find(fragment.varyings.begin(), fragment.varyings.end(), semantic),
                  fragment.varyings.end())
            << Platform::Shader::VaryingName(semantic);

    Platform::Shader::ShaderVariant vertexVariant;
    vertexVariant.pixelInputsKnown = true;
    for (const Semantic& semantic : fragment.varyings)
        vertexVariant.pixelInputs[vertexVariant.pixelInputCount++] = semantic;
    const auto vs = Translate("vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oT0, v0\n"
                              "mov oFog, c4.x\n",
                              vertexVariant);
    ASSERT_TRUE(vs.succeeded) << vs.error;
    EXPECT_EQ(CheckPair(vs.glsl, fragment.glsl), "");

    Platform::Shader::ShaderVariant pixelVariant;
    pixelVariant.fog = Platform::Shader::FogMode::Vertex;
    const auto ps = Translate("ps_2_0\ndcl t1\ndcl v1\ndcl_2d s0\ntexld r0, t1, s0\n"
                              "mul r0, r0, v1\nmov oC0, r0\n",
                              pixelVariant);
    ASSERT_TRUE(ps.succeeded) << ps.error;
    EXPECT_EQ(CheckPair(GenerateFixedFunctionVertex(key).glsl, ps.glsl), "");
}

// The device's own numbers fill the state: render states, stage states, vertex formats and
// declarations, and the projection's kind.
TEST(FixedFunctionStateTest, FillsFromDirect3DNumbers)
{
    std::array<DWORD, kD3DRenderStateCount> rs{};
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = 1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = 2;
    rs[D3DRS_VERTEXBLEND] = 3;
    rs[D3DRS_FOGENABLE] = TRUE;
    rs[D3DRS_FOGTABLEMODE] = 2;
    rs[D3DRS_SHADEMODE] = 1;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_CLIPPLANEENABLE] = 0x41;
    rs[D3DRS_ALPHAFUNC] = 7;
    FixedFunctionState s;
    ApplyRenderStates(s, rs);
    EXPECT_TRUE(s.lighting && s.localViewer && s.colorVertex && s.fogEnable && s.flatShading);
    EXPECT_EQ(s.fogTableMode, FogFormula::Exp2);
    EXPECT_EQ(s.clipPlaneMask, 0x01);
    EXPECT_EQ(s.alphaFunc, 8) << "the alpha test is off";
    EXPECT_EQ(s.vertexBlendWeights, 3);
    rs[D3DRS_ALPHATESTENABLE] = TRUE;
    rs[D3DRS_CLIPPING] = FALSE;
    rs[D3DRS_VERTEXBLEND] = 255;  // tweening
    ApplyRenderStates(s, rs);
    EXPECT_EQ(s.alphaFunc, 7);
    EXPECT_EQ(s.clipPlaneMask, 0) << "no clipping, no user planes";
    EXPECT_EQ(s.vertexBlendWeights, 0);

    // Three betas of which the last holds the indices: two weights at most.
    rs[D3DRS_VERTEXBLEND] = 3;
    ApplyRenderStates(s, rs);
    ApplyVertexFormat(s, D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_SPECULAR |
                             D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE1(2));
    EXPECT_EQ(s.vertexBlendWeights, 2);
    EXPECT_TRUE(s.hasNormal && s.hasSpecular && !s.hasDiffuse && !s.pretransformed);
    EXPECT_EQ(s.texCoordSizes, (std::array<std::uint8_t, 8>{2, 3, 1, 0, 0, 0, 0, 0}));
    ApplyVertexFormat(s, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_TRUE(s.pretransformed && s.hasDiffuse && !s.hasNormal);
    EXPECT_EQ(s.vertexBlendWeights, 0);

    ApplyRenderStates(s, rs);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {1, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        {1, 16, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END,
        {0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},  // beyond the end
    };
    ApplyVertexDeclaration(s, elements);
    EXPECT_EQ(s.vertexBlendWeights, 1);
    EXPECT_TRUE(s.hasNormal && s.hasDiffuse && !s.hasSpecular && !s.pretransformed);
    EXPECT_EQ(s.texCoordSizes, (std::array<std::uint8_t, 8>{0, 3, 0, 0, 0, 0, 0, 0}));

    std::array<DWORD, kD3DTextureStageStateCount> tss{};
    tss[D3DTSS_COLOROP] = 26;
    tss[D3DTSS_COLORARG0] = 0x23;
    tss[D3DTSS_RESULTARG] = 5;
    tss[D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1;
    tss[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_PROJECTED | 3;
    ApplyStageStates(s, 2, tss, StageTexture::Cube);
    const TextureStageState& t = s.stages[2];
    EXPECT_EQ(t.colorOp, 26);
    EXPECT_EQ(t.colorArg0, 0x23);
    EXPECT_EQ(t.resultArg, 5);
    EXPECT_EQ(t.texCoordIndex, 1);
    EXPECT_EQ(t.texCoordGeneration, TexCoordGeneration::CameraSpaceReflectionVector);
    EXPECT_EQ(t.transformCount, 3);
    EXPECT_TRUE(t.transformProjected);
    EXPECT_EQ(t.texture, StageTexture::Cube);
    ApplyStageStates(s, 8, tss, StageTexture::None);  // no such stage: ignored

    D3DMATRIX projection = {};
    projection.m[2][3] = 1.0f;
    ApplyProjection(s, projection);
    EXPECT_TRUE(s.fogFromW);
    projection.m[2][3] = 0.0f;
    ApplyProjection(s, projection);
    EXPECT_FALSE(s.fogFromW);
}

}  // namespace
