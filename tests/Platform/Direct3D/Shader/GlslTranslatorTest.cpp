#include "GlslCheck.h"
#include "ShaderPrograms.h"

#include "Platform/Direct3D/Shader/ShaderAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Platform::Shader;
using ShaderTest::Translate;

namespace {

struct Golden {
    const char* source;
    std::vector<const char*> fragments;  // each must appear in the GLSL
};

void ExpectGoldens(const std::vector<Golden>& cases, const ShaderVariant& variant = {})
{
    for (const Golden& c : cases) {
        const ShaderTranslation t = Translate(c.source, variant);
        for (const char* fragment : c.fragments)
            EXPECT_NE(t.glsl.find(fragment), std::string::npos)
                << "missing: " << fragment << "\nin the translation of:\n"
                << c.source << "\n"
                << t.glsl;
    }
}

bool Has(const std::vector<Semantic>& list, DeclUsage usage, int index)
{
    return std::find(list.begin(), list.end(), Semantic{usage, static_cast<std::uint8_t>(index)}) !=
           list.end();
}

const char* const kVs = "vs_2_0\ndcl_position v0\ndcl_normal v1\n";
const char* const kVs11 = "vs_1_1\ndcl_position v0\n";
const char* const kVs2x = "vs_2_x\ndcl_position v0\n";
const char* const kVs3 = "vs_3_0\ndcl_position v0\n";
const char* const kPs2 = "ps_2_0\ndcl t0\ndcl v0\ndcl_2d s0\ndcl_cube s1\n";
const char* const kPs2x = "ps_2_x\ndcl t0\ndcl v0\ndcl_2d s0\n";
const char* const kPs3 = "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\n";

std::string With(const char* header, const char* body)
{
    return std::string(header) + body + "\n";
}

}  // namespace

TEST(GlslTranslator, EveryProgramTranslatesToCompilingGlsl)
{
    ShaderVariant variants[4];
    variants[1].fog = FogMode::Vertex;
    variants[1].alphaFunc = 5;
    variants[1].clipPlaneMask = 0x3F;
    variants[2].fog = FogMode::Exp2;
    variants[2].fogFromW = true;
    variants[2].ps1TextureKinds = 0xFFFF;  // every ps_1_x stage a volume texture
    variants[3].pixelInputsKnown = true;
    variants[3].pixelInputCount = 2;
    variants[3].pixelInputs[0] = {DeclUsage::TexCoord, 7};
    variants[3].pixelInputs[1] = {DeclUsage::Color, 0};
    variants[3].ps1ProjectedStages = 0xFF;
    for (const ShaderTest::NamedProgram& program : ShaderTest::Programs())
        for (const ShaderVariant& variant : variants) {
            SCOPED_TRACE(program.name);
            const ShaderTranslation t = Translate(program.source, variant);
            EXPECT_TRUE(t.succeeded);
        }
}

