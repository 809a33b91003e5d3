// GLSL for a fixed-function key: the vertex stage (transform, blending, lighting, texture
// coordinates, vertex fog, point size, clip distances) and the fragment stage (the texture-stage
// cascade, specular add, fog, alpha test), following Direct3D 9's documented formulas.
#include "Platform/Direct3D/FixedFunction/FixedFunction.h"

#include <algorithm>
#include <string>

namespace Platform::FixedFunction {

namespace {

using Shader::DeclUsage;
using Shader::Semantic;
using Shader::VaryingName;
using Shader::VertexInputLocation;

std::string N(int value)
{
    return std::to_string(value);
}

std::string Indexed(const char* name, int index)
{
    return std::string(name) + "[" + N(index) + "]";
}

// Collects declarations and the names of the uniforms declared.
class CStageWriter {
public:
    // Writes one declaration line and records the bare name: type vec4, name nd_clip_planes and
    // count 6 give "uniform vec4 nd_clip_planes[6];" but list nd_clip_planes. A count of 0 means
    // no array. Unlike Varying, it doesn't look for an earlier declaration, so a caller that can
    // come here twice for one name must keep its own flag, as m_Factor and m_Bump do; a second
    // declaration would not compile.
    void Uniform(const std::string& type, const std::string& name, int count = 0,
                 const std::string& initial = {})
    {
        m_Decls += "uniform " + type + " " + name + (count ? "[" + N(count) + "]" : "") +
                   (initial.empty() ? "" : " = " + initial) + ";\n";
        m_Stage.uniforms.push_back(name);
    }
    void Decl(const std::string& line) { m_Decls += line + "\n"; }
    // Declares a varying once ("in" or "out", flat or not) and records its semantic.
    void Varying(const char* direction, DeclUsage usage, int index, bool flat = false)
    {
        // Compared by semantic alone, so the first call decides direction and flatness and later
        // calls for the same varying change nothing. This lets Specular() ask for its varying at
        // each use.
        const Semantic semantic{usage, static_cast<std::uint8_t>(index)};
        if (std::find(m_Stage.varyings.begin(), m_Stage.varyings.end(), semantic) !=
            m_Stage.varyings.end())
            return;
        m_Stage.varyings.push_back(semantic);
        Decl(std::string(flat ? "flat " : "") + direction + " vec4 " + VaryingName(semantic) + ";");
    }
    void Line(const std::string& line) { m_Body += "    " + line + "\n"; }

    // Joins the parts in the order GLSL needs: the version line first, then global declarations,
    // then main. The stage is moved out, so a writer yields one program and is spent afterwards.
    FixedFunctionStage Finish(const char* what)
    {
        m_Stage.glsl = std::string("#version 450 core\n// Fixed-function ") + what + ".\n\n" +
                       m_Decls + "\nvoid main()\n{\n" + m_Body + "}\n";
        return std::move(m_Stage);
    }

private:
    FixedFunctionStage m_Stage;
    // Kept apart from m_Body so that code deep in main can still ask for a uniform or varying when
    // it first needs it, and the declaration lands above main.
    std::string m_Decls;
    std::string m_Body;
};

bool IsEnabled(const TextureStageState& stage)
{
    return stage.colorOp != D3DTOP_DISABLE;
}

// Whether a stage's combiner reads its texture.
bool Samples(const TextureStageState& stage)
{
    // A disabled stage keeps its default arguments, which name the texture, so without this test
    // it would count as sampling.
    if (!IsEnabled(stage))
        return false;
    const auto reads = [](std::uint8_t arg) { return (arg & 0x0F) == D3DTA_TEXTURE; };
    // These operations read the texture's alpha or its bump values by themselves, even when no
    // argument names the texture.
    const auto opReads = [](std::uint8_t op) {
        return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM ||
               op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE;
    };
    // Errs towards sampling: an argument set to the texture counts even if the operation ignores
    // it, as with SELECTARG2 and a colorArg1 of D3DTA_TEXTURE. Arg and Operation name nd_tex<n>
    // freely, so a false "no" here would leave that variable undeclared, while a false "yes" costs
    // one unused read. Alpha arguments count only while the alpha operation is on.
    return reads(stage.colorArg0) || reads(stage.colorArg1) || reads(stage.colorArg2) ||
           (stage.alphaOp != D3DTOP_DISABLE &&
            (reads(stage.alphaArg0) || reads(stage.alphaArg1) || reads(stage.alphaArg2))) ||
           opReads(stage.colorOp) || opReads(stage.alphaOp);
}

bool IsBump(std::uint8_t op)
{
    return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE;
}

// The coordinates a stage's texture is sampled at come from the vertex stage when the stage
// samples, or when the vertex stage has them anyway (a pixel shader may read them).
bool HasStageCoordinates(const FixedFunctionState& s, int stage)
{
    // The varyings the fragment stage reads must be among those chosen here. It reads a stage's
    // coordinates only when Samples holds, which is the first condition, so the two generators
    // agree without consulting each other. texCoordIndex must stay below 8, since it indexes
    // texCoordSizes.
    const TextureStageState& t = s.stages[stage];
    return Samples(t) || t.texCoordGeneration != TexCoordGeneration::None ||
           s.texCoordSizes[t.texCoordIndex] != 0;
}

bool VertexFog(const FixedFunctionState& s)
{
    // Table fog wins when both modes are set. Both stages ask this function, so the vertex stage
    // writes nd_fog0 in just the cases where the fragment stage reads it.
    return s.fogEnable && s.fogTableMode == FogFormula::None;
}

std::string InputName(DeclUsage usage, int index)
{
    // Drops the "nd_" of the varying's name and puts "nd_in_" in its place, so nd_color0 is read
    // from nd_in_color0 and a vertex input can't clash with the varying of the same semantic.
    return "nd_in_" + VaryingName({usage, static_cast<std::uint8_t>(index)}).substr(3);
}

void DeclareInput(CStageWriter& w, DeclUsage usage, int index = 0)
{
    w.Decl(
        "layout(location = " + N(VertexInputLocation({usage, static_cast<std::uint8_t>(index)})) +
        ") in vec4 " + InputName(usage, index) + ";");
}

// The translator's fog mode for a fixed-function fog formula: both write the same factor.
Shader::FogMode ShaderFogMode(FogFormula formula)
{
    switch (formula) {
    case FogFormula::Linear:
        return Shader::FogMode::Linear;
    case FogFormula::Exp:
        return Shader::FogMode::Exp;
    case FogFormula::Exp2:
        return Shader::FogMode::Exp2;
    default:
        return Shader::FogMode::None;
    }
}

// ---- Vertex stage -------------------------------------------------------------------------------

class CVertexWriter {
public:
    // Keeps a reference, not a copy: the state must outlive the call to Run.
    explicit CVertexWriter(const FixedFunctionState& s) : m_S(s) {}

