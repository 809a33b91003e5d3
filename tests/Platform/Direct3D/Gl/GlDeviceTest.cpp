// Pixel tests of the OpenGL backend on Mesa's llvmpipe through EGL, with no display: draw, read
// back, compare with a small tolerance.
#include "GlDeviceFixture.h"
#include "Platform/Direct3D/DoubleSize.h"
#include "Platform/Direct3D/Formats.h"
#include "Support/DeviceRuleChecks.h"

namespace {

using namespace GlTest;

// Asks the Direct3D object alone, without drawing. The table below then checks that the answer for
// a format depends on its usage and resource type as well as on the format.
TEST_F(GlDeviceTest, AdapterAnswersModesCapsAndFormats)
{
    EXPECT_EQ(m_pD3D->GetAdapterCount(), 1u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(m_pD3D->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // Fatal when there are no modes, because the next call asks for mode 0.
    ASSERT_GT(m_pD3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    EXPECT_EQ(m_pD3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
    D3DCAPS9 caps;
    ASSERT_EQ(m_pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP);
    // The tests draw with llvmpipe, a software rasteriser.
    EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION);

    // One question to CheckDeviceFormat and its answer. DXT1, for example, is accepted as a plain
    // texture but refused as a render target, and A8R8G8B8 is accepted as a texture but refused as
    // a depth buffer.
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    };
    const Case cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_DXT3, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_L8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_V8U8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R16F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX32, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
    };
    // The display format stays X8R8G8B8 throughout, so the rows differ only in usage, type and
    // format.
    for (const Case& c : cases)
        EXPECT_EQ(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type,
                                            c.format),
                  c.expected)
            << "format " << c.format << " usage " << c.usage;
}

// Lays three clears over each other, each smaller than the last, and samples pixels on both sides
// of their borders. It then presents and checks that a later clear of the back buffer does not
// reach the front buffer.
TEST_F(GlDeviceTest, ClearFillsTheViewportAndPresentKeepsTheFrame)
{
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                               D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0),
              D3D_OK);
    // A viewport is given as position and size, so this one covers x 4 to 11 and y 2 to 7. The
    // D3DRECT below is given as two corners and covers x 0 to 5 and y 0 to 3.
    const D3DVIEWPORT9 viewport = {4, 2, 8, 6, 0.0f, 1.0f};
    ASSERT_EQ(m_pDevice->SetViewport(&viewport), D3D_OK);
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 128, 255), 1.0f, 0),
              D3D_OK);
    // A rectangle clears only where it meets the viewport.
    const D3DRECT rect = {0, 0, 6, 4};
    // The rectangle and the viewport share only x 4 to 5 and y 2 to 3. That is why (5, 3) is
    // expected green and (6, 3) still blue.
    ASSERT_EQ(m_pDevice->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0),
              D3D_OK);
    // Read before the present: these pixels are also what the front buffer is compared with at the
    // end.
    std::vector<D3DCOLOR> pixels = ReadBackBuffer();
    EXPECT_TRUE(Near(At(pixels, 0, 0), D3DCOLOR_XRGB(255, 0, 0)));
    EXPECT_TRUE(Near(At(pixels, 4, 2), D3DCOLOR_XRGB(0, 255, 0)));
    EXPECT_TRUE(Near(At(pixels, 5, 3), D3DCOLOR_XRGB(0, 255, 0)));
    EXPECT_TRUE(Near(At(pixels, 6, 3), D3DCOLOR_XRGB(0, 128, 255)));
    // (11, 7) is the last pixel of the viewport. The next two checks step one pixel right and one
    // pixel down, where the first red clear must remain.
    EXPECT_TRUE(Near(At(pixels, 11, 7), D3DCOLOR_XRGB(0, 128, 255)));
    EXPECT_TRUE(Near(At(pixels, 12, 7), D3DCOLOR_XRGB(255, 0, 0)));
    EXPECT_TRUE(Near(At(pixels, 11, 8), D3DCOLOR_XRGB(255, 0, 0)));

    // The front buffer holds what was presented, not what was drawn after.
    ASSERT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The viewport has to be widened first, since a clear keeps to it: otherwise the grey would
    // cover only the 8x6 area.
    const D3DVIEWPORT9 full = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
    m_pDevice->SetViewport(&full);
    ClearAll(D3DCOLOR_XRGB(9, 9, 9));
    ComPtr<IDirect3DSurface9> pFront;
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8,
                                                     D3DPOOL_SYSTEMMEM,
                                                     pFront.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->GetFrontBufferData(0, pFront.Get()), D3D_OK);
    // An exact comparison with the pixels from before the present. Grey here would mean that the
    // front buffer followed the later clear.
    EXPECT_EQ(ReadSurface(pFront.Get()), pixels);
}

// User-pointer draws go through a ring in GL: one that no longer fits in what is left of it
// starts a new one, and one larger than the whole ring a larger one. Each draws its own data.
TEST_F(GlDeviceTest, UserPointerDrawsThatWrapOrOutgrowTheRingDrawTheirOwnVertices)
{
    // Three draws of different sizes go out in one scene and are read back only at the end, so
    // data of a later draw that overwrote an earlier one's would show.
    UseShaders(kColorVs, kColorPs);
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    ClearAll(D3DCOLOR_XRGB(0, 0, 0));
    struct Case {
        UINT Triangles;  // degenerate ones before the quad's two, making the draw this large
        float X0;
        D3DCOLOR Color;
    };
    // With the quad's two triangles a draw has 7002 or 30002 triangles. At three vertices of 16
    // bytes each that is 336,096 bytes for the first two draws and 1,440,096 for the third.
    const Case cases[] = {{7000, 0, D3DCOLOR_XRGB(200, 0, 0)},
                          {7000, 4, D3DCOLOR_XRGB(0, 200, 0)},
                          {30000, 8, D3DCOLOR_XRGB(0, 0, 200)}};
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    for (const Case& c : cases) {
        // The three corners of each padding triangle are equal, so it covers no pixel but still
        // takes up vertex data. The quad comes last, so it shows only if the end of the data
        // arrives as well.
        std::vector<ColorVertex> vertices(3 * c.Triangles, ColorVertex{0, 0, 0.5f, c.Color});
        float corners[4][2];
        Quad(c.X0, 0, c.X0 + 4, 4, corners);
        for (int corner : {0, 1, 2, 1, 3, 2})
            vertices.push_back({corners[corner][0], corners[corner][1], 0.5f, c.Color});
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST,
                                             static_cast<UINT>(vertices.size() / 3),
                                             vertices.data(), sizeof(ColorVertex)),
                  D3D_OK);
    }
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    const std::vector<D3DCOLOR> pixels = ReadBackBuffer();
    // Samples inside each 4 pixel wide quad, at x 1, 5 and 9.
    for (const Case& c : cases)
        EXPECT_TRUE(Near(At(pixels, static_cast<UINT>(c.X0) + 1, 1), c.Color)) << c.X0;
}

// The basic check of the pixel rule: the quad fills the 16 pixels it names, and ExpectRect finds
// none coloured beyond them.
TEST_F(GlDeviceTest, ShaderQuadCoversExactPixelsWithItsVertexColour)
{
    UseShaders(kColorVs, kColorPs);
    // Clears with alpha 0, while the outside colour expected below has alpha 255. The back buffer
    // is X8R8G8B8, and its pixels are expected to read back opaque.
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    DrawColorQuad(2, 3, 6, 7, D3DCOLOR_XRGB(0x20, 0x40, 0x80));
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    ExpectRect(ReadBackBuffer(), 2, 3, 6, 7, D3DCOLOR_XRGB(0x20, 0x40, 0x80),
               D3DCOLOR_XRGB(0, 0, 0));
}

// The vertex shader computes the colour from constants alone, so the pixel shows which branch was
// taken and how many loop passes ran.
TEST_F(GlDeviceTest, IntegerAndBooleanConstantsDriveStaticFlowControl)
{
    // Green is c4, or c5 when b0 is set; red grows by c6 on each of i0.x loop passes.
    UseShaders("vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\nmov r0, c4\nif b0\nmov r0, c5\n"
               "endif\nloop aL, i0\nadd r0, r0, c6\nendloop\nmov oD0, r0\n",
               kColorPs);
    const float constants[3][4] = {{0, 0.25f, 0, 1}, {0, 0.75f, 0, 1}, {0.25f, 0, 0, 0}};
    // Fills c4, c5 and c6 in one call. The matrix that UseShaders loaded stays in c0 to c3.
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantF(4, constants[0], 3), D3D_OK);
    // With b0 off and one pass, r0 is c4 + c6 = (0.25, 0.25, 0), which is 64, 64, 0 in bytes. With
    // b0 on and three passes it is c5 + 3 * c6 = (0.75, 0.75, 0), or 191, 191, 0.
    struct Case {
        BOOL b0;
        int loops;
        D3DCOLOR expected;
    };
    for (const Case& c :
         {Case{FALSE, 1, D3DCOLOR_XRGB(64, 64, 0)}, Case{TRUE, 3, D3DCOLOR_XRGB(191, 191, 0)}}) {
        // A loop register holds the number of passes, the first value of aL and its step. The
        // fourth number is not used.
        const int loop[4] = {c.loops, 0, 1, 0};
        ASSERT_EQ(m_pDevice->SetVertexShaderConstantB(0, &c.b0, 1), D3D_OK);
        ASSERT_EQ(m_pDevice->SetVertexShaderConstantI(0, loop, 1), D3D_OK);
        ClearAll(0);
        m_pDevice->BeginScene();
        // The colour passed here has no effect, because this vertex shader does not read it.
        DrawColorQuad(0, 0, 4, 4, 0);
        m_pDevice->EndScene();
        EXPECT_TRUE(Near(At(ReadBackBuffer(), 1, 1), c.expected))
            << "b0 " << c.b0 << ": " << std::hex << At(ReadBackBuffer(), 1, 1);
    }
}

// Constant registers belong to the device and not to a shader, so a value set while one shader is
// bound must also hold for the next. Two shaders made from the same source take turns to check it.
TEST_F(GlDeviceTest, ConstantsSetWhileAnotherProgramDrewReachEveryProgram)
{
    const char* const kConstantColorVs = "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n"
                                         "mov oD0, c4\n";
    UseShaders(kConstantColorVs, kColorPs);
    // Keeps the first shader under its own name so that it can be bound again after the second has
    // drawn.
    const ComPtr<IDirect3DVertexShader9> pFirst = m_pVs;
    const ComPtr<IDirect3DVertexShader9> pSecond = Shader<IDirect3DVertexShader9>(kConstantColorVs);
    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
    ClearAll(0);
    m_pDevice->BeginScene();
    m_pDevice->SetVertexShaderConstantF(4, red, 1);
    DrawColorQuad(0, 0, 4, 4, 0);
    m_pDevice->SetVertexShader(pSecond.Get());
    m_pDevice->SetVertexShaderConstantF(4, green, 1);
    DrawColorQuad(4, 0, 8, 4, 0);
    m_pDevice->SetVertexShader(pFirst.Get());
    // c4 was last set to green while the second shader was bound, and it is not set again here.
    // Had the first shader kept the value of its own last draw, this quad would be red.
    DrawColorQuad(8, 0, 12, 4, 0);
    m_pDevice->EndScene();
    const std::vector<D3DCOLOR> pixels = ReadBackBuffer();
    EXPECT_TRUE(Near(At(pixels, 1, 1), D3DCOLOR_XRGB(255, 0, 0)));
    EXPECT_TRUE(Near(At(pixels, 5, 1), D3DCOLOR_XRGB(0, 255, 0)));
    // The third quad is the one that matters: it must show the value set under the other shader.
    EXPECT_TRUE(Near(At(pixels, 9, 1), D3DCOLOR_XRGB(0, 255, 0)));
}