TEST(GlslTranslator, ArithmeticInstructions)
{
    ExpectGoldens({
        {With(kVs, "mov r0, v0").c_str(), {"    r0 = v0;\n"}},
        {With(kVs, "add r0, v0, c1").c_str(), {"r0 = v0 + nd_vs_c[1];"}},
        {With(kVs, "sub r0.xy, v0, -c1").c_str(), {"r0.xy = (v0 - (-nd_vs_c[1])).xy;"}},
        {With(kVs, "mul r0, v0.yzxw, c1.x").c_str(), {"r0 = v0.yzxw * nd_vs_c[1].xxxx;"}},
        {With(kVs, "mad r0, v0, c1, c2").c_str(), {"r0 = v0 * nd_vs_c[1] + nd_vs_c[2];"}},
        {With(kVs, "rcp r0.x, v0.y").c_str(), {"r0.x = (vec4(nd_rcp(v0.y))).x;"}},
        {With(kVs, "rcp r0, v0").c_str(), {"r0 = vec4(nd_rcp(v0.x));"}},
        {With(kVs, "rsq r0, v0.x").c_str(), {"r0 = vec4(nd_rsq(v0.x));"}},
        {With(kVs, "exp r0, v0.y").c_str(), {"r0 = vec4(exp2(v0.y));"}},
        {With(kVs, "log r0, v0.y").c_str(), {"r0 = vec4(nd_log(v0.y));"}},
        {With(kVs, "pow r0, v0.x, c1.y").c_str(), {"r0 = vec4(nd_pow(v0.x, nd_vs_c[1].y));"}},
        {With(kVs, "dp3 r0, v0, c1").c_str(), {"r0 = vec4(dot(v0.xyz, nd_vs_c[1].xyz));"}},
        {With(kVs, "dp4 r0, v0, c1").c_str(), {"r0 = vec4(dot(v0, nd_vs_c[1]));"}},
        {With(kVs, "min r0, v0, c1").c_str(), {"r0 = min(v0, nd_vs_c[1]);"}},
        {With(kVs, "max r0, v0, c1").c_str(), {"r0 = max(v0, nd_vs_c[1]);"}},
        {With(kVs, "slt r0, v0, c1").c_str(), {"r0 = vec4(lessThan(v0, nd_vs_c[1]));"}},
        {With(kVs, "sge r0, v0, c1").c_str(), {"r0 = vec4(greaterThanEqual(v0, nd_vs_c[1]));"}},
        {With(kVs, "lit r0, v0").c_str(), {"r0 = nd_lit(v0);"}},
        {With(kVs, "dst r0, v0, v1").c_str(), {"r0 = vec4(1.0, (v0).y * (v1).y, (v0).z, (v1).w);"}},
        {With(kVs, "lrp r0, v0, v1, c0").c_str(), {"r0 = mix(nd_vs_c[0], v1, v0);"}},
        {With(kVs, "frc r0, v0").c_str(), {"r0 = fract(v0);"}},
        {With(kVs, "abs r0, v0").c_str(), {"r0 = abs(v0);"}},
        {With(kVs, "sgn r0, v0, r1, r2").c_str(), {"r0 = sign(v0);"}},
        {With(kVs, "nrm r0, v0").c_str(), {"r0 = nd_nrm(v0);"}},
        {With(kVs, "crs r0.xyz, v0, v1").c_str(),
         {"r0.xyz = (vec4(cross(v0.xyz, v1.xyz), 0.0)).xyz;"}},
        {With(kVs, "sincos r0.xy, v0.x, c1, c2").c_str(),
         {"r0.xy = (vec4(cos(v0.x), sin(v0.x), 0.0, 0.0)).xy;"}},
        {With(kVs3, "sincos r0.y, v0.z").c_str(),
         {"r0.y = (vec4(cos(v0.z), sin(v0.z), 0.0, 0.0)).y;"}},
        {With(kVs, "m4x4 r0, v0, c4").c_str(),
         {"r0 = vec4(dot(v0, nd_vs_c[4]), dot(v0, nd_vs_c[5]), dot(v0, nd_vs_c[6]), "
          "dot(v0, nd_vs_c[7]));"}},
        {With(kVs, "m4x3 r0.xyz, v0, c4").c_str(), {"dot(v0, nd_vs_c[6]), 0.0)).xyz;"}},
        {With(kVs, "m3x4 r0, v0, c4").c_str(), {"dot(v0.xyz, nd_vs_c[7].xyz))"}},
        {With(kVs, "m3x3 r0.xyz, v0, c4").c_str(), {"dot(v0.xyz, nd_vs_c[6].xyz), 0.0)).xyz;"}},
        {With(kVs, "m3x2 r0.xy, v0, c4").c_str(),
         {"r0.xy = (vec4(dot(v0.xyz, nd_vs_c[4].xyz), dot(v0.xyz, nd_vs_c[5].xyz), 0.0, "
          "0.0)).xy;"}},
        {With(kVs11, "expp r0, v0.w").c_str(), {"r0 = nd_expp1(v0.w);"}},
        {With(kVs11, "logp r0, v0.w").c_str(), {"r0 = vec4(nd_log(v0.w));"}},
        {With(kVs, "expp r0, v0.w").c_str(), {"r0 = vec4(exp2(v0.w));"}},
    });
}

TEST(GlslTranslator, DirectXArithmeticRulesLiveInTheHelpers)
{
    const ShaderTranslation t = Translate(With(kVs, "mov oPos, v0"));
    for (const char* rule : {
             "float nd_rcp(float x) { return x == 0.0 ? nd_FLT_MAX : 1.0 / x; }",
             "a == 0.0 ? nd_FLT_MAX : inversesqrt(a)",  // rsq of |x|, 0 gives the maximum
             "a == 0.0 ? -nd_FLT_MAX : log2(a)",        // log2 of |x|
             "return exp2(y * log2(a));",               // pow of |x|
             "clamp(s.w, -127.9961, 127.9961)",         // lit's exponent range
         })
        EXPECT_NE(t.glsl.find(rule), std::string::npos) << rule;
}

