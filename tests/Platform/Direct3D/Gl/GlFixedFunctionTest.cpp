// Pixel tests of fixed-function drawing on the OpenGL backend: generated programs bound to the
// device's transforms, texture stages, lights and render states, drawn on llvmpipe and read back.
#include "GlDeviceFixture.h"
#include "Platform/D3DX/D3DXMath.h"

namespace {

using namespace GlTest;

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

class GlFixedFunctionTest : public GlDeviceTest {
protected:
    // A pre-transformed quad over pixels [x0, x1) x [y0, y1), coordinates (0,0) to (1,1).
    void DrawScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR color)
    {
        float corners[4][2];
        Quad(x0, y0, x1, y1, corners);
        const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        ScreenVertex vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {corners[i][0], corners[i][1], 0.5f, 1.0f, color, uv[i][0], uv[i][1]};
        ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
        ASSERT_EQ(
            m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(ScreenVertex)),
            D3D_OK);
    }

    // Projection (View identity) that maps x, y in pixels to the picture, z unchanged.
    void UsePixelProjection()
    {
        D3DXMATRIX projection;
        D3DXMatrixIdentity(&projection);
        projection._11 = 2.0f / kWidth;
        projection._41 = -1.0f;
        projection._22 = -2.0f / kHeight;
        projection._42 = 1.0f;
        ASSERT_EQ(m_pDevice->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    }

    ComPtr<IDirect3DTexture9> SolidTexture(D3DCOLOR color)
    {
        ComPtr<IDirect3DTexture9> pTexture;
        EXPECT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           pTexture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        Fill(pTexture.Get(), color);
        return pTexture;
    }
};

TEST_F(GlFixedFunctionTest, PretransformedQuadCoversExactPixelsWithItsDiffuse)
{
    ClearAll(0);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    DrawScreenQuad(2, 3, 6, 7, D3DCOLOR_XRGB(0x20, 0x40, 0x80));
    // A viewport that does not start at the origin leaves screen positions where they are.
    const D3DVIEWPORT9 viewport = {8, 8, 8, 8, 0.0f, 1.0f};
    ASSERT_EQ(m_pDevice->SetViewport(&viewport), D3D_OK);
    DrawScreenQuad(9, 10, 12, 13, D3DCOLOR_XRGB(0xF0, 0x10, 0x10));
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    const auto pixels = ReadBackBuffer();
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            D3DCOLOR expected = 0xFF000000;
            if (x >= 2 && x < 6 && y >= 3 && y < 7)
                expected = D3DCOLOR_XRGB(0x20, 0x40, 0x80);
            if (x >= 9 && x < 12 && y >= 10 && y < 13)
                expected = D3DCOLOR_XRGB(0xF0, 0x10, 0x10);
            EXPECT_TRUE(Near(At(pixels, x, y), expected))
                << "pixel " << x << "," << y << " is " << std::hex << At(pixels, x, y);
        }
}

TEST_F(GlFixedFunctionTest, WorldViewProjectionPlaceUntransformedVertices)
{
    ClearAll(0);
    UsePixelProjection();
    D3DXMATRIX world, view;
    D3DXMatrixTranslation(&world, 1.0f, 3.0f, 0.0f);
    D3DXMatrixTranslation(&view, 1.0f, 0.0f, 0.0f);
    m_pDevice->SetTransform(D3DTS_WORLD, &world);
    m_pDevice->SetTransform(D3DTS_VIEW, &view);
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    DrawColorQuad(0, 0, 4, 4, D3DCOLOR_XRGB(0x30, 0xC0, 0x60));
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    ExpectRect(ReadBackBuffer(), 2, 3, 6, 7, D3DCOLOR_XRGB(0x30, 0xC0, 0x60),
               D3DCOLOR_XRGB(0, 0, 0));
}

TEST_F(GlFixedFunctionTest, TextureStagesCombineAsTheirOperationsSay)
{
    const D3DCOLOR diffuse = D3DCOLOR_ARGB(0xFF, 0x80, 0x40, 0x20);
    const D3DCOLOR texel = D3DCOLOR_ARGB(0x40, 0x80, 0x80, 0xFF);
    const D3DCOLOR factor = D3DCOLOR_ARGB(0xFF, 0x10, 0x20, 0x30);
    struct Case {
        const char* name;
        DWORD op, arg1, arg2;
        D3DCOLOR expected;
    };
    const Case cases[] = {
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         D3DCOLOR_XRGB(0x40, 0x20, 0x20)},
        {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         D3DCOLOR_XRGB(0x80, 0x80, 0xFF)},
        {"select factor", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR,
         D3DCOLOR_XRGB(0x10, 0x20, 0x30)},
        {"add", D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DCOLOR_XRGB(0x90, 0x60, 0x50)},
        // texture * alpha + diffuse * (1 - alpha), alpha 0x40
        {"blend texture alpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         D3DCOLOR_XRGB(0x80, 0x50, 0x58)},
    };
    const auto pTexture = SolidTexture(texel);
    m_pDevice->SetTexture(0, pTexture.Get());
    m_pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        ClearAll(0);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        DrawScreenQuad(4, 4, 12, 12, diffuse);
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
        ExpectRect(ReadBackBuffer(), 4, 4, 12, 12, c.expected, D3DCOLOR_XRGB(0, 0, 0));
    }
}