    // Emits main in an order the later steps rely on. The input colours come first because Colors,
    // MaterialSource and Fog read them. The position comes next because TransformedPosition also
    // defines nd_v, nd_eye_dir and, when needed, nd_normal, which lighting, coordinate generation,
    // fog formulas and point scaling use. ScreenPosition defines none of those three.
    FixedFunctionStage Run()
    {
        DeclareInput(m_W, DeclUsage::Position);
        if (m_S.hasNormal)
            DeclareInput(m_W, DeclUsage::Normal);
        if (m_S.vertexBlendWeights)
            DeclareInput(m_W, DeclUsage::BlendWeight);
        if (m_S.hasDiffuse)
            DeclareInput(m_W, DeclUsage::Color, 0);
        if (m_S.hasSpecular)
            DeclareInput(m_W, DeclUsage::Color, 1);
        for (int set = 0; set < 8; ++set)
            if (m_S.texCoordSizes[set])
                DeclareInput(m_W, DeclUsage::TexCoord, set);
        // Both colours are written whatever the state, so a fragment stage may read either one.
        // The flat flag comes from the same field in both generators.
        m_W.Varying("out", DeclUsage::Color, 0, m_S.flatShading);
        m_W.Varying("out", DeclUsage::Color, 1, m_S.flatShading);
        for (int stage = 0; stage < kMaxStages; ++stage)
            if (HasStageCoordinates(m_S, stage))
                m_W.Varying("out", DeclUsage::TexCoord, stage);
        if (VertexFog(m_S))
            m_W.Varying("out", DeclUsage::Fog, 0);
        // The initial value is the identity: scale 1 and offset 0 leave the position as computed
        // until something is uploaded.
        m_W.Uniform("vec4", "nd_pos_adjust", 0, "vec4(0.0, 0.0, 1.0, 1.0)");
        m_W.Uniform("vec4", "nd_point_params");

        // A missing diffuse colour reads as opaque white and a missing specular colour as
        // transparent black. The material sources and the unlit path both take these defaults.
        m_W.Line(std::string("vec4 nd_diffuse_in = ") +
                 (m_S.hasDiffuse ? "nd_in_color0;" : "vec4(1.0);"));
        m_W.Line(std::string("vec4 nd_specular_in = ") +
                 (m_S.hasSpecular ? "nd_in_color1;" : "vec4(0.0);"));
        if (m_S.pretransformed)
            ScreenPosition();
        else
            TransformedPosition();
        // The offset is multiplied by w because the hardware divides by w afterwards; this way it
        // shifts every vertex by the same amount on screen, whatever its depth.
        m_W.Line("gl_Position = vec4(nd_position.xy * nd_pos_adjust.zw + nd_pos_adjust.xy * "
                 "nd_position.w, nd_position.zw);");
        Colors();
        TextureCoordinates();
        Fog();
        PointSize();
        return m_W.Finish("vertex processing");
    }

private:
    void ScreenPosition()
    {
        // x, y in pixels, z in the viewport's depth range, rhw = 1 / w: back to clip space, so
        // that GL's viewport transform (with the half-pixel adjustment) puts it where it was.
        m_W.Uniform("vec4", "nd_viewport");
        m_W.Uniform("vec4", "nd_viewport_z");
        m_W.Line("vec4 nd_p = nd_in_position0;");
        // A zero rhw has no reciprocal, so w falls back to 1.
        m_W.Line("float nd_w = nd_p.w != 0.0 ? 1.0 / nd_p.w : 1.0;");
        // Maps pixels to -1..1 and turns y over, since screen y grows downwards. In a 640 x 480
        // viewport at (0, 0), the point (320, 120) gives x = 0.5 * 2 - 1 = 0 and y = 0.25 * -2 + 1
        // = 0.5. The max keeps an empty viewport from dividing by zero.
        m_W.Line("vec2 nd_ndc = vec2((nd_p.x - nd_viewport.x) / max(nd_viewport.z, 1.0), "
                 "(nd_p.y - nd_viewport.y) / max(nd_viewport.w, 1.0)) * vec2(2.0, -2.0) + "
                 "vec2(-1.0, 1.0);");
        m_W.Line("float nd_zrange = nd_viewport_z.y - nd_viewport_z.x;");
        // Undoes the viewport's depth range: with MinZ 0.5 and MaxZ 1, a z of 0.75 becomes 0.25 /
        // 0.5 = 0.5. An empty range can't be undone, so z passes as it is.
        m_W.Line("float nd_z = nd_zrange != 0.0 ? (nd_p.z - nd_viewport_z.x) / nd_zrange : "
                 "nd_p.z;");
        // Everything is multiplied by w so that the hardware's division restores the values above,
        // while w itself still gives perspective-correct interpolation. With rhw 0.5, w is 2 and a
        // y of 0.5 is written as 1.
        m_W.Line("vec4 nd_position = vec4(nd_ndc * nd_w, nd_z * nd_w, nd_w);");
    }