TEST(GlslTranslator, ModifiersSwizzlesAndMasks)
{
    ExpectGoldens({
        {With(kVs, "mov_sat r0.yw, -v0.xxzz").c_str(),
         {"vec4 nd_t0 = (-v0.xxzz);", "nd_t0 = clamp(nd_t0, 0.0, 1.0);", "r0.yw = (nd_t0).yw;"}},
        {With(kVs3, "add r0, v0_abs, -c0_abs").c_str(), {"r0 = abs(v0) + (-abs(nd_vs_c[0]));"}},
        {"ps_1_1\ntex t0\nmad r0, t0_bx2, -t0_bias, 1-t0\n",
         {"vec4 nd_t0 = (2.0 * t0 - 1.0) * (0.5 - t0) + (1.0 - t0);"}},
        {"ps_1_1\ntex t0\nmul_x2 r0, t0, -t0_bx2\n", {"(1.0 - 2.0 * t0)", "nd_t0 *= 2.0;"}},
        {"ps_1_4\ntexld r0, t0\nmul_d4_sat r0, r0_x2, -r0_x2\n",
         {"(2.0 * r0) * (-2.0 * r0)", "nd_t0 *= 0.25;", "nd_t0 = clamp(nd_t0, -8.0, 8.0);",
          "nd_t0 = clamp(nd_t0, 0.0, 1.0);"}},
        {"ps_2_0\ndcl t0\nmov_pp oC0, t0.xyzw\n", {"oC0 = t0;"}},
        // Replicate swizzles repeat their last component.
        {With(kVs, "mov r0, v0.zy").c_str(), {"r0 = v0.zyyy;"}},
        {"ps_1_1\ntex t0\nmov r0, t0.b\n", {"vec4 nd_t0 = t0.zzzz;"}},
    });
}

TEST(GlslTranslator, RelativeAddressingAndDefinitions)
{
    ExpectGoldens({
        {With(kVs, "mova a0.xy, v0\nmov r0, c[a0.y + 4]").c_str(),
         {"ivec4 a0 = ivec4(0);", "a0.xy = (ivec4(floor((v0) + 0.5))).xy;",
          "r0 = nd_vs_cRel(a0.y + 4);", "return uint(i) < 256u ? nd_vs_c[i] : vec4(0.0);"}},
        {With(kVs11, "mov a0.x, v0.x\nmov r0, c[a0.x]").c_str(),
         {"a0.x = (ivec4(floor((v0.xxxx) + 0.5))).x;", "r0 = nd_vs_cRel(a0.x);"}},
        {With(kVs, "def c3, 1, 0.5, -2e-3, 0\nmov r0, c[a0.x + 1]\nadd r0, r0, c3").c_str(),
         {"const vec4 nd_vs_cd3 = vec4(1.0, 0.5, -0.002, 0.0);", "if (i == 3) return nd_vs_cd3;",
          "r0 = r0 + nd_vs_cd3;"}},
        {"ps_2_0\ndef c31, 1, 2, 3, 4\nmov oC0, c31\n",
         {"uniform vec4 nd_ps_c[32];", "oC0 = nd_ps_cd31;"}},
        {"ps_3_0\ndefi i0, 3, 0, 1, 0\nloop aL, i0\nmov oC0, c[aL + 1]\nendloop\n",
         {"const ivec4 nd_ps_id0 = ivec4(3, 0, 1, 0);", "uniform vec4 nd_ps_c[224];",
          "oC0 = nd_ps_cRel(aL + 1);"}},
    });
}

