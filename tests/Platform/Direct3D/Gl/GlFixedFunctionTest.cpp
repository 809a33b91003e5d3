// Pixel tests of fixed-function drawing on the OpenGL backend: generated programs bound to the
// device's transforms, texture stages, lights and render states, drawn on llvmpipe and read back.
#include "GlDeviceFixture.h"
#include "Platform/D3DX/D3DXMath.h"

namespace {

using namespace GlTest;

// The member order and sizes must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1: four floats,
// a colour, two floats, 28 bytes without padding. The device finds each member by that format code
// alone, so a reordered member would be read as another.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// Adds to the device fixture the two ways these tests put pixels at known places: vertices already
// in screen space, which bypass the transforms, and a projection that lets untransformed vertices
// be written in pixels too. Most tests then follow one path: set states, clear, draw inside a
// scene, read the back buffer and compare it with colours worked out by hand.
class GlFixedFunctionTest : public GlDeviceTest {
protected:
    // A pre-transformed quad over pixels [x0, x1) x [y0, y1), coordinates (0,0) to (1,1).
    void DrawScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR color)
    {
        float corners[4][2];
        Quad(x0, y0, x1, y1, corners);
        // Listed in the strip's order, top left, top right, bottom left, bottom right, so each
        // entry belongs to the corner of the same index.
        const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        ScreenVertex vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {corners[i][0], corners[i][1], 0.5f, 1.0f, color, uv[i][0], uv[i][1]};
        // A failed ASSERT returns from this helper only; the calling test goes on and its pixel
        // comparison runs too.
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
        // D3D matrices multiply row vectors, so the offsets stand in the fourth row: clip x = x *
        // 2 / kWidth - 1, which sends 0 to -1 and kWidth to 1. The y scale is negative because
        // pixel rows count downwards while clip y points up: row 0 goes to 1 and row kHeight to
        // -1. w stays 1, so no perspective division changes z.
        projection._11 = 2.0f / kWidth;
        projection._41 = -1.0f;
        projection._22 = -2.0f / kHeight;
        projection._42 = 1.0f;
        ASSERT_EQ(m_pDevice->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    }

    // All texels hold one colour, so the result of a draw does not depend on its coordinates or on
    // filtering. The creation is checked with EXPECT because googletest's ASSERT macros need a
    // function that returns void.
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
    // The second quad lies wholly inside this viewport, so none of it is clipped. Were the
    // viewport's origin added to screen positions, its left top corner would move from (9, 10) to
    // (17, 18), off the picture.
    ASSERT_EQ(m_pDevice->SetViewport(&viewport), D3D_OK);
    DrawScreenQuad(9, 10, 12, 13, D3DCOLOR_XRGB(0xF0, 0x10, 0x10));
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    const auto pixels = ReadBackBuffer();
    // Two rectangles share the picture, so each pixel is compared here against both; a pixel
    // outside them must still have the cleared black.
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
    // The offsets add up along x: 0 + 1 (world) + 1 (view) = 2, and y gets 3 from the world matrix
    // alone, hence the expected rectangle from (2, 3) to (6, 7). With the view matrix left out the
    // quad would start at column 1.
    D3DXMatrixTranslation(&world, 1.0f, 3.0f, 0.0f);
    D3DXMatrixTranslation(&view, 1.0f, 0.0f, 0.0f);
    m_pDevice->SetTransform(D3DTS_WORLD, &world);
    m_pDevice->SetTransform(D3DTS_VIEW, &view);
    // Lighting is on by default in Direct3D 9 and would replace the vertices' diffuse colour with
    // a lit one.
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    DrawColorQuad(0, 0, 4, 4, D3DCOLOR_XRGB(0x30, 0xC0, 0x60));
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    ExpectRect(ReadBackBuffer(), 2, 3, 6, 7, D3DCOLOR_XRGB(0x30, 0xC0, 0x60),
               D3DCOLOR_XRGB(0, 0, 0));
}

TEST_F(GlFixedFunctionTest, TextureStagesCombineAsTheirOperationsSay)
{
    // Texture T, diffuse D (alpha 0x80) and factor F (alpha 0xC0) in stage 0; the result's
    // colour is read back.
    const D3DCOLOR diffuse = D3DCOLOR_ARGB(0x80, 0x80, 0x40, 0x20);
    const D3DCOLOR texel = D3DCOLOR_ARGB(0x40, 0x80, 0x80, 0xFF);
    const D3DCOLOR factor = D3DCOLOR_ARGB(0xC0, 0x10, 0x20, 0x30);
    constexpr DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, F = D3DTA_TFACTOR;
    struct Case {
        const char* name;
        // The members follow the initialisers below, with the third argument last although its
        // state is named ARG0. Only the multiply-add and lerp cases read it; the others carry F
        // there as a filler.
        DWORD op, arg1, arg2, arg0;
        D3DCOLOR expected;
    };
    // Expected values are the formulas worked in units of 1/255 and clamped to 0..255. T D in red:
    // 128 * 128 / 255 = 64, 0x40; four times that passes 255 and gives 0xFF. Blending by D's alpha
    // in red: 128 * 0.502 + 16 * 0.498 = 72, 0x48. The dot product puts one number in all
    // channels: blue gives 4 * 0.5 * 0.312 = 0.624, 0x9F, while T's red and green lie so near 0.5
    // that they add less than 2 of 255.
    const Case cases[] = {
        {"disable: the diffuse colour", D3DTOP_DISABLE, T, F, F, D3DCOLOR_XRGB(0x80, 0x40, 0x20)},
        {"select T", D3DTOP_SELECTARG1, T, D, F, D3DCOLOR_XRGB(0x80, 0x80, 0xFF)},
        {"select F", D3DTOP_SELECTARG2, T, F, F, D3DCOLOR_XRGB(0x10, 0x20, 0x30)},
        {"select 1 - T", D3DTOP_SELECTARG1, T | D3DTA_COMPLEMENT, D, F,
         D3DCOLOR_XRGB(0x7F, 0x7F, 0x00)},
        {"select T's alpha", D3DTOP_SELECTARG1, T | D3DTA_ALPHAREPLICATE, D, F,
         D3DCOLOR_XRGB(0x40, 0x40, 0x40)},
        {"T D", D3DTOP_MODULATE, T, D, F, D3DCOLOR_XRGB(0x40, 0x20, 0x20)},
        {"2 T D", D3DTOP_MODULATE2X, T, D, F, D3DCOLOR_XRGB(0x81, 0x40, 0x40)},
        {"4 T D", D3DTOP_MODULATE4X, T, D, F, D3DCOLOR_XRGB(0xFF, 0x81, 0x80)},
        {"D + F", D3DTOP_ADD, D, F, F, D3DCOLOR_XRGB(0x90, 0x60, 0x50)},
        {"D + T - 0.5", D3DTOP_ADDSIGNED, D, T, F, D3DCOLOR_XRGB(0x80, 0x40, 0xA0)},
        {"2 (D + T - 0.5)", D3DTOP_ADDSIGNED2X, D, T, F, D3DCOLOR_XRGB(0xFF, 0x81, 0xFF)},
        {"T - D", D3DTOP_SUBTRACT, T, D, F, D3DCOLOR_XRGB(0x00, 0x40, 0xDF)},
        {"T + D - T D", D3DTOP_ADDSMOOTH, T, D, F, D3DCOLOR_XRGB(0xC0, 0xA0, 0xFF)},
        {"blend by D's alpha", D3DTOP_BLENDDIFFUSEALPHA, T, F, F, D3DCOLOR_XRGB(0x48, 0x50, 0x98)},
        {"blend by T's alpha", D3DTOP_BLENDTEXTUREALPHA, T, D, F, D3DCOLOR_XRGB(0x80, 0x50, 0x58)},
        {"blend by F's alpha", D3DTOP_BLENDFACTORALPHA, T, D, F, D3DCOLOR_XRGB(0x80, 0x70, 0xC8)},
        {"T + D (1 - T's alpha)", D3DTOP_BLENDTEXTUREALPHAPM, T, D, F,
         D3DCOLOR_XRGB(0xE0, 0xB0, 0xFF)},
        {"blend by the current alpha (D's in stage 0)", D3DTOP_BLENDCURRENTALPHA, T, F, F,
         D3DCOLOR_XRGB(0x48, 0x50, 0x98)},
        {"T + T's alpha D", D3DTOP_MODULATEALPHA_ADDCOLOR, T, D, F,
         D3DCOLOR_XRGB(0xA0, 0x90, 0xFF)},
        {"T D + T's alpha", D3DTOP_MODULATECOLOR_ADDALPHA, T, D, F,
         D3DCOLOR_XRGB(0x80, 0x60, 0x60)},
        {"T + (1 - T's alpha) D", D3DTOP_MODULATEINVALPHA_ADDCOLOR, T, D, F,
         D3DCOLOR_XRGB(0xE0, 0xB0, 0xFF)},
        {"(1 - T) D + T's alpha", D3DTOP_MODULATEINVCOLOR_ADDALPHA, T, D, F,
         D3DCOLOR_XRGB(0x80, 0x60, 0x40)},
        {"4 (T - 0.5) . (1 - F - 0.5)", D3DTOP_DOTPRODUCT3, T, F | D3DTA_COMPLEMENT, F,
         D3DCOLOR_XRGB(0x9F, 0x9F, 0x9F)},
        {"F + T D", D3DTOP_MULTIPLYADD, T, D, F, D3DCOLOR_XRGB(0x50, 0x40, 0x50)},
        {"F T + (1 - F) D", D3DTOP_LERP, T, D, F, D3DCOLOR_XRGB(0x80, 0x48, 0x4A)},
    };
    const auto pTexture = SolidTexture(texel);
    m_pDevice->SetTexture(0, pTexture.Get());
    m_pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes the operation and all three arguments, so nothing carries over from the
        // case before. Stage 1 stays at its default, disabled, which makes stage 0's result the
        // pixel's colour.
        m_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG0, c.arg0);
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
    // Stage 0 takes its alpha from the texture by default, and no texture is set here; naming the
    // diffuse gives the alpha test the vertices' alpha to compare.
    m_pDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pDevice->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // A pixel stays when its alpha is strictly greater than the reference: 0x40 > 0x80 fails, so
    // the white left half leaves the cleared black, and 0xC0 > 0x80 passes, so the right half is
    // green.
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
    // A point is kept where -x + 5.75 >= 0. For fixed-function vertices the plane is given in
    // world space; taken as a camera-space plane it would cut after column 5 instead of column 7.
    ASSERT_EQ(m_pDevice->SetClipPlane(0, plane), D3D_OK);
    // The value is a bit mask with one bit for each plane; bit 0 turns on plane 0.
    m_pDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    // The view's shift of 2 makes this quad span columns 0 to 15, the whole picture, so the edge
    // at column 8 can come only from the plane.
    DrawColorQuad(-2, 0, 14, 16, D3DCOLOR_XRGB(0xFF, 0x80, 0));
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    ExpectRect(ReadBackBuffer(), 0, 0, 8, 16, D3DCOLOR_XRGB(0xFF, 0x80, 0), D3DCOLOR_XRGB(0, 0, 0));
}