    void TransformedPosition()
    {
        const int matrices = m_S.vertexBlendWeights + 1;
        m_W.Uniform("mat4", "nd_world_view", kMaxBlendMatrices);
        m_W.Uniform("mat4", "nd_projection");
        // nd_normal is declared only in this case, so the test must cover each later reader: the
        // lights, and the two coordinate generations that use the normal.
        const bool needsNormal = m_S.lighting || NeedsNormalForCoordinates();
        if (needsNormal)
            m_W.Uniform("mat4", "nd_normal_matrix", kMaxBlendMatrices);
        // Without a normal in the vertex data the zero vector stands in. Its dot product with any
        // light direction is 0, so Light adds that light's ambient part and no diffuse or
        // specular.
        const std::string normalIn = m_S.hasNormal ? "nd_in_normal0.xyz" : "vec3(0.0)";
        if (matrices == 1) {
            m_W.Line("vec4 nd_view_pos = nd_world_view[0] * nd_in_position0;");
            if (needsNormal)
                m_W.Line("vec3 nd_normal = mat3(nd_normal_matrix[0]) * " + normalIn + ";");
        } else {
            // n weights blend n + 1 matrices; the last weight makes the sum 1.
            std::string last = "1.0";
            for (int i = 0; i < matrices - 1; ++i)
                last += " - nd_in_blendweight0[" + N(i) + "]";
            m_W.Line("float nd_weights[" + N(matrices) + "];");
            for (int i = 0; i < matrices - 1; ++i)
                m_W.Line("nd_weights[" + N(i) + "] = nd_in_blendweight0[" + N(i) + "];");
            // Two weights of 0.5 and 0.25 select three matrices, and the third weight is 1 - 0.5 -
            // 0.25 = 0.25. The vertex data doesn't carry this last weight.
            m_W.Line("nd_weights[" + N(matrices - 1) + "] = " + last + ";");
            m_W.Line("vec4 nd_view_pos = vec4(0.0);");
            if (needsNormal)
                m_W.Line("vec3 nd_normal = vec3(0.0);");
            m_W.Line("for (int i = 0; i < " + N(matrices) + "; ++i) {");
            m_W.Line("    nd_view_pos += nd_weights[i] * (nd_world_view[i] * nd_in_position0);");
            if (needsNormal)
                m_W.Line("    nd_normal += nd_weights[i] * (mat3(nd_normal_matrix[i]) * " +
                         normalIn + ");");
            m_W.Line("}");
        }
        // The length test is there because normalising a zero vector is undefined in GLSL, and a
        // zero normal does occur when the vertex has none or blended normals cancel.
        if (needsNormal && m_S.normalizeNormals)
            m_W.Line("nd_normal = dot(nd_normal, nd_normal) > 0.0 ? normalize(nd_normal) : "
                     "nd_normal;");
        m_W.Line("vec3 nd_v = nd_view_pos.xyz;");
        m_W.Line("vec4 nd_position = nd_projection * nd_view_pos;");
        // Distances use nd_position, before nd_pos_adjust shifts or flips it, so the planes don't
        // depend on the target's orientation. A mask of 5 writes distances 0 and 2; a distance
        // enabled in GL but not written is undefined, so the planes enabled must match the mask.
        // Each index is a literal, which GLSL requires while gl_ClipDistance has no declared size.
        if (m_S.clipPlaneMask) {
            m_W.Uniform("vec4", "nd_clip_planes", 6);
            for (int plane = 0; plane < 6; ++plane)
                if (m_S.clipPlaneMask >> plane & 1)
                    m_W.Line("gl_ClipDistance[" + N(plane) + "] = dot(nd_position, " +
                             Indexed("nd_clip_planes", plane) + ");");
        }
        // The direction from the eye to the vertex: the viewer is local or at infinity along
        // the view axis (Direct3D's LOCALVIEWER).
        if (m_S.localViewer)
            m_W.Line("vec3 nd_eye_dir = dot(nd_v, nd_v) > 0.0 ? normalize(nd_v) : vec3(0.0, "
                     "0.0, 1.0);");
        else
            m_W.Line("vec3 nd_eye_dir = vec3(0.0, 0.0, 1.0);");
    }

    bool NeedsNormalForCoordinates() const
    {
        // Looks at all stages, enabled or not, because HasStageCoordinates also accepts a disabled
        // stage that generates coordinates. If the two differed, TextureCoordinates could name an
        // undeclared nd_normal.
        for (const TextureStageState& stage : m_S.stages)
            if (stage.texCoordGeneration == TexCoordGeneration::CameraSpaceNormal ||
                stage.texCoordGeneration == TexCoordGeneration::CameraSpaceReflectionVector)
                return true;
        return false;
    }