TEST(GlslTranslator, FlowControl)
{
    ExpectGoldens({
        {With(kVs, "rep i1\nadd r0, r0, c0\nendrep").c_str(),
         {"for (int nd_n0 = 0; nd_n0 < clamp(nd_vs_i[1].x, 0, 255); ++nd_n0) {\n"
          "        r0 = r0 + nd_vs_c[0];\n    }"}},
        {With(kVs, "loop aL, i0\nrep i2\nmov r0, c[aL + 2]\nendrep\nendloop").c_str(),
         {"int nd_aL0 = aL;", "aL = nd_vs_i[0].y;",
          "for (int nd_n0 = 0; nd_n0 < clamp(nd_vs_i[0].x, 0, 255); ++nd_n0, aL += "
          "nd_vs_i[0].z) {",
          "for (int nd_n1 = 0;", "r0 = nd_vs_cRel(aL + 2);", "aL = nd_aL0;"}},
        {With(kVs, "if b3\nmov r0, c0\nelse\nmov r0, c1\nendif").c_str(),
         {"if (nd_vs_b[3]) {\n        r0 = nd_vs_c[0];\n    } else {\n        r0 = "
          "nd_vs_c[1];\n    }"}},
        {With(kVs, "defb b2, false\nif !b2\nmov r0, c0\nendif").c_str(),
         {"const bool nd_vs_bd2 = false;", "if (!nd_vs_bd2) {"}},
        {With(kVs2x, "rep i0\nif_ge v0.x, c0.y\nbreak_ne r0.x, c1.x\nbreakp !p0.y\nbreak\nendif\n"
                     "endrep")
             .c_str(),
         {"if (v0.x >= nd_vs_c[0].y) {", "if (r0.x != nd_vs_c[1].x) break;", "if (!p0.y) break;",
          "            break;"}},
        {With(kVs2x, "setp_le p0.xy, v0, c0\n(p0.y) mov r0.xz, v0\n(!p0) add r1, v0, c1").c_str(),
         {"bvec4 nd_t0 = lessThanEqual(v0, nd_vs_c[0]);", "p0.xy = (nd_t0).xy;",
          "if (p0.y) r0.x = (nd_t0).x;", "if (p0.y) r0.z = (nd_t0).z;",
          "if (!p0.w) r1.w = (nd_t0).w;"}},
        {With(kVs, "call l2\ncallnz l7, !b0\nret\nlabel l2\nmov r0, c0\nret\nlabel l7\nret")
             .c_str(),
         {"void nd_l2();\nvoid nd_l7();", "    nd_l2();\n", "if (!nd_vs_b[0]) nd_l7();",
          "void nd_l2()\n{\n    r0 = nd_vs_c[0];\n    return;\n}"}},
        {With(kVs2x, "callnz l1, p0.z\nret\nlabel l1\nret").c_str(), {"if (p0.z) nd_l1();"}},
    });
}

TEST(GlslTranslator, PixelShader2And3Instructions)
{
    ExpectGoldens({
        {With(kPs2, "texld r0, t0, s0").c_str(), {"r0 = texture(nd_ps_s0, (t0).xy);"}},
        {With(kPs2, "texldp r0, t0, s1").c_str(), {"r0 = texture(nd_ps_s1, nd_proj(t0).xyz);"}},
        {With(kPs2, "texldb r0, t0, s0").c_str(), {"r0 = texture(nd_ps_s0, (t0).xy, (t0).w);"}},
        {"ps_2_0\ndcl t0\ndcl_volume s3\ntexld r0, t0, s3\n",
         {"uniform sampler3D nd_ps_s3;", "texture(nd_ps_s3, (t0).xyz)"}},
        {With(kPs2, "texkill t0").c_str(), {"if (any(lessThan(t0.xyz, vec3(0.0)))) discard;"}},
        {With(kPs2, "mov r0, t0\ntexkill r0.xy").c_str(),
         {"if (any(lessThan(r0.xy, vec2(0.0)))) discard;"}},
        {With(kPs2, "cmp r0, t0, v0, c0").c_str(),
         {"r0 = mix(nd_ps_c[0], v0, greaterThanEqual(t0, vec4(0.0)));"}},
        {With(kPs2, "dp2add r0, t0, v0, c0.z").c_str(),
         {"r0 = vec4(dot(t0.xy, v0.xy) + nd_ps_c[0].z);"}},
        {With(kPs2, "mov oDepth, t0.x").c_str(), {"oDepth = t0.xxxx;", "gl_FragDepth = oDepth.x;"}},
        {With(kPs2x, "dsx r0, t0\ndsy r1, t0").c_str(), {"r0 = dFdx(t0);", "r1 = dFdy(t0);"}},
        {With(kPs2x, "texldd r0, t0, s0, v0, t0").c_str(),
         {"r0 = textureGrad(nd_ps_s0, (t0).xy, (v0).xy, (t0).xy);"}},
        {With(kPs3, "texld r0, v0, s0.wzyx\ntexldl r1, v0, s0").c_str(),
         {"r0 = texture(nd_ps_s0, (v0).xy).wzyx;", "r1 = textureLod(nd_ps_s0, (v0).xy, (v0).w);"}},
        {"ps_3_0\ndcl vPos.xy\ndcl vFace\nadd oC0, vPos, vFace\n",
         {"vPos = vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0);",
          "vFace = vec4(gl_FrontFacing ? 1.0 : -1.0);", "oC0 = vPos + vFace;"}},
        {"ps_2_0\ndcl t0\nmov oC0, t0\nmov oC2, t0\n",
         {"layout(location = 0) out vec4 nd_oC0;", "layout(location = 2) out vec4 nd_oC2;",
          "nd_oC2 = oC2;"}},
    });
}