// Draws the same clockwise quad under each cull mode. D3DCULL_CCW drops counter-clockwise
// triangles and so keeps it, and D3DCULL_CW drops it.
TEST_F(GlDeviceTest, CullModeFollowsDirect3DWinding)
{
    UseShaders(kColorVs, kColorPs);
    struct Case {
        DWORD cull;
        bool drawn;  // the quad is clockwise on screen
    };
    for (const Case& c :
         {Case{D3DCULL_CCW, true}, Case{D3DCULL_CW, false}, Case{D3DCULL_NONE, true}}) {
        // Clears for each case, so that a quad drawn by the case before cannot pass for this
        // one's.
        ClearAll(0);
        m_pDevice->SetRenderState(D3DRS_CULLMODE, c.cull);
        m_pDevice->BeginScene();
        DrawColorQuad(0, 0, 4, 4, D3DCOLOR_XRGB(255, 255, 255));
        m_pDevice->EndScene();
        EXPECT_TRUE(Near(At(ReadBackBuffer(), 1, 1),
                         c.drawn ? D3DCOLOR_XRGB(255, 255, 255) : D3DCOLOR_XRGB(0, 0, 0)))
            << "cull mode " << c.cull;
    }
}

// Every offset of an indexed draw is other than zero here except the minimum index: the stream
// offset, the base vertex and the start index. An offset left out would fetch padding or skipped
// vertices, and the rectangle would not come out.
TEST_F(GlDeviceTest, IndexedDrawReadsTwoStreamsWithOffsetsBaseVertexAndMinIndex)
{
    UseShaders(kColorVs, kColorPs);
    // Stream 0: positions after 16 bytes of padding and four vertices the draw skips through
    // the base vertex; stream 1: colours.
    float corners[4][2];
    Quad(8, 8, 12, 14, corners);
    // The filler of 1e6 lies far outside the target, so a vertex fetched from the wrong place
    // pulls the quad out of shape.
    std::vector<float> positions(4 + 8 * 3, 1e6f);
    for (int i = 0; i < 4; ++i) {
        // Quad vertex i is the buffer's vertex 4 + i, after four floats of padding. For i = 0 that
        // is float 16, or byte 64 = 16 + 4 * 12.
        positions[4 + (4 + i) * 3 + 0] = corners[i][0];
        positions[4 + (4 + i) * 3 + 1] = corners[i][1];
        positions[4 + (4 + i) * 3 + 2] = 0.5f;
    }
    // The base vertex applies to this stream too, so the first four entries are skipped and the
    // colour starts at entry 4.
    const D3DCOLOR colors[8] = {0, 0, 0, 0, 0xFF10C050, 0xFF10C050, 0xFF10C050, 0xFF10C050};
    // The first index is an extra one for the start index to skip. Read from the beginning, the
    // first triangle would be 0 0 1, which has no area.
    const WORD indices[] = {0, 0, 1, 2, 2, 1, 3};

    ComPtr<IDirect3DVertexBuffer9> pPositions;
    ComPtr<IDirect3DVertexBuffer9> pColors;
    ComPtr<IDirect3DIndexBuffer9> pIndices;
    // The positions go into the managed pool and the colours into the default pool, so the draw
    // reads from both kinds of buffer at once.
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(static_cast<UINT>(positions.size() * 4),
                                            D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                            pPositions.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(sizeof colors, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                            pColors.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                           D3DPOOL_MANAGED, pIndices.ReleaseAndGetAddressOf(),
                                           nullptr),
              D3D_OK);
    void* pData = nullptr;
    ASSERT_EQ(pPositions->Lock(0, 0, &pData, 0), D3D_OK);
    std::memcpy(pData, positions.data(), positions.size() * 4);
    ASSERT_EQ(pPositions->Unlock(), D3D_OK);
    ASSERT_EQ(pColors->Lock(0, sizeof colors, &pData, D3DLOCK_DISCARD), D3D_OK);
    std::memcpy(pData, colors, sizeof colors);
    ASSERT_EQ(pColors->Unlock(), D3D_OK);
    ASSERT_EQ(pIndices->Lock(0, 0, &pData, 0), D3D_OK);
    std::memcpy(pData, indices, sizeof indices);
    ASSERT_EQ(pIndices->Unlock(), D3D_OK);

    // Each element names its stream first: the position comes from stream 0 and the colour from
    // stream 1, both at offset 0 within their vertex.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END};
    ComPtr<IDirect3DVertexDeclaration9> pDecl;
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(elements, pDecl.ReleaseAndGetAddressOf()), D3D_OK);
    m_pDevice->SetVertexDeclaration(pDecl.Get());
    // The offset of 16 bytes steps over the padding, and the stride of 12 is three floats. The
    // colour stream has no padding and a stride of 4.
    m_pDevice->SetStreamSource(0, pPositions.Get(), 16, 12);
    m_pDevice->SetStreamSource(1, pColors.Get(), 0, 4);
    m_pDevice->SetIndices(pIndices.Get());
    ClearAll(0);
    m_pDevice->BeginScene();
    // Indices 1..6 of the buffer: a strip of four vertices (0 1 2 2 1 3 as a list of two).
    ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 1, 2), D3D_OK);
    m_pDevice->EndScene();
    // The 4x6 rectangle must be filled whole and in one colour: positions and colours have to be
    // fetched with the same vertex number.
    ExpectRect(ReadBackBuffer(), 8, 8, 12, 14, 0xFF10C050, D3DCOLOR_XRGB(0, 0, 0));
}

// Indices into user memory count from the start of the array, not from the minimum index. A device
// that takes over only the vertices from the minimum on has to allow for that.
TEST_F(GlDeviceTest, IndexedUserDataDrawsFromItsMinimumIndex)
{
    UseShaders(kColorVs, kColorPs);
    float corners[4][2];
    Quad(3, 5, 9, 8, corners);
    // Two vertices the indices never name, then the quad.
    ColorVertex vertices[6] = {};
    for (int i = 0; i < 4; ++i)
        vertices[2 + i] = {corners[i][0], corners[i][1], 0.5f, D3DCOLOR_XRGB(250, 200, 10)};
    // These indices name vertices 2 to 5. The draw below says the same with a minimum index of 2
    // and four vertices.
    const DWORD indices[6] = {2, 3, 4, 4, 3, 5};
    ClearAll(0);
    m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    m_pDevice->BeginScene();
    ASSERT_EQ(m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 4, 2, indices,
                                                D3DFMT_INDEX32, vertices, sizeof(ColorVertex)),
              D3D_OK);
    m_pDevice->EndScene();
    ExpectRect(ReadBackBuffer(), 3, 5, 9, 8, D3DCOLOR_XRGB(250, 200, 10), 0xFF000000);
    // A draw from user memory leaves stream 0 and the indices unset.
    ComPtr<IDirect3DVertexBuffer9> pStream;
    UINT offset = 1;
    // Starts at 1 so that the 0 expected below must have come from the call.
    UINT stride = 1;
    ASSERT_EQ(m_pDevice->GetStreamSource(0, pStream.ReleaseAndGetAddressOf(), &offset, &stride),
              D3D_OK);
    // No buffer was bound before the draw either, so a buffer here would have come from the draw
    // itself.
    EXPECT_FALSE(pStream);
    EXPECT_EQ(stride, 0u);
}

// Fills one buffer in two halves with a draw after each, the way dynamic buffers are streamed.
// Both quads must come out, so the second write must not disturb what the first draw reads.
TEST_F(GlDeviceTest, DynamicBufferDiscardThenNoOverwriteKeepsBothDraws)
{
    UseShaders(kColorVs, kColorPs);
    ComPtr<IDirect3DVertexBuffer9> pBuffer;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(8 * sizeof(ColorVertex),
                                            D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                            D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT,
                                            pBuffer.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Locks just the four vertices from first on and writes a 4x4 quad into them. For first = 4
    // that is bytes 64 to 127. A failed assertion leaves the lambda only.
    auto write = [&](UINT first, DWORD flags, float x0, D3DCOLOR color) {
        float corners[4][2];
        Quad(x0, 0, x0 + 4, 4, corners);
        void* pData = nullptr;
        ASSERT_EQ(
            pBuffer->Lock(first * sizeof(ColorVertex), 4 * sizeof(ColorVertex), &pData, flags),
            D3D_OK);
        auto* pVertices = static_cast<ColorVertex*>(pData);
        for (int i = 0; i < 4; ++i)
            pVertices[i] = {corners[i][0], corners[i][1], 0.5f, color};
        ASSERT_EQ(pBuffer->Unlock(), D3D_OK);
    };
    // Both draws use the same indices. The second one reaches vertices 4 to 7 through its base
    // vertex.
    const WORD indices[] = {0, 1, 2, 2, 1, 3};
    m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // Bound once, before the first write. The draws must find the data of each later lock without
    // the stream being set again.
    m_pDevice->SetStreamSource(0, pBuffer.Get(), 0, sizeof(ColorVertex));
    ComPtr<IDirect3DIndexBuffer9> pIndices;
    ASSERT_EQ(m_pDevice->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                           pIndices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    void* pData = nullptr;
    pIndices->Lock(0, 0, &pData, 0);
    std::memcpy(pData, indices, sizeof indices);
    pIndices->Unlock();
    m_pDevice->SetIndices(pIndices.Get());
    ClearAll(0);
    m_pDevice->BeginScene();
    // The discard gives up the whole old content of the buffer, so the device need not wait for
    // earlier draws that read it.
    write(0, D3DLOCK_DISCARD, 0, D3DCOLOR_XRGB(255, 0, 0));
    ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // D3DLOCK_NOOVERWRITE promises to leave alone what earlier draws may still be reading. The
    // promise holds because this write touches only the second half, while the first draw read
    // vertices 0 to 3.
    write(4, D3DLOCK_NOOVERWRITE, 8, D3DCOLOR_XRGB(0, 0, 255));
    ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    m_pDevice->EndScene();
    const std::vector<D3DCOLOR> pixels = ReadBackBuffer();
    EXPECT_TRUE(Near(At(pixels, 1, 1), D3DCOLOR_XRGB(255, 0, 0)));
    EXPECT_TRUE(Near(At(pixels, 9, 1), D3DCOLOR_XRGB(0, 0, 255)));
    // The gap between the two quads stays black, which shows that neither was stretched by a
    // vertex of the other.
    EXPECT_TRUE(Near(At(pixels, 5, 1), D3DCOLOR_XRGB(0, 0, 0)));
}

// Gives every pixel its own draw and its own colour and reads the frame once at the end, so a draw
// that showed another's data is found and named by its pixel.
TEST_F(GlDeviceTest, UserDataDrawsWrappingTheStreamingBufferKeepTheirOwnData)
{
    // One pixel per draw, each draw padded with degenerate triangles to 48 KiB of vertices: the
    // 256 draws of one frame go round the 4 MiB streaming buffer three times, and every pixel
    // still shows its own draw's colour. Odd draws come from indexed user data.
    UseShaders(kColorVs, kColorPs);
    // Three vertices of 16 bytes for each of 1024 triangles make 49,152 bytes a draw. The indexed
    // draws add 6,144 bytes of 16-bit indices.
    constexpr UINT kTriangles = 1024;
    std::vector<ColorVertex> vertices(3 * kTriangles);
    std::vector<WORD> indices(3 * kTriangles);
    // No two pixels share a colour. Neighbours differ by 16 in red or in green, well beyond the
    // tolerance of 3, so a pixel that shows the draw next to it fails.
    auto colorOf = [](UINT x, UINT y) {
        return D3DCOLOR_XRGB(x * 16 + 8, y * 16 + 8, (x * 16 + y) & 0xFF);
    };
    ClearAll(0);
    m_pDevice->BeginScene();
    ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            float corners[4][2];
            Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1),
                 static_cast<float>(y + 1), corners);
            const D3DCOLOR color = colorOf(x, y);
            // The same corner order as an indexed quad, written out as six vertices of a list.
            const int kQuadCorners[6] = {0, 1, 2, 2, 1, 3};
            for (size_t i = 0; i < vertices.size(); ++i) {
                // The first six vertices are the quad. All later ones repeat corner 0, so their
                // triangles have no area and only fill up the data.
                const int corner = i < 6 ? kQuadCorners[i] : 0;
                // The same arrays are written over for the next pixel, so the device must have
                // taken its copy by the time the draw call returns.
                vertices[i] = {corners[corner][0], corners[corner][1], 0.5f, color};
                // The highest index is 3071, which fits a 16-bit index.
                indices[i] = static_cast<WORD>(i);
            }
            // Plain and indexed draws alternate like the fields of a chessboard, so both kinds
            // occur all through the frame.
            if ((x + y) % 2 == 0)
                ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kTriangles,
                                                     vertices.data(), sizeof(ColorVertex)),
                          D3D_OK);
            else
                ASSERT_EQ(m_pDevice->DrawIndexedPrimitiveUP(
                              D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()), kTriangles,
                              indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(ColorVertex)),
                          D3D_OK);
        }
    m_pDevice->EndScene();
    // Read only after all 256 draws, when data that was overwritten too early would already have
    // done its harm.
    const std::vector<D3DCOLOR> pixels = ReadBackBuffer();
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            EXPECT_TRUE(Near(At(pixels, x, y), colorOf(x, y)))
                << "pixel " << x << "," << y << " is " << std::hex << At(pixels, x, y);
}