    static std::string MaterialSource(std::uint8_t source, const char* material)
    {
        // A source other than 1 or 2 falls back to the material uniform.
        return source == 1 ? "nd_diffuse_in" : source == 2 ? "nd_specular_in" : material;
    }

    void Colors()
    {
        // Without lighting the vertex colours pass straight through and no material uniform is
        // declared.
        if (!m_S.lighting) {
            m_W.Line("nd_color0 = nd_diffuse_in;");
            m_W.Line("nd_color1 = nd_specular_in;");
            return;
        }
        for (const char* name : {"nd_material_diffuse", "nd_material_ambient",
                                 "nd_material_specular", "nd_material_emissive", "nd_ambient"})
            m_W.Uniform("vec4", name);
        m_W.Line("vec4 nd_md = " + MaterialSource(m_S.diffuseSource, "nd_material_diffuse") + ";");
        m_W.Line("vec4 nd_ma = " + MaterialSource(m_S.ambientSource, "nd_material_ambient") + ";");
        m_W.Line("vec4 nd_me = " + MaterialSource(m_S.emissiveSource, "nd_material_emissive") +
                 ";");
        m_W.Line("vec3 nd_light_amb = vec3(0.0);");
        m_W.Line("vec3 nd_light_dif = vec3(0.0);");
        const bool specular = m_S.specularEnable;
        if (specular) {
            m_W.Uniform("float", "nd_material_power");
            m_W.Line("vec4 nd_ms = " + MaterialSource(m_S.specularSource, "nd_material_specular") +
                     ";");
            m_W.Line("vec3 nd_light_spe = vec3(0.0);");
        }
        // The list ends at the first Off: Point, Directional, Off gives 2, and an entry after that
        // Off would be ignored. The index is also the light's place in the uniform arrays, so
        // uploads must be packed in the same order.
        int count = 0;
        while (count < kMaxLights && m_S.lights[count] != LightKind::Off)
            ++count;
        if (count) {
            for (const char* name :
                 {"nd_light_position", "nd_light_direction", "nd_light_diffuse",
                  "nd_light_specular", "nd_light_ambient", "nd_light_attenuation", "nd_light_spot"})
                m_W.Uniform("vec4", name, kMaxLights);
        }
        for (int i = 0; i < count; ++i)
            Light(i, m_S.lights[i]);
        // Ambient light, global and per light, is summed before the ambient material multiplies
        // it, and only the final sum is clamped. With emissive 0.1, ambient material 0.5, global
        // and light ambient 0.2 each, diffuse material 0.8 and diffuse light 1, the result is 0.1
        // + 0.2 + 0.8 = 1.1, stored as 1. Alpha comes from the diffuse source alone; lights don't
        // touch it.
        m_W.Line("nd_color0 = vec4(clamp(nd_me.rgb + nd_ma.rgb * (nd_ambient.rgb + nd_light_amb) "
                 "+ nd_md.rgb * nd_light_dif, 0.0, 1.0), nd_md.a);");
        m_W.Line(specular ? "nd_color1 = vec4(clamp(nd_ms.rgb * nd_light_spe, 0.0, 1.0), nd_ms.a);"
                          : "nd_color1 = vec4(0.0);");
    }

    // Adds one light to the running sums nd_light_amb, nd_light_dif and nd_light_spe that Colors
    // declares. The emitted braces give each light its own scope, so the short names such as L and
    // f can repeat. L points from the vertex to the light, hence the minus sign for a directional
    // light.
    void Light(int i, LightKind kind)
    {
        const std::string n = N(i);
        m_W.Line("{  // light " + n);
        if (kind == LightKind::Directional) {
            m_W.Line("    vec3 L = -normalize(nd_light_direction[" + n + "].xyz);");
            m_W.Line("    float f = 1.0;");
        } else {
            // Attenuation 1 / (a0 + a1 d + a2 d^2) inside the range, nothing beyond it.
            m_W.Line("    vec3 d = nd_light_position[" + n + "].xyz - nd_v;");
            m_W.Line("    float dist = length(d);");
            // A light exactly at the vertex has no direction; the zero L makes ndl 0, leaving just
            // its ambient part.
            m_W.Line("    vec3 L = dist > 0.0 ? d / dist : vec3(0.0);");
            m_W.Line("    vec4 a = nd_light_attenuation[" + n + "];");
            // With factors (1, 0.1, 0) and range 100, a distance of 10 gives 1 / 2 = 0.5, and a
            // distance of 101 gives 0. If all three factors are 0 the light is left at full
            // strength instead of dividing by zero.
            m_W.Line("    float denom = a.x + a.y * dist + a.z * dist * dist;");
            m_W.Line("    float f = dist > a.w ? 0.0 : (denom > 0.0 ? 1.0 / denom : 1.0);");
            if (kind == LightKind::Spot) {
                // Full inside the inner cone, none outside the outer, falloff power between.
                m_W.Line("    vec4 s = nd_light_spot[" + n + "];");
                m_W.Line("    float rho = dot(-L, normalize(nd_light_direction[" + n + "].xyz));");
                // These are cosines, so a larger rho is nearer the axis. With s.x 0.9, s.y 0.7 and
                // rho 0.8 the base is 0.5: a falloff of 1 gives 0.5 and of 2 gives 0.25. The
                // middle case needs s.y < rho <= s.x, so equal cones never reach the division by
                // their difference.
                m_W.Line("    f *= rho > s.x ? 1.0 : (rho <= s.y ? 0.0 : pow(clamp((rho - s.y) / "
                         "(s.x - s.y), 0.0, 1.0), s.z));");
            }
        }
        // Added before the ndl test, so surfaces facing away still receive it, reduced by distance
        // and cone like the rest.
        m_W.Line("    nd_light_amb += nd_light_ambient[" + n + "].rgb * f;");
        m_W.Line("    float ndl = dot(nd_normal, L);");
        m_W.Line("    if (ndl > 0.0) {");
        m_W.Line("        nd_light_dif += nd_light_diffuse[" + n + "].rgb * (ndl * f);");
        if (m_S.specularEnable) {
            // nd_eye_dir runs from the eye to the vertex, so subtracting it adds the direction
            // back to the viewer; h is the half vector between viewer and light.
            m_W.Line("        vec3 h = normalize(L - nd_eye_dir);");
            m_W.Line("        float ndh = max(dot(nd_normal, h), 0.0);");
            // A power of 0 gives a factor of 1 wherever the light reaches. It's handled apart
            // because pow(0, 0) is undefined in GLSL.
            m_W.Line("        float p = nd_material_power > 0.0 ? (ndh > 0.0 ? pow(ndh, "
                     "nd_material_power) : 0.0) : 1.0;");
            m_W.Line("        nd_light_spe += nd_light_specular[" + n + "].rgb * (p * f);");
        }
        m_W.Line("    }");
        m_W.Line("}");
    }