TEST(GlslTranslator, PixelShader1xTextureStageInstructions)
{
    ExpectGoldens({
        {"ps_1_1\ntex t0\nmul r0, t0, c0\n",
         {"t0 = texture(nd_ps_s0, (nd_texcoord0).xy);",
          "vec4 nd_t0 = t0 * clamp(nd_ps_c[0], -1.0, 1.0);", "nd_t0 = clamp(nd_t0, -1.0, 1.0);",
          "vec4 nd_color = r0;"}},
        {"ps_1_1\ntexcoord t1\nmov r0, t1\n",
         {"t1 = vec4(clamp(nd_texcoord1.xyz, 0.0, 1.0), 1.0);"}},
        {"ps_1_1\ntexkill t2\n",
         {"if (any(lessThan(nd_texcoord2.xyz, vec3(0.0)))) discard;", "in vec4 nd_texcoord2;"}},
        {"ps_1_1\ntex t0\ntexbem t1, t0\ntexbeml t2, t0\n",
         {"t1 = texture(nd_ps_s1, (vec4(nd_texcoord1.xy + vec2(dot(nd_bumpenv_mat[1].xz, (t0).xy), "
          "dot(nd_bumpenv_mat[1].yw, (t0).xy)), 0.0, 0.0)).xy);",
          "* vec4(vec3(clamp((t0).z * nd_bumpenv_lum[2].x + nd_bumpenv_lum[2].y, 0.0, 1.0)), "
          "1.0);",
          "uniform vec4 nd_bumpenv_mat[8];"}},
        {"ps_1_1\ntex t0\ntexreg2ar t1, t0\ntexreg2gb t2, t0\n",
         {"texture(nd_ps_s1, (vec4((t0).wx, 0.0, 0.0)).xy)",
          "texture(nd_ps_s2, (vec4((t0).yz, 0.0, 0.0)).xy)"}},
        {"ps_1_2\ntex t0\ntexreg2rgb t1, t0\ntexdp3tex t2, t0\ntexdp3 t3, t0\n",
         {"uniform samplerCube nd_ps_s1;", "texture(nd_ps_s1, (vec4((t0).xyz, 0.0)).xyz)",
          "texture(nd_ps_s2, (vec4(dot(nd_texcoord2.xyz, (t0).xyz), 0.0, 0.0, 0.0)).xy)",
          "t3 = vec4(dot(nd_texcoord3.xyz, (t0).xyz));"}},
        {"ps_1_1\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\n",
         {"t1 = vec4(dot(nd_texcoord1.xyz, ((2.0 * t0 - 1.0)).xyz));",
          "t2 = texture(nd_ps_s2, (vec4(t1.x, dot(nd_texcoord2.xyz, ((2.0 * t0 - 1.0)).xyz), 0.0, "
          "0.0)).xy);"}},
        {"ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\n",
         {"uniform samplerCube nd_ps_s3;",
          "texture(nd_ps_s3, (vec4(vec3(t1.x, t2.x, dot(nd_texcoord3.xyz, (t0).xyz)), 0.0)).xyz)"}},
        {"ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\n",
         {"nd_reflect(vec3(t1.x, t2.x, dot(nd_texcoord3.xyz, (t0).xyz)), (clamp(nd_ps_c[0], "
          "-1.0, 1.0)).xyz)"}},
        {"ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\n",
         {"vec3(nd_texcoord1.w, nd_texcoord2.w, nd_texcoord3.w)"}},
        {"ps_1_2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\n",
         {"t3 = vec4(vec3(t1.x, t2.x, dot(nd_texcoord3.xyz, (t0).xyz)), 1.0);"}},
        {"ps_1_3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\n",
         {"oDepth.x = nd_depth(t1.x, dot(nd_texcoord2.xyz, (t0).xyz));",
          "gl_FragDepth = oDepth.x;"}},
        {"ps_1_1\ntex t0\ncnd r0, r0.a, t0, c0\n", {"vec4 nd_t0 = ((r0.w > 0.5) ? t0 : "}},
        {"ps_1_4\ntexld r0, t0\ncnd r0, r0, c1, c0\n", {"greaterThan(r0, vec4(0.5))"}},
        {"ps_1_4\ntexld r1, t0_dz\ntexcrd r2.rgb, t3_dw.xyw\nphase\ntexld r3, r2\n",
         {"r1 = texture(nd_ps_s1, (vec4((t0).xy / (t0).z, 1.0, 1.0)).xy);",
          "r2.xyz = (vec4(vec4((t3.xyww).xy / (t3.xyww).w, 1.0, 1.0).xyz, 1.0)).xyz;",
          "r3 = texture(nd_ps_s3, (r2).xy);", "t0 = nd_texcoord0;"}},
        {"ps_1_4\ntexld r0, t0\nbem r1.rg, c0, r0\ntexdepth r5\n",
         {"vec4 nd_t0 = vec4((clamp(nd_ps_c[0], -1.0, 1.0)).xy + vec2(dot(nd_bumpenv_mat[1].xz, "
          "(r0).xy), dot(nd_bumpenv_mat[1].yw, (r0).xy)), 0.0, 0.0);",
          "oDepth.x = nd_depth(r5.x, r5.y);"}},
    });
}