// Fills every mipmap level with one repeated block and draws the texture at its own size, so the
// whole quad must show the block's colour.
TEST_F(GlDeviceTest, CompressedTexturesDrawTheirBlockColours)
{
    UseShaders(kTexVs, kTexPs);
    struct Case {
        D3DFORMAT format;
        std::vector<BYTE> block;  // one 4x4 block of a single colour
        D3DCOLOR expected;
    };
    // DXT1 colour endpoints are R5G6B5; index 0 picks the first everywhere.
    const std::vector<BYTE> red565 = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    const std::vector<BYTE> green565 = {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
    std::vector<BYTE> dxt5 = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};  // alpha endpoints 255
    // In DXT5 and DXT3 a block is 8 bytes of alpha followed by 8 bytes of colour, so these blocks
    // have 16 bytes where the DXT1 one has 8.
    dxt5.insert(dxt5.end(), green565.begin(), green565.end());
    std::vector<BYTE> dxt3(8, 0xFF);  // explicit alpha 15 everywhere
    dxt3.insert(dxt3.end(), red565.begin(), red565.end());
    const Case cases[] = {{D3DFMT_DXT1, red565, D3DCOLOR_XRGB(255, 0, 0)},
                          {D3DFMT_DXT3, dxt3, D3DCOLOR_XRGB(255, 0, 0)},
                          {D3DFMT_DXT5, dxt5, D3DCOLOR_XRGB(0, 255, 0)}};
    for (const Case& c : cases) {
        ComPtr<IDirect3DTexture9> pTexture;
        // Zero levels asks for the full chain: 8, 4, 2 and 1, the four levels checked next.
        ASSERT_EQ(m_pDevice->CreateTexture(8, 8, 0, 0, c.format, D3DPOOL_MANAGED,
                                           pTexture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        EXPECT_EQ(pTexture->GetLevelCount(), 4u);
        for (UINT level = 0; level < pTexture->GetLevelCount(); ++level) {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(pTexture->LockRect(level, &locked, nullptr, 0), D3D_OK);
            D3DSURFACE_DESC desc;
            pTexture->GetLevelDesc(level, &desc);
            // Sizes are rounded up to whole blocks: the 8x8 level has four, and the 4x4, 2x2 and
            // 1x1 levels one each.
            const UINT blocks = ((desc.Width + 3) / 4) * ((desc.Height + 3) / 4);
            // For a compressed format the pitch is the length of a row of blocks: 2 * 8 = 16 bytes
            // for DXT1 at 8x8 and 2 * 16 = 32 for the other two. The copy below relies on this, as
            // it lays the blocks end to end without using the pitch.
            EXPECT_EQ(static_cast<UINT>(locked.Pitch), (desc.Width + 3) / 4 * c.block.size());
            for (UINT b = 0; b < blocks; ++b)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + b * c.block.size(), c.block.data(),
                            c.block.size());
            ASSERT_EQ(pTexture->UnlockRect(level), D3D_OK);
        }
        m_pDevice->SetTexture(0, pTexture.Get());
        ClearAll(0);
        m_pDevice->BeginScene();
        DrawTexQuad(0, 0, 8, 8);
        m_pDevice->EndScene();
        // All levels hold the same block, so the result does not depend on the level the sampler
        // picks.
        ExpectRect(ReadBackBuffer(), 0, 0, 8, 8, c.expected, D3DCOLOR_XRGB(0, 0, 0));
    }
}

// Keeps a copy of what each resource should hold in `written`, makes each change to both, and
// compares the two at the end.
TEST_F(GlDeviceTest, ManagedResourcesLockAgainWithWhatTheyHeld)
{
    // A managed texture (each face of a cube) or static buffer holds its bytes only in GL once
    // written, and a texture again after it was read back once: a second lock must give back
    // what the first wrote, and a lock of a part must keep the rest, through each read back
    // (the part's, the read-only one's after it, and the bytes kept from the second on). New
    // ones read as zeros.
    struct Case {
        D3DFORMAT format;
        UINT width;
        UINT height;
    };
    // Four bytes a texel, two bytes a texel and 4x4 blocks: three ways of working out rows and
    // offsets.
    const Case cases[] = {{D3DFMT_A8R8G8B8, 8, 4}, {D3DFMT_R5G6B5, 4, 4}, {D3DFMT_DXT1, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ComPtr<IDirect3DTexture9> pTexture;
        ASSERT_EQ(m_pDevice->CreateTexture(c.width, c.height, 2, 0, c.format, D3DPOOL_MANAGED,
                                           pTexture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        // The size of level 0 as one run of bytes. The copies below treat the level that way, so
        // they count on rows that follow each other without gaps.
        const size_t bytes = Platform::GetSurfaceByteSize(c.format, c.width, c.height);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        std::vector<BYTE> written(bytes);
        std::memcpy(written.data(), locked.pBits, bytes);
        EXPECT_EQ(written, std::vector<BYTE>(bytes, 0));
        // Seven is odd, so the pattern repeats only after 256 bytes, which is more than any of
        // these levels holds. A row that came back in the wrong place would therefore differ.
        for (size_t i = 0; i < bytes; ++i)
            written[i] = static_cast<BYTE>(i * 7 + 3);
        std::memcpy(locked.pBits, written.data(), bytes);
        ASSERT_EQ(pTexture->UnlockRect(0), D3D_OK);

        // The second row of blocks or texels, through a rectangle lock.
        const UINT rowHeight = c.format == D3DFMT_DXT1 ? 4 : 1;
        // Spans the full width, so the locked part is one whole row: y 4 to 8 for DXT1, where a
        // row of blocks is four texels high, and y 1 to 2 otherwise.
        const RECT rect = {0, static_cast<LONG>(rowHeight), static_cast<LONG>(c.width),
                           static_cast<LONG>(2 * rowHeight)};
        ASSERT_EQ(pTexture->LockRect(0, &locked, &rect, 0), D3D_OK);
        // pBits of a rectangle lock points at the rectangle's first byte, so the row starts there.
        // In the copy the same row starts one pitch in.
        std::memset(locked.pBits, 0xA5, static_cast<size_t>(locked.Pitch));
        std::memset(written.data() + locked.Pitch, 0xA5, static_cast<size_t>(locked.Pitch));
        ASSERT_EQ(pTexture->UnlockRect(0), D3D_OK);

        // Nothing is read through this lock. It is there to send the data through one more read
        // back before the comparison.
        ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        ASSERT_EQ(pTexture->UnlockRect(0), D3D_OK);
        ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Compares the whole level, so it finds lost bytes outside the rectangle as well as a lost
        // rectangle.
        EXPECT_EQ(std::memcmp(locked.pBits, written.data(), bytes), 0);
        ASSERT_EQ(pTexture->UnlockRect(0), D3D_OK);
    }

    // Each face of a cube texture reads back its own bytes.
    ComPtr<IDirect3DCubeTexture9> pCube;
    ASSERT_EQ(m_pDevice->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           pCube.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Three faces with different colours are enough to show faces that share or swap their
    // storage.
    const D3DCOLOR faceColors[] = {D3DCOLOR_XRGB(200, 10, 10), D3DCOLOR_XRGB(10, 200, 10),
                                   D3DCOLOR_XRGB(10, 10, 200)};
    for (DWORD face = 0; face < 3; ++face)
        Fill(pCube.Get(), faceColors[face], static_cast<D3DCUBEMAP_FACES>(face));
    for (DWORD face = 0; face < 3; ++face) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pCube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr,
                                  D3DLOCK_READONLY),
                  D3D_OK);
        D3DCOLOR texel;
        // The last texel of the 4x4 face: row 3, and column 3 at byte 12. A face that was read
        // back only in part would miss it.
        std::memcpy(&texel, static_cast<BYTE*>(locked.pBits) + locked.Pitch * 3 + 12, 4);
        EXPECT_EQ(texel, faceColors[face]) << "face " << face;
        ASSERT_EQ(pCube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0), D3D_OK);
    }

    ComPtr<IDirect3DIndexBuffer9> pIndices;
    // The size is in bytes, so this is room for 32 indices. The test looks at the bytes only and
    // never draws with them.
    ASSERT_EQ(m_pDevice->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                           pIndices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    BYTE* pBytes = nullptr;
    ASSERT_EQ(pIndices->Lock(0, 0, reinterpret_cast<void**>(&pBytes), 0), D3D_OK);
    EXPECT_EQ(std::vector<BYTE>(pBytes, pBytes + 64), std::vector<BYTE>(64, 0));
    std::vector<BYTE> written(64);
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<BYTE>(i + 1);
    std::memcpy(pBytes, written.data(), written.size());
    ASSERT_EQ(pIndices->Unlock(), D3D_OK);
    // A lock with an offset returns a pointer to that offset, so the fill starts at pBytes itself
    // while the copy is changed at byte 16.
    ASSERT_EQ(pIndices->Lock(16, 8, reinterpret_cast<void**>(&pBytes), 0), D3D_OK);
    std::memset(pBytes, 0xA5, 8);
    std::memset(written.data() + 16, 0xA5, 8);
    ASSERT_EQ(pIndices->Unlock(), D3D_OK);
    ASSERT_EQ(pIndices->Lock(0, 0, reinterpret_cast<void**>(&pBytes), D3DLOCK_READONLY), D3D_OK);
    // Bytes 0 to 15 and 24 to 63 must still be those of the first write, although the second lock
    // covered only 8 bytes.
    EXPECT_EQ(std::vector<BYTE>(pBytes, pBytes + 64), written);
    ASSERT_EQ(pIndices->Unlock(), D3D_OK);
}

// Gives each face its own colour and draws one small quad for each direction, so a pixel's colour
// tells which face was looked up.
TEST_F(GlDeviceTest, CubeMapLookupPicksTheFaceOfTheDirection)
{
    UseShaders(kTexVs, kCubePs);
    ComPtr<IDirect3DCubeTexture9> pCube;
    ASSERT_EQ(m_pDevice->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           pCube.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // In the order of D3DCUBEMAP_FACES: positive then negative x, y and z. The directions below
    // follow the same order.
    const D3DCOLOR faceColors[6] = {D3DCOLOR_XRGB(255, 0, 0),   D3DCOLOR_XRGB(0, 255, 0),
                                    D3DCOLOR_XRGB(0, 0, 255),   D3DCOLOR_XRGB(255, 255, 0),
                                    D3DCOLOR_XRGB(0, 255, 255), D3DCOLOR_XRGB(255, 0, 255)};
    for (DWORD face = 0; face < 6; ++face)
        Fill(pCube.Get(), faceColors[face], static_cast<D3DCUBEMAP_FACES>(face));
    m_pDevice->SetTexture(0, pCube.Get());
    // One axis clearly outweighs the other two, which picks the face. The 0.1 on the others keeps
    // the lookup close to the middle of that face, away from its edges.
    const float directions[6][3] = {{1, 0.1f, 0.1f},  {-1, 0.1f, 0.1f}, {0.1f, 1, 0.1f},
                                    {0.1f, -1, 0.1f}, {0.1f, 0.1f, 1},  {0.1f, 0.1f, -1}};
    ClearAll(0);
    m_pDevice->BeginScene();
    // The quads are two pixels wide and stand side by side, so face 5 covers columns 10 and 11.
    for (int face = 0; face < 6; ++face)
        DrawTexQuad(static_cast<float>(face * 2), 0, static_cast<float>(face * 2 + 2), 2,
                    directions[face]);
    m_pDevice->EndScene();
    const std::vector<D3DCOLOR> pixels = ReadBackBuffer();
    for (UINT face = 0; face < 6; ++face)
        EXPECT_TRUE(Near(At(pixels, face * 2, 1), faceColors[face]))
            << "face " << face << " drew " << std::hex << At(pixels, face * 2, 1);
}

// GL counts rows from the bottom and Direct3D from the top. Drawing a different colour in each
// half and sampling the texture afterwards shows whether it came out upside down.
TEST_F(GlDeviceTest, RenderToTextureThenSampleItKeepsItsTopRow)
{
    ComPtr<IDirect3DTexture9> pTarget;
    ASSERT_EQ(m_pDevice->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, pTarget.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> pTargetSurface;
    ComPtr<IDirect3DSurface9> pBackBuffer;
    ASSERT_EQ(pTarget->GetSurfaceLevel(0, pTargetSurface.ReleaseAndGetAddressOf()), D3D_OK);
    ComPtr<IDirect3DSurface9> pDepth;
    // The back buffer and the depth buffer are fetched before they are replaced, as they have to
    // be bound again for the second half of the test.
    ASSERT_EQ(m_pDevice->GetRenderTarget(0, pBackBuffer.ReleaseAndGetAddressOf()), D3D_OK);
    ASSERT_EQ(m_pDevice->GetDepthStencilSurface(pDepth.ReleaseAndGetAddressOf()), D3D_OK);

    // The texture's top half red, bottom half green: a drawn quad and a cleared rectangle.
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pTargetSurface.Get()), D3D_OK);
    // ClearAll cannot be used from here on, since it also clears depth. The next clear names the
    // colour target only.
    m_pDevice->SetDepthStencilSurface(nullptr);
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0),
              D3D_OK);
    UseShaders(kColorVs, kColorPs);
    // The pixel-to-clip matrix for an 8x8 target. It must follow UseShaders, which loads the one
    // for 16x16; with that one the quad would cover only 4x2 pixels.
    const float toClip8[16] = {2.0f / 8, 0, 0, -1, 0, -2.0f / 8, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    m_pDevice->SetVertexShaderConstantF(0, toClip8, 4);
    m_pDevice->BeginScene();
    DrawColorQuad(0, 0, 8, 4, D3DCOLOR_XRGB(255, 0, 0));
    m_pDevice->EndScene();

    // Setting the render target also sets the viewport to its full size, so none has to be set for
    // either target.
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pBackBuffer.Get()), D3D_OK);
    ASSERT_EQ(m_pDevice->SetDepthStencilSurface(pDepth.Get()), D3D_OK);
    // Besides the shaders this brings back the 16x16 matrix in c0 to c3.
    UseShaders(kTexVs, kTexPs);
    m_pDevice->SetTexture(0, pTarget.Get());
    ClearAll(0);
    m_pDevice->BeginScene();
    DrawTexQuad(0, 0, 8, 8);
    m_pDevice->EndScene();
    const std::vector<D3DCOLOR> pixels = ReadBackBuffer();
    // Row 1 lies in the red top half and row 6 in the green bottom half. A flipped texture would
    // swap the two.
    EXPECT_TRUE(Near(At(pixels, 3, 1), D3DCOLOR_XRGB(255, 0, 0)));
    EXPECT_TRUE(Near(At(pixels, 3, 6), D3DCOLOR_XRGB(0, 255, 0)));
    EXPECT_TRUE(Near(At(pixels, 10, 3), D3DCOLOR_XRGB(0, 0, 0)));
}

