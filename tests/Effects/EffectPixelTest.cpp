// An effect read and drawn on the OpenGL device (llvmpipe): a shader technique draws the colour
// its constant gives, and with its pixel-shader model refused the document's fixed-function
// fallback draws its own.
#include "../Graphics/GlPictureSupport.h"
#include "Effects/EffectXmlParser.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"

namespace {

// The second technique is the fallback: it asks for no shader, so it is still there when the first
// is dropped. The text starts right after the opening parenthesis because an XML declaration must
// be the very first thing in a document.
const char* const kDocument = R"(<?xml version="1.0"?>
<Effect>
  <Name>Colours</Name>
  <Technique>
    <Name>Shaders</Name>
    <Pass>
      <PixelShaderConstant Type="Float4" Value="Variable:Tint"/>
      <VertexShader>
        <Declaration>
          <Stream><Register Number="0" Type="Float3" Semantics="Position"/></Stream>
        </Declaration>
        <Code><![CDATA[vs_2_0
dcl_position v0
mov oPos, v0
]]></Code>
      </VertexShader>
      <PixelShader>
        <Code><![CDATA[ps_2_0
mov oC0, c0
]]></Code>
      </PixelShader>
    </Pass>
  </Technique>
  <Technique>
    <Name>Without shaders</Name>
    <Pass>
      <RenderState State="TextureFactor" Value="0xFF00C800"/>
      <RenderState State="Lighting" Value="False"/>
      <Stage>
        <TextureStageState State="ColorOp" Value="SelectArg1"/>
        <TextureStageState State="ColorArg1" Value="TFactor"/>
        <TextureStageState State="AlphaOp" Value="SelectArg1"/>
        <TextureStageState State="AlphaArg1" Value="TFactor"/>
      </Stage>
    </Pass>
  </Technique>
</Effect>
)";

class EffectPixelTest : public CGlPictureTest {
protected:
    // The parser is gone before anything is drawn, so the effect must hold its shaders itself.
    static std::vector<std::string> Read(Effect& effect)
    {
        EffectXmlParser parser;
        parser.ParseText(kDocument, std::strlen(kDocument), &effect);
        return parser.GetMessages();
    }
    // Draws a full-window quad with the effect's first technique.
    GlPicture DrawFirstTechnique(Effect& effect)
    {
        // The blank picture fails the size check in the tests, which stops them before they read a
        // pixel.
        if (effect.GetTechniqueCount() == 0)
            return {};
        Technique& technique = effect.GetTechnique(0);
        Clear(D3DCOLOR_XRGB(0, 0, 0));
        EXPECT_EQ(m_pDevice->BeginScene(), D3D_OK);
        // Only the shader technique refers to Tint, so this tells the two paths apart. The value
        // is set before ApplyPass, which has to find it when it applies the constant.
        if (technique.IsVariableDeclared("Tint")) {
            technique.SetVector("Tint", D3DXVECTOR4(0.8f, 0.0f, 0.4f, 1.0f));
            technique.ApplyPass(0);
            // Clip-space corners, since the vertex shader passes positions through unchanged.
            const float quad[4][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
            EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])),
                      D3D_OK);
        } else {
            // Fixed-function passes leave the vertex format to the caller.
            m_pDevice->SetVertexShader(nullptr);
            m_pDevice->SetFVF(D3DFVF_XYZRHW);
            technique.ApplyPass(0);
            // Window coordinates for a 16 by 16 target. Direct3D 9 puts pixel centres on whole
            // numbers, so the shift by half a pixel covers pixels 0 to 15 exactly.
            const float quad[4][4] = {{-0.5f, -0.5f, 0.5f, 1},
                                      {15.5f, -0.5f, 0.5f, 1},
                                      {-0.5f, 15.5f, 0.5f, 1},
                                      {15.5f, 15.5f, 0.5f, 1}};
            EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])),
                      D3D_OK);
        }
        EXPECT_EQ(m_pDevice->EndScene(), D3D_OK);
        return ReadBack();
    }
};

TEST_F(EffectPixelTest, TheShaderTechniqueDrawsItsConstant)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(16, 16));
    Effect effect;
    EXPECT_EQ(Read(effect), std::vector<std::string>{});
    const GlPicture picture = DrawFirstTechnique(effect);
    EXPECT_EQ(effect.GetTechnique(0).GetName(), "Shaders");
    ASSERT_EQ(picture.Pixels.size(), 256u);
    // Tint gives 0.8 * 255 = 204 and 0.4 * 255 = 102. The background is black, so an undrawn row
    // fails.
    for (UINT y : {1u, 8u, 14u})
        EXPECT_LE(ChannelDistance(picture.At(8, y), D3DCOLOR_XRGB(204, 0, 102)), 3)
            << std::hex << picture.At(8, y);
}

TEST_F(EffectPixelTest, WithPixelShaders2RefusedTheFallbackDraws)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(16, 16));
    auto* pGlD3D = dynamic_cast<CGlDirect3D*>(m_pD3D.Get());
    ASSERT_NE(pGlD3D, nullptr);
    // Must come before Read, because shaders are created while the document is parsed.
    pGlD3D->RefuseShaderModels(Platform::Shader::kPS20);
    Effect effect;
    const std::vector<std::string> messages = Read(effect);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Effect Colours: Failed to create pixel shader: ", 0), 0u)
        << messages[0];
    // The refused technique is dropped whole, so the fallback is now technique 0.
    ASSERT_EQ(effect.GetTechniqueCount(), 1);
    const GlPicture picture = DrawFirstTechnique(effect);
    EXPECT_EQ(effect.GetTechnique(0).GetName(), "Without shaders");
    ASSERT_EQ(picture.Pixels.size(), 256u);
    // The texture factor 0xFF00C800 has 0xC8 = 200 as its green and nothing in red or blue.
    for (UINT y : {1u, 8u, 14u})
        EXPECT_LE(ChannelDistance(picture.At(8, y), D3DCOLOR_XRGB(0, 200, 0)), 3)
            << std::hex << picture.At(8, y);
}

}  // namespace