TEST(GlslTranslator, CoIssuedInstructionsReadBeforeEitherWrites)
{
    const ShaderTranslation t = Translate("ps_1_1\ntex t0\nmov r0, t0\nmul r0.rgb, r0, t0\n"
                                          "+add r0.a, r0.b, t0\n");
    const std::size_t secondRead = t.glsl.find("vec4 nd_t1 = r0.zzzz + t0;");
    const std::size_t firstWrite = t.glsl.find("r0.xyz = (nd_t0).xyz;");
    ASSERT_NE(secondRead, std::string::npos) << t.glsl;
    ASSERT_NE(firstWrite, std::string::npos) << t.glsl;
    EXPECT_LT(secondRead, firstWrite);
}

TEST(GlslTranslator, Ps1xTextureKindsAndProjectionComeFromTheVariant)
{
    ShaderVariant variant;
    variant.ps1TextureKinds = 2 | 3 << 2;  // stage 0 cube, stage 1 volume
    variant.ps1ProjectedStages = 1 << 2;
    const ShaderTranslation t = Translate("ps_1_1\ntex t0\ntex t1\ntex t2\n", variant);
    EXPECT_NE(t.glsl.find("uniform samplerCube nd_ps_s0;"), std::string::npos);
    EXPECT_NE(t.glsl.find("uniform sampler3D nd_ps_s1;"), std::string::npos);
    EXPECT_NE(t.glsl.find("t2 = texture(nd_ps_s2, nd_proj(nd_texcoord2).xy);"), std::string::npos)
        << t.glsl;
    EXPECT_EQ(t.samplers[0], TextureKind::Cube);
    EXPECT_EQ(t.samplers[1], TextureKind::Volume);
    EXPECT_EQ(t.samplers[2], TextureKind::Texture2D);
    EXPECT_EQ(t.samplers[3], TextureKind::Unknown);
}

TEST(GlslTranslator, VertexInputsTakeTheLocationOfTheirUsage)
{
    const ShaderTranslation t = Translate("vs_2_0\ndcl_texcoord2 v0\ndcl_normal v1\n"
                                          "dcl_color1 v2\ndcl_position v3\ndcl_blendweight v4\n"
                                          "add oPos, v3, v0\n");
    ASSERT_EQ(t.vertexInputs.size(), 5u);
    const int expected[] = {10, 3, 5, 0, 1};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t.vertexInputs[i].reg, i);
        EXPECT_EQ(t.vertexInputs[i].location, expected[i]);
        EXPECT_NE(t.glsl.find("layout(location = " + std::to_string(expected[i]) + ") in vec4 v" +
                              std::to_string(i) + ";"),
                  std::string::npos);
    }
    EXPECT_EQ(t.vertexInputs[0].semantic, (Semantic{DeclUsage::TexCoord, 2}));

    const AssembleResult fog = AssembleShader("vs_2_0\ndcl_fog v0\nmov oPos, v0\n");
    const ShaderTranslation refused = TranslateShader(fog.tokens, {});
    EXPECT_FALSE(refused.succeeded);
    EXPECT_NE(refused.error.find("fog0 has no attribute location"), std::string::npos);
    const AssembleResult twice =
        AssembleShader("vs_2_0\ndcl_normal v0\ndcl_normal v1\nadd oPos, v0, v1\n");
    EXPECT_FALSE(TranslateShader(twice.tokens, {}).succeeded);
}