// A clear of a whole target waits for what reads or draws into it: each must still see it.
TEST_F(GlDeviceTest, WholeClearsReachTheDrawsThatSampleOrTestAgainstThem)
{
    // Clears one target, moves to another, and only then looks at the first, so a clear that was
    // put off must be neither lost nor run on the wrong target.
    ComPtr<IDirect3DTexture9> pTexture;
    ASSERT_EQ(m_pDevice->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, pTexture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> pTextureSurface, pBackBuffer, pDepth;
    pTexture->GetSurfaceLevel(0, pTextureSurface.ReleaseAndGetAddressOf());
    m_pDevice->GetRenderTarget(0, pBackBuffer.ReleaseAndGetAddressOf());
    m_pDevice->GetDepthStencilSurface(pDepth.ReleaseAndGetAddressOf());
    const D3DCOLOR red = D3DCOLOR_XRGB(255, 0, 0), blue = D3DCOLOR_XRGB(0, 0, 255),
                   green = D3DCOLOR_XRGB(0, 255, 0);

    // The back buffer's clear outlasts a pass into the texture; the texture's reaches the draw
    // that samples it.
    ClearAll(red);
    // The back buffer has been cleared but not drawn to when it is replaced here.
    m_pDevice->SetRenderTarget(0, pTextureSurface.Get());
    m_pDevice->SetDepthStencilSurface(nullptr);
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, blue, 1.0f, 0), D3D_OK);
    m_pDevice->SetRenderTarget(0, pBackBuffer.Get());
    m_pDevice->SetDepthStencilSurface(pDepth.Get());
    UseShaders(kTexVs, kTexPs);
    m_pDevice->SetTexture(0, pTexture.Get());
    m_pDevice->BeginScene();
    // Covers a quarter of the back buffer. The pixels around it can be red only through the clear
    // made before the switch.
    DrawTexQuad(0, 0, 8, 8);
    m_pDevice->EndScene();
    ExpectRect(ReadBackBuffer(), 0, 0, 8, 8, blue, red);

    // A later clear of the depth alone replaces the depth of the earlier one, not its colour.
    ClearAll(red);
    // Depth 0.25 takes the place of the 1.0 that ClearAll set. The red must stay.
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    m_pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    UseShaders(kColorVs, kColorPs);
    m_pDevice->BeginScene();
    // At 0.5 this quad fails the less-than test against 0.25, while the next one at 0.1 passes.
    // Had the depth stayed at 1.0, both halves would be green.
    DrawColorQuad(0, 0, 16, 8, green, 0.5f);
    DrawColorQuad(0, 8, 16, 16, green, 0.1f);
    m_pDevice->EndScene();
    ExpectRect(ReadBackBuffer(), 0, 8, 16, 16, green, red);
}

// Clears the back buffer to red and stretches a green picture over it. Where the stretch lands no
// red may remain, and where it does not the red must still be there.
TEST_F(GlDeviceTest, AStretchOverAWholeTargetTakesThePlaceOfItsClear)
{
    ComPtr<IDirect3DSurface9> pBackBuffer;
    m_pDevice->GetRenderTarget(0, pBackBuffer.ReleaseAndGetAddressOf());
    const D3DCOLOR red = D3DCOLOR_XRGB(255, 0, 0), green = D3DCOLOR_XRGB(0, 255, 0);
    // With no destination rectangle the stretch covers the whole target: 8 to 16 is twice the
    // size, and 4 to 16 four times.
    struct Case {
        UINT sourceSize;
        const RECT* pDest;
        D3DTEXTUREFILTERTYPE filter;
        UINT right;  // of the stretched part; red beyond
    };
    // Twice and four times the size (doubled on the processor), and a part of the target.
    const RECT left = {0, 0, 8, 16};
    for (const Case& c : {Case{8, nullptr, D3DTEXF_LINEAR, 16},
                          Case{4, nullptr, D3DTEXF_LINEAR, 16}, Case{8, &left, D3DTEXF_POINT, 8}}) {
        SCOPED_TRACE(c.sourceSize);
        ComPtr<IDirect3DTexture9> pSource;
        // The source is a render target, so a clear is enough to fill it with green.
        ASSERT_EQ(m_pDevice->CreateTexture(c.sourceSize, c.sourceSize, 1, D3DUSAGE_RENDERTARGET,
                                           D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                           pSource.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        ComPtr<IDirect3DSurface9> pSourceSurface;
        pSource->GetSurfaceLevel(0, pSourceSurface.ReleaseAndGetAddressOf());
        m_pDevice->SetRenderTarget(0, pSourceSurface.Get());
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, green, 1.0f, 0), D3D_OK);
        m_pDevice->SetRenderTarget(0, pBackBuffer.Get());
        // Comes directly before the stretch, with no draw in between, so the stretch meets a
        // target that has only been cleared.
        ClearAll(red);
        ASSERT_EQ(m_pDevice->StretchRect(pSourceSurface.Get(), nullptr, pBackBuffer.Get(), c.pDest,
                                         c.filter),
                  D3D_OK);
        // A clear that was carried out after the stretch would leave red here. One that was
        // dropped for the stretch over a part would leave the right half without its red.
        ExpectRect(ReadBackBuffer(), 0, 0, c.right, 16, green, red);
    }
}