    // A coordinate set padded as Direct3D hands it to a texture transform: the component after
    // the last present one is 1, the others 0 (so 2-D coordinates take row 3's translation).
    std::string PaddedInput(int set) const
    {
        const std::string in = InputName(DeclUsage::TexCoord, set);
        // Two components (u, v) become (u, v, 1, 0), so the matrix's third row is added as an
        // offset. Using the raw input, which GL completes as (u, v, 0, 1), would add the fourth
        // row instead. Only transformed stages come here, and only for a set that is present, so
        // the default case is a full four-component set.
        switch (m_S.texCoordSizes[set]) {
        case 1:
            return "vec4(" + in + ".x, 1.0, 0.0, 0.0)";
        case 2:
            return "vec4(" + in + ".xy, 1.0, 0.0)";
        case 3:
            return "vec4(" + in + ".xyz, 1.0)";
        default:
            return in;
        }
    }

    void TextureCoordinates()
    {
        for (int stage = 0; stage < kMaxStages; ++stage) {
            if (!HasStageCoordinates(m_S, stage))
                continue;
            const TextureStageState& t = m_S.stages[stage];
            const std::string out =
                VaryingName({DeclUsage::TexCoord, static_cast<std::uint8_t>(stage)});
            const bool transformed = t.transformCount != 0;
            std::string source;
            switch (t.texCoordGeneration) {
            case TexCoordGeneration::CameraSpaceNormal:
                source = "vec4(nd_normal, 1.0)";
                break;
            case TexCoordGeneration::CameraSpacePosition:
                source = "vec4(nd_v, 1.0)";
                break;
            case TexCoordGeneration::CameraSpaceReflectionVector:
                source = "vec4(reflect(nd_eye_dir, nd_normal), 1.0)";
                break;
            default:
                // An absent set reads as (0, 0, 0, 1), the value GL gives missing components. The
                // generated sources above ignore texCoordIndex altogether.
                source = m_S.texCoordSizes[t.texCoordIndex] == 0 ? "vec4(0.0, 0.0, 0.0, 1.0)"
                         : transformed                           ? PaddedInput(t.texCoordIndex)
                                       : InputName(DeclUsage::TexCoord, t.texCoordIndex);
                break;
            }
            if (!transformed) {
                m_W.Line(out + " = " + source + ";");
                continue;
            }
            // Declared once, at the first transformed stage, though each stage indexes its own
            // matrix in the array.
            if (!m_TextureMatrices) {
                m_W.Uniform("mat4", "nd_texture_matrix", kMaxStages);
                m_TextureMatrices = true;
            }
            const std::string c = "(" + Indexed("nd_texture_matrix", stage) + " * " + source + ")";
            // A projected stage divides by the last of its count components: keep it in w.
            m_W.Line(out + " = " + c + ";");
            // The fragment stage divides by w whatever the count is. With a count of 3 and a
            // result of (4, 2, 2, ...), component 2 is copied to w, and the division yields (2,
            // 1). With a count of 4 the copy changes nothing.
            if (t.transformProjected)
                m_W.Line(out + ".w = " + out + "[" + N(t.transformCount - 1) + "];");
        }
    }

    void Fog()
    {
        if (!VertexFog(m_S))
            return;
        // Pre-transformed vertices have no view-space position to measure a distance from, so they
        // take this path even when a vertex formula is set. The alpha is that of the vertex input,
        // not of the lit specular colour; without one the factor is 1, meaning no fog.
        if (m_S.pretransformed || m_S.fogVertexMode == FogFormula::None) {
            // No vertex fog formula: the vertex's specular alpha is its fog factor.
            m_W.Line(std::string("nd_fog0 = vec4(") +
                     (m_S.hasSpecular ? "nd_specular_in.a" : "1.0") + ");");
            return;
        }
        m_W.Uniform("vec4", "nd_fog_params");
        // Range fog uses the true distance from the eye; otherwise depth along the view axis is
        // enough, and its sign is dropped.
        const std::string distance = m_S.rangeFog ? "length(nd_v)" : "abs(nd_v.z)";
        m_W.Line("nd_fog0 = vec4(" +
                 Shader::FogFactorGlsl(ShaderFogMode(m_S.fogVertexMode), distance) + ");");
    }