TEST(GlslTranslator, VaryingsAreMatchedBySemantic)
{
    // A vs_2_0 shader passes on what it writes, colours clamped as Direct3D does before 3.0.
    const ShaderTranslation vs = Translate("vs_2_0\ndcl_position v0\nmov oPos, v0\n"
                                           "mov oT3, v0\nmov oD1, v0\nmov oFog, v0.z\n");
    EXPECT_EQ(vs.outputs.size(), 3u);
    EXPECT_TRUE(Has(vs.outputs, DeclUsage::TexCoord, 3));
    EXPECT_TRUE(Has(vs.outputs, DeclUsage::Color, 1));
    EXPECT_TRUE(Has(vs.outputs, DeclUsage::Fog, 0));
    EXPECT_NE(vs.glsl.find("nd_color1 = clamp(oD1, 0.0, 1.0);"), std::string::npos);
    EXPECT_NE(vs.glsl.find("gl_Position = vec4(nd_position.xy * nd_pos_adjust.zw + "
                           "nd_pos_adjust.xy * nd_position.w, nd_position.zw);"),
              std::string::npos);

    // Paired with a pixel shader, it declares exactly what that shader reads.
    const ShaderTranslation ps = Translate("ps_2_0\ndcl t0\ndcl t3\ndcl_2d s0\n"
                                           "texld r0, t0, s0\nadd oC0, r0, t3\n");
    ASSERT_EQ(ps.pixelInputs.size(), 2u);
    ShaderVariant linked;
    linked.pixelInputsKnown = true;
    linked.pixelInputCount = static_cast<std::uint8_t>(ps.pixelInputs.size());
    std::copy(ps.pixelInputs.begin(), ps.pixelInputs.end(), linked.pixelInputs.begin());
    const ShaderTranslation paired = Translate("vs_2_0\ndcl_position v0\nmov oPos, v0\n"
                                               "mov oT3, v0\nmov oD1, v0\n",
                                               linked);
    for (const Semantic& input : ps.pixelInputs) {
        const std::string name = VaryingName(input);
        EXPECT_NE(ps.glsl.find("in vec4 " + name + ";"), std::string::npos) << name;
        EXPECT_NE(paired.glsl.find("out vec4 " + name + ";"), std::string::npos) << name;
    }
    EXPECT_NE(paired.glsl.find("nd_texcoord0 = vec4(0.0);"), std::string::npos);
    EXPECT_NE(paired.glsl.find("nd_texcoord3 = oT3;"), std::string::npos);
    EXPECT_EQ(paired.glsl.find("nd_color1"), std::string::npos);

    // Shader model 3 names its semantics in dcl.
    const ShaderTranslation vs3 = Translate("vs_3_0\ndcl_position v0\ndcl_position o0\n"
                                            "dcl_texcoord5 o2\ndcl_psize o4.x\nmov o0, v0\n"
                                            "mov o2, v0\nmov o4.x, v0.w\n");
    EXPECT_TRUE(Has(vs3.outputs, DeclUsage::TexCoord, 5));
    EXPECT_EQ(vs3.outputs.size(), 1u);
    EXPECT_TRUE(vs3.writesPointSize);
    EXPECT_NE(vs3.glsl.find("vec4 nd_position = o0;"), std::string::npos);
    EXPECT_NE(vs3.glsl.find("nd_texcoord5 = o2;"), std::string::npos);
    EXPECT_NE(vs3.glsl.find("gl_PointSize = o4.x;"), std::string::npos);

    const ShaderTranslation ps3 = Translate("ps_3_0\ndcl_texcoord5 v0\ndcl_normal_centroid v3\n"
                                            "add oC0, v0, v3\n");
    EXPECT_TRUE(Has(ps3.pixelInputs, DeclUsage::TexCoord, 5));
    EXPECT_TRUE(Has(ps3.pixelInputs, DeclUsage::Normal, 0));
    EXPECT_NE(ps3.glsl.find("centroid in vec4 nd_normal0;"), std::string::npos);
    EXPECT_NE(ps3.glsl.find("v3 = nd_normal0;"), std::string::npos);

    const ShaderTranslation ps1 = Translate("ps_1_1\ntex t2\nmul r0, t2, v1\n");
    EXPECT_TRUE(Has(ps1.pixelInputs, DeclUsage::TexCoord, 2));
    EXPECT_TRUE(Has(ps1.pixelInputs, DeclUsage::Color, 1));
}