// Compares the stretched picture, pixel for pixel, with one doubled in a single call for the whole
// picture. A seam between bands would show as a difference.
TEST_F(GlDeviceTest, AStretchOfATallPictureIsDoubledWholeThoughMadeInBands)
{
    // Taller than several bands of the processor's doubling, with a shorter band at the end;
    // twice and four times the size.
    const UINT width = 6, height = 75;
    for (const UINT times : {2u, 4u}) {
        SCOPED_TRACE(times);
        ComPtr<IDirect3DTexture9> pSource;
        // A texture in the default pool can be locked only when it is dynamic, and this one is
        // filled through a lock.
        ASSERT_EQ(m_pDevice->CreateTexture(width, height, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8,
                                           D3DPOOL_DEFAULT, pSource.ReleaseAndGetAddressOf(),
                                           nullptr),
                  D3D_OK);
        std::vector<std::uint32_t> pixels(width * height);
        // A fixed start value gives the same noise on each run. Noise makes neighbouring rows
        // differ, so a row taken from the wrong place cannot go unnoticed.
        std::uint32_t seed = 99;
        for (std::uint32_t& pixel : pixels) {
            seed = seed * 1664525u + 1013904223u;
            // Alpha is set to 255 because the comparison at the end is exact and covers all 32
            // bits.
            pixel = seed | 0xFF000000;
        }
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pSource->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Copied row by row, as the pitch of the locked texture may be larger than six pixels.
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &pixels[y * width],
                        width * 4);
        pSource->UnlockRect(0);
        ComPtr<IDirect3DTexture9> pDest;
        ASSERT_EQ(m_pDevice->CreateTexture(times * width, times * height, 1, D3DUSAGE_RENDERTARGET,
                                           D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                           pDest.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        ComPtr<IDirect3DSurface9> pSourceSurface, pDestSurface, pReadBack;
        pSource->GetSurfaceLevel(0, pSourceSurface.ReleaseAndGetAddressOf());
        pDest->GetSurfaceLevel(0, pDestSurface.ReleaseAndGetAddressOf());
        ASSERT_EQ(m_pDevice->StretchRect(pSourceSurface.Get(), nullptr, pDestSurface.Get(), nullptr,
                                         D3DTEXF_LINEAR),
                  D3D_OK);
        ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(
                      times * width, times * height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                      pReadBack.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        ASSERT_EQ(m_pDevice->GetRenderTargetData(pDestSurface.Get(), pReadBack.Get()), D3D_OK);

        // Starts from the source and doubles it until it has the target's size: once for twice the
        // size, and twice for four times.
        std::vector<std::uint32_t> expected = pixels;
        for (UINT size = 1; size < times; size *= 2) {
            // Doubling both directions makes four times as many pixels: 6x75 gives 450, then 1800,
            // then 7200.
            std::vector<std::uint32_t> doubled(4 * expected.size());
            // The source is size * width pixels wide and the result twice that. Both row lengths
            // are passed as numbers of pixels.
            Platform::DoubleSizeLinear(expected.data(), size * width, size * height, size * width,
                                       doubled.data(), 2 * size * width);
            expected = std::move(doubled);
        }
        // No tolerance here, unlike in the other pixel checks: the device must arrive at the same
        // bytes.
        ASSERT_EQ(ReadSurface(pReadBack.Get()), expected);
    }
}

// Presents three frames in different colours and reads the front buffer after each one. A frame
// that drew into the wrong buffer would show the colour of an earlier one.
TEST_F(GlDeviceTest, EachPresentShowsTheFrameJustDrawn)
{
    ComPtr<IDirect3DSurface9> pFront;
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8,
                                                     D3DPOOL_SYSTEMMEM,
                                                     pFront.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    UseShaders(kColorVs, kColorPs);
    // The buffers trade places at each present: the draws must follow the back buffer.
    for (const D3DCOLOR color :
         {D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 255, 0), D3DCOLOR_XRGB(0, 0, 255)}) {
        ClearAll(0);
        m_pDevice->BeginScene();
        DrawColorQuad(0, 0, 4, 4, color);
        m_pDevice->EndScene();
        ASSERT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(m_pDevice->GetFrontBufferData(0, pFront.Get()), D3D_OK);
        // Checks the black around the quad as well, so the whole frame must have been presented.
        ExpectRect(ReadSurface(pFront.Get()), 0, 0, 4, 4, color, D3DCOLOR_XRGB(0, 0, 0));
    }

    // A copying chain keeps its back buffer through a present.
    D3DPRESENT_PARAMETERS parameters = m_Parameters;
    // The rest of the test needs a second device, because the swap effect is chosen when the
    // device is made.
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    ComPtr<IDirect3DDevice9> pCopying;
    ASSERT_NO_FATAL_FAILURE(CreateTestDevice(m_pD3D.Get(), parameters, pCopying));
    ComPtr<IDirect3DSurface9> pReadBack;
    // The second device gets its own surface to read into: m_pReadBack was made by the fixture's
    // device.
    ASSERT_EQ(pCopying->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8,
                                                    D3DPOOL_SYSTEMMEM,
                                                    pReadBack.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    const D3DCOLOR kept = D3DCOLOR_XRGB(10, 200, 30);
    ASSERT_EQ(pCopying->Clear(0, nullptr, D3DCLEAR_TARGET, kept, 1.0f, 0), D3D_OK);
    ASSERT_EQ(pCopying->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Calls the free function, because the fixture's ReadBackBuffer reads from m_pDevice. The
    // colour must still be in the back buffer after the present.
    for (const D3DCOLOR pixel : ::ReadBackBuffer(pCopying.Get(), pReadBack.Get()))
        EXPECT_TRUE(Near(pixel, kept)) << std::hex << pixel;
}

// The device of the title's smooth edges: its back buffer and depth buffer take four samples a
// pixel (the renderer's second non-maskable level).
class GlMultiSampleTest : public GlDeviceTest {
protected:
    // SetUp calls this before it makes the device, so the device starts out multisampled and needs
    // no reset.
    void AdjustParameters(D3DPRESENT_PARAMETERS& parameters) override
    {
        parameters.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        // Quality levels count from 0, so 1 is the second one.
        parameters.MultiSampleQuality = 1;
    }

    // Presents and reads the front buffer, which holds one resolved sample a pixel.
    std::vector<D3DCOLOR> PresentAndRead()
    {
        // These tests read the picture this way because GetRenderTargetData refuses a multisampled
        // back buffer, so the fixture's ReadBackBuffer cannot serve them.
        ComPtr<IDirect3DSurface9> pFront;
        EXPECT_EQ(m_pDevice->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8,
                                                         D3DPOOL_SYSTEMMEM,
                                                         pFront.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(m_pDevice->GetFrontBufferData(0, pFront.Get()), D3D_OK);
        return ReadSurface(pFront.Get());
    }

    // The tests need the surface itself, to describe it, to stretch from or into it, and to bind
    // it again after drawing elsewhere.
    ComPtr<IDirect3DSurface9> BackBuffer()
    {
        ComPtr<IDirect3DSurface9> pBack;
        EXPECT_EQ(
            m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, pBack.ReleaseAndGetAddressOf()),
            D3D_OK);
        return pBack;
    }
};

// A triangle whose long edge runs corner to corner: pixels the edge crosses take the share of
// their samples it covers, between the two sides' colours; the others are one or the other.
TEST_F(GlMultiSampleTest, EdgesArePartlyCoveredPixelsAfterThePresentResolves)
{
    // The description is checked first: on a device without multisampling the edge would have no
    // mixed pixels, and the failures below would be harder to read.
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(BackBuffer()->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
    EXPECT_EQ(desc.MultiSampleQuality, 1u);
    UseShaders(kColorVs, kColorPs);
    ClearAll(D3DCOLOR_XRGB(0, 0, 0));
    const D3DCOLOR white = D3DCOLOR_XRGB(255, 255, 255);
    // Below the diagonal from the top left corner to the bottom right one, clockwise.
    const ColorVertex triangle[3] = {
        {-0.5f, -0.5f, 0.5f, white}, {15.5f, 15.5f, 0.5f, white}, {-0.5f, 15.5f, 0.5f, white}};
    // Drawn directly, since the fixture's helpers make rectangles, whose edges run between the
    // pixels and cover none of them partly.
    ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    m_pDevice->BeginScene();
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ColorVertex)),
              D3D_OK);
    m_pDevice->EndScene();
    const std::vector<D3DCOLOR> pixels = PresentAndRead();
    // Counts the pixels that are neither black nor white.
    size_t partly = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            const int level = static_cast<int>(At(pixels, x, y) & 0xFF);
            // Two or more rows below the diagonal must be white, two or more columns right of it
            // black. For (0, 2), 0 + 1 < 2 gives 255. The pixels on the diagonal and next to it
            // give -1 and have no exact value.
            const int expected = x + 1 < y ? 255 : x > y + 1 ? 0 : -1;
            if (expected >= 0) {
                EXPECT_EQ(level, expected) << x << "," << y;
            } else if (x == y) {
                // The edge runs through the middle of these pixels. One, two or three covered
                // samples of four give about 64, 128 or 191, all within the limits. None or four
                // would give 0 or 255.
                EXPECT_TRUE(level > 40 && level < 215) << x << "," << y << ": " << level;
            }
            partly += level > 0 && level < 255;
        }
    // There are 16 pixels on the diagonal, and at least 14 of them have to be mixed.
    EXPECT_GE(partly, kWidth - 2);
}

// The title's landscape drawn at half size and stretched over the multisampled back buffer, and
// any stretch into part of it: each lands where asked, every sample of a pixel alike.
TEST_F(GlMultiSampleTest, StretchesIntoTheMultisampledBackBufferLandWhereAsked)
{
    // Green comes from a small single-sampled texture and red from a clear of the multisampled
    // back buffer. A pixel with samples of both would come out of the resolve as a mixture and
    // fail.
    const D3DCOLOR green = D3DCOLOR_XRGB(0, 255, 0), red = D3DCOLOR_XRGB(255, 0, 0);
    ComPtr<IDirect3DTexture9> pHalf;
    ASSERT_EQ(m_pDevice->CreateTexture(kWidth / 2, kHeight / 2, 1, D3DUSAGE_RENDERTARGET,
                                       D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                       pHalf.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> pHalfSurface;
    ASSERT_EQ(pHalf->GetSurfaceLevel(0, pHalfSurface.ReleaseAndGetAddressOf()), D3D_OK);
    // Fetched once and used after each present, so the same surface must go on standing for the
    // back buffer.
    const ComPtr<IDirect3DSurface9> pBack = BackBuffer();
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pHalfSurface.Get()), D3D_OK);
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, green, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pBack.Get()), D3D_OK);
    // Doubled whole, stretched in width only, copied at its size.
    for (const RECT& dest : {RECT{0, 0, 16, 16}, RECT{0, 4, 16, 12}, RECT{4, 4, 12, 12}}) {
        // Gives 0, 4 and 404 for the three rectangles, enough to tell them apart in a failure
        // message.
        SCOPED_TRACE(dest.left * 100 + dest.top);
        // Cleared anew for each case, because the rectangles overlap and green from the case
        // before would hide a stretch that missed.
        ClearAll(red);
        ASSERT_EQ(
            m_pDevice->StretchRect(pHalfSurface.Get(), nullptr, pBack.Get(), &dest, D3DTEXF_LINEAR),
            D3D_OK);
        // Checks all 256 pixels, so a stretch that lands a row off or runs over its rectangle is
        // found too.
        ExpectRect(PresentAndRead(), static_cast<UINT>(dest.left), static_cast<UINT>(dest.top),
                   static_cast<UINT>(dest.right), static_cast<UINT>(dest.bottom), green, red);
    }
}

// A multisampled target is not read directly, as in Direct3D: a stretch resolves it into a
// single-sampled one first, at its size or another.
TEST_F(GlMultiSampleTest, TheBackBufferIsReadThroughAStretchThatResolvesIt)
{
    // Tries the direct way first, which must fail with a message, and then the way round it:
    // stretch into a plain target and read that.
    const D3DCOLOR blue = D3DCOLOR_XRGB(0, 0, 255), black = D3DCOLOR_XRGB(0, 0, 0);
    UseShaders(kColorVs, kColorPs);
    ClearAll(black);
    m_pDevice->BeginScene();
    // The quad ends at a pixel border, so no pixel is partly covered and the resolve leaves pure
    // blue and pure black.
    DrawColorQuad(0, 0, 8, 16, blue);
    m_pDevice->EndScene();
    const ComPtr<IDirect3DSurface9> pBack = BackBuffer();
    // Made before the call that fails, so that it can be asked afterwards for the message of that
    // call.
    CPlatformLogMark mark;
    EXPECT_EQ(m_pDevice->GetRenderTargetData(pBack.Get(), m_pReadBack.Get()), D3DERR_INVALIDCALL);
    EXPECT_TRUE(mark.Contains("GetRenderTargetData failed: a multisampled target"));
    // First the back buffer's own size, then half of it, where the stretch has to scale as well as
    // resolve.
    for (const UINT size : {kWidth, kWidth / 2}) {
        SCOPED_TRACE(size);
        ComPtr<IDirect3DTexture9> pTarget;
        ASSERT_EQ(m_pDevice->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                           D3DPOOL_DEFAULT, pTarget.ReleaseAndGetAddressOf(),
                                           nullptr),
                  D3D_OK);
        ComPtr<IDirect3DSurface9> pSurface, pReadBack;
        ASSERT_EQ(pTarget->GetSurfaceLevel(0, pSurface.ReleaseAndGetAddressOf()), D3D_OK);
        ASSERT_EQ(
            m_pDevice->StretchRect(pBack.Get(), nullptr, pSurface.Get(), nullptr, D3DTEXF_POINT),
            D3D_OK);
        ASSERT_EQ(
            m_pDevice->CreateOffscreenPlainSurface(size, size, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   pReadBack.ReleaseAndGetAddressOf(), nullptr),
            D3D_OK);
        ASSERT_EQ(m_pDevice->GetRenderTargetData(pSurface.Get(), pReadBack.Get()), D3D_OK);
        const std::vector<D3DCOLOR> pixels = ReadSurface(pReadBack.Get());
        // The blue part is the left half at either size: columns 0 to 7 of 16, or 0 to 3 of 8.
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                EXPECT_TRUE(Near(pixels[y * size + x], x < size / 2 ? blue : black))
                    << x << "," << y << ": " << std::hex << pixels[y * size + x];
    }
}

