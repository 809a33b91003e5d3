// Shaders compiled from high-level code: the GLSL body the compiler made, wrapped in the stage
// glue that assembled shaders get too.
#include "Platform/Direct3D/Shader/GlslStageGlue.h"

#include "Platform/Direct3D/Shader/HighLevelShader.h"

#include <algorithm>

namespace Platform::Shader {

namespace {

// A vec4 attribute or varying narrowed to a body variable's width.
std::string Narrow(const std::string& vec4, unsigned components)
{
    // Indexed by width: 2 gives ".xy". Widths of 4 and above share the last entry and keep the
    // whole vec4.
    static const char* const kSwizzles[] = {"", ".x", ".xy", ".xyz", ""};
    return vec4 + kSwizzles[std::min(components, 4u)];
}

// A body variable widened to vec4, the missing components as Direct3D fills them (0, 0, 0, 1).
std::string Widen(const std::string& name, unsigned components)
{
    // Indexed by the components present: a vec2 named n becomes vec4(n, 0.0, 1.0). Width 4 returns
    // before the table is read, since it has no entry for it.
    static const char* const kFills[] = {"", ", 0.0, 0.0, 1.0", ", 0.0, 1.0", ", 1.0"};
    return components >= 4 ? name : "vec4(" + name + kFills[components] + ")";
}

const HighLevelVarying* FindVarying(const std::vector<HighLevelVarying>& list,
                                    const Semantic& semantic)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const HighLevelVarying& v) {
        return v.semantic == semantic;
    });
    return found != list.end() ? &*found : nullptr;
}

// Builds main in the order the data flows: attributes are copied into the body's input variables,
// nd_hl_main runs, then position, point size and varyings are taken from its output variables.
bool ComposeHighLevelVertex(const HighLevelShader& shader, const ShaderVariant& variant,
                            ShaderTranslation& out, std::string& decls, std::string& main)
{
    std::string prologue;
    for (const HighLevelVarying& input : shader.inputs) {
        const int location = VertexInputLocation(input.semantic);
        // Without a location the attribute could not be bound, so the whole shader is refused.
        // substr(3) drops the "nd_" that VaryingName puts in front.
        if (location < 0) {
            out.error = "vertex input " + VaryingName(input.semantic).substr(3) +
                        " has no attribute location";
            return false;
        }
        const std::string attribute = "nd_hl_attr" + std::to_string(location);
        decls += "layout(location = " + std::to_string(location) + ") in vec4 " + attribute + ";\n";
        prologue += "    " + HighLevelVariableName(true, input.semantic) + " = " +
                    Narrow(attribute, input.components) + ";\n";
        // There are no v# registers here, so the running count serves as the register number.
        out.vertexInputs.push_back(
            {static_cast<std::uint16_t>(out.vertexInputs.size()), input.semantic, location});
    }
    const Semantic kPosition{DeclUsage::Position, 0};
    const Semantic kPointSize{DeclUsage::PSize, 0};
    // When the pixel shader's inputs are known, exactly those are declared, each once, even if
    // this shader does not write them. Otherwise all its outputs are passed on, except position
    // and point size, which go to GLSL built-ins.
    if (variant.pixelInputsKnown) {
        const std::size_t count =
            std::min<std::size_t>(variant.pixelInputCount, variant.pixelInputs.size());
        for (std::size_t k = 0; k < count; ++k)
            if (std::find(out.outputs.begin(), out.outputs.end(), variant.pixelInputs[k]) ==
                out.outputs.end())
                out.outputs.push_back(variant.pixelInputs[k]);
    } else {
        for (const HighLevelVarying& output : shader.outputs)
            if (!(output.semantic == kPosition) && !(output.semantic == kPointSize))
                out.outputs.push_back(output.semantic);
    }
    for (const Semantic& semantic : out.outputs)
        decls += "out vec4 " + VaryingName(semantic) + ";\n";

    main += prologue + "    nd_hl_main();\n";
    const HighLevelVarying* position = FindVarying(shader.outputs, kPosition);
    // A shader without a position output still needs an expression here, so it gets a zero vector.
    ComposePosition(variant,
                    position ? Widen(HighLevelVariableName(false, kPosition), position->components)
                             : "vec4(0.0)",
                    decls, main);
    if (const HighLevelVarying* size = FindVarying(shader.outputs, kPointSize)) {
        // gl_PointSize is a float, so a wider output variable is cut to its first component.
        main += "    gl_PointSize = " + HighLevelVariableName(false, kPointSize) +
                (size->components == 1 ? "" : ".x") + ";\n";
        out.writesPointSize = true;
    }
    for (const Semantic& semantic : out.outputs) {
        const HighLevelVarying* output = FindVarying(shader.outputs, semantic);
        // A varying the pixel shader reads but this shader does not write stays zero, so that both
        // stages still declare the same interface.
        std::string value = "vec4(0.0)";
        if (output) {
            value = Widen(HighLevelVariableName(false, semantic), output->components);
            // Before vs_3_0 the colour outputs are the clamped oD0 and oD1.
            if (semantic.usage == DeclUsage::Color && semantic.index < 2 &&
                shader.version.major < 3)
                value = "clamp(" + value + ", 0.0, 1.0)";
        }
        main += "    " + VaryingName(semantic) + " = " + value + ";\n";
    }
    return true;
}