TEST(GlslTranslator, FogAlphaTestAndClipPlanesAreVariants)
{
    const std::string ps = "ps_2_0\ndcl v0\nmov oC0, v0\n";
    struct FogCase {
        FogMode mode;
        bool fromW;
        const char* factor;
    };
    const FogCase fogs[] = {
        {FogMode::Vertex, false, "clamp(nd_fog0.x, 0.0, 1.0)"},
        {FogMode::Linear, false,
         "clamp((nd_fog_params.y - gl_FragCoord.z) * nd_fog_params.w, 0.0, 1.0)"},
        {FogMode::Exp, true, "clamp(exp(-nd_fog_params.z * (1.0 / gl_FragCoord.w)), 0.0, 1.0)"},
        {FogMode::Exp2, false,
         "clamp(exp(-(nd_fog_params.z * gl_FragCoord.z) * (nd_fog_params.z * gl_FragCoord.z)), "
         "0.0, 1.0)"},
    };
    for (const FogCase& fog : fogs) {
        ShaderVariant variant;
        variant.fog = fog.mode;
        variant.fogFromW = fog.fromW;
        const ShaderTranslation t = Translate(ps, variant);
        EXPECT_NE(t.glsl.find(std::string("nd_color.rgb = mix(nd_fog_color.rgb, nd_color.rgb, ") +
                              fog.factor + ");"),
                  std::string::npos)
            << t.glsl;
        EXPECT_EQ(Has(t.pixelInputs, DeclUsage::Fog, 0), fog.mode == FogMode::Vertex);
    }
    ShaderVariant vertexFog;
    vertexFog.fog = FogMode::Vertex;
    // ps_3_0 shaders fog themselves.
    EXPECT_EQ(Translate("ps_3_0\ndcl_color v0\nmov oC0, v0\n", vertexFog).glsl.find("nd_fog"),
              std::string::npos);

    const char* const tests[] = {"false",
                                 "nd_alpha < nd_alpha_ref",
                                 "nd_alpha == nd_alpha_ref",
                                 "nd_alpha <= nd_alpha_ref",
                                 "nd_alpha > nd_alpha_ref",
                                 "nd_alpha != nd_alpha_ref",
                                 "nd_alpha >= nd_alpha_ref"};
    for (std::uint8_t func = 1; func <= 8; ++func) {
        ShaderVariant variant;
        variant.alphaFunc = func;
        const ShaderTranslation t = Translate("ps_1_4\ntexld r0, t0\n", variant);
        if (func == 8) {
            EXPECT_EQ(t.glsl.find("nd_alpha_ref"), std::string::npos);
            continue;
        }
        EXPECT_NE(t.glsl.find("float nd_alpha = floor(clamp(nd_color.a, 0.0, 1.0) * 255.0 + 0.5);"),
                  std::string::npos);
        EXPECT_NE(t.glsl.find(std::string("if (!(") + tests[func - 1] + ")) discard;"),
                  std::string::npos)
            << t.glsl;
    }

    ShaderVariant clip;
    clip.clipPlaneMask = 0x5;
    const ShaderTranslation vs = Translate("vs_1_1\ndcl_position v0\nmov oPos, v0\n", clip);
    EXPECT_NE(vs.glsl.find("gl_ClipDistance[0] = dot(nd_position, nd_clip_planes[0]);"),
              std::string::npos);
    EXPECT_NE(vs.glsl.find("gl_ClipDistance[2] = dot(nd_position, nd_clip_planes[2]);"),
              std::string::npos);
    EXPECT_EQ(vs.glsl.find("gl_ClipDistance[1]"), std::string::npos);

    ShaderVariant other = clip;
    EXPECT_EQ(other.SmallKey(), clip.SmallKey());
    other.alphaFunc = 7;
    EXPECT_NE(other.SmallKey(), clip.SmallKey());
    other = clip;
    other.ps1TextureKinds = 1 << 14;
    EXPECT_NE(other.SmallKey(), clip.SmallKey());
}
