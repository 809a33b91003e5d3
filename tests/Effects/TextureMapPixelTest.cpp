// Map textures drawn with fixed-function stages on llvmpipe, written to texture-maps.png beside
// the test for a person to look at. Five regions on a blue background, left to right: a red
// diffuse map whose merged alpha image is opaque on its left half only; a green map modulated
// by the terrain's light map of the world's "Land.SSS", read from texture-coordinate set 1 as
// its record says; a half-black, half-white map
// scrolled by half its width between two times (upper quad at t = 0, lower at t = 1); the world's
// "Environment.dds" as a cube, looked up straight up (+y) and sideways (+x).
#include "../Graphics/GlPictureSupport.h"
#include "../Platform/D3DX/TextureFixtures.h"
#include "Objects/ScenePack.h"
#include "TextureMapTestSupport.h"

#include <fstream>
#include <iterator>

namespace {

constexpr UINT kWidth = 320;
constexpr UINT kHeight = 128;
constexpr D3DCOLOR kBackground = 0xFF0000FF;

struct Vertex {
    float x, y, z, rhw;
    float u0, v0;
    float u1, v1;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_TEX2;

// Untransformed, for the quads whose texture coordinates go through the texture transform.
struct WorldVertex {
    float x, y, z;
    float u, v;
};
constexpr DWORD kWorldFvf = D3DFVF_XYZ | D3DFVF_TEX1;

struct CubeVertex {
    float x, y, z, rhw;
    float u, v, w;
};
constexpr DWORD kCubeFvf = D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);

class TextureMapPixelTest : public CGlPictureTest {
protected:
    void Embed(const std::string& name, const std::vector<BYTE>& bytes)
    {
        m_Images.Add(name, bytes);
    }
    void Fill(Map& map, const std::string& image, Map* pBase = nullptr)
    {
        ScenePack::TextureMap record;
        record.set_typename_("Map");
        record.set_texcoordchannel(0);
        record.add_texture(image);
        map.InitFromPackWithBase(record, m_Images.ByName(), *m_pScene, pBase);
    }
    void DrawQuad(float left, float top, float right, float bottom)
    {
        const Vertex quad[4] = {{left, top, 0.5f, 1, 0, 0, 0, 0},
                                {right, top, 0.5f, 1, 1, 0, 1, 0},
                                {left, bottom, 0.5f, 1, 0, 1, 0, 1},
                                {right, bottom, 0.5f, 1, 1, 1, 1, 1}};
        m_pDevice->SetFVF(kFvf);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    }
    // Through identity world and view and a projection that maps pixels to clip space.
    void DrawWorldQuad(float left, float top, float right, float bottom)
    {
        D3DXMATRIX identity, pixels;
        D3DXMatrixIdentity(&identity);
        D3DXMatrixIdentity(&pixels);
        pixels._11 = 2.0f / kWidth;
        pixels._22 = -2.0f / kHeight;
        pixels._41 = -1.0f;
        pixels._42 = 1.0f;
        m_pDevice->SetTransform(D3DTS_WORLD, &identity);
        m_pDevice->SetTransform(D3DTS_VIEW, &identity);
        m_pDevice->SetTransform(D3DTS_PROJECTION, &pixels);
        const WorldVertex quad[4] = {{left, top, 0.5f, 0, 0},
                                     {right, top, 0.5f, 1, 0},
                                     {left, bottom, 0.5f, 0, 1},
                                     {right, bottom, 0.5f, 1, 1}};
        m_pDevice->SetFVF(kWorldFvf);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(WorldVertex)),
                  D3D_OK);
    }
    // The colour at the centre of a face of the cube's top level.
    static D3DCOLOR FaceCentre(IDirect3DCubeTexture9* pCube, D3DCUBEMAP_FACES face)
    {
        ComPtr<IDirect3DSurface9> pSurface;
        EXPECT_EQ(pCube->GetCubeMapSurface(face, 0, pSurface.ReleaseAndGetAddressOf()), D3D_OK);
        D3DSURFACE_DESC desc;
        pSurface->GetDesc(&desc);
        return ReadSurface(pSurface.Get())[(desc.Height / 2) * desc.Width + desc.Width / 2];
    }
    void DrawCubeQuad(float left, float top, float right, float bottom, D3DXVECTOR3 direction)
    {
        const auto [u, v, w] = direction;
        const CubeVertex quad[4] = {{left, top, 0.5f, 1, u, v, w},
                                    {right, top, 0.5f, 1, u, v, w},
                                    {left, bottom, 0.5f, 1, u, v, w},
                                    {right, bottom, 0.5f, 1, u, v, w}};
        m_pDevice->SetFVF(kCubeFvf);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CubeVertex)),
                  D3D_OK);
    }
    void Stage(DWORD stage, D3DTEXTUREOP op, DWORD texCoordIndex = 0)
    {
        m_pDevice->SetTextureStageState(stage, D3DTSS_COLOROP, op);
        m_pDevice->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_pDevice->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        m_pDevice->SetTextureStageState(stage, D3DTSS_ALPHAOP,
                                        stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
        m_pDevice->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m_pDevice->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, texCoordIndex);
        m_pDevice->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        m_pDevice->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }

    std::unique_ptr<StandInScene> m_pScene;
    EmbeddedImageStore m_Images;
};