TEST_F(GlFixedFunctionTest, AlphaTestDropsPixelsByTheDiffuseAlpha)
{
    ClearAll(0);
    m_pDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pDevice->SetRenderState(D3DRS_ALPHAREF, 0x80);
    m_pDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    DrawScreenQuad(0, 0, 8, 16, D3DCOLOR_ARGB(0x40, 0xFF, 0xFF, 0xFF));
    DrawScreenQuad(8, 0, 16, 16, D3DCOLOR_ARGB(0xC0, 0x00, 0xFF, 0x00));
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    ExpectRect(ReadBackBuffer(), 8, 0, 16, 16, D3DCOLOR_XRGB(0, 0xFF, 0), D3DCOLOR_XRGB(0, 0, 0));
}

TEST_F(GlFixedFunctionTest, UserClipPlaneInWorldSpaceCutsTheQuad)
{
    ClearAll(0);
    UsePixelProjection();
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 2.0f, 0.0f, 0.0f);
    m_pDevice->SetTransform(D3DTS_VIEW, &view);
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Keeps world x <= 5.75: pixel columns up to 7 once the view moved everything 2 right.
    const float plane[4] = {-1.0f, 0.0f, 0.0f, 5.75f};
    ASSERT_EQ(m_pDevice->SetClipPlane(0, plane), D3D_OK);
    m_pDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    DrawColorQuad(-2, 0, 14, 16, D3DCOLOR_XRGB(0xFF, 0x80, 0));
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    ExpectRect(ReadBackBuffer(), 0, 0, 8, 16, D3DCOLOR_XRGB(0xFF, 0x80, 0), D3DCOLOR_XRGB(0, 0, 0));
}

TEST_F(GlFixedFunctionTest, PointAndSpotLightsLightTheMaterial)
{
    struct NormalVertex {
        float x, y, z, nx, ny, nz;
    };
    UsePixelProjection();
    D3DMATERIAL9 material = {};
    material.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    ASSERT_EQ(m_pDevice->SetMaterial(&material), D3D_OK);
    // A light 10.5 in front of a small quad facing it: N.L is 10.5 / sqrt(8 + 10.5^2) at the
    // corners, so 0.966 everywhere.
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Position = {7.5f, 7.5f, -10.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    light.Range = 100.0f;
    light.Attenuation0 = 1.0f;
    light.Theta = 0.6f;
    light.Phi = 1.0f;
    light.Falloff = 1.0f;
    float corners[4][2];
    Quad(6, 6, 10, 10, corners);
    NormalVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {corners[i][0], corners[i][1], 0.5f, 0.0f, 0.0f, -1.0f};
    struct Case {
        const char* name;
        D3DLIGHTTYPE type;
        float directionZ;
        D3DCOLOR expected;
    };
    const Case cases[] = {
        {"point", D3DLIGHT_POINT, 1.0f, D3DCOLOR_XRGB(246, 123, 62)},
        {"spot towards the quad", D3DLIGHT_SPOT, 1.0f, D3DCOLOR_XRGB(246, 123, 62)},
        {"spot turned away", D3DLIGHT_SPOT, -1.0f, D3DCOLOR_XRGB(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        light.Type = c.type;
        light.Direction.z = c.directionZ;
        ASSERT_EQ(m_pDevice->SetLight(0, &light), D3D_OK);
        ASSERT_EQ(m_pDevice->LightEnable(0, TRUE), D3D_OK);
        ClearAll(D3DCOLOR_XRGB(0, 0, 0x40));
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
        ASSERT_EQ(
            m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(NormalVertex)),
            D3D_OK);
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
        ExpectRect(ReadBackBuffer(), 6, 6, 10, 10, c.expected, D3DCOLOR_XRGB(0, 0, 0x40));
    }
}

TEST_F(GlFixedFunctionTest, VertexAndTableFogMixTheFogColourIn)
{
    // A white quad at depth and view distance 0.5 under red fog.
    struct Case {
        const char* name;
        DWORD vertexMode, tableMode;
        D3DCOLOR expected;
    };
    const Case cases[] = {
        // (end - 0.5) / (end - start) = 0.5
        {"linear vertex fog", D3DFOG_LINEAR, D3DFOG_NONE, D3DCOLOR_XRGB(255, 128, 128)},
        // exp(-0.5) = 0.607
        {"exponential table fog", D3DFOG_NONE, D3DFOG_EXP, D3DCOLOR_XRGB(255, 155, 155)},
    };
    UsePixelProjection();
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_pDevice->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(0xFF, 0, 0));
    m_pDevice->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(0.0f));
    m_pDevice->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(1.0f));
    m_pDevice->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(1.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pDevice->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
        m_pDevice->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
        ClearAll(0);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        DrawColorQuad(4, 4, 12, 12, D3DCOLOR_XRGB(0xFF, 0xFF, 0xFF));
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
        ExpectRect(ReadBackBuffer(), 4, 4, 12, 12, c.expected, D3DCOLOR_XRGB(0, 0, 0));
    }
}

TEST_F(GlFixedFunctionTest, VertexShaderFeedsTheGeneratedPixelStage)
{
    // The translated vertex shader writes the varyings the texture stages read.
    m_pVs = Shader<IDirect3DVertexShader9>(kColorVs);
    ASSERT_EQ(m_pDevice->SetVertexShader(m_pVs.Get()), D3D_OK);
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantF(0, kPixelToClip, 4), D3D_OK);
    m_pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_XRGB(0x40, 0x40, 0x40));
    m_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    ClearAll(0);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    DrawColorQuad(2, 3, 6, 7, D3DCOLOR_XRGB(0x20, 0x40, 0x80));
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    ExpectRect(ReadBackBuffer(), 2, 3, 6, 7, D3DCOLOR_XRGB(0x60, 0x80, 0xC0),
               D3DCOLOR_XRGB(0, 0, 0));
}

}  // namespace
