// Shader constants, shaders and vertex declarations of effect documents: register allocation,
// preludes of high-level code, compiler error text, Match and Link, technique fallback when the
// device refuses a shader, and the limits a hostile document runs into.
#include "EffectParserTestSupport.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"

// Found by the comparisons of element lists in the standard library, which look in the
// element's (global) namespace.
static bool operator==(const D3DVERTEXELEMENT9& a, const D3DVERTEXELEMENT9& b)
{
    // The struct is two WORDs and four BYTEs, 8 bytes without padding, so comparing the memory is
    // the same as comparing the fields.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

namespace {

using ShaderParserTest = CEffectParserTest;

// Release returns the count that is left, and with the AddRef before it that is the count at the
// time of the call. The object must still be alive.
ULONG References(IUnknown* pObject)
{
    pObject->AddRef();
    return pObject->Release();
}

// Rebuilds the element array from the bytes recorded with the last CreateVertexDeclaration call,
// end marker included. Without such a call the result is empty, which is not the same as a
// declaration of the end marker alone.
std::vector<D3DVERTEXELEMENT9> LastDeclaration(const CCallRecorder& recorder)
{
    const RecordedCall* pCall = recorder.FindLastCall("CreateVertexDeclaration");
    std::vector<D3DVERTEXELEMENT9> elements;
    if (!pCall)
        return elements;
    for (size_t i = 0; (i + 1) * sizeof(D3DVERTEXELEMENT9) <= pCall->Data.size(); ++i)
        elements.push_back(pCall->DataAs<D3DVERTEXELEMENT9>(i));
    return elements;
}

std::string Constant(const char* kind, const char* attributes)
{
    return std::string("<") + kind + "ShaderConstant " + attributes + "/>";
}

// A constant without a Register takes the next free one, and one with a Register moves the count
// for those after it. Vertex and pixel constants are counted apart. A Matrix takes four registers,
// a Float4 one, and an array as many as its entries need.
TEST_F(ShaderParserTest, ConstantRegistersCountOnWithinAPass)
{
    EXPECT_TRUE(Parse(InPass(Constant("Vertex", "Type=\"Matrix\" Value=\"Variable:A\"") +
                             Constant("Vertex", "Type=\"matrix\" Value=\"Variable:B\"") +
                             Constant("Vertex", "Type=\"Float4\" Value=\"Variable:C\"") +
                             Constant("Vertex", "Type=\"Float4\" Value=\"Variable:D\"") +
                             Constant("Pixel", "Type=\"Float4\" Value=\"Variable:P\"") +
                             Constant("Vertex", "Register=\"20\" Type=\"Float4\" "
                                                "Value=\"Variable:E\"") +
                             Constant("Vertex", "Type=\"Matrix\" Value=\"Variable:F\"") +
                             Constant("Vertex", "Type=\"MatrixArray4x3\" ArraySize=\"30\" "
                                                "Value=\"Variable:Bones\"") +
                             Constant("Vertex", "Type=\"MatrixArray\" ArraySize=\"010\" "
                                                "Value=\"Variable:Skin\"") +
                             Constant("Vertex", "Type=\"Float4\" Value=\"Variable:G\"")))
                    .empty());
    std::vector<std::int32_t> registers;
    for (const ShaderConstantCommand& command : OnlyPass().GetVertexShaderConstants())
        registers.push_back(command.firstRegister);
    // The matrices sit at 0 and 4, the vectors at 8 and 9, E at its own 20 and F at 21. Bones
    // starts at 25 and takes 30 * 3 = 90, so Skin starts at 115. Its size 010 is read as decimal
    // 10, not octal 8, and 10 * 4 = 40 puts G at 155.
    EXPECT_EQ(registers, (std::vector<std::int32_t>{0, 4, 8, 9, 20, 21, 25, 115, 155}));
    EXPECT_EQ(OnlyPass().GetPixelShaderConstants()[0].firstRegister, 0);
    // Index 6 and not 7, as the pixel constant P is in the other list. A 4x3 array is held as
    // single vectors, so its size is 90 rows; the full matrix array below is held by matrix, with
    // a capacity of 10.
    const ShaderConstantCommand& bones = OnlyPass().GetVertexShaderConstants()[6];
    EXPECT_EQ(bones.arraySize, 90);
    EXPECT_EQ(bones.variable->GetArrayCapacity(), 90u);
    EXPECT_EQ(bones.variable->GetType(), TVVectorArray);
    const ShaderConstantCommand& skin = OnlyPass().GetVertexShaderConstants()[7];
    EXPECT_EQ(skin.variable->GetArrayCapacity(), 10u);
    EXPECT_EQ(skin.variable->GetType(), TVMatrixArray);
}

TEST_F(ShaderParserTest, LiteralsAndTuningNames)
{
    EXPECT_TRUE(Parse(InPass(Constant("Pixel", "Register=\"15\" Type=\"Float4\" "
                                               "Value=\"(0.5, 0.5, 0.5, 0.25)\"") +
                             Constant("Pixel", "Type=\"Float4\" Value=\"Variable:Tint\" "
                                               "Params=\"Colour\" ParamW=\"Alpha\"")))
                    .empty());
    const ShaderConstantCommand& literal = OnlyPass().GetPixelShaderConstants()[0];
    EXPECT_EQ(literal.firstRegister, 15);
    EXPECT_EQ(literal.arraySize, 0);
    EXPECT_EQ(literal.variable->GetType(), TVVector);
    EXPECT_EQ(literal.variable->GetVector(), D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.25f));
    EXPECT_EQ(literal.variable->GetName(), "LocalPixelShaderConstant");
    // A literal uses up registers like any other constant: it sits at 15, so Tint follows at 16.
    EXPECT_EQ(OnlyPass().GetPixelShaderConstants()[1].firstRegister, 16);
    const TechniqueVariable& tint = m_Effect.GetTechnique(0).GetVariables().at("Tint");
    // Params names all four components, and ParamW then replaces the last one.
    EXPECT_EQ(tint.paramNames, (std::array<std::string, 4>{"Colour", "Colour", "Colour", "Alpha"}));
    // Only the variable-bound constant is declared to high-level code.
    EXPECT_EQ(m_Parser->BuildPixelShaderPrelude("code"), "\nfloat4 Tint : register(c16);\n\ncode");
}

// Each row is followed by a good Float4 of the same kind, whose register shows how far the failing
// constant moved the count. A missing attribute or an unknown type moves nothing. A bad Value
// still uses up its register, so there the follower lands at 1.
TEST_F(ShaderParserTest, ConstantMessagesAreExact)
{
    struct Row {
        std::string body;
        const char* message;
        std::int32_t nextRegister;  // of a Float4 constant after the failing one
    };
    // A matrix needs four registers, so 252 is the last vertex start that fits and 220 the last
    // pixel start: 253 + 4 = 257 is past 256, and 221 + 4 = 225 is past 224. The huge values must
    // not wrap round to a legal register, as 0x7FFFFFFF + 1 or 2000000000 * 4 would in 32 bits.
    const Row rows[] = {
        {Constant("Vertex", "Type=\"float4x3\" Value=\"Variable:A\""),
         "Error in VertexShaderConstant->Type: Find float4x3; Expected \"Matrix\", \"Float4\", "
         "\"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"\n",
         0},
        {Constant("Vertex", "Register=\"r4\" Type=\"Matrix\" Value=\"Variable:A\""),
         "Error in VertexShaderConstant->Register: Find r4; Expected Integer\n", 3},
        {Constant("Pixel", "Type=\"Float4\" Value=\"(1, 2, 3)\""),
         "Error in PixelShaderConstant->Value: Find (1, 2, 3); Expected variable or vector\n", 1},
        {Constant("Vertex", "Type=\"Float4\""),
         "Error in VertexShaderConstant: missing attribute Value\n", 0},
        {Constant("Pixel", "Value=\"Variable:A\""),
         "Error in PixelShaderConstant: missing attribute Type\n", 0},
        // The float bank: 256 vertex and 224 pixel registers, counted in 64 bits.
        {Constant("Vertex", "Register=\"253\" Type=\"Matrix\" Value=\"Variable:A\""),
         "Error in VertexShaderConstant->Register: Find 253; Expected Integer\n", 257},
        {Constant("Pixel", "Register=\"221\" Type=\"Matrix\" Value=\"Variable:A\""),
         "Error in PixelShaderConstant->Register: Find 221; Expected Integer\n", 225},
        {Constant("Vertex", "Register=\"0x7FFFFFFF\" Type=\"Float4\" Value=\"Variable:A\""),
         "Error in VertexShaderConstant->Register: Find 0x7FFFFFFF; Expected Integer\n", 0},
        {Constant("Vertex", "Type=\"MatrixArray\" ArraySize=\"2000000000\" Value=\"Variable:A\""),
         "Error in VertexShaderConstant->Register: Find 0; Expected Integer\n", 0},
        {Constant("Vertex", "Type=\"Float4Array\" ArraySize=\"-1\" Value=\"Variable:A\""),
         "Error in VertexShaderConstant->Register: Find 0; Expected Integer\n", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        // The kind is read from the row's own text, so that the follower runs on the same counter.
        const bool pixel = row.body.find("Pixel") != std::string::npos;
        const std::string follower =
            Constant(pixel ? "Pixel" : "Vertex", "Type=\"Float4\" Value=\"Variable:Next\"");
        const std::vector<std::string> messages = Parse(InPass(row.body + follower));
        // Only the first message is compared, since a follower pushed past the bank adds one of
        // its own.
        ASSERT_GE(messages.size(), 1u);
        EXPECT_EQ(messages[0], row.message);
        const auto& constants =
            pixel ? OnlyPass().GetPixelShaderConstants() : OnlyPass().GetVertexShaderConstants();
        // The follower alone, unless the counter was driven out of the bank.
        if (messages.size() == 1) {
            ASSERT_EQ(constants.size(), 1u);
            EXPECT_EQ(constants[0].firstRegister, row.nextRegister);
        } else {
            EXPECT_TRUE(constants.empty());
        }
    }
}

// High-level code gets its declarations from the parser, so it can use the document's names
// without knowing register numbers. Samplers take the number of their stage and go into the pixel
// prelude alone. Bones[2] has two entries of three registers, c9 to c14, so Rows starts at c15.
TEST_F(ShaderParserTest, PreludesDeclareConstantsAndSamplers)
{
    // The empty Stage in the middle takes number 1, which makes Bump s2.
    EXPECT_TRUE(
        Parse(InPass("<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
                     "<Stage/><Stage><Texture Value=\"Variable:Bump\"/></Stage>" +
                     Constant("Vertex",
                              "Type=\"Matrix\" Value=\"Variable:WorldViewProjectionMatrix\"") +
                     Constant("Vertex", "Type=\"MATRIX\" Value=\"Variable:WorldMatrix\"") +
                     Constant("Vertex", "Type=\"Float4\" Value=\"Variable:EyePosition\"") +
                     Constant("Vertex", "Type=\"MatrixArray4x3\" ArraySize=\"2\" "
                                        "Value=\"Variable:Bones\"") +
                     Constant("Vertex", "Type=\"Float4Array\" ArraySize=\"3\" "
                                        "Value=\"Variable:Rows\"") +
                     Constant("Pixel", "Type=\"Float4\" Value=\"Variable:Tint\"")))
            .empty());
    EXPECT_EQ(m_Parser->BuildVertexShaderPrelude("void main() {}"),
              "float4x4 WorldViewProjectionMatrix : register(c0);\n"
              "float4x4 WorldMatrix : register(c4);\n"
              "float4 EyePosition : register(c8);\n"
              "float4x3 Bones[2] : register(c9);\n"
              "float4 Rows[3] : register(c15);\n"
              "void main() {}");
    EXPECT_EQ(m_Parser->BuildPixelShaderPrelude("void main() {}"),
              "sampler Diffuse : register(s0);\n"
              "sampler Bump : register(s2);\n"
              "\n"
              "float4 Tint : register(c0);\n"
              "\n"
              "void main() {}");
}

// For each error with a readable position, the output repeats the error, shows the source line it
// names and puts a caret under the column. The other errors are left out.
TEST(FormatShaderErrorsTest, PointsAtTheLineAndColumn)
{
    std::string source;
    for (int line = 1; line <= 13; ++line)
        source += line == 12 ? "    mul r0, r1\r\n" : (line == 3 ? "\n" : "line\n");
    const std::string errors = "shader(12,5): error: unknown register\r"
                               "shader: error: no position given\n"
                               "shader(40,2): error: past the end\n"
                               "shader(1,99999999999999999999999): error: absurd column\n";
    EXPECT_EQ(FormatShaderErrors(source, errors), "shader(12,5): error: unknown register\n"
                                                  "    mul r0, r1\n"
                                                  "     ^\n"
                                                  "shader(40,2): error: past the end\n"
                                                  "\n"
                                                  "  ^\n");
    // The padding before the caret follows a number taken from the text, so it is held to
    // kMaxEffectMessageLength instead of growing to four million spaces.
    EXPECT_EQ(FormatShaderErrors(source, "shader(0,4000000): error: wide\n"),
              "shader(0,4000000): error: wide\n\n" + std::string(kMaxEffectMessageLength, ' ') +
                  "^\n");
}

// Offsets add up the sizes of the accepted registers and start again at 0 in each stream. Usage
// indices count by semantic and go on from stream to stream, so the first TexCoord of the second
// stream is number 1.
TEST_F(ShaderParserTest, DeclarationsComputeOffsetsAndUsageIndices)
{
    const std::string declaration =
        "<Declaration>"
        "<Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
        "<Register Number=\"1\" Type=\"FLOAT3\" Semantics=\"Normal\"/>"
        "<Register Number=\"2\" Type=\"Float2\" Semantics=\"TexCoord\"/></Stream>"
        "<Stream><Register Number=\"3\" Type=\"Float4\" Semantics=\"Tangent\"/>"
        "<Register Number=\"4\" Type=\"Float4\" Semantics=\"Binormal\"/>"
        "<Register Number=\"5\" Type=\"Float2\" Semantics=\"Texcoord\"/>"
        "<Register Number=\"6\" Type=\"Float5\" Semantics=\"TexCoord\"/>"
        "<Register Number=\"7\" Type=\"Color\" Semantics=\"Colour\"/>"
        "<Register Number=\"8\" Type=\"Short2\" Semantics=\"TexCoord\"/></Stream>"
        "</Declaration>";
    const std::vector<std::string> messages =
        Parse(InPass("<VertexShader>" + declaration + kVertexCode + "</VertexShader>"));
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "Error in Declaration->Stream->Register->Type: Find Float5; Expected one of: "
                  "COLOR, FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4\n",
                  "Error in Declaration->Stream->Register->Semantic: Find Colour; Expected one "
                  "of: BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, "
                  "TEXCOORD\n"}));
    // In stream 0 each Float3 takes 12 bytes, which puts Normal at 12 and TexCoord at 24. In
    // stream 1 each Float4 takes 16, which puts TexCoord at 32, and its own 8 bytes put Short2 at
    // 40.
    const std::vector<D3DVERTEXELEMENT9> expected = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TANGENT, 0},
        {1, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BINORMAL, 0},
        {1, 32, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
        // The failed TexCoord moved the counter; the failed registers moved no offset.
        {1, 40, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 3},
        D3DDECL_END};
    EXPECT_EQ(LastDeclaration(Recorder()), expected);
    // Every semantic that passed the Semantics and Number checks, as written.
    EXPECT_EQ(OnlyPass().GetStreamMask(), std::bitset<5>(0b11111));

    struct Row {
        const char* registerElement;
        const char* message;
    };
    // Each register fails alone in its declaration, and each fault has its own wording: only an
    // absent Type is reported as a missing attribute. The declaration still goes to the device
    // with the end marker alone, and the pass stays.
    for (const Row& row :
         {Row{"<Register Number=\"0\" Type=\"Float3\"/>",
              "Error in Declaration->Stream->Register->Semantics: empty value\n"},
          Row{"<Register Type=\"Float3\" Semantics=\"Normal\"/>",
              "Error in Declaration->Stream->Register->Number: Find ; Expected Integer\n"},
          Row{"<Register Number=\"-1\" Type=\"Float3\" Semantics=\"Normal\"/>",
              "Error in Declaration->Stream->Register->Number: Find -1; Expected Integer\n"},
          Row{"<Register Number=\"1\" Semantics=\"Normal\"/>",
              "Error in Register: missing attribute Type\n"}}) {
        SCOPED_TRACE(row.registerElement);
        EXPECT_EQ(
            Parse(InPass(std::string("<VertexShader><Declaration><Stream>") + row.registerElement +
                         "</Stream></Declaration>" + kVertexCode + "</VertexShader>")),
            std::vector<std::string>{row.message});
        EXPECT_EQ(LastDeclaration(Recorder()), std::vector<D3DVERTEXELEMENT9>{D3DDECL_END});
        EXPECT_EQ(OnlyPass().GetStreamMask(), std::bitset<5>());
    }
}