// The renderer's samples bound what is offered: the non-maskable type at each power of two up to
// them, a depth buffer of an offered kind, and nothing past the last level.
TEST_F(GlDeviceTest, MultisamplingIsOfferedUpToTheRenderersSamples)
{
    // The number of quality levels, so the valid qualities run from 0 to levels - 1. The test uses
    // the last valid one and the first one past it.
    DWORD levels = 0;
    ASSERT_EQ(m_pD3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                 D3DMULTISAMPLE_NONMASKABLE, &levels),
              D3D_OK);
    // Two levels are the least that GlMultiSampleTest needs, as its device asks for quality 1.
    ASSERT_GE(levels, 2u) << "Mesa's llvmpipe draws four samples a pixel";
    EXPECT_EQ(m_pD3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                 D3DMULTISAMPLE_4_SAMPLES, nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> pDepth;
    // The highest offered quality must be accepted, and the description must give back that same
    // number.
    ASSERT_EQ(m_pDevice->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8,
                                                   D3DMULTISAMPLE_NONMASKABLE, levels - 1, TRUE,
                                                   pDepth.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(pDepth->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.MultiSampleQuality, levels - 1);
    CPlatformLogMark mark;
    // One past the last level: the call must fail and say why in the log.
    EXPECT_EQ(m_pDevice->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8,
                                                   D3DMULTISAMPLE_NONMASKABLE, levels, TRUE,
                                                   pDepth.ReleaseAndGetAddressOf(), nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_TRUE(mark.Contains("the multisample type or quality is not offered"));
    // The same quality that is past the end is refused when a device asks for it, not only for a
    // single surface.
    D3DPRESENT_PARAMETERS parameters = m_Parameters;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
    parameters.MultiSampleQuality = levels;
    ComPtr<IDirect3DDevice9> pDevice;
    EXPECT_EQ(CreateHardwareDevice(m_pD3D.Get(), parameters, pDevice), D3DERR_INVALIDCALL);
}

// Draws one half-transparent colour over blue under different states. The names of the cases
// appear in the failure messages.
TEST_F(GlDeviceTest, AlphaTestAndBlendingFollowTheRenderStates)
{
    UseShaders(kColorVs, kColorPs);
    // The states are set on top of the defaults, so an empty list is a plain opaque draw.
    struct Case {
        const char* name;
        std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
        D3DCOLOR expected;  // over a background of (0, 0, 200)
    };
    // Alpha 0x40 is 64 of 255, about a quarter. It fails "greater than 0x80" and passes "less than
    // 0x80". Blended, it gives 200 * 0.25 = 50 and 100 * 0.25 = 25, and leaves 200 * 0.75 = 150 of
    // the blue.
    const D3DCOLOR source = D3DCOLOR_ARGB(0x40, 200, 100, 0);
    const Case cases[] = {
        {"opaque", {}, D3DCOLOR_XRGB(200, 100, 0)},
        {"alpha test rejects",
         {{D3DRS_ALPHATESTENABLE, TRUE}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, 0x80}},
         D3DCOLOR_XRGB(0, 0, 200)},
        {"alpha test passes",
         {{D3DRS_ALPHATESTENABLE, TRUE}, {D3DRS_ALPHAFUNC, D3DCMP_LESS}, {D3DRS_ALPHAREF, 0x80}},
         D3DCOLOR_XRGB(200, 100, 0)},
        {"alpha blend",
         {{D3DRS_ALPHABLENDENABLE, TRUE},
          {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
          {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}},
         D3DCOLOR_XRGB(50, 25, 150)},
        {"additive",
         {{D3DRS_ALPHABLENDENABLE, TRUE},
          {D3DRS_SRCBLEND, D3DBLEND_ONE},
          {D3DRS_DESTBLEND, D3DBLEND_ONE}},
         D3DCOLOR_XRGB(200, 100, 200)},
        {"colour writes off", {{D3DRS_COLORWRITEENABLE, 0}}, D3DCOLOR_XRGB(0, 0, 200)},
    };
    for (const Case& c : cases) {
        // The states are set before the clear, so in the last case the clear runs with colour
        // writes off and must fill the target all the same. In GL a clear obeys the colour mask,
        // so the backend has to allow for that.
        for (const auto& [state, value] : c.states)
            m_pDevice->SetRenderState(state, value);
        ClearAll(D3DCOLOR_XRGB(0, 0, 200));
        m_pDevice->BeginScene();
        DrawColorQuad(0, 0, 4, 4, source);
        m_pDevice->EndScene();
        EXPECT_TRUE(Near(At(ReadBackBuffer(), 2, 2), c.expected))
            << c.name << ": " << std::hex << At(ReadBackBuffer(), 2, 2);
        // Switches the features off again for the next case. The functions, the reference value
        // and the blend factors stay set, but without their switches they have no effect.
        m_pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    }
}

// Draws a near quad and then a far one, so the colour that remains tells what the depth function
// decided. The second half turns on fog, which mixes a colour in by depth.
TEST_F(GlDeviceTest, DepthTestAndTableFogFollowTheRenderStates)
{
    UseShaders(kColorVs, kColorPs);
    struct Case {
        DWORD zFunc;
        D3DCOLOR expected;  // near red first, then far blue
    };
    // The far quad at 0.75 meets a stored depth of 0.25. Less-or-equal rejects it and red stays,
    // always lets it through, and never rejects both quads and leaves the clear.
    for (const Case& c : {Case{D3DCMP_LESSEQUAL, D3DCOLOR_XRGB(255, 0, 0)},
                          Case{D3DCMP_ALWAYS, D3DCOLOR_XRGB(0, 0, 255)},
                          Case{D3DCMP_NEVER, D3DCOLOR_XRGB(0, 0, 0)}}) {
        ClearAll(0);
        m_pDevice->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        m_pDevice->BeginScene();
        DrawColorQuad(0, 0, 4, 4, D3DCOLOR_XRGB(255, 0, 0), 0.25f);
        DrawColorQuad(0, 0, 4, 4, D3DCOLOR_XRGB(0, 0, 255), 0.75f);
        m_pDevice->EndScene();
        EXPECT_TRUE(Near(At(ReadBackBuffer(), 1, 1), c.expected)) << "z function " << c.zFunc;
    }

    // Linear table fog by depth: at z 0.25 between start 0 and end 1, three quarters of the
    // colour and a quarter of the fog.
    m_pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    m_pDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_pDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    m_pDevice->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(0, 0, 200));
    const float start = 0.0f;
    const float end = 1.0f;
    // Render states are DWORDs, so a float is passed by its bits. A numeric conversion of 1.0f
    // would hand over the integer 1, which is a tiny number when read as a float.
    m_pDevice->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
    m_pDevice->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
    ClearAll(0);
    m_pDevice->BeginScene();
    // The share of the colour is (1 - 0.25) / (1 - 0) = 0.75, so red becomes 200 * 0.75 = 150 and
    // the fog's blue 200 * 0.25 = 50.
    DrawColorQuad(0, 0, 4, 4, D3DCOLOR_XRGB(200, 0, 0), 0.25f);
    m_pDevice->EndScene();
    EXPECT_TRUE(Near(At(ReadBackBuffer(), 1, 1), D3DCOLOR_XRGB(150, 0, 50)))
        << std::hex << At(ReadBackBuffer(), 1, 1);
}

// Draws a red plane, then a blue one slightly behind it with a bias, and looks at which is in
// front. The same two biases have to give the same answers on three depth formats.
TEST_F(GlDeviceTest, DepthBiasMovesByDepthUnitsOnEveryDepthFormat)
{
    // Direct3D adds the bias to the depth as it is, whatever the buffer's resolution: a plane
    // 1/512 behind another comes in front with a bias of -4/512 and stays behind with -1/4096.
    // (GL leaves its unit of offset to the driver within a small factor: Mesa's is twice the
    // buffer's resolution, so the cases keep clear of a factor of 2 but not of 256.)
    UseShaders(kColorVs, kColorPs);
    const float gap = 1.0f / 512.0f;
    const D3DCOLOR front = D3DCOLOR_XRGB(255, 0, 0);
    const D3DCOLOR biased = D3DCOLOR_XRGB(0, 0, 255);
    struct Case {
        float bias;
        D3DCOLOR expected;
    };
    // GL takes its offset in units that depend on the depth format, so a conversion that is right
    // for one format can be far off on another.
    for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32}) {
        ComPtr<IDirect3DSurface9> pDepth;
        ASSERT_EQ(m_pDevice->CreateDepthStencilSurface(kWidth, kHeight, format, D3DMULTISAMPLE_NONE,
                                                       0, FALSE, pDepth.ReleaseAndGetAddressOf(),
                                                       nullptr),
                  D3D_OK);
        // The new buffer's content is undefined until the ClearAll of the first case.
        ASSERT_EQ(m_pDevice->SetDepthStencilSurface(pDepth.Get()), D3D_OK);
        // The blue plane lies at 0.5 + 1/512. A bias of -4/512 moves it to 0.5 - 3/512, in front
        // of the red one. A bias of -1/4096 takes away only an eighth of the gap, so it stays
        // behind.
        for (const Case& c : {Case{-4.0f * gap, biased}, Case{-0.125f * gap, front}}) {
            ClearAll(0);
            m_pDevice->BeginScene();
            // The red plane is drawn without bias. The reset is needed because the case before
            // leaves its own bias set.
            m_pDevice->SetRenderState(D3DRS_DEPTHBIAS, 0);
            DrawColorQuad(0, 0, 4, 4, front, 0.5f);
            m_pDevice->SetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(c.bias));
            DrawColorQuad(0, 0, 4, 4, biased, 0.5f + gap);
            m_pDevice->EndScene();
            EXPECT_TRUE(Near(At(ReadBackBuffer(), 1, 1), c.expected))
                << "format " << format << ", bias " << c.bias;
        }
    }
    // Leaves the device without bias once the loop is done.
    m_pDevice->SetRenderState(D3DRS_DEPTHBIAS, 0);
}

// Samples two texels with coordinates that run past 1, where the addressing mode decides which
// texel is read. It then switches to linear filtering for a coordinate between the two centres.
TEST_F(GlDeviceTest, SamplerStatesChooseAddressingAndFiltering)
{
    UseShaders(kTexVs, kTexPs);
    // Two texels, red then green; the quad's coordinates run 0 to 2 across eight pixels.
    ComPtr<IDirect3DTexture9> pTexture;
    ASSERT_EQ(m_pDevice->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       pTexture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const D3DCOLOR texels[2] = {D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 255, 0)};
    // The level has one row, so a single copy fills it and the pitch does not matter.
    std::memcpy(locked.pBits, texels, sizeof texels);
    pTexture->UnlockRect(0);
    m_pDevice->SetTexture(0, pTexture.Get());

    struct Case {
        DWORD address;
        D3DCOLOR sixth;  // pixel 6 samples u = 1.625
    };
    // Pixel n samples u = (n + 0.5) / 4, so pixel 6 gets 1.625. Wrapped that is 0.625, the green
    // texel; clamped it is the last texel, green too; mirrored it is 2 - 1.625 = 0.375, the red
    // one.
    for (const Case& c : {Case{D3DTADDRESS_WRAP, D3DCOLOR_XRGB(0, 255, 0)},
                          Case{D3DTADDRESS_CLAMP, D3DCOLOR_XRGB(0, 255, 0)},
                          Case{D3DTADDRESS_MIRROR, D3DCOLOR_XRGB(255, 0, 0)}}) {
        m_pDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        ClearAll(0);
        m_pDevice->BeginScene();
        float corners[4][2];
        Quad(0, 0, 8, 1, corners);
        // Written out here because DrawTexQuad runs only from 0 to 1. The values follow the corner
        // order of Quad: left, right, left, right.
        const float u[4] = {0, 2, 0, 2};
        TexVertex vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {corners[i][0], corners[i][1], 0.5f, u[i], 0.5f, 0};
        m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(TexVertex));
        m_pDevice->EndScene();
        const std::vector<D3DCOLOR> pixels = ReadBackBuffer();
        // Pixels 0 and 3 sample 0.125 and 0.875, inside the texture, so they must be the same in
        // every mode.
        EXPECT_TRUE(Near(At(pixels, 0, 0), D3DCOLOR_XRGB(255, 0, 0))) << "address " << c.address;
        EXPECT_TRUE(Near(At(pixels, 3, 0), D3DCOLOR_XRGB(0, 255, 0))) << "address " << c.address;
        EXPECT_TRUE(Near(At(pixels, 6, 0), c.sixth)) << "address " << c.address;
        // u = 1.375 (pixel 5) wraps to red, clamps to green, mirrors to green.
        EXPECT_TRUE(Near(At(pixels, 5, 0), c.address == D3DTADDRESS_WRAP
                                               ? D3DCOLOR_XRGB(255, 0, 0)
                                               : D3DCOLOR_XRGB(0, 255, 0)))
            << "address " << c.address;
    }
    // Linear filtering mixes the two texels between their centres: pixel 1 of four samples
    // u = 0.375, a quarter of the way from the red texel's centre to the green one's.
    m_pDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    // The quad is now drawn larger than the texture, so the magnification filter is the one that
    // applies.
    m_pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    ClearAll(0);
    m_pDevice->BeginScene();
    DrawTexQuad(0, 0, 4, 4);
    m_pDevice->EndScene();
    // The texel centres are at 0.25 and 0.75, so 0.375 lies (0.375 - 0.25) / 0.5 = 0.25 of the
    // way: 191 of red and 64 of green.
    EXPECT_TRUE(Near(At(ReadBackBuffer(), 1, 0), D3DCOLOR_XRGB(191, 64, 0), 4))
        << std::hex << At(ReadBackBuffer(), 1, 0);
}