    void PointSize()
    {
        m_W.Line("float nd_point_size = nd_point_params.x;");
        if (m_S.pointScale) {
            // Direct3D's scale: viewport height * size * sqrt(1 / (A + B De + C De^2)).
            m_W.Uniform("vec4", "nd_point_scale");
            m_W.Line("float nd_de = length(nd_v);");
            // With size 0.1, viewport height 480, A = B = 0 and C = 1, a point 4 units away gets
            // 0.1 * 480 / 4 = 12 pixels. If the sum isn't positive the size stays unscaled.
            m_W.Line("float nd_scale = nd_point_scale.x + nd_point_scale.y * nd_de + "
                     "nd_point_scale.z * nd_de * nd_de;");
            m_W.Line("if (nd_scale > 0.0) nd_point_size *= nd_point_params.w * "
                     "inversesqrt(nd_scale);");
        }
        // The inner max keeps the upper bound from falling below the lower one, for which clamp is
        // undefined; the minimum size wins then.
        m_W.Line("gl_PointSize = clamp(nd_point_size, nd_point_params.y, max(nd_point_params.y, "
                 "nd_point_params.z));");
    }

    const FixedFunctionState& m_S;
    CStageWriter m_W;
    bool m_TextureMatrices = false;
};

// ---- Fragment stage -----------------------------------------------------------------------------

class CFragmentWriter {
public:
    explicit CFragmentWriter(const FixedFunctionState& s) : m_S(s) {}

    // Runs the stages on nd_current, which starts as the diffuse colour and is also the result
    // when no stage is enabled. The first disabled stage ends the cascade, even if later ones are
    // enabled. Specular is added after the last stage and before fog, so fog covers it as well.
    // Both change only rgb, so the alpha is still the cascade's when the alpha test is written.
    FixedFunctionStage Run()
    {
        m_W.Decl("layout(location = 0) out vec4 nd_oC0;");
        m_W.Varying("in", DeclUsage::Color, 0, m_S.flatShading);
        m_W.Line("vec4 nd_current = nd_color0;");
        m_W.Line("vec4 nd_temp = vec4(0.0);");
        for (int stage = 0; stage < kMaxStages && IsEnabled(m_S.stages[stage]); ++stage)
            Stage(stage);
        m_W.Line("vec4 nd_color = nd_current;");
        if (m_S.specularEnable)
            m_W.Line("nd_color.rgb = clamp(nd_color.rgb + " + Specular() + ".rgb, 0.0, 1.0);");
        Fog();
        AlphaTest();
        m_W.Line("nd_oC0 = nd_color;");
        return m_W.Finish("pixel processing");
    }

private:
    // Emits the lines that prepare nd_tc<n> and returns that name, so it must run before the line
    // that samples with it is written. Point sprites replace every stage's coordinates and
    // therefore read no varying and do no projection.
    std::string Coordinates(int stage)
    {
        const std::string tc = "nd_tc" + N(stage);
        if (m_S.pointSprite) {
            m_W.Line("vec4 " + tc + " = vec4(gl_PointCoord, 0.0, 1.0);");
        } else {
            const std::string varying =
                VaryingName({DeclUsage::TexCoord, static_cast<std::uint8_t>(stage)});
            m_W.Varying("in", DeclUsage::TexCoord, stage);
            m_W.Line("vec4 " + tc + " = " + varying + ";");
            if (m_S.stages[stage].transformProjected)
                m_W.Line(tc + " /= " + tc + ".w;");
        }
        // Comes after the projective division, so the offset is in final texture units. m_BumpFrom
        // still holds the previous stage here, because Stage resets it only after sampling.
        if (m_BumpFrom >= 0) {
            // The previous stage's bump map moves this stage's coordinates.
            m_W.Line(tc + ".xy += nd_bump_offset;");
        }
        return tc;
    }

    void Sample(int stage)
    {
        const TextureStageState& t = m_S.stages[stage];
        const std::string tex = "nd_tex" + N(stage);
        // nd_tex<n> is declared all the same since the arguments may name it, but no sampler or
        // coordinate varying is, which keeps both out of the stage's lists.
        if (t.texture == StageTexture::None) {
            // Nothing bound: the texture reads as opaque white, so modulating by it is neutral.
            m_W.Line("vec4 " + tex + " = vec4(1.0);");
            return;
        }
        const std::string tc = Coordinates(stage);
        const std::string sampler = "nd_ps_s" + N(stage);
        const bool flat2d = t.texture == StageTexture::Texture2D;
        m_W.Uniform(flat2d                            ? "sampler2D"
                    : t.texture == StageTexture::Cube ? "samplerCube"
                                                      : "sampler3D",
                    sampler);
        m_W.Line("vec4 " + tex + " = texture(" + sampler + ", " + tc + (flat2d ? ".xy" : ".xyz") +
                 ");");
    }