TEST_F(GlFixedFunctionTest, EnabledClipPlanesLeaveUnclippedVerticesWhole)
{
    // Six planes that would cut away everything, after a draw that clipped by them: screen-space
    // vertices and draws with clipping off are not clipped at all.
    UsePixelProjection();
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The plane's equation gives -1 at every point, whatever its position, and a negative result
    // is cut away.
    const float everything[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    for (DWORD plane = 0; plane < 6; ++plane)
        ASSERT_EQ(m_pDevice->SetClipPlane(plane, everything), D3D_OK);
    // Bits 0 to 5, one for each of the six planes set above.
    m_pDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0x3F);
    const D3DCOLOR green = D3DCOLOR_XRGB(0, 0xC0, 0);
    struct Case {
        const char* name;
        bool pretransformed;
        BOOL clipping;
    };
    for (const Case& c :
         {Case{"screen-space vertices", true, TRUE}, Case{"clipping off", false, FALSE}}) {
        SCOPED_TRACE(c.name);
        ClearAll(0);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        // The red draw needs clipping on in both cases: it leaves the clip distances enabled in
        // GL, so that the next draw has something to turn off. Red in the picture would show that
        // the planes did not cut.
        m_pDevice->SetRenderState(D3DRS_CLIPPING, TRUE);
        DrawColorQuad(0, 0, 16, 16, D3DCOLOR_XRGB(0xFF, 0, 0));  // clipped away
        m_pDevice->SetRenderState(D3DRS_CLIPPING, c.clipping);
        if (c.pretransformed)
            DrawScreenQuad(0, 0, 16, 16, green);
        else
            DrawColorQuad(0, 0, 16, 16, green);
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
        // llvmpipe ignores a distance the program does not write, which other drivers need not
        // do: GL has on only the planes the last program computes (the device's context is
        // current after its draws).
        for (GLenum plane = 0; plane < 6; ++plane)
            EXPECT_FALSE(glIsEnabled(GL_CLIP_DISTANCE0 + plane)) << "plane " << plane;
        // The rectangle is the whole picture, which leaves no outside pixel for the last colour to
        // be compared with.
        ExpectRect(ReadBackBuffer(), 0, 0, 16, 16, green, green);
    }
}