// Measures the contrast down one column of pixels, once for each minification filter. Everything
// else stays the same between the two draws.
TEST_F(GlDeviceTest, AnisotropicFilteringKeepsStripesThatLinearFilteringBlurs)
{
    // Stripes across v, 8 texel rows black, 8 white, on a 64x64 texture with its mipmaps. The
    // quad squeezes eight repeats of u into 16 pixels (32 texels a pixel) and one of v (4 texels a
    // pixel, the stripes 2 pixels high): trilinear filtering takes the level of the long axis,
    // where the stripes are one grey; anisotropic filtering of 16 samples a level where they are
    // still black and white.
    D3DCAPS9 caps;
    ASSERT_EQ(m_pDevice->GetDeviceCaps(&caps), D3D_OK);
    // Fatal, because the level chosen below rests on it: with 32 texels a pixel one way and 4 the
    // other the ratio is 8, which 16 samples can cover.
    ASSERT_GE(caps.MaxAnisotropy, 16u) << "llvmpipe filters anisotropically";
    EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC);
    constexpr UINT kSize = 64;
    ComPtr<IDirect3DTexture9> pTexture;
    ASSERT_EQ(m_pDevice->CreateTexture(kSize, kSize, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       pTexture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    for (UINT level = 0; level < pTexture->GetLevelCount(); ++level) {
        // The test writes each level itself, so it knows what every one of them holds.
        const UINT size = kSize >> level;
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pTexture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < size; ++y) {
            // The mean of the base rows this row covers.
            UINT white = 0;
            for (UINT row = y << level; row < (y + 1) << level; ++row)
                white += (row / 8) % 2 == 0 ? 1 : 0;
            // The product is formed before the shift, which divides by the number of base rows. Up
            // to level 3 a row lies within one stripe and stays 0 or 255. From level 4 on, half of
            // its base rows are white and it becomes 127, so 8 of 16 give 255 * 8 >> 4 = 127.
            const auto grey = static_cast<BYTE>(255 * white >> level);
            for (UINT x = 0; x < size; ++x) {
                const D3DCOLOR texel = D3DCOLOR_XRGB(grey, grey, grey);
                std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
            }
        }
        ASSERT_EQ(pTexture->UnlockRect(level), D3D_OK);
    }
    UseShaders(kTexVs, kTexPs);
    ASSERT_EQ(m_pDevice->SetTexture(0, pTexture.Get()), D3D_OK);
    m_pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Turns on blending between levels. Without a mipmap filter only level 0 would be sampled, and
    // both cases would see the stripes.
    m_pDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    m_pDevice->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 16);
    struct Case {
        DWORD minFilter;
        bool striped;
    };
    for (const Case& c : {Case{D3DTEXF_LINEAR, false}, Case{D3DTEXF_ANISOTROPIC, true}}) {
        m_pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, c.minFilter);
        ClearAll(0);
        m_pDevice->BeginScene();
        float corners[4][2];
        Quad(0, 0, kWidth, kHeight, corners);
        // Eight repeats across 16 pixels are 512 texels, or 32 a pixel, which points at level 5.
        // One repeat down 16 pixels is 4 texels a pixel, which points at level 2, where the
        // stripes are still there.
        const float uv[4][2] = {{0, 0}, {8, 0}, {0, 1}, {8, 1}};
        TexVertex vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {corners[i][0], corners[i][1], 0.5f, uv[i][0], uv[i][1], 0};
        ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), D3D_OK);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(TexVertex)),
                  D3D_OK);
        m_pDevice->EndScene();
        const std::vector<D3DCOLOR> pixels = ReadBackBuffer();
        int darkest = 255, brightest = 0;
        for (UINT y = 0; y < kHeight; ++y) {
            // The texture is grey and does not change along u, so one channel of one column is
            // enough.
            const int green = static_cast<int>((At(pixels, 8, y) >> 8) & 0xFF);
            darkest = std::min(darkest, green);
            brightest = std::max(brightest, green);
        }
        // The limits lie far apart so that the test does not depend on the exact weights of the
        // filter: stripes must differ by more than half the range, and the blur by less than a
        // quarter.
        if (c.striped)
            EXPECT_GT(brightest - darkest, 128)
                << "anisotropic: " << darkest << " to " << brightest;
        else
            EXPECT_LT(brightest - darkest, 64) << "linear: " << darkest << " to " << brightest;
    }
}

// Goes through calls that must be refused, most of them next to a similar call that must succeed,
// so a device that refuses everything would fail as well.
TEST_F(GlDeviceTest, DrawsRefuseWhatCannotBeDrawn)
{
    // All vertices are zero, so nothing becomes visible. Only the return values count in this
    // test.
    const ColorVertex vertices[3] = {};
    m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // Outside a scene; inside, without shaders, through the fixed-function programs.
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(ColorVertex)),
              D3DERR_INVALIDCALL);
    m_pDevice->BeginScene();
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(ColorVertex)),
              D3D_OK);
    // Safe to call inside the scene: it makes and binds shaders but draws nothing.
    UseShaders(kColorVs, kColorPs);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(ColorVertex)),
              D3D_OK);
    // An indexed draw needs indices within the buffer and every stream it reads.
    ComPtr<IDirect3DIndexBuffer9> pIndices;
    // Six bytes are three 16-bit indices, exactly one triangle.
    ASSERT_EQ(m_pDevice->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                           pIndices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    m_pDevice->SetIndices(pIndices.Get());
    // The indices are bound but no vertex buffer is, so the draw has nothing to read from stream
    // 0. With the buffer set below, the same call succeeds.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1),
              D3DERR_INVALIDCALL);
    ComPtr<IDirect3DVertexBuffer9> pBuffer;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(sizeof vertices, 0, 0, D3DPOOL_MANAGED,
                                            pBuffer.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    m_pDevice->SetStreamSource(0, pBuffer.Get(), 0, sizeof(ColorVertex));
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    // One triangle from start index 1 needs indices 1 to 3, but the buffer ends at index 2.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 1, 1),
              D3DERR_INVALIDCALL);
    // Index 7 lies outside the three vertices the call announces, and the array has no more than
    // those.
    const WORD badIndices[3] = {0, 1, 7};
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, badIndices,
                                                D3DFMT_INDEX16, vertices, sizeof(ColorVertex)),
              D3DERR_INVALIDCALL);
    m_pDevice->EndScene();
    // Lockable only where Direct3D allows it: not a default-pool texture that is not dynamic.
    ComPtr<IDirect3DTexture9> pTexture;
    ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                       pTexture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // The opposite case: a dynamic texture is lockable, but Direct3D does not allow that usage in
    // the managed pool, so it cannot even be created.
    EXPECT_EQ(m_pDevice->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       pTexture.ReleaseAndGetAddressOf(), nullptr),
              D3DERR_INVALIDCALL);
}

// Takes the counts before and after a handful of draws and compares the differences, so whatever
// was counted earlier does not matter.
TEST_F(GlDeviceTest, CountsTheDrawsItSendsWithTheirTriangles)
{
    const ColorVertex vertices[4] = {};
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    // No shaders are set: the draws go through the fixed-function programs, and the count has to
    // include them.
    m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const Platform::DrawCounts before = Platform::CountDraws(m_pDevice.Get());
    // Refused outside a scene: not counted.
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(ColorVertex));
    m_pDevice->BeginScene();
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(ColorVertex));
    m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16,
                                      vertices, sizeof(ColorVertex));
    // A draw of lines is a draw without triangles.
    m_pDevice->DrawPrimitiveUP(D3DPT_LINELIST, 2, vertices, sizeof(ColorVertex));
    m_pDevice->EndScene();
    // The second count is taken only after the device has finished the work given to it, so that
    // no draw is still on its way.
    Platform::FinishDeviceWork(m_pDevice.Get());
    const Platform::DrawCounts after = Platform::CountDraws(m_pDevice.Get());
    // Three draws are counted: the strip, the indexed list and the lines. The triangles are 2 + 2
    // + 0 = 4.
    EXPECT_EQ(after.Draws - before.Draws, 3u);
    EXPECT_EQ(after.Triangles - before.Triangles, 4u);
}

TEST_F(GlDeviceTest, KeepsTheRulesItSharesWithTheRecordingDevice)
{
    CheckSharedDeviceRules(m_pD3D.Get());
}

TEST_F(GlDeviceTest, KeepsTheDirect3DObjectAndResourceRulesOfTheOtherBackend)
{
    CheckSharedDirect3DRules(m_pD3D.Get());
    CheckSharedResourceRules(m_pD3D.Get());
}