    // An argument's value as a vec4 (colour and alpha operations take .rgb and .a of it).
    std::string Arg(int stage, std::uint8_t arg)
    {
        std::string value;
        switch (arg & 0x0F) {
        case D3DTA_DIFFUSE:
            value = "nd_color0";
            break;
        case D3DTA_TEXTURE:
            value = "nd_tex" + N(stage);
            break;
        case D3DTA_TFACTOR:
            value = Factor();
            break;
        case D3DTA_SPECULAR:
            // An unlit vertex without a specular colour reads as white here, as on Direct3D;
            // the specular add still adds nothing for it.
            value = m_S.hasSpecular || m_S.lighting ? Specular() : "vec4(1.0)";
            break;
        case D3DTA_TEMP:
            value = "nd_temp";
            break;
        default:
            value = "nd_current";
            break;
        }
        if (arg & D3DTA_COMPLEMENT)
            value = "(vec4(1.0) - " + value + ")";
        if (arg & D3DTA_ALPHAREPLICATE)
            value = value + ".aaaa";
        return value;
    }

    // The uniform and varying the arguments may read, declared on first use.
    std::string Factor()
    {
        if (!m_Factor)
            m_W.Uniform("vec4", "nd_texture_factor");
        m_Factor = true;
        return "nd_texture_factor";
    }
    std::string Specular()
    {
        m_W.Varying("in", DeclUsage::Color, 1, m_S.flatShading);
        return "nd_color1";
    }

    // Returns a vec4 expression, not a statement. It may be an open sum, so the caller must
    // bracket it before taking .rgb or .a. Colour and alpha operations share this table.
    std::string Operation(int stage, std::uint8_t op, const std::string& a0, const std::string& a1,
                          const std::string& a2)
    {
        const std::string tex = "nd_tex" + N(stage);
        switch (op) {
        case D3DTOP_SELECTARG1:
            return a1;
        case D3DTOP_SELECTARG2:
            return a2;
        case D3DTOP_MODULATE:
        case D3DTOP_PREMODULATE:  // modulates like MODULATE here
            return a1 + " * " + a2;
        case D3DTOP_MODULATE2X:
            return a1 + " * " + a2 + " * 2.0";
        case D3DTOP_MODULATE4X:
            return a1 + " * " + a2 + " * 4.0";
        case D3DTOP_ADD:
            return a1 + " + " + a2;
        // An argument of 0.5 is neutral here: 0.75 + 0.5 - 0.5 stays 0.75, and smaller values
        // darken.
        case D3DTOP_ADDSIGNED:
            return a1 + " + " + a2 + " - 0.5";
        case D3DTOP_ADDSIGNED2X:
            return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
        case D3DTOP_SUBTRACT:
            return a1 + " - " + a2;
        // Approaches 1 without passing it: 0.5 and 0.5 give 1 - 0.25 = 0.75.
        case D3DTOP_ADDSMOOTH:
            return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        // In these blends mix takes a2 first, so a weight of 1 yields a1 and a weight of 0 yields
        // a2.
        case D3DTOP_BLENDDIFFUSEALPHA:
            return "mix(" + a2 + ", " + a1 + ", nd_color0.a)";
        case D3DTOP_BLENDTEXTUREALPHA:
            return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
        case D3DTOP_BLENDFACTORALPHA:
            return "mix(" + a2 + ", " + a1 + ", " + Factor() + ".a)";
        // The first argument counts as already multiplied by the texture's alpha, so only the
        // second is weighted.
        case D3DTOP_BLENDTEXTUREALPHAPM:
            return a1 + " + " + a2 + " * (1.0 - " + tex + ".a)";
        case D3DTOP_BLENDCURRENTALPHA:
            return "mix(" + a2 + ", " + a1 + ", nd_current.a)";
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            return "vec4(" + a1 + ".rgb + " + a1 + ".a * " + a2 + ".rgb, " + a1 + ".a)";
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return "vec4(" + a1 + ".rgb * " + a2 + ".rgb + " + a1 + ".a, " + a1 + ".a)";
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return "vec4((1.0 - " + a1 + ".a) * " + a2 + ".rgb + " + a1 + ".rgb, " + a1 + ".a)";
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return "vec4((vec3(1.0) - " + a1 + ".rgb) * " + a2 + ".rgb + " + a1 + ".a, " + a1 +
                   ".a)";
        // Channels hold signed values stored around 0.5. Two vectors (1, 0.5, 0.5) give 0.5 * 0.5
        // * 4 = 1; opposite ones give -1, which the stage's clamp turns into 0.
        case D3DTOP_DOTPRODUCT3:
            return "vec4(dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5) * 4.0)";
        case D3DTOP_MULTIPLYADD:
            return a0 + " + " + a1 + " * " + a2;
        case D3DTOP_LERP:
            return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
        // Also reached by a bump operation used as the alpha operation, which leaves the current
        // alpha as it is.
        default:
            return "nd_current";
        }
    }