// What is over a limit is left out with a message, and the rest of the declaration still goes to
// the device.
TEST_F(ShaderParserTest, DeclarationLimitsLeaveElementsOut)
{
    // 70 elements in one stream, then 17 streams, then 300 texture coordinates in all.
    std::string many = "<Stream>";
    for (int i = 0; i < 70; ++i)
        many += "<Register Number=\"0\" Type=\"Float1\" Semantics=\"Position\"/>";
    many += "</Stream>";
    std::vector<std::string> messages = Parse(InPass(
        "<VertexShader><Declaration>" + many + "</Declaration>" + kVertexCode + "</VertexShader>"));
    // 70 registers are 6 over the limit of 64, and each of the 6 has its own message. The 64 that
    // are kept and the end marker make 65.
    EXPECT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0], "Error in Declaration->Stream->Register: more than 64 elements\n");
    EXPECT_EQ(LastDeclaration(Recorder()).size(), 65u);

    std::string streams;
    // 18 streams against a limit of 16 give two messages. The 16 that are kept have one element
    // each, which makes 17 with the end marker.
    for (int i = 0; i < 18; ++i)
        streams += "<Stream><Register Number=\"0\" Type=\"Float1\" Semantics=\"Normal\"/></Stream>";
    messages = Parse(InPass("<VertexShader><Declaration>" + streams + "</Declaration>" +
                            kVertexCode + "</VertexShader>"));
    EXPECT_EQ(messages, std::vector<std::string>(2, "Error in Declaration->Stream: more than 16 "
                                                    "streams\n"));
    EXPECT_EQ(LastDeclaration(Recorder()).size(), 17u);
    EXPECT_EQ(LastDeclaration(Recorder())[15].Stream, 15);

    std::string indices = "<Stream>";
    // The bad Type keeps these registers out of the declaration, and so clear of the limit of 64,
    // but they still use up the indices 0 to 299. The good register after them gets 300, which the
    // BYTE field UsageIndex cannot hold: it would wrap to 44.
    for (int i = 0; i < 300; ++i)
        indices += "<Register Number=\"0\" Type=\"Bad\" Semantics=\"TexCoord\"/>";
    indices += "<Register Number=\"0\" Type=\"Float2\" Semantics=\"TexCoord\"/></Stream>";
    messages = Parse(InPass("<VertexShader><Declaration>" + indices + "</Declaration>" +
                            kVertexCode + "</VertexShader>"));
    EXPECT_EQ(messages.back(),
              "Error in Declaration->Stream->Register: usage index 300 beyond 255\n");
    EXPECT_EQ(LastDeclaration(Recorder()), std::vector<D3DVERTEXELEMENT9>{D3DDECL_END});
}