// Releases the device while a texture, one of its levels and a vertex buffer are still held, then
// uses them and lets them go.
TEST_F(GlDeviceTest, ResourcesOutlivingTheDeviceReleaseSafely)
{
    ComPtr<IDirect3DTexture9> pTexture;
    ComPtr<IDirect3DVertexBuffer9> pBuffer;
    ComPtr<IDirect3DSurface9> pLevel;
    ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       pTexture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Level 1 of the 4x4 texture, which is 2x2. Holding a level as well checks that it too can
    // outlive the device.
    ASSERT_EQ(pTexture->GetSurfaceLevel(1, pLevel.ReleaseAndGetAddressOf()), D3D_OK);
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED,
                                            pBuffer.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // The fixture's references are dropped here and not at the end of the test, so that the calls
    // below run without the device.
    m_pReadBack.Reset();
    m_pDevice.Reset();
    // Their memory stays usable; their device is gone.
    D3DLOCKED_RECT locked;
    EXPECT_EQ(pLevel->LockRect(&locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(pLevel->UnlockRect(), D3D_OK);
    ComPtr<IDirect3DDevice9> pDevice;
    // A resource cannot give out a device that no longer exists, so the call has to fail.
    EXPECT_EQ(pBuffer->GetDevice(pDevice.ReleaseAndGetAddressOf()), D3DERR_INVALIDCALL);
}

// A window system whose "windows" note the top-left pixel of each frame shown in them.
class CFakeWindowSystem : public CGlWindowSystem {
public:
    // One presented frame: the window it went to and a single pixel, enough to tell pictures of
    // one colour apart.
    struct Shown {
        HWND Window;
        D3DCOLOR TopLeft;
    };

    // The window is ignored. Its handle may be a made-up number, so no window system may be asked
    // about it.
    std::unique_ptr<CGlContext> CreateDeviceContext(HWND) override
    {
        return Platform::CreateSurfacelessGlContext();
    }
    // The presenter writes into this object's m_Shown, so the object has to outlive every device
    // and swap chain made with it.
    std::unique_ptr<CGlWindowPresenter> CreatePresenter(HWND hWindow, CGlContext&, UINT) override
    {
        return std::make_unique<CPresenter>(hWindow, m_Shown);
    }
    std::vector<GlMonitor> Monitors() override { return m_Monitors; }

    std::vector<Shown> m_Shown;
    // Empty unless a test fills it in before it makes the Direct3D object.
    std::vector<GlMonitor> m_Monitors;

private:
    class CPresenter : public CGlWindowPresenter {
    public:
        CPresenter(HWND hWindow, std::vector<Shown>& shown) : m_hWindow(hWindow), m_Shown(shown) {}
        bool PresentFrame(GLuint texture, UINT, UINT) override
        {
            D3DCOLOR pixel = 0;
            // Reads a 1x1 region at the first row and column by the texture's name, without
            // binding it, so the bindings of the context stay as they are. BGRA bytes are a
            // D3DCOLOR in memory.
            glGetTextureSubImage(texture, 0, 0, 0, 0, 1, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE,
                                 sizeof pixel, &pixel);
            // Alpha is set to 255 to match colours made with D3DCOLOR_XRGB, since Near compares
            // alpha too.
            m_Shown.push_back({m_hWindow, pixel | 0xFF000000});
            return true;
        }

    private:
        HWND m_hWindow;
        // A reference, not a copy: the frames must end up in the list the test reads.
        std::vector<Shown>& m_Shown;
    };
};

// Draws a different colour into the back buffer of each of two swap chains, then presents both and
// checks which window got which colour.
TEST_F(GlDeviceTest, EachSwapChainPresentsItsOwnPictureToItsWindow)
{
    // Declared before the device so that it is destroyed after it, as the device's presenters
    // refer to it.
    CFakeWindowSystem windows;
    CGlWindowSystem* pPrevious = Platform::SetGlWindowSystem(&windows);
    // Made-up handles. The fake system only passes them on and never uses them as windows.
    const HWND hFirst = reinterpret_cast<HWND>(std::uintptr_t{1});
    const HWND hSecond = reinterpret_cast<HWND>(std::uintptr_t{2});
    D3DPRESENT_PARAMETERS parameters = m_Parameters;
    ComPtr<IDirect3DDevice9> pDevice;
    ASSERT_EQ(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, hFirst, 0, &parameters,
                                   pDevice.ReleaseAndGetAddressOf()),
              D3D_OK);
    // Only the window changes. The size and the format stay those of the first chain.
    parameters.hDeviceWindow = hSecond;
    ComPtr<IDirect3DSwapChain9> pSecond;
    ASSERT_EQ(pDevice->CreateAdditionalSwapChain(&parameters, pSecond.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(pDevice->GetNumberOfSwapChains(), 2u);

    ComPtr<IDirect3DSurface9> pFirstBack;
    ComPtr<IDirect3DSurface9> pSecondBack;
    pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, pFirstBack.ReleaseAndGetAddressOf());
    pSecond->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, pSecondBack.ReleaseAndGetAddressOf());
    // The second chain is filled first but presented last, so the order of drawing cannot decide
    // which picture goes where.
    pDevice->SetRenderTarget(0, pSecondBack.Get());
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
    pDevice->SetRenderTarget(0, pFirstBack.Get());
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0);
    ASSERT_EQ(pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(pSecond->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    // Must happen before `windows` goes out of scope, as the backend would otherwise keep a
    // pointer to it for the tests that follow.
    Platform::SetGlWindowSystem(pPrevious);

    // Fatal on any other count, because the next lines index the first two entries.
    ASSERT_EQ(windows.m_Shown.size(), 2u);
    EXPECT_EQ(windows.m_Shown[0].Window, hFirst);
    EXPECT_TRUE(Near(windows.m_Shown[0].TopLeft, D3DCOLOR_XRGB(255, 0, 0)));
    EXPECT_EQ(windows.m_Shown[1].Window, hSecond);
    EXPECT_TRUE(Near(windows.m_Shown[1].TopLeft, D3DCOLOR_XRGB(0, 0, 255)));
    // Reset refuses while the additional swap chain is held.
    pFirstBack.Reset();
    // Both back buffers are let go before the reset, so that the additional chain is the only
    // thing left to refuse it.
    pSecondBack.Reset();
    EXPECT_EQ(pDevice->Reset(&m_Parameters), D3DERR_INVALIDCALL);
    pSecond.Reset();
    EXPECT_EQ(pDevice->Reset(&m_Parameters), D3D_OK);
    // Back to the one chain that belongs to the device itself.
    EXPECT_EQ(pDevice->GetNumberOfSwapChains(), 1u);
}

// Looks at the adapters of the fixture's Direct3D object first, then makes a second one under a
// window system with two usable monitors and one without modes.
TEST_F(GlDeviceTest, EachMonitorIsAnAdapterNamedAfterItsDisplayDevice)
{
    // Without a window system: the one virtual adapter.
    EXPECT_EQ(m_pD3D->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 identifier;
    ASSERT_EQ(m_pD3D->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_STREQ(identifier.DeviceName, "EGL surfaceless");

    CFakeWindowSystem windows;
    // Gives every monitor a common small mode and its own larger one at 75 Hz. The last mode is
    // the one the test expects as the desktop's.
    const auto monitor = [](const char* name, std::uintptr_t handle, UINT width, UINT height) {
        return GlMonitor{name,
                         "Dummy monitor",
                         reinterpret_cast<HMONITOR>(handle),
                         {{640, 480, 60, D3DFMT_X8R8G8B8}, {width, height, 75, D3DFMT_X8R8G8B8}}};
    };
    windows.m_Monitors = {monitor("\\\\.\\DISPLAY1", 1, 1920, 1080),
                          monitor("\\\\.\\DISPLAY2", 2, 1280, 1024), GlMonitor{}};
    // The fake is in place only while the Direct3D object is made. Everything asked afterwards
    // must come from what the object took over at that moment.
    CGlWindowSystem* pPrevious = Platform::SetGlWindowSystem(&windows);
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    Platform::SetGlWindowSystem(pPrevious);
    ASSERT_TRUE(pD3D);
    // The cast is needed for GetAdapterMonitor, which is called on the backend's own class here.
    auto* pGlD3D = static_cast<CGlDirect3D*>(pD3D.Get());

    // A monitor without modes is no adapter.
    ASSERT_EQ(pD3D->GetAdapterCount(), 2u);
    D3DDISPLAYMODE mode;
    for (UINT adapter = 0; adapter < 2; ++adapter) {
        ASSERT_EQ(pD3D->GetAdapterIdentifier(adapter, 0, &identifier), D3D_OK);
        EXPECT_STREQ(identifier.DeviceName, windows.m_Monitors[adapter].DeviceName.c_str());
        EXPECT_EQ(pGlD3D->GetAdapterMonitor(adapter), windows.m_Monitors[adapter].hMonitor);
        EXPECT_EQ(pD3D->GetAdapterModeCount(adapter, D3DFMT_X8R8G8B8), 2u);
        // Both modes of each monitor are X8R8G8B8, so asking for another format finds none.
        EXPECT_EQ(pD3D->GetAdapterModeCount(adapter, D3DFMT_R5G6B5), 0u);
        ASSERT_EQ(pD3D->GetAdapterDisplayMode(adapter, &mode), D3D_OK);
        EXPECT_EQ(mode.Width, windows.m_Monitors[adapter].Modes.back().Width);
        D3DCAPS9 caps;
        ASSERT_EQ(pD3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps), D3D_OK);
        EXPECT_EQ(caps.AdapterOrdinal, adapter);
    }
    // The second mode of the second adapter. A mix-up of adapter and mode number would show, as
    // 1024 and 75 belong to this mode of this monitor alone.
    ASSERT_EQ(pD3D->EnumAdapterModes(1, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.Height, 1024u);
    EXPECT_EQ(mode.RefreshRate, 75u);

    // A windowed device takes its adapter's desktop size; adapters past the last are refused.
    D3DPRESENT_PARAMETERS parameters = m_Parameters;
    // Zero asks the device to choose the size. It is written back into the parameters, where the
    // test reads 1280.
    parameters.BackBufferWidth = parameters.BackBufferHeight = 0;
    ComPtr<IDirect3DDevice9> pDevice;
    ASSERT_EQ(pD3D->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, 0, &parameters,
                                 pDevice.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(parameters.BackBufferWidth, 1280u);
    ASSERT_EQ(pDevice->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Height, 1024u);
    // By now the parameters hold a real size, so it is the adapter number 2 that has to be
    // refused.
    EXPECT_EQ(pD3D->CreateDevice(2, D3DDEVTYPE_HAL, nullptr, 0, &parameters,
                                 pDevice.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(pD3D->GetAdapterIdentifier(2, 0, &identifier), D3DERR_INVALIDCALL);
    EXPECT_EQ(pD3D->EnumAdapterModes(2, D3DFMT_X8R8G8B8, 0, &mode), D3DERR_INVALIDCALL);
    // This call returns a count and not an error code, so an unknown adapter gives 0. In the same
    // way the monitor of an unknown adapter is null.
    EXPECT_EQ(pD3D->GetAdapterModeCount(7, D3DFMT_X8R8G8B8), 0u);
    EXPECT_EQ(pGlD3D->GetAdapterMonitor(2), nullptr);
}

// Takes the device through the states of a loss: lost, ready to be reset, and working again. A
// managed texture filled before the loss must draw afterwards without being filled again.
TEST_F(GlDeviceTest, LostDeviceResetsAndManagedResourcesDrawAgain)
{
    ComPtr<IDirect3DTexture9> pManaged;
    ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       pManaged.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    Fill(pManaged.Get(), D3DCOLOR_XRGB(30, 160, 90));
    // Never drawn with. It is there to hold a default-pool object, which must stop the reset.
    ComPtr<IDirect3DVertexBuffer9> pDefault;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                            pDefault.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);

    // Losing the device cannot be brought about through Direct3D, so the test needs the backend's
    // own class.
    CGlDevice* pGl = Platform::AsGlDevice(m_pDevice.Get());
    ASSERT_NE(pGl, nullptr);
    pGl->LoseDevice();
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // While the device is still lost a reset is too early and answers with the loss itself, not
    // with an invalid call.
    EXPECT_EQ(m_pDevice->Reset(&m_Parameters), D3DERR_DEVICELOST);
    pGl->MakeResettable();
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Reset refuses while a default-pool object is held, and succeeds once it is released.
    EXPECT_EQ(m_pDevice->Reset(&m_Parameters), D3DERR_INVALIDCALL);
    // The refused reset must not change the state: the device still waits for a reset that
    // succeeds.
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    pDefault.Reset();
    // m_pReadBack is still held here. It lives in system memory, so it does not stand in the way
    // of the reset and serves the read back below.
    ASSERT_EQ(m_pDevice->Reset(&m_Parameters), D3D_OK);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3D_OK);
    // Just pManaged: the reset has neither dropped it nor left a second one behind.
    EXPECT_EQ(pGl->CountLiveResources(D3DPOOL_MANAGED), 1u);

    // Shaders, texture and vertex format are all set again after the reset, since it puts the
    // device's state back to the defaults.
    UseShaders(kTexVs, kTexPs);
    m_pDevice->SetTexture(0, pManaged.Get());
    ClearAll(0);
    m_pDevice->BeginScene();
    DrawTexQuad(0, 0, 4, 4);
    m_pDevice->EndScene();
    ExpectRect(ReadBackBuffer(), 0, 0, 4, 4, D3DCOLOR_XRGB(30, 160, 90), D3DCOLOR_XRGB(0, 0, 0));
    // The device must present again as well, not only draw.
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

}  // namespace