// Mean colour of a small box.
D3DCOLOR Sample(const GlPicture& picture, UINT x, UINT y)
{
    UINT sums[3] = {};
    for (UINT dy = 0; dy < 4; ++dy)
        for (UINT dx = 0; dx < 4; ++dx)
            for (int c = 0; c < 3; ++c)
                sums[c] += (picture.At(x + dx, y + dy) >> (16 - 8 * c)) & 0xFF;
    return D3DCOLOR_XRGB(sums[0] / 16, sums[1] / 16, sums[2] / 16);
}

TEST_F(TextureMapPixelTest, DiffuseAlphaLightScrollAndCubeMaps)
{
    ResetGlobalTimersForTesting();
    SetDebugTimerMode();
    GetGlobalTimer()->SetTime(0.0f);
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight));
    m_pScene = std::make_unique<StandInScene>(m_pDevice.Get());

    Embed("red.jpg",
          TextureFixtures::MakeTga32(8, 8, [](UINT, UINT) -> D3DCOLOR { return 0xFFFF0000; }));
    Embed("half_a.tga", TextureFixtures::MakeTga32(
                            8, 8, [](UINT x, UINT) -> D3DCOLOR { return x < 4 ? 0xFF000000 : 0; }));
    Embed("green.jpg",
          TextureFixtures::MakeTga32(8, 8, [](UINT, UINT) -> D3DCOLOR { return 0xFF00FF00; }));
    Embed("stripes.jpg", TextureFixtures::MakeTga32(8, 8, [](UINT x, UINT) -> D3DCOLOR {
              return x < 4 ? 0xFF000000 : 0xFFFFFFFF;
          }));
    std::ifstream cubeFile(ND_WORLD_DIR "/Environment.dds", std::ios::binary);
    ASSERT_TRUE(cubeFile) << "the world's Environment.dds is built with the content";
    Embed("Environment.dds", std::vector<BYTE>(std::istreambuf_iterator<char>(cubeFile), {}));

    DiffuseMap red;
    Fill(red, "red.jpg");
    DiffuseAlphaMap merged;
    Fill(merged, "half_a.tga", &red);
    DiffuseMap green;
    Fill(green, "green.jpg");
    // The terrain's light map from the landscape pack, as its record asks for it.
    std::ifstream landFile(ND_WORLD_DIR "/Land.SSS", std::ios::binary);
    const std::string land{std::istreambuf_iterator<char>(landFile), {}};
    ScenePack::Scene pack;
    ASSERT_TRUE(ParseScenePack(pack, land.data(), land.size()));
    EmbeddedImages packImages;
    for (const ScenePack::TextureImage& image : pack.textureimage())
        packImages[image.name()] = &image;
    LightMap light;
    for (const ScenePack::Material& material : pack.material())
        for (const ScenePack::TextureMap& record : material.texturemap())
            if (record.texture_size() > 0 && record.texture(0) == "TerrainLight.jpg")
                light.InitFromPack(record, packImages, *m_pScene, std::string());
    ASSERT_EQ(light.GetFrameCount(), 1u);
    ASSERT_EQ(light.GetTexCoordIndex(), 1u);
    DiffuseMap stripes;
    Fill(stripes, "stripes.jpg");
    stripes.SetTextureAnimation({0, 0, 0, 0.5f, 0, 1, 1}, 0.0f);
    EnvironmentMap environment;
    Fill(environment, "Environment.dds");
    ASSERT_NE(environment.GetCubeTexture(), nullptr);

    Clear(kBackground);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    m_pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    // Diffuse with merged alpha.
    Stage(0, D3DTOP_SELECTARG1);
    Stage(1, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, merged.GetTexture());
    DrawQuad(0, 0, 64, 128);

    // Light map on channel 1.
    Stage(1, D3DTOP_MODULATE, light.GetTexCoordIndex());
    m_pDevice->SetTexture(0, green.GetTexture());
    m_pDevice->SetTexture(1, light.GetTexture());
    DrawQuad(64, 0, 128, 128);
    Stage(1, D3DTOP_DISABLE);
    m_pDevice->SetTexture(1, nullptr);

    // Scrolling stripes at t = 0 (top) and t = 1 (bottom).
    m_pDevice->SetTexture(0, stripes.GetTexture());
    m_pDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS,
                                    stripes.GetTextureTransformFlags());
    for (int step = 0; step < 2; ++step) {
        GetGlobalTimer()->SetTime(static_cast<float>(step));
        stripes.Apply();
        m_pDevice->SetTransform(D3DTS_TEXTURE0, &stripes.GetTextureTransform());
        const auto top = static_cast<float>(step * 64);
        DrawWorldQuad(128, top, 224, top + 64);
    }
    m_pDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);

    // The cube, straight up and sideways.
    m_pDevice->SetTexture(0, environment.GetTexture());
    DrawCubeQuad(224, 0, 320, 64, {0, 1, 0});
    DrawCubeQuad(224, 64, 320, 128, {1, 0, 0});
    m_pDevice->SetTexture(0, nullptr);
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);

    const GlPicture picture = ReadBack();
    ASSERT_NO_FATAL_FAILURE(WritePicture(picture, ND_PICTURE_DIR "/texture-maps.png"));
    struct Region {
        const char* what;
        UINT x, y;
        D3DCOLOR expected;
    };
    const Region regions[] = {
        {"diffuse where its alpha is opaque", 10, 60, 0xFFFF0000},
        {"background where its alpha is clear", 50, 60, kBackground},
        {"stripes at t = 0, left", 140, 30, 0xFF000000},
        {"stripes at t = 0, right", 200, 30, 0xFFFFFFFF},
        {"stripes at t = 1, left", 140, 94, 0xFFFFFFFF},
        {"stripes at t = 1, right", 200, 94, 0xFF000000},
    };
    for (const Region& region : regions)
        EXPECT_LE(ChannelDistance(Sample(picture, region.x, region.y), region.expected), 24)
            << region.what << ": " << std::hex << Sample(picture, region.x, region.y);
    // The light map's green scales the green map: compare with its texel under the pixel.
    auto* pLight = static_cast<IDirect3DTexture9*>(light.GetTexture());
    ComPtr<IDirect3DSurface9> pLightTop;
    ASSERT_EQ(pLight->GetSurfaceLevel(0, pLightTop.ReleaseAndGetAddressOf()), D3D_OK);
    D3DSURFACE_DESC lightDesc;
    pLightTop->GetDesc(&lightDesc);
    const std::vector<D3DCOLOR> lightTexels = ReadSurface(pLightTop.Get());
    for (const UINT y : {20u, 60u, 100u}) {
        const UINT x = 90;
        const UINT u = (x - 64) * lightDesc.Width / 64 + lightDesc.Width / 128;
        const UINT v = y * lightDesc.Height / 128 + lightDesc.Height / 256;
        const D3DCOLOR texel = lightTexels[v * lightDesc.Width + u];
        const D3DCOLOR expected = D3DCOLOR_XRGB(0, (texel >> 8) & 0xFF, 0);
        EXPECT_LE(ChannelDistance(picture.At(x, y), expected), 24)
            << "lit green at " << y << ": " << std::hex << picture.At(x, y) << " for texel "
            << texel;
    }
    // The cube shows its +y face straight up and its +x face sideways.
    const D3DCOLOR up = FaceCentre(environment.GetCubeTexture(), D3DCUBEMAP_FACE_POSITIVE_Y);
    const D3DCOLOR side = FaceCentre(environment.GetCubeTexture(), D3DCUBEMAP_FACE_POSITIVE_X);
    EXPECT_LE(ChannelDistance(Sample(picture, 270, 30), up), 24) << std::hex << up;
    EXPECT_LE(ChannelDistance(Sample(picture, 270, 94), side), 24) << std::hex << side;
    ReleaseNamedTextures();
}

}  // namespace