TEST_F(ShaderParserTest, VertexCodeBeforeAnyDeclarationUsesTheEndMarkerAlone)
{
    EXPECT_TRUE(
        Parse(InPass(std::string("<VertexShader>") + kVertexCode + "</VertexShader>")).empty());
    EXPECT_EQ(LastDeclaration(Recorder()), std::vector<D3DVERTEXELEMENT9>{D3DDECL_END});
    EXPECT_EQ(OnlyPass().GetVertexShaders().size(), 1u);
    // A later shader without its own declaration reuses the last one read.
    EXPECT_TRUE(Parse(InEffect(std::string("<Technique><Pass><VertexShader><Declaration><Stream>"
                                           "<Register Number=\"0\" Type=\"Float3\" "
                                           "Semantics=\"Position\"/></Stream></Declaration>") +
                               kVertexCode + "</VertexShader></Pass><Pass><VertexShader>" +
                               kVertexCode + "</VertexShader></Pass></Technique>"))
                    .empty());
    // Position and the end marker. The marker alone would mean that the second pass had started
    // afresh.
    EXPECT_EQ(LastDeclaration(Recorder()).size(), 2u);
}

// Shaders of one pass can depend on one variable: each entry carries the value it stands for, and
// all eight share the selector.
TEST_F(ShaderParserTest, EightMatchedPixelShadersOnOneVariable)
{
    std::string shaders;
    // Only the first Match has a Default, and the variable must keep its 3 through the seven that
    // follow without one.
    for (int power = 3; power <= 10; ++power)
        shaders += "<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"" +
                   std::to_string(power) + "\"" + (power == 3 ? " Default=\"3\"" : "") + "/>" +
                   kPixelCode + "</PixelShader>";
    EXPECT_TRUE(Parse(InPass(shaders)).empty());
    const auto& choices = OnlyPass().GetPixelShaders();
    ASSERT_EQ(choices.size(), 8u);
    EffectVariablePtr selector = m_Effect.GetTechnique(0).GetVariable("SpecularPow");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(choices[i].matchValue, i + 3);
        EXPECT_EQ(choices[i].selector.get(), selector.get());
    }
    EXPECT_EQ(selector->GetType(), TVDWORD);
    EXPECT_EQ(selector->GetDWORD(), 3);

    // A Match after the Code guards nothing; a broken Match keeps what was set before.
    EXPECT_EQ(Parse(InPass(std::string("<PixelShader>") + kPixelCode +
                           "<Match Value=\"Variable:S\" Equal=\"2\"/></PixelShader>"
                           "<PixelShader><Match Value=\"S\" Equal=\"1\"/>" +
                           kPixelCode + "</PixelShader><PixelShader><Match Value=\"Variable:S\"/>" +
                           kPixelCode + "</PixelShader>")),
              (std::vector<std::string>{"Expected variable in 'Value' attribute\n",
                                        "Expected integer in 'Equal' attribute\n"}));
    // All three shaders are kept in spite of the messages. The first was already built when its
    // Match came. The second names no variable and gets no selector. The third has its selector
    // but no Equal, which leaves matchValue at 0.
    const auto& guarded = OnlyPass().GetPixelShaders();
    ASSERT_EQ(guarded.size(), 3u);
    EXPECT_EQ(guarded[0].selector, nullptr);
    EXPECT_EQ(guarded[1].selector, nullptr);
    EXPECT_NE(guarded[2].selector, nullptr);
    EXPECT_EQ(guarded[2].matchValue, 0);
}