TEST_F(GlFixedFunctionTest, PointAndSpotLightsLightTheMaterial)
{
    // Matches D3DFVF_XYZ | D3DFVF_NORMAL. The vertices carry no colour, so the diffuse term takes
    // the material's.
    struct NormalVertex {
        float x, y, z, nx, ny, nz;
    };
    UsePixelProjection();
    // Zeroing the rest leaves ambient, specular and emissive black, so the lit colour is the
    // diffuse term alone: 0.966 * 255 = 246 in red, half of it, 123, in green and a quarter, 62,
    // in blue.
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
    // The range exceeds the distance to the quad, just under 11, so the light is not cut off; with
    // the constant attenuation at 1 and the other two at 0 its strength does not fall with
    // distance.
    light.Range = 100.0f;
    light.Attenuation0 = 1.0f;
    // Theta and Phi are full angles, so the inner cone reaches 0.3 radians from the axis. The
    // quad's corners lie at atan(sqrt(8) / 10.5) = 0.263 radians, inside it, which is why the spot
    // light turned to the quad gives the same colour as the point light.
    light.Theta = 0.6f;
    light.Phi = 1.0f;
    light.Falloff = 1.0f;
    float corners[4][2];
    Quad(6, 6, 10, 10, corners);
    NormalVertex vertices[4];
    // The normal points to -z, where the light stands at z = -10; turned the other way N.L would
    // be negative and the quad black.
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
        // A point light ignores its direction. At -1 the spot's axis points away from the quad,
        // which then lies outside the outer cone and gets no light.
        light.Direction.z = c.directionZ;
        ASSERT_EQ(m_pDevice->SetLight(0, &light), D3D_OK);
        ASSERT_EQ(m_pDevice->LightEnable(0, TRUE), D3D_OK);
        // The background is blue rather than black, so an unlit black quad can be told from one
        // that was not drawn.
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
    // The fog factor f is the share of the quad's own colour: f * white + (1 - f) * red. Red is
    // full in both, so only green and blue fall: 0.5 * 255 = 128 and 0.607 * 255 = 155.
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
    // These states take the bits of a float in a DWORD. A plain conversion of 1.0f would pass the
    // integer 1, which read as a float is almost zero.
    m_pDevice->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(0.0f));
    m_pDevice->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(1.0f));
    m_pDevice->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(1.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modes are written for each case, so the fog of the case before is off when the
        // other kind is tested.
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
    // Four registers, one 4x4 matrix, take the place of UsePixelProjection here: SetTransform's
    // matrices do not act on vertices that a vertex shader processes.
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantF(0, kPixelToClip, 4), D3D_OK);
    m_pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_XRGB(0x40, 0x40, 0x40));
    // No pixel shader is set, so the stage states still decide the colour: diffuse plus factor,
    // 0x20 + 0x40 = 0x60 in red, 0x80 in green and 0xC0 in blue. The sum is right only if the
    // shader's colour output reaches the generated stage.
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