    // Emits one stage in a fixed order: sample, using the previous stage's bump offset, then
    // either record a new offset or combine and store. Sampling must precede the reset of
    // m_BumpFrom, or the offset would never be applied.
    void Stage(int stage)
    {
        const TextureStageState& t = m_S.stages[stage];
        const std::string n = N(stage);
        m_W.Line("// stage " + n);
        if (Samples(t))
            Sample(stage);
        m_BumpFrom = -1;
        if (IsBump(t.colorOp)) {
            // du, dv through the stage's bump matrix offset the next stage's coordinates; the
            // luminance variant also scales the next stage's texture. The colour passes.
            if (!m_Bump) {
                m_W.Uniform("vec4", "nd_bumpenv_mat", kMaxStages);
                m_W.Uniform("vec4", "nd_bumpenv_lum", kMaxStages);
                m_W.Line("vec2 nd_bump_offset = vec2(0.0);");
                m_W.Line("float nd_bump_lum = 1.0;");
                m_Bump = true;
            }
            const std::string m = Indexed("nd_bumpenv_mat", stage);
            const std::string l = Indexed("nd_bumpenv_lum", stage);
            // The matrix is packed as (M00, M01, M10, M11), so .xz and .yw are its columns. With
            // (0.1, 0, 0, 0.2) and a texel of (0.5, -0.5), the offset is (0.05, -0.1).
            m_W.Line("nd_bump_offset = vec2(dot(" + m + ".xz, nd_tex" + n + ".xy), dot(" + m +
                     ".yw, nd_tex" + n + ".xy));");
            // The plain variant writes 1 so that the luminance of an earlier bump stage doesn't
            // carry over.
            m_W.Line(t.colorOp == D3DTOP_BUMPENVMAPLUMINANCE
                         ? "nd_bump_lum = clamp(nd_tex" + n + ".z * " + l + ".x + " + l +
                               ".y, 0.0, 1.0);"
                         : "nd_bump_lum = 1.0;");
            m_BumpFrom = stage;
            return;
        }
        // Looks at the previous stage's operation because m_BumpFrom has been reset by now. Only
        // rgb is scaled; the texture's alpha stays.
        if (stage > 0 && IsBump(m_S.stages[stage - 1].colorOp) && Samples(t))
            m_W.Line("nd_tex" + n + ".rgb *= nd_bump_lum;");
        const std::string dest = t.resultArg == D3DTA_TEMP ? "nd_temp" : "nd_current";
        const std::string color = Operation(stage, t.colorOp, Arg(stage, t.colorArg0),
                                            Arg(stage, t.colorArg1), Arg(stage, t.colorArg2));
        // A disabled alpha operation keeps nd_current's alpha, also when the result goes to
        // nd_temp.
        const std::string alpha = t.alphaOp == D3DTOP_DISABLE
                                      ? "nd_current"
                                      : Operation(stage, t.alphaOp, Arg(stage, t.alphaArg0),
                                                  Arg(stage, t.alphaArg1), Arg(stage, t.alphaArg2));
        // Both results come from the values before this stage; each channel saturates.
        m_W.Line("vec4 nd_result" + n + " = vec4((" + color + ").rgb, (" + alpha + ").a);");
        // Must stand between the combined line and the clamp: it replaces whatever the alpha
        // operation produced, and the copied value is then saturated with the rest.
        if (t.colorOp == D3DTOP_DOTPRODUCT3)
            m_W.Line("nd_result" + n + ".a = nd_result" + n +
                     ".r;  // DOTPRODUCT3 fills alpha too");
        // Saturating after each stage matters to the next one: 0.75 + 0.75 is passed on as 1, not
        // 1.5.
        m_W.Line(dest + " = clamp(nd_result" + n + ", 0.0, 1.0);");
    }

    void Fog()
    {
        if (!m_S.fogEnable)
            return;
        m_W.Uniform("vec4", "nd_fog_color");
        Shader::FogMode mode = Shader::FogMode::Vertex;
        if (VertexFog(m_S)) {
            m_W.Varying("in", DeclUsage::Fog, 0);
        } else {
            m_W.Uniform("vec4", "nd_fog_params");
            mode = ShaderFogMode(m_S.fogTableMode);
        }
        // The factor is the share of the pixel's own colour: 1 keeps it, 0 gives pure fog, and
        // 0.25 gives a quarter colour and three quarters fog. Alpha isn't fogged.
        m_W.Line("nd_color.rgb = mix(nd_fog_color.rgb, nd_color.rgb, " +
                 Shader::FogFactorGlsl(mode, Shader::PixelFogDistanceGlsl(m_S.fogFromW)) + ");");
    }

    void AlphaTest()
    {
        // ALWAYS passes each pixel, so neither the test nor its uniform is emitted.
        if (m_S.alphaFunc >= 8)
            return;
        m_W.Uniform("float", "nd_alpha_ref");
        for (const std::string& statement : Shader::AlphaTestGlsl(m_S.alphaFunc))
            m_W.Line(statement);
    }

    const FixedFunctionState& m_S;
    CStageWriter m_W;
    int m_BumpFrom = -1;  // the stage whose bump map moves the current stage's coordinates
    bool m_Bump = false;
    bool m_Factor = false;
};

}  // namespace

FixedFunctionStage GenerateFixedFunctionVertex(const FixedFunctionKey& key)
{
    // The unpacked state is a temporary that lives to the end of this full expression. The writer
    // only refers to it, so construction and Run must stay in one expression; a named writer would
    // be left with a dangling reference.
    return CVertexWriter(UnpackFixedFunctionKey(key)).Run();
}

FixedFunctionStage GenerateFixedFunctionFragment(const FixedFunctionKey& key)
{
    return CFragmentWriter(UnpackFixedFunctionKey(key)).Run();
}

FixedFunctionProgram GenerateFixedFunctionProgram(const FixedFunctionKey& key)
{
    // Each stage unpacks the key for itself. Starting from the same state, they agree on varyings,
    // flat shading and the kind of fog.
    return {GenerateFixedFunctionVertex(key), GenerateFixedFunctionFragment(key)};
}

}  // namespace Platform::FixedFunction