// A Name enters the shader in a table of the parser, and a Link adds that same object to another
// pass without building it again. A Link to an unknown name gives a message and adds nothing.
TEST_F(ShaderParserTest, LinksShareTheNamedObjects)
{
    // Tangent is declared here so that NeedsTangents can show that the declaration came through
    // the link; the linking pass declares nothing itself.
    const std::string declaration =
        "<Declaration><Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
        "<Register Number=\"1\" Type=\"Float4\" Semantics=\"Tangent\"/></Stream></Declaration>";
    EXPECT_EQ(Parse(InEffect(
                  "<Technique><Pass><VertexShader Name=\"BumpVS\">" + declaration + kVertexCode +
                  "</VertexShader><PixelShader Name=\"BumpPS\">" + kPixelCode +
                  "</PixelShader></Pass></Technique>"
                  "<Technique><Pass><PixelShader Name=\"BumpPS\"><Code><![CDATA[ps_1_1\nmov r0, "
                  "c1\n]]></Code></PixelShader></Pass></Technique>"
                  "<Technique><Pass><VertexShader Link=\"BumpVS\"/><PixelShader Link=\"BumpPS\" "
                  "Name=\"Third\">" +
                  kPixelCode +
                  "</PixelShader><VertexShader Link=\"Nope\"/><PixelShader Link=\"Nope\"/>"
                  "</Pass></Technique>")),
              (std::vector<std::string>{"Can't find link to vertex shader Nope\n",
                                        "Can't find link to pixel shader Nope\n"}));
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 3);
    const Pass& first = m_Effect.GetTechnique(0).GetPass(0);
    const Pass& newer = m_Effect.GetTechnique(1).GetPass(0);
    const Pass& linked = m_Effect.GetTechnique(2).GetPass(0);
    // Raw pointers add no reference, so they do not disturb the counts checked at the end.
    IDirect3DVertexShader9* pShader = first.GetVertexShaders()[0].shader.Get();
    IDirect3DVertexDeclaration9* pDeclaration = first.GetVertexShaders()[0].declaration.Get();
    EXPECT_EQ(linked.GetVertexShaders()[0].shader.Get(), pShader);
    EXPECT_EQ(linked.GetVertexShaders()[0].declaration.Get(), pDeclaration);
    EXPECT_TRUE(linked.NeedsTangents());
    // The second BumpPS replaced the first; code and link both stand, the compiled one first.
    ASSERT_EQ(linked.GetPixelShaders().size(), 2u);
    EXPECT_EQ(linked.GetPixelShaders()[1].shader.Get(), newer.GetPixelShaders()[0].shader.Get());

    // Once the parser is gone, one reference per pass entry.
    m_Parser.reset();
    // The first pass and the linked pass hold one each; a third would be left over from the
    // parser.
    EXPECT_EQ(References(pShader), 2u);
    EXPECT_EQ(References(pDeclaration), 2u);
}