namespace {

// The colours differ from one another by a full channel or more, so a neighbouring texel or a
// wrong cube face cannot pass for the expected one within the comparison's tolerance.
const D3DCOLOR kRed = D3DCOLOR_XRGB(255, 0, 0), kGreen = D3DCOLOR_XRGB(0, 255, 0);
const D3DCOLOR kBlue = D3DCOLOR_XRGB(0, 0, 255), kWhite = D3DCOLOR_XRGB(255, 255, 255);
const D3DCOLOR kBlack = D3DCOLOR_XRGB(0, 0, 0);

}  // namespace

TEST_F(GlFixedFunctionTest, PointSpritesSpanTheirTextureOverTheirSize)
{
    // A sprite centred on the corner between pixels 7 and 8 shows the 2x2 texture's quadrants.
    struct Case {
        const char* name;
        // The scale factor A is read only when scaling is on, so its value in the first case has
        // no effect.
        float size, scaleA;
        BOOL scale;
        int pixels;  // the sprite's side on screen
    };
    const Case cases[] = {
        {"POINTSIZE in pixels", 6.0f, 1.0f, FALSE, 6},
        // 16 (viewport height) x 0.5 x sqrt(1 / 4)
        {"scaled by the viewport height and A", 0.5f, 4.0f, TRUE, 4},
    };
    UsePixelProjection();
    const auto pTexture = MakeTexture(2, 2, {kRed, kGreen, kBlue, kWhite});
    m_pDevice->SetTexture(0, pTexture.Get());
    m_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    // With sprites on, the texture coordinates run from 0 to 1 across the point; the vertex itself
    // holds only a position and has none to offer.
    m_pDevice->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    // Direct3D 9 puts pixel centres at whole coordinates, so 7.5 is the border between pixels 7
    // and 8, and an even size covers equally many pixels on both sides.
    const float point[3] = {7.5f, 7.5f, 0.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pDevice->SetRenderState(D3DRS_POINTSIZE, std::bit_cast<DWORD>(c.size));
        m_pDevice->SetRenderState(D3DRS_POINTSCALEENABLE, c.scale);
        m_pDevice->SetRenderState(D3DRS_POINTSCALE_A, std::bit_cast<DWORD>(c.scaleA));
        // Zero is also the bit pattern of 0.0f. Without the B and C terms the scaled size does not
        // depend on the distance from the eye.
        m_pDevice->SetRenderState(D3DRS_POINTSCALE_B, 0);
        m_pDevice->SetRenderState(D3DRS_POINTSCALE_C, 0);
        ClearAll(0);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZ), D3D_OK);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof point), D3D_OK);
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
        const auto pixels = ReadBackBuffer();
        // Size 6 covers pixels 5 to 10 and size 4 covers pixels 6 to 9, in both directions.
        const int first = 8 - c.pixels / 2;
        const int end = 8 + c.pixels / 2;
        for (int y = 0; y < static_cast<int>(kHeight); ++y)
            for (int x = 0; x < static_cast<int>(kWidth); ++x) {
                D3DCOLOR expected = kBlack;
                // Quadrants follow the texel list row by row from the top left. A sprite whose v
                // ran upwards would show blue and white in its upper half.
                if (x >= first && x < end && y >= first && y < end)
                    expected = y < 8 ? (x < 8 ? kRed : kGreen) : (x < 8 ? kBlue : kWhite);
                EXPECT_TRUE(Near(At(pixels, x, y), expected))
                    << "pixel " << x << "," << y << " is " << std::hex << At(pixels, x, y);
            }
    }
}

