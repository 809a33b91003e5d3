// Materials drawn on the OpenGL device (llvmpipe), side by side in a 48 x 16 picture: a pack
// material whose light map reads texture-coordinate set 1, an OmniPass material lit by two point
// lights over its ambient pass, and a material without effect showing its vertex colour.
#include "../Graphics/GlPictureSupport.h"
#include "../Platform/D3DX/TextureFixtures.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "FixtureStorage.h"
#include "Scene.pb.h"
#include "TextureMapTestSupport.h"

namespace {

// Diffuse on stage 0 times the light map on stage 1, each from its own coordinate set.
const char* const kDiffuseLight = R"(<Effect><Name>BasicDiffuseLight</Name>
<Condition><Texture>Diffuse</Texture><Texture>Light</Texture></Condition>
<Technique><Name>T</Name><Pass>
  <RenderState State="ZEnable" Value="False"/>
  <Stage><Texture Value="Variable:Diffuse"/>
    <TextureStageState State="TexCoordIndex" Value="Variable:DiffuseTexCoordIndex"/>
    <TextureStageState State="ColorOp" Value="SelectArg1"/>
    <TextureStageState State="ColorArg1" Value="Texture"/></Stage>
  <Stage><Texture Value="Variable:Light"/>
    <TextureStageState State="TexCoordIndex" Value="Variable:LightTexCoordIndex"/>
    <TextureStageState State="ColorOp" Value="Modulate"/>
    <TextureStageState State="ColorArg1" Value="Texture"/>
    <TextureStageState State="ColorArg2" Value="Current"/></Stage>
</Pass></Technique></Effect>)";

// A pass of shaders drawing the pixel constant read from the variable.
std::string ShaderPass(const std::string& variable, const std::string& states)
{
    // The caller's states come first in the pass. The vertex shader copies the position unchanged
    // to its output, so vertices must already be in clip space and hold just three floats. The
    // pixel shader returns c0, which is where the constant has to arrive.
    return "<Pass>" + states + R"(<RenderState State="ZEnable" Value="False"/>
  <PixelShaderConstant Type="Float4" Value="Variable:)" +
           variable + R"("/>
  <VertexShader><Declaration><Stream><Register Number="0" Type="Float3" Semantics="Position"/>
  </Stream></Declaration><Code><![CDATA[vs_2_0
dcl_position v0
mov oPos, v0
]]></Code></VertexShader>
  <PixelShader><Code><![CDATA[ps_2_0
mov oC0, c0
]]></Code></PixelShader></Pass>)";
}

// Each light pass adds the light's diffuse colour; the ambient pass draws the ambient colour.
const std::string kOmni = "<Effect><Name>BasicOmni</Name><Condition/><Technique><Name>OmniPass"
                          "</Name>" +
                          ShaderPass("LightMaterialDiffuse",
                                     R"(<RenderState State="AlphaBlendEnable" Value="True"/>
  <RenderState State="SrcBlend" Value="One"/><RenderState State="DestBlend" Value="One"/>)") +
                          "</Technique></Effect>";
// Blending is off here, so this pass replaces what the picture held, and the light passes then add
// to it with One and One.
const std::string kAmbient =
    "<Effect><Name>AmbientPlain</Name><Condition/><Technique><Name>A"
    "</Name>" +
    ShaderPass("AmbientColor", R"(<RenderState State="AlphaBlendEnable" Value="False"/>)") +
    "</Technique></Effect>";

class MaterialPixelTest : public CGlPictureTest {
protected:
    // If the device cannot be created, the assertion leaves SetUp before anything uses it. An
    // effect manager that already exists is dropped, so that the GetEffectManager call starts anew
    // with this fixture's storage, which is filled by then.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CreateDevice(48, 16));
        DestroyEffectManager();
        m_Storage.Put("dl.xml", kDiffuseLight);
        m_Storage.Put("omni.xml", kOmni);
        m_Storage.Put("ambient.xml", kAmbient);
        GetEffectManager(&m_Storage);
        m_pScene = std::make_unique<StandInScene>(m_pDevice.Get());
    }
    void TearDown() override
    {
        // Materials were built from the scene, so they go before it. The effect manager follows,
        // and the base class comes last, because the light calls still need the render-state
        // manager.
        m_Materials.clear();
        m_pScene.reset();
        DestroyEffectManager();
        m_pManager->SetActiveLights(nullptr);
        for (DWORD i = 0; i < kCachedLights; ++i)
            m_pManager->LightEnable(i, FALSE);
        CGlPictureTest::TearDown();
    }
    // Constant attenuation with the linear and quadratic factors left at zero. A light pass draws
    // one constant colour, so the light's position and distance do not shape the picture.
    void EnablePointLight(DWORD slot, float r, float g, float b)
    {
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {r, g, b, 1};
        light.Attenuation0 = 1;
        light.Range = 100;
        m_pManager->SetLight(slot, &light);
        m_pManager->LightEnable(slot, TRUE);
    }
    // Draws every pass of the material over the quad.
    template <class Draw>
    void DrawPasses(Material& material, Draw draw)
    {
        // The pass must be applied before the draw callback runs, since the callback may replace
        // shaders and vertex format that the pass set. A failed assertion returns from this
        // helper, not from the test that called it.
        const int passes = material.GetPassCount();
        for (int i = 0; i < passes; ++i) {
            ASSERT_EQ(material.ApplyPass(m_pDevice.Get(), i), S_OK);
            draw();
        }
    }

    CFixtureStorage m_Storage;
    EmbeddedImageStore m_Images;
    std::unique_ptr<StandInScene> m_pScene;
    std::vector<std::unique_ptr<Material>> m_Materials;
};

