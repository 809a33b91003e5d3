// The effect document walk (effects, conditions, techniques, passes, stages, Disabled), the
// state commands with their value forms and messages, and the number reading.
#include "EffectParserTestSupport.h"
#include "Effects/EffectNumbers.h"
#include "Graphics/RenderStateManager.h"
#include "Support/HangGuard.h"

#include <bit>
#include <clocale>
#include <cstdlib>

namespace {

using EffectParserTest = CEffectParserTest;

// An unknown render state name makes the parser print this whole list, so it must match key for
// key: upper case, alphabetical, parted by a comma and a space. The closing full stop is added by
// the row that uses it. A state added to the parser's table belongs here too, at its sorted place.
const char* const kRenderStateKeys =
    "ALPHABLENDENABLE, ALPHAFUNC, ALPHAREF, ALPHATESTENABLE, AMBIENT, AMBIENTMATERIALSOURCE, "
    "BLENDOP, CLIPPING, CLIPPLANEENABLE, COLORVERTEX, COLORWRITEENABLE, CULLMODE, "
    "DEBUGMONITORTOKEN, DEPTHBIAS, DESTBLEND, DIFFUSEMATERIALSOURCE, DITHERENABLE, "
    "EMISSIVEMATERIALSOURCE, FILLMODE, FOGCOLOR, FOGDENSITY, FOGENABLE, FOGEND, FOGSTART, "
    "FOGTABLEMODE, FOGVERTEXMODE, INDEXEDVERTEXBLENDENABLE, LASTPIXEL, LIGHTING, LOCALVIEWER, "
    "MULTISAMPLEANTIALIAS, MULTISAMPLEMASK, NORMALIZENORMALS, PATCHEDGESTYLE, POINTSCALEA, "
    "POINTSCALEB, POINTSCALEC, POINTSCALEENABLE, POINTSIZE, POINTSIZEMAX, POINTSIZEMIN, "
    "POINTSPRITEENABLE, RANGEFOGENABLE, SHADEMODE, SPECULARENABLE, SPECULARMATERIALSOURCE, "
    "SRCBLEND, STENCILENABLE, STENCILFAIL, STENCILFUNC, STENCILMASK, STENCILPASS, STENCILREF, "
    "STENCILWRITEMASK, STENCILZFAIL, TEXTUREFACTOR, TWEENFACTOR, VERTEXBLEND, WRAP0, WRAP1, "
    "WRAP2, WRAP3, WRAP4, WRAP5, WRAP6, WRAP7, ZENABLE, ZFUNC, ZWRITEENABLE";

// Each row puts one faulty element into an otherwise good pass. The text is compared whole, so
// small differences between the messages count: Find with or without a colon, a final full stop or
// a newline. The pass itself must survive without any command, because a command that cannot be
// read is left out alone.
TEST_F(EffectParserTest, StateMessagesAreExact)
{
    struct Row {
        const char* body;
        std::string message;
    };
    // Some numbers are well formed but do not fit: -2147483649 is one below the smallest 32-bit
    // integer, and 1e39 is above the largest float, about 3.4e38. State names match in any letter
    // case, attribute names do not: value in lower case is reported as a missing Value.
    const Row rows[] = {
        {"<RenderState State=\"Bogus\" Value=\"1\"/>",
         std::string("Error: Find: Bogus; expected: ") + kRenderStateKeys + "."},
        {"<RenderState State=\"AlphaBlendEnable\" Value=\"yes\"/>",
         "Error: Find: yes; expected: TRUE or FALSE."},
        {"<RenderState State=\"ALPHAREF\" Value=\"x\"/>",
         "Error: Find: x; expected: dec or hex number."},
        {"<RenderState State=\"ALPHAREF\" Value=\"99999999999\"/>",
         "Error: Find: 99999999999; expected: dec or hex number."},
        {"<RenderState State=\"ALPHAREF\" Value=\"-2147483649\"/>",
         "Error: Find: -2147483649; expected: dec or hex number."},
        {"<RenderState State=\"FOGEND\" Value=\"far\"/>",
         "Error: Find: far; expected: float number."},
        {"<RenderState State=\"FOGEND\" Value=\"1e39\"/>",
         "Error: Find: 1e39; expected: float number."},
        {"<RenderState State=\"CULLMODE\" Value=\"Both\"/>",
         "Error: Find: Both; expected: CCW, CW, NONE."},
        {"<Stage><TextureStageState State=\"ColourOp\" Value=\"Add\"/></Stage>",
         "Error: Find: ColourOp; expected: ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, "
         "BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, "
         "COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, TEXCOORDINDEX, "
         "TEXTURETRANSFORMFLAGS."},
        {"<Stage><TextureStageState State=\"TexCoordIndex\" Value=\"Sphere\"/></Stage>",
         "Error: Find: Sphere; expected: Dec or Hex number or CAMERASPACENORMAL, "
         "CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR."},
        {"<Stage><TextureStageState State=\"BumpEnvMat00\" Value=\"a\"/></Stage>",
         "Error: Find: a; expected: float number."},
        {"<Stage><SamplerState State=\"AddressU\" Value=\"Sideways\"/></Stage>",
         "Error: Find: Sideways; expected: BORDER, CLAMP, MIRROR, MIRRORONCE, WRAP."},
        {"<Stage><SamplerState State=\"MaxAnisotropy\" Value=\"many\"/></Stage>",
         "Error: Find: many; expected: dec or hex number."},
        {"<Stage><SamplerState State=\"Wrap\" Value=\"1\"/></Stage>",
         "Error: Find: Wrap; expected: ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, "
         "MAXANISOTROPY, MAXMIPLEVEL, MINFILTER, MIPFILTER, MIPMAPLODBIAS."},
        {"<Stage><Texture Value=\"0\"/></Stage>",
         "Warning: Texture value is not a variable(\"0\")."},
        {"<Transform State=\"World\" Value=\"Variable:W\"/>",
         "Error: Find World; Expected: PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, "
         "TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW\n"},
        {"<Transform State=\"View\" Value=\"1\"/>", "Transformation value must be variable\n"},
        // Missing required attributes: one message naming element and attribute.
        {"<RenderState Value=\"1\"/>", "Error in RenderState: missing attribute State\n"},
        {"<RenderState State=\"ZEnable\" value=\"1\"/>",
         "Error in RenderState: missing attribute Value\n"},
        {"<Stage><Texture/></Stage>", "Error in Texture: missing attribute Value\n"},
        {"<Transform State=\"View\"/>", "Error in Transform: missing attribute Value\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        EXPECT_EQ(Parse(InPass(row.body)), std::vector<std::string>{row.message});
        const Pass& pass = OnlyPass();
        EXPECT_TRUE(pass.GetRenderStates().empty() && pass.GetTextureStageStates().empty() &&
                    pass.GetSamplerStates().empty() && pass.GetTextures().empty() &&
                    pass.GetTransforms().empty());
    }
}

// Every form of value ends up in a DWORD: TRUE becomes 1, an integer is stored as it is, a float
// keeps its bit pattern and a named value becomes its Direct3D constant. The state name decides
// which form is read.
TEST_F(EffectParserTest, StateValuesConvertByTheirForm)
{
    struct Row {
        const char* body;
        DWORD state;
        DWORD value;
    };
    // The text " 010 trailing" gives 8: the leading space is skipped, the leading 0 selects octal,
    // and reading stops at the next space without an error. The float 1.5 is stored as its bits,
    // 0x3FC00000, and is not rounded to an integer.
    const Row renderRows[] = {
        {"<RenderState State=\"AlphaBlendEnable\" Value=\"True\"/>", D3DRS_ALPHABLENDENABLE, 1},
        {"<RenderState State=\"TEXTUREFACTOR\" Value=\"0xFF808080\"/>", D3DRS_TEXTUREFACTOR,
         0xFF808080},
        {"<RenderState State=\"AlphaRef\" Value=\"100\"/>", D3DRS_ALPHAREF, 100},
        {"<RenderState State=\"AlphaRef\" Value=\" 010 trailing\"/>", D3DRS_ALPHAREF, 8},
        {"<RenderState State=\"FogEnd\" Value=\"1.5\"/>", D3DRS_FOGEND, std::bit_cast<DWORD>(1.5f)},
        {"<RenderState State=\"DestBlend\" Value=\"InvSrcAlpha\"/>", D3DRS_DESTBLEND, 6},
        {"<RenderState State=\"VertexBlend\" Value=\"0Weights\"/>", D3DRS_VERTEXBLEND, 256},
    };
    for (const Row& row : renderRows) {
        SCOPED_TRACE(row.body);
        EXPECT_TRUE(Parse(InPass(row.body)).empty());
        ASSERT_EQ(OnlyPass().GetRenderStates().size(), 1u);
        const RenderStateCommand& command = OnlyPass().GetRenderStates()[0];
        EXPECT_EQ(command.state, row.state);
        // The cast compares the bits as unsigned, so a value with the top bit set, such as
        // 0xFF808080, does not depend on the sign of what GetDWORD returns.
        EXPECT_EQ(static_cast<DWORD>(command.variable->GetDWORD()), row.value);
        EXPECT_EQ(command.variable->GetName(), "LocalRenderState");
    }
    // TexCoordIndex takes a number or a name: 2 stays 2, while the camera space name gives
    // 0x30000. Flags are split at the bar and combined, so Count2|Projected is 2 + 256 = 258.
    const Row stageRows[] = {
        {"<TextureStageState State=\"TexCoordIndex\" Value=\"CameraSpaceReflectionVector\"/>",
         D3DTSS_TEXCOORDINDEX, 0x30000},
        {"<TextureStageState State=\"TexCoordIndex\" Value=\"2\"/>", D3DTSS_TEXCOORDINDEX, 2},
        {"<TextureStageState State=\"TextureTransformFlags\" Value=\"Count2|Projected\"/>",
         D3DTSS_TEXTURETRANSFORMFLAGS, 258},
        {"<TextureStageState State=\"ColorArg1\" Value=\"tfactor\"/>", D3DTSS_COLORARG1, 3},
    };
    for (const Row& row : stageRows) {
        SCOPED_TRACE(row.body);
        // The empty Stage in front takes number 0, so the tested command must report stage 1.
        // Skipping empty stages would make it 0.
        EXPECT_TRUE(Parse(InPass(std::string("<Stage/><Stage>") + row.body + "</Stage>")).empty());
        ASSERT_EQ(OnlyPass().GetTextureStageStates().size(), 1u);
        const TextureStageStateCommand& command = OnlyPass().GetTextureStageStates()[0];
        EXPECT_EQ(command.stage, 1);
        EXPECT_EQ(command.type, row.state);
        EXPECT_EQ(static_cast<DWORD>(command.variable->GetDWORD()), row.value);
    }
    for (const char* state : {"AddressU", "ADDRESSU"}) {
        EXPECT_TRUE(Parse(InPass(std::string("<Stage><SamplerState State=\"") + state +
                                 "\" Value=\"Clamp\"/></Stage>"))
                        .empty());
        ASSERT_EQ(OnlyPass().GetSamplerStates().size(), 1u);
        EXPECT_EQ(OnlyPass().GetSamplerStates()[0].type, D3DSAMP_ADDRESSU);
        EXPECT_EQ(OnlyPass().GetSamplerStates()[0].variable->GetDWORD(), D3DTADDRESS_CLAMP);
    }
}

// A value of the form Variable:Name binds the command to a variable of the technique instead of a
// literal. The prefix is accepted in any letter case. The checks compare pointers, since an equal
// value in a separate variable would not follow later changes made through the technique.
TEST_F(EffectParserTest, VariableReferencesBindTheTechniquesVariables)
{
    EXPECT_TRUE(Parse(InEffect("<Technique><Pass>"
                               "<RenderState State=\"ZEnable\" Value=\"UseW\"/>"
                               "</Pass><Pass>"
                               "<RenderState State=\"AlphaRef\" Value=\"variable:Ref\"/>"
                               "<RenderState State=\"AlphaRef\" Value=\"Variable:ref\"/>"
                               "<Stage><Texture Value=\"VARIABLE:Diffuse\"/></Stage>"
                               "<Transform State=\"Texture0\" Value=\"Variable:\"/>"
                               "</Pass></Technique>"))
                    .empty());
    Technique& technique = m_Effect.GetTechnique(0);
    const Pass& pass = technique.GetPass(1);
    ASSERT_EQ(pass.GetRenderStates().size(), 2u);
    EXPECT_EQ(pass.GetRenderStates()[0].variable.get(), technique.GetVariable("Ref").get());
    EXPECT_EQ(pass.GetRenderStates()[1].variable.get(), technique.GetVariable("ref").get());
    EXPECT_EQ(technique.GetVariable("Ref")->GetEffectName(), "Test");
    // Ref is referenced in pass 1 alone, so the answer for pass 0 must be no although the
    // technique has declared it.
    EXPECT_TRUE(technique.IsVariableUsedInPass(1, "Ref"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(0, "Ref"));
    EXPECT_EQ(pass.GetTextures()[0].variable.get(), technique.GetVariable("Diffuse").get());
    EXPECT_EQ(pass.GetTransforms()[0].type, D3DTS_TEXTURE0);
    EXPECT_TRUE(technique.IsVariableDeclared(""));

    // A refused text must leave the output untouched. Both texts fail at the colon: the first has
    // none, the second has a semicolon in its place.
    std::string name = "unchanged";
    EXPECT_FALSE(ParseVariableReference("Variable", name));
    EXPECT_FALSE(ParseVariableReference("Variable;X", name));
    EXPECT_EQ(name, "unchanged");
    EXPECT_TRUE(ParseVariableReference("Variable:", name));
    EXPECT_EQ(name, "");
}

// A literal gets a variable of its own under a fixed name, while a reference gets the technique's
// shared one. Two literals therefore have equal names but must be different objects.
TEST_F(EffectParserTest, LiteralsHavePrivateVariablesAndReferencesShareOne)
{
    EXPECT_TRUE(Parse(InPass("<RenderState State=\"AlphaRef\" Value=\"1\"/>"
                             "<RenderState State=\"StencilRef\" Value=\"1\"/>"
                             "<RenderState State=\"TextureFactor\" "
                             "Value=\"Variable:TextureFactor\"/>"))
                    .empty());
    const auto& commands = OnlyPass().GetRenderStates();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_NE(commands[0].variable.get(), commands[1].variable.get());
    EXPECT_EQ(commands[0].variable->GetName(), "LocalRenderState");
    EXPECT_EQ(commands[1].variable->GetName(), "LocalRenderState");
    EXPECT_EQ(commands[0].variable->GetEffectName(), "");
    // Writes through the first literal and reads the second, which must still hold 1. It would
    // read 5 if literals shared a variable by name.
    commands[0].variable->SetDWORD(5);
    EXPECT_EQ(commands[1].variable->GetDWORD(), 1);
    Technique& technique = m_Effect.GetTechnique(0);
    // Literals stay out of the technique's table, so setting a variable by name cannot change
    // them.
    EXPECT_FALSE(technique.GetVariables().contains("LocalRenderState"));
    EXPECT_EQ(commands[2].variable.get(), technique.GetVariable("TextureFactor").get());
}

// Disabled acts on the element that contains it. A technique goes as a whole even when its passes
// came first, but in a stage the commands before Disabled stay and only those after it are left
// out. A second effect element adds its techniques to the same effect and replaces the name.
TEST_F(EffectParserTest, DisabledDropsItsElementAndTwoEffectsMerge)
{
    // Kept remains from the first effect, Empty and OnlyDisabled from the second, which makes
    // three techniques. PASS and the lower-case effect show that element names match in any letter
    // case. Other is passed over with its content and without a message.
    const std::string document =
        "<Effect><Name>First</Name>"
        "<Condition><Texture Type=\"Cube\">Environment</Texture><Texture/>"
        "<Texture>Diffuse</Texture></Condition>"
        "<Technique><Name>Dropped</Name><Disabled/><Pass/></Technique>"
        "<Technique><Name>Kept</Name>"
        "<Pass><Disabled/><RenderState State=\"ZEnable\" Value=\"1\"/></Pass>"
        "<PASS><RenderState State=\"AlphaRef\" Value=\"Variable:Ref\"/>"
        "<Stage><TextureStageState State=\"ColorOp\" Value=\"Add\"/></Stage>"
        "<Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate\"/><Disabled/>"
        "<TextureStageState State=\"AlphaOp\" Value=\"Add\"/></Stage>"
        "<Stage><SamplerState State=\"MagFilter\" Value=\"Linear\"/></Stage></PASS>"
        "</Technique>"
        "<Technique><Name>AfterPasses</Name><Pass/><Disabled/></Technique>"
        "</Effect>"
        "<effect><Name>Second</Name><Technique><Name>Empty</Name></Technique>"
        "<Technique><Name>OnlyDisabled</Name><Pass><Disabled/></Pass></Technique></effect>"
        "<Other><Technique/></Other>";
    EXPECT_TRUE(Parse(document).empty());
    EXPECT_EQ(m_Effect.GetName(), "Second");
    // The empty Texture between the two adds no entry, and a texture without a Type is kept with a
    // blank one.
    EXPECT_EQ(m_Effect.GetConditions(), (std::vector<std::pair<std::string, std::string>>{
                                            {"Environment", "Cube"}, {"Diffuse", ""}}));
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 3);
    Technique& kept = m_Effect.GetTechnique(0);
    EXPECT_EQ(kept.GetName(), "Kept");
    ASSERT_EQ(kept.GetPassCount(), 1);
    // The pass after the disabled one takes number 0.
    EXPECT_TRUE(kept.IsVariableUsedInPass(0, "Ref"));
    const Pass& pass = kept.GetPass(0);
    ASSERT_EQ(pass.GetTextureStageStates().size(), 2u);
    EXPECT_EQ(pass.GetTextureStageStates()[1].stage, 1);
    EXPECT_EQ(pass.GetTextureStageStates()[1].variable->GetDWORD(), D3DTOP_MODULATE);
    // A stage cut short by Disabled still takes its number, so the third Stage is sampler 2.
    EXPECT_EQ(pass.GetSamplerStates()[0].sampler, 2);
    // Techniques of the second effect element follow, named after the last Name.
    EXPECT_EQ(m_Effect.GetTechnique(1).GetName(), "Empty");
    EXPECT_EQ(m_Effect.GetTechnique(1).GetPassCount(), 0);
    EXPECT_EQ(m_Effect.GetTechnique(2).GetPassCount(), 0);
    EXPECT_EQ(m_Effect.GetTechnique(2).GetEffectName(), "Second");
}

// Three outcomes are kept apart: empty text is an error, a foreign root element is read as an
// effect without content and gives no message, and a fault in the XML gives one message and ends
// the reading.
TEST_F(EffectParserTest, DocumentsWithoutEffectsOrBrokenXml)
{
    EffectXmlParser parser;
    Effect effect;
    EXPECT_FALSE(parser.ParseText("", 0, &effect));
    EXPECT_EQ(parser.GetMessages(),
              std::vector<std::string>{"Error in effect document: the text is empty\n"});

    EXPECT_TRUE(Parse("<NotEffect><Name>X</Name></NotEffect>").empty());
    EXPECT_EQ(m_Effect.GetName(), "");
    EXPECT_EQ(m_Effect.GetTechniqueCount(), 0);

    // The part read before the fault is kept; the fault is one message.
    const std::vector<std::string> broken =
        Parse("<Effect><Name>Half</Name><Technique><Pass></Technique>");
    ASSERT_EQ(broken.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the wording open.
    EXPECT_EQ(broken[0].rfind("Error in effect document: ", 0), 0u) << broken[0];
    EXPECT_EQ(m_Effect.GetName(), "Half");

    // None of these elements is closed, so the text has two faults. The depth limit must stop the
    // reader before it gets to the missing end tags, and it keeps a reader that recurses from
    // using up the stack.
    std::string deep = "<Effect>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    const std::vector<std::string> refused = Parse(deep);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("deeper than 256"), std::string::npos) << refused[0];
}

std::string Repeated(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// Documents that would make a large effect from a small file, or crash the reader: each is read
// up to its cap (or without the shader it cannot create) with one message.
TEST_F(EffectParserTest, HostileDocumentsAreCutWithOneMessage)
{
    const std::string renderState = "<RenderState State=\"CullMode\" Value=\"CW\"/>";
    // The counts say what must be left after the cut. Unknown elements such as Other count as
    // commands too: 100 stages of 100 give 10,000 against a cap of 256, although none yields a
    // render state. Without a device only the shader is lost; the render state before it stays,
    // and so does the technique. A case with 17 passes is the smallest that goes over the cap of
    // 16.
    const struct {
        const char* what;
        std::string document;
        bool withDevice;
        const char* message;
        int techniques;
        int passes;           // in the first technique
        size_t renderStates;  // in its first pass
        size_t pixelShaders;  // in its first pass
    } cases[] = {
        {"20,000 techniques", InEffect(Repeated("<Technique><Pass/></Technique>", 20000)), true,
         "Error in effect: more than 64 techniques in the effect; the rest are left out\n", 64, 1,
         0, 0},
        {"17 passes", InEffect("<Technique>" + Repeated("<Pass/>", 17) + "</Technique>"), true,
         "Error in effect: more than 16 passes in a technique; the rest are left out\n", 1, 16, 0,
         0},
        {"20,000 commands in a pass", InPass(Repeated(renderState, 20000)), true,
         "Error in effect: more than 256 commands in a pass; the rest are left out\n", 1, 1, 256,
         0},
        {"commands inside stages count",
         InPass(Repeated("<Stage>" + Repeated("<Other/>", 100) + "</Stage>", 100)), true,
         "Error in effect: more than 256 commands in a pass; the rest are left out\n", 1, 1, 0, 0},
        {"a pixel shader without a device",
         InPass(renderState + "<PixelShader>" + kPixelCode14 + "</PixelShader>"), false,
         "Effect Test: no device to create the pixel shader on; the pass goes without it\n", 1, 1,
         1, 0},
        {"a vertex shader without a device",
         InPass(renderState + "<VertexShader>" + kVertexCode + "</VertexShader>"), false,
         "Effect Test: no device to create the vertex shader on; the pass goes without it\n", 1, 1,
         1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CHangGuard guard(c.what);
        if (!c.withDevice)
            GetRenderStateManager()->SetDevice(nullptr);
        const std::vector<std::string> messages = Parse(c.document);
        // The device goes back before the first check, because a failing ASSERT leaves the
        // function and the manager would then stay without a device.
        GetRenderStateManager()->SetDevice(m_pDevice.Get());
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        ASSERT_EQ(m_Effect.GetTechniqueCount(), c.techniques);
        const Technique& first = m_Effect.GetTechnique(0);
        ASSERT_EQ(first.GetPassCount(), c.passes);
        EXPECT_EQ(first.GetPass(0).GetRenderStates().size(), c.renderStates);
        EXPECT_EQ(first.GetPass(0).GetPixelShaders().size(), c.pixelShaders);
        EXPECT_TRUE(first.GetPass(0).GetVertexShaders().empty());
    }
}

// A bad value in the document does not fail the load: its message goes to the log and LoadFromFile
// still returns true. It returns false when there is no file to read, as for a missing path or a
// folder.
TEST_F(EffectParserTest, EffectFilesAreReadFromDiskWithTheirMessagesLogged)
{
    CTempFolder folder;
    const std::string path =
        folder.Write("Effect.xml", InPass("<RenderState State=\"CullMode\" Value=\"Both\"/>"));
    Effect effect;
    CLogMark mark;
    EXPECT_TRUE(effect.LoadFromFile(path));
    EXPECT_EQ(effect.GetName(), "Test");
    EXPECT_EQ(effect.GetTechniqueCount(), 1);
    EXPECT_NE(mark.Text().find("Messages on load effect file " + path + ":\n"), std::string::npos);
    EXPECT_NE(mark.Text().find("Error: Find: Both; expected: CCW, CW, NONE.\n"), std::string::npos);

    Effect other;
    EXPECT_FALSE(other.LoadFromFile(folder / "Missing.xml"));
    EXPECT_FALSE(other.LoadFromFile(folder.Path().string()));
    EXPECT_EQ(other.GetTechniqueCount(), 0);
}

// The two readers differ in their base: ReadEffectInteger takes it from the prefix as %i does,
// while ReadEffectDecimal stays at ten as %d does. Both skip leading white space, ignore what
// follows the digits, and refuse a text without leading digits or a number that does not fit.
TEST(EffectNumbersTest, ReadAsScanfInTheCLocaleAndChecked)
{
    struct Row {
        const char* text;
        bool integer;
        std::uint32_t integerValue;
        bool decimal;
        std::uint32_t decimalValue;
    };
    // The text 010 is 8 as an integer and 10 as a decimal; 0x1F is 31, or 0 where reading stops at
    // the x. The accepted range runs from -2147483648 to 4294967295, signed and unsigned 32 bits
    // together, and negatives are stored in two's complement: -3 becomes 0xFFFFFFFD.
    const Row rows[] = {
        {"12", true, 12, true, 12},
        {"010", true, 8, true, 10},
        {"0x1F", true, 31, true, 0},
        {"  -3x", true, 0xFFFFFFFD, true, 0xFFFFFFFD},
        {"4294967295", true, 0xFFFFFFFF, true, 0xFFFFFFFF},
        {"4294967296", false, 0, false, 0},
        {"-2147483648", true, 0x80000000, true, 0x80000000},
        {"-2147483649", false, 0, false, 0},
        {"99999999999999999999999", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"x1", false, 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::uint32_t value = 0;
        // The value is compared only after success, so what a refused text leaves in it is not
        // fixed here.
        EXPECT_EQ(ReadEffectInteger(row.text, &value), row.integer);
        if (row.integer) {
            EXPECT_EQ(value, row.integerValue);
        }
        EXPECT_EQ(ReadEffectDecimal(row.text, &value), row.decimal);
        if (row.decimal) {
            EXPECT_EQ(value, row.decimalValue);
        }
    }
    D3DXVECTOR4 vector;
    // The parenthesis must be the first character and each comma must follow its number directly.
    // White space after a comma is skipped, and the closing parenthesis is not required.
    EXPECT_TRUE(ReadEffectVector("(0.5,0.5,\n\t0.5, 0.25", &vector));
    EXPECT_EQ(vector, D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.25f));
    for (const char* refused :
         {" (1, 2, 3, 4)", "(1 , 2, 3, 4)", "(1, 2, 3)", "(1, 2, 3, x)", "(1, 2, 3, 1e40)"})
        EXPECT_FALSE(ReadEffectVector(refused, &vector)) << refused;
}

// A comma-decimal numeric locale, made with localedef when the system has none installed.
class CCommaLocale {
public:
    // Takes an installed German locale if there is one. Otherwise it builds one into the temporary
    // folder, points LOCPATH there and asks again. A failed setlocale returns null and leaves the
    // locale as it was, so the user of the class must ask Active whether it worked.
    CCommaLocale()
    {
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
            const std::string command = "localedef -i de_DE -f UTF-8 '" + m_Folder.Path().string() +
                                        "/de_DE.UTF-8' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                m_LocPath.emplace("LOCPATH", m_Folder.Path().string());
                std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
            }
        }
    }
    // The locale belongs to the whole process, so without this later tests would go on reading
    // decimal commas.
    ~CCommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    // The C library reads "1,5" as 1.5 now.
    static bool Active() { return std::strtof("1,5", nullptr) == 1.5f; }

private:
    // Declared first so that it is destroyed last: the scoped LOCPATH goes before the folder it
    // names.
    CTempFolder m_Folder;
    std::optional<CScopedEnv> m_LocPath;
};

// Effect documents write decimals with a point. Under a comma locale strtof would stop at the
// point and read 1.5 as 1, which neither the single float nor the vector may do. The locale object
// has to live until the parse is over.
TEST_F(EffectParserTest, NumbersReadTheSameUnderACommaDecimalLocale)
{
    CCommaLocale locale;
    // Under a locale with a decimal point the checks would pass without proving anything, so the
    // test is skipped.
    if (!CCommaLocale::Active())
        GTEST_SKIP() << "no comma-decimal locale could be made (localedef missing)";
    EXPECT_TRUE(Parse(InPass("<RenderState State=\"FogEnd\" Value=\"1.5\"/>"
                             "<PixelShaderConstant Type=\"Float4\" Value=\"(1.5, 0, 0, 0)\"/>"))
                    .empty());
    EXPECT_EQ(static_cast<DWORD>(OnlyPass().GetRenderStates()[0].variable->GetDWORD()),
              std::bit_cast<DWORD>(1.5f));
    EXPECT_EQ(OnlyPass().GetPixelShaderConstants()[0].variable->GetVector().x, 1.5f);
}

}  // namespace