TEST_F(ShaderParserTest, ALinkOutlivesTheTechniqueThatNamedIt)
{
    // The technique that names the shader is dropped afterwards: the link still gets a live
    // shader, held by the table.
    Platform::AsRecording(m_pDirect3D.Get())->RefuseShaderModels(Platform::Shader::kPS14);
    // The first pass names its shader and can be created; the second needs the refused model,
    // which drops the technique. By then the name is in the table, so the next technique can still
    // link to it.
    Parse(InEffect(std::string("<Technique><Pass><PixelShader Name=\"Lost\">") + kPixelCode +
                   "</PixelShader></Pass><Pass><PixelShader>" + kPixelCode14 +
                   "</PixelShader></Pass></Technique>"
                   "<Technique><Pass><PixelShader Link=\"Lost\"/></Pass></Technique>"));
    // The refusal is lifted before the checks, since a failing ASSERT leaves the function.
    Platform::AsRecording(m_pDirect3D.Get())->RefuseShaderModels(0);
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1);
    IDirect3DPixelShader9* pShader =
        m_Effect.GetTechnique(0).GetPass(0).GetPixelShaders()[0].shader.Get();
    m_Parser.reset();
    EXPECT_EQ(References(pShader), 1u);
}

// A shader that the device refuses costs the whole technique, so that a later technique can serve
// as the fallback. Code that does not build is treated differently and costs only the shader.
TEST_F(ShaderParserTest, ARefusedShaderDropsItsTechnique)
{
    Platform::AsRecording(m_pDirect3D.Get())->RefuseShaderModels(Platform::Shader::kPS14);
    // The second pass of the first technique holds a bad state. Its message must not appear, which
    // proves that the rest of a technique is not reported on once it has been refused.
    const std::vector<std::string> messages = Parse(InEffect(
        std::string("<Technique><Name>Pixel shader 1.4</Name><Pass><PixelShader>") + kPixelCode14 +
        "</PixelShader></Pass><Pass><RenderState State=\"Bogus\" Value=\"1\"/></Pass>"
        "</Technique><Technique><Name>Pixel shader 1.1</Name><Pass><PixelShader>" +
        kPixelCode + "</PixelShader></Pass></Technique>"));
    Platform::AsRecording(m_pDirect3D.Get())->RefuseShaderModels(0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Effect Test: Failed to create pixel shader: ", 0), 0u)
        << messages[0];
    ASSERT_EQ(m_Effect.GetTechniqueCount(), 1);
    EXPECT_EQ(m_Effect.GetTechnique(0).GetName(), "Pixel shader 1.1");

    // So does a refused vertex shader, and a declaration the device refuses.
    Platform::AsRecording(m_pDirect3D.Get())->RefuseShaderModels(Platform::Shader::kVS11);
    EXPECT_EQ(Parse(InPass(std::string("<VertexShader>") + kVertexCode + "</VertexShader>")),
              std::vector<std::string>{
                  "Effect Test: Failed to create vertex shader: D3DERR_INVALIDCALL\n"});
    Platform::AsRecording(m_pDirect3D.Get())->RefuseShaderModels(0);
    EXPECT_EQ(m_Effect.GetTechniqueCount(), 0);
    // Fails the declaration call itself, which refusing a shader model would not do.
    Recorder().FailCall("CreateVertexDeclaration", D3DERR_INVALIDCALL);
    EXPECT_EQ(Parse(InPass(std::string("<VertexShader>") + kVertexCode + "</VertexShader>")),
              std::vector<std::string>{
                  "Effect Test: Failed to create vertex declaration: D3DERR_INVALIDCALL\n"});
    EXPECT_EQ(m_Effect.GetTechniqueCount(), 0);
}

// Code that the assembler or compiler rejects takes out its shader and leaves the pass and
// technique standing. Three shaders are left out here but only two are reported: the empty Code is
// passed over in silence.
TEST_F(ShaderParserTest, CodeThatDoesNotBuildLeavesTheShaderOut)
{
    const std::vector<std::string> messages = Parse(InPass(
        "<PixelShader><Code><![CDATA[ps_1_1\nbogus r0, c0\n]]></Code></PixelShader>"
        "<VertexShader><Code Type=\"HLSL\" Profile=\"vs_9_9\"><![CDATA[float4 main() : POSITION "
        "{ return 0; }]]></Code></VertexShader>"
        "<PixelShader><Code/></PixelShader>"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Error in pixel shader: \n", 0), 0u) << messages[0];
    // The source line from the document is shown with the caret below it.
    EXPECT_NE(messages[0].find("bogus r0, c0\n^\n"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[1].rfind("Error in vertex shader: ", 0), 0u) << messages[1];
    EXPECT_TRUE(OnlyPass().GetPixelShaders().empty());
    EXPECT_TRUE(OnlyPass().GetVertexShaders().empty());
}

TEST_F(ShaderParserTest, LongMessagesAreCutNotLost)
{
    // Must stay longer than kMaxEffectMessageLength, or nothing would be cut and the size check
    // would fail.
    const std::string longName(6000, 'n');
    const std::vector<std::string> messages =
        Parse(InPass("<VertexShader Link=\"" + longName + "\"/>"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].size(), kMaxEffectMessageLength);
    // The cut is made at the end, so the words that tell what went wrong are kept.
    EXPECT_EQ(messages[0].rfind("Can't find link to vertex shader nnn", 0), 0u);
}

}  // namespace