TEST_F(MaterialPixelTest, DiffuseWithLightMapOmniPassAndFallbackDraw)
{
    // A 2 x 2 diffuse of one colour; a light map black on the left, white on the right.
    std::vector<BYTE> diffuse;
    // The bytes are in blue, green, red order, so 50, 100, 200 is the colour expected below as
    // XRGB(200, 100, 50).
    for (int i = 0; i < 4; ++i)
        diffuse.insert(diffuse.end(), {50, 100, 200});
    m_Images.Add("diffuse.tga", TextureFixtures::MakeTga(2, 2, diffuse));
    // Both rows are black then white, so the row order of the image does not matter. The texel
    // centres lie at u = 0.25 (black) and u = 0.75 (white).
    m_Images.Add("light.tga",
                 TextureFixtures::MakeTga(2, 2, {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}));
    ScenePack::Material pack;
    pack.set_name("Ground");
    for (const auto& [type, image, channel] :
         {std::tuple{"Diffuse", "diffuse.tga", 0}, std::tuple{"Light", "light.tga", 1}}) {
        ScenePack::TextureMap* pMap = pack.add_texturemap();
        pMap->set_typename_(type);
        pMap->set_texcoordchannel(channel);
        pMap->add_texture(image);
    }
    // The references stay valid while the vector grows, because each material lives on the heap
    // behind its own pointer.
    Material& ground =
        *m_Materials.emplace_back(std::make_unique<Material>(pack, m_Images.ByName(), *m_pScene));
    Material& omni = *m_Materials.emplace_back(std::make_unique<Material>("Lit"));
    omni.SetEffectPattern("BasicOmni");
    omni.SetAmbientEffectPattern("Ambient.*");
    Material& bare = *m_Materials.emplace_back(std::make_unique<Material>("Bare"));
    // None of the three effect names starts with "Nothing", so this material is left without an
    // effect and draws the fallback pass.
    bare.SetEffectPattern("Nothing.*");

    m_pManager->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(32, 32, 32));
    // The enabled slots 2 and 5 are not adjacent, so the light passes have to skip the slots
    // between them.
    EnablePointLight(2, 1, 0, 0);
    EnablePointLight(5, 0, 1, 0);
    Clear(D3DCOLOR_XRGB(0, 0, 0));
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);

    // Set 0 points at the black half of the light map, set 1 at the white half.
    struct TexturedVertex {
        float x, y, z, rhw, u0, v0, u1, v1;
    };
    // Positions are in pixels, and the half-pixel shift lines the quad up with pixels 0 to 15. All
    // corners share the same coordinates, so a light map read from set 0 by mistake would turn the
    // whole region black.
    const TexturedVertex textured[4] = {{-0.5f, -0.5f, 0.5f, 1, 0.25f, 0.5f, 0.75f, 0.5f},
                                        {15.5f, -0.5f, 0.5f, 1, 0.25f, 0.5f, 0.75f, 0.5f},
                                        {-0.5f, 15.5f, 0.5f, 1, 0.25f, 0.5f, 0.75f, 0.5f},
                                        {15.5f, 15.5f, 0.5f, 1, 0.25f, 0.5f, 0.75f, 0.5f}};
    DrawPasses(ground, [&] {
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetPixelShader(nullptr);
        m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, textured, sizeof(TexturedVertex));
    });

    // Clip x from -1/3 to 1/3 is the middle third of the picture: (-1/3 + 1) / 2 * 48 = 16, and
    // likewise 32 on the right.
    const float third = 1.0f / 3.0f;
    const float clipQuad[4][3] = {
        {-third, -1, 0.5f}, {-third, 1, 0.5f}, {third, -1, 0.5f}, {third, 1, 0.5f}};
    // One ambient pass plus one technique pass for each of the two lights.
    ASSERT_EQ(omni.GetPassCount(), 3);
    DrawPasses(omni, [&] {
        // No shader or vertex format is set here, because the pass brings its own shaders and the
        // declaration for the three floats.
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, clipQuad, sizeof(clipQuad[0]));
    });

    struct ColouredVertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const D3DCOLOR blue = D3DCOLOR_XRGB(0, 0, 255);
    const ColouredVertex coloured[4] = {{31.5f, -0.5f, 0.5f, 1, blue},
                                        {47.5f, -0.5f, 0.5f, 1, blue},
                                        {31.5f, 15.5f, 0.5f, 1, blue},
                                        {47.5f, 15.5f, 0.5f, 1, blue}};
    // Without this the blue quad would depend on the additive blending that the light passes ask
    // for.
    m_pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    ASSERT_EQ(bare.GetPassCount(), 1);
    DrawPasses(bare, [&] {
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, coloured, sizeof(ColouredVertex));
    });
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);

    const GlPicture picture = ReadBack();
    ASSERT_EQ(picture.Pixels.size(), 48u * 16u);
    const struct {
        // Each x is the middle of a region 16 pixels wide. In the second region red is 32 + 255
        // and clamps to 255, green does the same, and blue keeps the ambient 32.
        UINT x;
        D3DCOLOR expected;
    } regions[] = {
        {8, D3DCOLOR_XRGB(200, 100, 50)},   // diffuse times the white half
        {24, D3DCOLOR_XRGB(255, 255, 32)},  // ambient plus red plus green
        {40, blue},
    };
    // Row 2 and row 13 fall into different triangles of each strip, so both halves of a quad are
    // checked.
    for (const auto& region : regions)
        for (UINT y : {2u, 8u, 13u})
            EXPECT_LE(ChannelDistance(picture.At(region.x, y), region.expected), 3)
                << region.x << "," << y << " " << std::hex << picture.At(region.x, y);
}

}  // namespace