bool ComposeHighLevelPixel(const HighLevelShader& shader, const ShaderVariant& variant,
                           ShaderTranslation& out, std::string& decls, std::string& main)
{
    const Semantic kScreenPosition{DeclUsage::Position, 0};  // VPOS
    for (const HighLevelVarying& input : shader.inputs) {
        const std::string name = HighLevelVariableName(true, input.semantic);
        if (input.semantic == kScreenPosition) {
            // gl_FragCoord lies on pixel centres, so the first pixel reads 0.5. Subtracting 0.5
            // gives the whole number 0. This input comes from the rasteriser and therefore is not
            // added to pixelInputs.
            main += "    " + name + " = " +
                    Narrow("vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0)", input.components) + ";\n";
            continue;
        }
        out.pixelInputs.push_back(input.semantic);
        main +=
            "    " + name + " = " + Narrow(VaryingName(input.semantic), input.components) + ";\n";
    }
    // The vertex fog factor is read from the fog varying by the glue after the body, so it must be
    // declared even if the shader itself does not read it.
    if (variant.fog == FogMode::Vertex && AppliesFog(variant, shader.version) &&
        std::find(out.pixelInputs.begin(), out.pixelInputs.end(), Semantic{DeclUsage::Fog, 0}) ==
            out.pixelInputs.end())
        out.pixelInputs.push_back({DeclUsage::Fog, 0});
    for (const Semantic& semantic : out.pixelInputs)
        decls += "in vec4 " + VaryingName(semantic) + ";\n";

    // ComposeColor builds render target 0 from this output, so a shader without it cannot be
    // finished.
    const HighLevelVarying* color0 = FindVarying(shader.outputs, {DeclUsage::Color, 0});
    if (!color0) {
        out.error = "the pixel shader writes no COLOR0";
        return false;
    }
    std::string colors;
    for (const HighLevelVarying& output : shader.outputs) {
        const std::string name = HighLevelVariableName(false, output.semantic);
        // All four targets are declared here, but only 1 to 3 get their assignment in this loop.
        // Target 0 is assigned by ComposeColor, after fog and the alpha test.
        if (output.semantic.usage == DeclUsage::Color && output.semantic.index < 4) {
            const std::string n = std::to_string(output.semantic.index);
            decls += "layout(location = " + n + ") out vec4 nd_oC" + n + ";\n";
            if (output.semantic.index > 0)
                colors += "    nd_oC" + n + " = " + Widen(name, output.components) + ";\n";
        } else if (output.semantic == Semantic{DeclUsage::Depth, 0}) {
            colors += "    gl_FragDepth = " + name + (output.components == 1 ? "" : ".x") + ";\n";
            out.writesDepth = true;
        } else {
            out.error = "a pixel shader cannot write " + VaryingName(output.semantic).substr(3);
            return false;
        }
    }
    main += "    nd_hl_main();\n";
    ComposeColor(variant, shader.version,
                 Widen(HighLevelVariableName(false, color0->semantic), color0->components), decls,
                 main);
    // The other targets and the depth are assigned after ComposeColor, because their text was
    // gathered while the outputs were being declared.
    main += colors;
    out.samplers = shader.samplers;
    return true;
}

}  // namespace

bool ComposeHighLevel(std::span<const std::uint32_t> tokens, const ShaderVariant& variant,
                      ShaderTranslation& out)
{
    HighLevelShader shader;
    if (!DecodeHighLevelShader(tokens, shader, out.error))
        return false;
    out.version = shader.version;
    std::string decls;
    std::string main = "void main()\n{\n";
    // Both composers append to decls and main, and on failure they leave the reason in out.error.
    const bool composed = shader.version.stage == ShaderStage::Vertex
                              ? ComposeHighLevelVertex(shader, variant, out, decls, main)
                              : ComposeHighLevelPixel(shader, variant, out, decls, main);
    if (!composed)
        return false;
    // The body must define nd_hl_main and the variables named by HighLevelVariableName, because
    // decls and main do not declare them. It stands before main, which uses both.
    out.glsl = "#version 450 core\n// Compiled from " + shader.version.Name() +
               " high-level code.\n\n" + shader.body + "\n" + decls + "\n" + main + "}\n";
    return true;
}

}  // namespace Platform::Shader