TEST_F(GlFixedFunctionTest, GeneratedCoordinatesGoThroughTheTextureTransform)
{
    // A quad over pixels [4, 12) whose normal leans towards +x; the texture is four texels in a
    // row, and the transform takes u from the generated x: u = x * scale + offset.
    struct Case {
        const char* name;
        DWORD generation;
        BOOL localViewer;
        // With four texels in a row, u in [0.25, 0.5) picks the second and [0.5, 0.75) the third.
        // For the position case, pixel 7 gives 7 / 16 + 1 / 32 = 0.469 and pixel 8 gives 0.531, so
        // the two halves differ.
        float scale, offset;
        D3DCOLOR left, right;  // pixels [4, 8) and [8, 12)
    };
    const D3DCOLOR texels[4] = {kRed, kGreen, kBlue, kWhite};
    const Case cases[] = {
        // x = 0.707: u = 0.478, the second texel.
        {"camera-space normal", D3DTSS_TCI_CAMERASPACENORMAL, TRUE, 0.5f, 0.125f, texels[1],
         texels[1]},
        // x is the pixel's: u = x / 16 + 1 / 32 splits the quad at pixel 8.
        {"camera-space position", D3DTSS_TCI_CAMERASPACEPOSITION, TRUE, 1.0f / 16, 1.0f / 32,
         texels[1], texels[2]},
        // The view direction (0, 0, 1) off the leaning normal: (1, 0, 0), u = 0.625.
        {"reflection vector, viewer at infinity", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, FALSE,
         0.5f, 0.125f, texels[2], texels[2]},
        // The eye at the origin looks at the quad (camera-space z 0.5) almost along it: the
        // reflections' x stays below 0.11, u below 0.18, the first texel.
        {"reflection vector, local viewer", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, TRUE, 0.5f,
         0.125f, texels[0], texels[0]},
    };
    UsePixelProjection();
    const auto pTexture = MakeTexture(4, 1, {kRed, kGreen, kBlue, kWhite});
    m_pDevice->SetTexture(0, pTexture.Get());
    m_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The texture matrix is applied only when this flag asks for it; COUNT2 passes on u and v. By
    // default the generated coordinates would reach the sampler unscaled.
    m_pDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    struct NormalVertex {
        float x, y, z, nx, ny, nz;
    };
    float corners[4][2];
    Quad(4, 4, 12, 12, corners);
    NormalVertex vertices[4];
    // The normal has unit length and points half to +x, half back towards the viewer, so the
    // normal and reflection cases get a clearly nonzero x.
    for (int i = 0; i < 4; ++i)
        vertices[i] = {corners[i][0], corners[i][1], 0.5f, 0.7071f, 0.0f, -0.7071f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The generation mode sits in the high bits of this state, above the index of a vertex
        // coordinate set. These vertices hold no coordinates at all, so what is sampled comes from
        // the generation alone.
        m_pDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.generation);
        m_pDevice->SetRenderState(D3DRS_LOCALVIEWER, c.localViewer);
        D3DXMATRIX transform;
        D3DXMatrixIdentity(&transform);
        // For a row vector (x, y, z, 1) this makes u = x * scale + offset. Clearing _22 drops y
        // from v and _42 fixes v at 0.5, the middle of the only texel row.
        transform._11 = c.scale;
        transform._22 = 0.0f;
        transform._41 = c.offset;
        transform._42 = 0.5f;
        m_pDevice->SetTransform(D3DTS_TEXTURE0, &transform);
        ClearAll(0);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
        ASSERT_EQ(
            m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(NormalVertex)),
            D3D_OK);
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
        const auto pixels = ReadBackBuffer();
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
                const D3DCOLOR expected = !inside ? kBlack : x < 8 ? c.left : c.right;
                EXPECT_TRUE(Near(At(pixels, x, y), expected))
                    << "pixel " << x << "," << y << " is " << std::hex << At(pixels, x, y);
            }
    }
}

TEST_F(GlFixedFunctionTest, VertexBlendingWeighsTheWorldMatrices)
{
    // World 1 moves 8 pixels right, world 2 8 pixels down; a quad over [0, 4) moves by the
    // weighted sum.
    struct Case {
        const char* name;
        DWORD blend;
        // The last matrix in use has no weight of its own and gets 1 minus the sum of the others.
        // One weight of 0.5 leaves 0.5 for world 1, 8 * 0.5 = 4 pixels right. Two of 0.25 leave
        // 0.5 for world 2: 2 right and 4 down.
        float weights[2];
        UINT x, y;  // where the quad lands
    };
    const Case cases[] = {
        {"off: world 0 alone", D3DVBF_DISABLE, {0.5f, 0.25f}, 0, 0},
        // 0.5 world 0 + 0.5 world 1; the second weight is not used
        {"one weight, two matrices", D3DVBF_1WEIGHTS, {0.5f, 0.25f}, 4, 0},
        // 0.25 world 0 + 0.25 world 1 + 0.5 world 2
        {"two weights, three matrices", D3DVBF_2WEIGHTS, {0.25f, 0.25f}, 2, 4},
    };
    UsePixelProjection();
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DXMATRIX world[3];
    D3DXMatrixIdentity(&world[0]);
    D3DXMatrixTranslation(&world[1], 8.0f, 0.0f, 0.0f);
    D3DXMatrixTranslation(&world[2], 0.0f, 8.0f, 0.0f);
    for (UINT i = 0; i < 3; ++i)
        m_pDevice->SetTransform(D3DTS_WORLDMATRIX(i), &world[i]);
    // Matches D3DFVF_XYZB2 | D3DFVF_DIFFUSE, the weights between position and colour. Both weights
    // are present in every case; the VERTEXBLEND state decides how many count. Using both in the
    // one-weight case would land the quad at (2, 2) instead of (4, 0).
    struct BlendVertex {
        float x, y, z, w0, w1;
        D3DCOLOR color;
    };
    float corners[4][2];
    Quad(0, 0, 4, 4, corners);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlendVertex vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {corners[i][0], corners[i][1], 0.5f, c.weights[0], c.weights[1], kGreen};
        m_pDevice->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
        ClearAll(0);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZB2 | D3DFVF_DIFFUSE), D3D_OK);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(BlendVertex)),
                  D3D_OK);
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
        ExpectRect(ReadBackBuffer(), c.x, c.y, c.x + 4, c.y + 4, kGreen, kBlack);
    }
}

TEST_F(GlFixedFunctionTest, ProgramFollowsTheKindOfTextureAStageSamples)
{
    // The same states draw a 2D texture, then a cube map, then the 2D texture again: only the
    // texture's kind selects the program.
    UsePixelProjection();
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    const auto pFlat = SolidTexture(kRed);
    ComPtr<IDirect3DCubeTexture9> pCube;
    ASSERT_EQ(m_pDevice->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           pCube.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Only the +Z face is green, so sampling any other face shows as blue.
    for (int face = 0; face < 6; ++face)
        Fill(pCube.Get(), face == D3DCUBEMAP_FACE_POSITIVE_Z ? kGreen : kBlue,
             static_cast<D3DCUBEMAP_FACES>(face));
    // The largest component selects the cube face, here +z. The 2D texture has one colour
    // throughout, so any coordinates suit it.
    const float towardsPositiveZ[3] = {0.1f, 0.1f, 1.0f};
    // The return to the 2D texture checks that the program made for the cube map does not stay in
    // use once the kind changes back.
    IDirect3DBaseTexture9* const textures[] = {pFlat.Get(), pCube.Get(), pFlat.Get()};
    const D3DCOLOR expected[] = {kRed, kGreen, kRed};
    for (int i = 0; i < 3; ++i) {
        m_pDevice->SetTexture(0, textures[i]);
        ClearAll(0);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        DrawTexQuad(4, 4, 12, 12, towardsPositiveZ);
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
        ExpectRect(ReadBackBuffer(), 4, 4, 12, 12, expected[i], kBlack);
    }
}
