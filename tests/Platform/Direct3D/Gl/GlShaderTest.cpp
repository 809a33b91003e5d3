// Shaders on the OpenGL backend, run on Mesa's llvmpipe: pixel tests of whole shader pairs
// (textures and constants, skinning by relative addressing, ps_1_4 phases, fog on a shader
// pass) and numeric checks of the translator's instruction rules, read back from a float target.
#include "../Shader/HlslPrograms.h"
#include "GlDeviceFixture.h"
#include "Platform/D3DX/D3DXMath.h"

#include "Platform/D3DX/D3DXShader.h"

#include <array>
#include <cmath>
#include <string>

namespace {

using namespace GlTest;

// Adds one helper to the shared device fixture: shaders built from high-level source. The tests
// either assemble a shader pair or compile one, set constants and textures, draw a small quad
// between BeginScene and EndScene, and compare the pixels read back with values worked out by
// hand. The shaders in use mostly sit in m_pVs and m_pPs, so a test that replaces or resets one of
// these also gives up its reference to the old shader.
class GlShaderTest : public GlDeviceTest {
protected:
    // Compiles high-level code as the effect loader does; null (and a failed test) on errors.
    template <class TInterface>
    ComPtr<TInterface> CompiledShader(const char* source, const char* profile)
    {
        ComPtr<ID3DXBuffer> code, errors;
        // The source length is passed explicitly, without the terminating zero. No constant table
        // is requested (the last argument), so callers set constants by register number and the
        // source has to pin its registers itself.
        const HRESULT hr = D3DXCompileShader(
            source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr, "main", profile, 0,
            code.ReleaseAndGetAddressOf(), errors.ReleaseAndGetAddressOf(), nullptr);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The errors buffer can be null when a call fails without messages, hence
        // the check before it is streamed.
        EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer())
                                         : "");
        // Stays null when compilation or creation fails, so callers must test the result before
        // they set it on the device.
        ComPtr<TInterface> pShader;
        if (FAILED(hr))
            return pShader;
        // The tokens point into the code buffer, so that buffer has to outlive the create call
        // below. No length goes with them: a Direct3D 9 token stream ends at its own end token.
        const auto* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        // The interface type alone picks the create call, and anything but a vertex shader is
        // taken as a pixel shader. The profile string must therefore match TInterface; nothing
        // here checks that it does.
        if constexpr (std::is_same_v<TInterface, IDirect3DVertexShader9>)
            EXPECT_EQ(m_pDevice->CreateVertexShader(tokens, pShader.ReleaseAndGetAddressOf()),
                      D3D_OK);
        else
            EXPECT_EQ(m_pDevice->CreatePixelShader(tokens, pShader.ReleaseAndGetAddressOf()),
                      D3D_OK);
        return pShader;
    }
};

TEST_F(GlShaderTest, Vs20Ps20PairCombinesConstantsAndTwoTextures)
{
    // Texture coordinates: t0 as given, t1 scaled and offset by vertex constants into the lower
    // half of the second texture; the pixel shader modulates and then scales and biases.
    UseShaders("vs_2_0\ndcl_position v0\ndcl_texcoord v1\nm4x4 oPos, v0, c0\nmov oT0, v1\n"
               "mad oT1, v1, c4, c5\n",
               "ps_2_0\ndcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\n"
               "texld r1, t1, s1\nmul r0, r0, r1\nmad r0, r0, c0, c1\nmov oC0, r0\n");
    // c4 is the scale and c5 the offset of mad oT1, v1, c4, c5: v runs from 0 * 0.5 + 0.5 = 0.5 to
    // 1 * 0.5 + 0.5 = 1, which keeps t1 within the grey texel. They start at c4 because m4x4 reads
    // c0 to c3.
    const float vertexConstants[2][4] = {{1, 0.5f, 0, 0}, {0, 0.5f, 0, 0}};
    // A scale of 1 and a bias of 0.25 on blue. On the left, red times grey gives (128, 0, 0), and
    // the bias adds 0.25 * 255 = 64 of blue; on the right green takes red's place.
    const float pixelConstants[2][4] = {{1, 1, 1, 1}, {0, 0, 0.25f, 0}};
    // The count is in registers of four floats, so 2 sends both rows of the array, to c4 and c5.
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantF(4, vertexConstants[0], 2), D3D_OK);
    ASSERT_EQ(m_pDevice->SetPixelShaderConstantF(0, pixelConstants[0], 2), D3D_OK);
    const auto pLeftRight = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
    const auto pTopBottom = MakeTexture(1, 2, {0xFFFFFFFF, 0xFF808080});
    m_pDevice->SetTexture(0, pLeftRight.Get());
    m_pDevice->SetTexture(1, pTopBottom.Get());
    ClearAll(0);
    m_pDevice->BeginScene();
    DrawTexQuad(0, 0, 8, 8);
    m_pDevice->EndScene();
    const std::vector<D3DCOLOR> pixels = ReadBackBuffer();
    // Without the vertex constants t1 would read the white half: (255, 0, 64) on the left.
    EXPECT_TRUE(Near(At(pixels, 1, 1), D3DCOLOR_XRGB(128, 0, 64))) << std::hex << At(pixels, 1, 1);
    EXPECT_TRUE(Near(At(pixels, 6, 6), D3DCOLOR_XRGB(0, 128, 64))) << std::hex << At(pixels, 6, 6);
    // Outside the 8x8 quad the clear colour must remain, which shows that the position matrix did
    // not stretch the quad over the target.
    EXPECT_TRUE(Near(At(pixels, 10, 10), D3DCOLOR_XRGB(0, 0, 0))) << std::hex << At(pixels, 10, 10);
}

TEST_F(GlShaderTest, HighLevelPairReadsConstantsByRegisterAndTexturesByStage)
{
    // The effect loader's prelude declares the registers; mul(pos, M) reads the matrix as the
    // four column registers that m4x4 reads as rows, so the assembly tests' constants serve.
    m_pVs = CompiledShader<IDirect3DVertexShader9>(ShaderTest::kHlslVertexCode, "vs_2_0");
    // A compiled shader takes the place of an assembled one, in the same fixture member.
    m_pPs = CompiledShader<IDirect3DPixelShader9>(ShaderTest::kHlslPixelCode, "ps_2_0");
    ASSERT_TRUE(m_pVs && m_pPs);
    ASSERT_EQ(m_pDevice->SetVertexShader(m_pVs.Get()), D3D_OK);
    ASSERT_EQ(m_pDevice->SetPixelShader(m_pPs.Get()), D3D_OK);
    // The shaders are set by hand here, so the matrix is loaded by hand too, as four registers
    // from c0.
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantF(0, kPixelToClip, 4), D3D_OK);
    // x and y scale the coordinates, z and w offset them: u becomes -1 * u + 1, while v becomes 1
    // * v + 0 and stays as it was.
    const float mirror[4] = {-1, 1, 1, 0};  // u' = 1 - u: the texture's halves swap
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantF(4, mirror, 1), D3D_OK);
    // Halves green only, so the tinted quad shows green as 128 and red still as 255. The untinted
    // second quad shows green as 255, which tells the two pixel shaders apart.
    const float tint[4] = {1, 0.5f, 1, 1};
    ASSERT_EQ(m_pDevice->SetPixelShaderConstantF(2, tint, 1), D3D_OK);
    const auto pLeftRight = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
    m_pDevice->SetTexture(0, pLeftRight.Get());
    ClearAll(0xFF0000FF);
    m_pDevice->BeginScene();
    DrawTexQuad(0, 0, 8, 8);
    // The compiled vertex shader also feeds an assembled pixel shader (vec2 varying widened).
    m_pPs = Shader<IDirect3DPixelShader9>(kTexPs);
    ASSERT_EQ(m_pDevice->SetPixelShader(m_pPs.Get()), D3D_OK);
    DrawTexQuad(8, 8, 16, 16);
    m_pDevice->EndScene();
    const std::vector<D3DCOLOR> pixels = ReadBackBuffer();
    // The texture is red on the left and green on the right. Mirrored, columns 0 to 3 must be the
    // tinted green and columns 4 to 7 red, so every pixel of the quad is checked, up to the edge
    // between the halves.
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            EXPECT_TRUE(
                Near(At(pixels, x, y), x < 4 ? D3DCOLOR_XRGB(0, 128, 0) : D3DCOLOR_XRGB(255, 0, 0)))
                << x << "," << y << ": " << std::hex << At(pixels, x, y);
    EXPECT_TRUE(Near(At(pixels, 9, 9), D3DCOLOR_XRGB(0, 255, 0))) << std::hex << At(pixels, 9, 9);
    EXPECT_TRUE(Near(At(pixels, 14, 14), D3DCOLOR_XRGB(255, 0, 0)))
        << std::hex << At(pixels, 14, 14);
    // This pixel lies right of the first quad and above the second, so neither draw may touch it
    // and the blue of the clear must show.
    EXPECT_TRUE(Near(At(pixels, 12, 3), D3DCOLOR_XRGB(0, 0, 255))) << std::hex << At(pixels, 12, 3);
}

// A defi value equal to the end token is part of its instruction, not the end of the code.
TEST_F(GlShaderTest, DefValuesLikeTheEndTokenStayInTheCode)
{
    // 65535 is 0x0000FFFF, the end token itself, and 65534 is 0x0000FFFE, the comment opcode with
    // a length of zero. Code that walks the tokens must step over the operands of defi instead of
    // reading them as instructions.
    const auto assembled =
        Platform::Shader::AssembleShader("vs_2_0\ndefi i0, 65535, 65534, 0, 0\nmov oPos, c0\n");
    ASSERT_TRUE(assembled.succeeded) << assembled.errors;
    ComPtr<IDirect3DVertexShader9> pShader;
    ASSERT_EQ(
        m_pDevice->CreateVertexShader(assembled.tokens.data(), pShader.ReleaseAndGetAddressOf()),
        D3D_OK);
    UINT size = 0;
    // With a null buffer GetFunction only reports the size in bytes.
    ASSERT_EQ(pShader->GetFunction(nullptr, &size), D3D_OK);
    // A walk that stopped at the first 0x0000FFFF would count the version, the defi opcode, its
    // destination and one value: 4 tokens, or 16 bytes, instead of the whole program.
    EXPECT_EQ(size, assembled.tokens.size() * sizeof(DWORD));
}

TEST_F(GlShaderTest, SkinningBlendsTwoBonesChosenByRelativeAddressing)
{
    // Bones are three rows of a 4x3 matrix from c8 on; the blend indices are bone numbers,
    // scaled by three into the address register.
    UseShaders("vs_2_0\ndcl_position v0\ndcl_blendweight v1\ndcl_blendindices v2\n"
               "def c7, 3, 1, 0, 0\n"
               "mul r0.xy, v2, c7.x\nmova a0.xy, r0\n"
               "dp4 r1.x, v0, c[a0.x + 8]\ndp4 r1.y, v0, c[a0.x + 9]\ndp4 r1.z, v0, c[a0.x + 10]\n"
               "dp4 r2.x, v0, c[a0.y + 8]\ndp4 r2.y, v0, c[a0.y + 9]\ndp4 r2.z, v0, c[a0.y + 10]\n"
               "add r3.x, c7.y, -v1.x\nmul r1.xyz, r1, v1.x\nmad r1.xyz, r2, r3.x, r1\n"
               "mov r1.w, c7.y\nm4x4 oPos, r1, c0\nmov oD0, c4\n",
               kColorPs);
    // Bone 0 collapses everything to the origin, bone 1 moves 8 pixels right, bone 2 8 down.
    const float bones[3][3][4] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{1, 0, 0, 8}, {0, 1, 0, 0}, {0, 0, 1, 0}},
        {{1, 0, 0, 0}, {0, 1, 0, 8}, {0, 0, 1, 0}},
    };
    // Nine registers, c8 to c16, three for each bone. Bone numbers 1 and 2 become offsets 3 and 6
    // in a0, so the shader reads c11 to c13 and c14 to c16. An index lost on the way would pick
    // bone 0 and collapse the quad.
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantF(8, bones[0][0], 9), D3D_OK);
    // c4 lies between the position matrix in c0 to c3 and the shader's own def in c7, so neither
    // overwrites it.
    const float green[4] = {0, 1, 0, 1};
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantF(4, green, 1), D3D_OK);

    // The layout has to agree with the offsets in the declaration below: position at 0, weight at
    // 12, bone numbers at 16, with 24 bytes from one vertex to the next.
    struct SkinVertex {
        float x, y, z;
        float weight;
        float bones[2];
    };
    // Position has only three floats, so the vertex shader sees w as 1. The dp4 with a bone's row
    // then adds the row's fourth value, which is the translation.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
        D3DDECL_END};
    ComPtr<IDirect3DVertexDeclaration9> pDecl;
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(elements, pDecl.ReleaseAndGetAddressOf()), D3D_OK);
    ASSERT_EQ(m_pDevice->SetVertexDeclaration(pDecl.Get()), D3D_OK);
    float corners[4][2];
    Quad(0, 0, 4, 4, corners);
    SkinVertex vertices[4];
    // Only the first bone's weight is stored; the shader derives the second as 1 - 0.25 = 0.75.
    // The x offset is 0.25 * 8 = 2 and the y offset 0.75 * 8 = 6, so the 4x4 quad at the origin
    // lands on (2, 6) to (6, 10).
    for (int i = 0; i < 4; ++i)
        vertices[i] = {corners[i][0], corners[i][1], 0.5f, 0.25f, {1, 2}};
    ClearAll(0);
    m_pDevice->BeginScene();
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(SkinVertex)),
              D3D_OK);
    m_pDevice->EndScene();
    // A quarter of bone 1 and three quarters of bone 2: moved by (2, 6).
    ExpectRect(ReadBackBuffer(), 2, 6, 6, 10, D3DCOLOR_XRGB(0, 255, 0), D3DCOLOR_XRGB(0, 0, 0));
}

TEST_F(GlShaderTest, Ps14DependentReadInItsSecondPhase)
{
    // Phase one reads stage 0; phase two reads stage 1 at the colour it found (0.75, 0.25):
    // the top right texel of a 2x2 texture, then scaled by a constant.
    UseShaders(kTexVs, "ps_1_4\ndef c0, 1, 0.5, 1, 1\ntexld r0, t0\nphase\ntexld r1, r0\n"
                       "mul r0, r1, c0\n");
    // Red 0xBF is 191 / 255, about 0.75, and green 0x40 is 64 / 255, about 0.25. With a single
    // texel each pixel of the quad makes the same second lookup.
    const auto pCoordinates = MakeTexture(1, 1, {0xFFBF4000});
    // Four different colours, so a wrong coordinate shows: swapping red and green would read the
    // blue texel at the bottom left. The cyan one at the top right, with green halved by c0, gives
    // (0, 128, 255).
    const auto pQuadrants = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FFFF, 0xFF0000FF, 0xFFFFFF00});
    // In ps_1_4 the destination register of texld names the stage: r0 samples stage 0 and r1 stage
    // 1.
    m_pDevice->SetTexture(0, pCoordinates.Get());
    m_pDevice->SetTexture(1, pQuadrants.Get());
    ClearAll(0);
    m_pDevice->BeginScene();
    DrawTexQuad(0, 0, 4, 4);
    m_pDevice->EndScene();
    ExpectRect(ReadBackBuffer(), 0, 0, 4, 4, D3DCOLOR_XRGB(0, 128, 255), D3DCOLOR_XRGB(0, 0, 0));
}

TEST_F(GlShaderTest, FogRenderStatesApplyToAShaderPass)
{
    // The vertex shader's fog output is the factor: a quarter of the colour, three quarters of
    // the fog colour. ps_3_0 shaders fog themselves, so the render states leave them alone.
    const char* const kFogVs = "vs_2_0\ndcl_position v0\ndcl_color v1\nm4x4 oPos, v0, c0\n"
                               "mov oD0, v1\nmov oFog, c4.x\n";
    // Writes the same factor to an output declared as fog. Fog is thus both enabled and supplied
    // in the ps_3_0 case, and only the pixel shader's version keeps it from being applied.
    const char* const kVs30 = "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_position o0\n"
                              "dcl_color o1\ndcl_fog o2\nm4x4 o0, v0, c0\nmov o1, v1\n"
                              "mov o2, c4.x\n";
    const char* const kPs30 = "ps_3_0\ndcl_color v0\nmov oC0, v0\n";
    struct Case {
        const char* name;
        const char* vs;
        const char* ps;
        DWORD fogEnable;
        D3DCOLOR expected;
    };
    // With a factor of 0.25 the quad's (200, 100, 0) contributes (50, 25, 0) and the fog colour
    // 0.75 * 200 = 150 of blue, which gives (50, 25, 150). The other two cases expect the quad's
    // colour untouched.
    const Case cases[] = {
        {"vertex fog", kFogVs, kColorPs, TRUE, D3DCOLOR_XRGB(50, 25, 150)},
        {"fog off", kFogVs, kColorPs, FALSE, D3DCOLOR_XRGB(200, 100, 0)},
        {"ps_3_0", kVs30, kPs30, TRUE, D3DCOLOR_XRGB(200, 100, 0)},
    };
    m_pDevice->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(0, 0, 200));
    // Without table fog the factor comes from the vertex stage, here from oFog, and not from the
    // pixel's depth.
    m_pDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    const float factor[4] = {0.25f, 0, 0, 0};
    for (const Case& c : cases) {
        UseShaders(c.vs, c.ps);
        // Only c4.x is read. It is loaded again for each case, after the shaders are set.
        m_pDevice->SetVertexShaderConstantF(4, factor, 1);
        m_pDevice->SetRenderState(D3DRS_FOGENABLE, c.fogEnable);
        ClearAll(0);
        m_pDevice->BeginScene();
        DrawColorQuad(0, 0, 4, 4, D3DCOLOR_XRGB(200, 100, 0));
        m_pDevice->EndScene();
        EXPECT_TRUE(Near(At(ReadBackBuffer(), 1, 1), c.expected))
            << c.name << ": " << std::hex << At(ReadBackBuffer(), 1, 1);
    }
}

TEST_F(GlShaderTest, Ps11TexDividesByWWhereTheStageAsksForAProjectedLookup)
{
    // Coordinates (0.375, 0.375, 0, 0.5): the top-left texel as they are, the bottom-right one
    // divided by w.
    UseShaders("vs_1_1\ndcl_position v0\ndef c4, 0.375, 0.375, 0, 0.5\nm4x4 oPos, v0, c0\n"
               "mov oT0, c4\n",
               "ps_1_1\ntex t0\nmov r0, t0\n");
    // The texel at (0.375, 0.375) is the top left one, as each texel of a 2x2 texture spans 0.5.
    // Divided by w = 0.5 the coordinates become (0.75, 0.75), in the bottom right one. The other
    // two texels have other colours, so dividing only one axis fails as well.
    const D3DCOLOR topLeft = D3DCOLOR_XRGB(0xFF, 0, 0);
    const D3DCOLOR bottomRight = D3DCOLOR_XRGB(0, 0, 0xFF);
    const auto pTexture = MakeTexture(
        2, 2, {topLeft, D3DCOLOR_XRGB(0, 0xFF, 0), D3DCOLOR_XRGB(0, 0, 0), bottomRight});
    ASSERT_EQ(m_pDevice->SetTexture(0, pTexture.Get()), D3D_OK);
    struct Case {
        DWORD flags;
        D3DCOLOR expected;
    };
    // Back and forth, so that each program is found again by its key.
    for (const Case& c : {Case{D3DTTFF_DISABLE, topLeft}, Case{D3DTTFF_PROJECTED, bottomRight},
                          Case{D3DTTFF_COUNT4 | D3DTTFF_PROJECTED, bottomRight},
                          Case{D3DTTFF_COUNT4, topLeft}, Case{D3DTTFF_PROJECTED, bottomRight}}) {
        // The shaders stay set through all the cases and only this state changes, so one ps_1_1
        // shader has to yield both kinds of lookup. The projected flag alone decides: a count of 4
        // without it leaves the coordinates undivided.
        ASSERT_EQ(m_pDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags),
                  D3D_OK);
        ClearAll(0);
        m_pDevice->BeginScene();
        DrawColorQuad(0, 0, 4, 4, 0);
        m_pDevice->EndScene();
        EXPECT_TRUE(Near(At(ReadBackBuffer(), 1, 1), c.expected))
            << "flags " << std::hex << c.flags << ": " << At(ReadBackBuffer(), 1, 1);
    }
}

TEST_F(GlShaderTest, ReleasedShadersTakeTheirProgramsAlong)
{
    CGlDevice* pDevice = Platform::AsGlDevice(m_pDevice.Get());
    ASSERT_NE(pDevice, nullptr);
    // Taken before this test creates a shader; the later counts are compared with it, so programs
    // already in the cache do not matter.
    const size_t before = pDevice->CountCachedPrograms();
    // Each pixel shader paints its constant colour, linked with the shared vertex shader and,
    // with no vertex shader set, with a generated vertex stage.
    auto paint = [&](const char* color) {
        // The colour is part of the source, as a def, so the shaders differ in their code and need
        // no constant set from outside.
        const std::string source = std::string("ps_2_0\ndef c0, ") + color + "\nmov oC0, c0\n";
        return Shader<IDirect3DPixelShader9>(source.c_str());
    };
    // Draws the left half with m_pVs and the right half with no vertex shader, so a pixel shader
    // not drawn before adds two programs. Both shaders are unset again before it returns: a shader
    // still bound would be kept alive by the device, and resetting the test's pointer would not
    // release it.
    auto drawBoth = [&](IDirect3DPixelShader9* pPs) {
        ClearAll(0);
        m_pDevice->BeginScene();
        m_pDevice->SetPixelShader(pPs);
        m_pDevice->SetVertexShader(m_pVs.Get());
        DrawColorQuad(0, 0, 8, 16, 0);
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
        D3DXMATRIX projection;
        std::memcpy(&projection, kPixelToClip, sizeof projection);
        // kPixelToClip is laid out in rows for m4x4, which takes a dot product with each of them.
        // SetTransform expects a matrix for row vectors, with the translation in its last row,
        // hence the transpose.
        D3DXMatrixTranspose(&projection, &projection);
        m_pDevice->SetTransform(D3DTS_PROJECTION, &projection);
        DrawColorQuad(8, 0, 16, 16, 0);
        m_pDevice->SetPixelShader(nullptr);
        m_pDevice->EndScene();
        return ReadBackBuffer();
    };
    // Must come before the first drawBoth, which reads m_pVs at the time of the call.
    m_pVs = Shader<IDirect3DVertexShader9>(kColorVs);
    m_pDevice->SetVertexShaderConstantF(0, kPixelToClip, 4);

    auto pRed = paint("1, 0, 0, 1");
    // One colour over all 16x16 pixels shows that both halves were drawn with the same pixel
    // shader.
    ExpectRect(drawBoth(pRed.Get()), 0, 0, 16, 16, 0xFFFF0000, 0xFF000000);
    EXPECT_EQ(pDevice->CountCachedPrograms(), before + 2);
    // Drops the last reference, and the count must fall at once, with no draw or other device call
    // in between.
    pRed.Reset();
    EXPECT_EQ(pDevice->CountCachedPrograms(), before);

    // A new shader, quite likely at the released one's address, draws with its own programs.
    for (int i = 0; i < 3; ++i) {
        // Released at the end of each pass, so the next pass creates its shader anew. A program
        // left in the cache under a reused address would paint the old colour here.
        auto pGreen = paint("0, 1, 0, 1");
        ExpectRect(drawBoth(pGreen.Get()), 0, 0, 16, 16, 0xFF00FF00, 0xFF000000);
    }
    EXPECT_EQ(pDevice->CountCachedPrograms(), before);
    // The vertex shader's programs go with it too.
    auto pBlue = paint("0, 0, 1, 1");
    // Adds two programs again. Resetting m_pVs takes the one linked with it, while the one with
    // the generated vertex stage belongs to pBlue, which is still alive: hence before + 1.
    drawBoth(pBlue.Get());
    m_pVs.Reset();
    EXPECT_EQ(pDevice->CountCachedPrograms(), before + 1);
}

TEST_F(GlShaderTest, RefusedShaderModelFailsToCreateAndLowersTheCaps)
{
    // The switch belongs to the implementation class and not to the IDirect3D9 interface, so the
    // fixture's pointer has to be cast down.
    auto* pGlD3D = dynamic_cast<CGlDirect3D*>(m_pD3D.Get());
    ASSERT_NE(pGlD3D, nullptr);
    // Takes effect on the device that already exists: its caps and its create calls are checked
    // next.
    pGlD3D->RefuseShaderModels(Platform::Shader::kPS14 | Platform::Shader::kPS2X);
    D3DCAPS9 caps;
    ASSERT_EQ(m_pDevice->GetDeviceCaps(&caps), D3D_OK);
    // The version in the caps promises all lower ones too, so refusing ps_1_4 brings it down to
    // 1.3. Vertex shaders are reported separately and stay at 3.0.
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 3));
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));

    // Assembles without the device and returns the tokens by value, so the same ps_1_4 code can be
    // offered once while it is refused and once after.
    const auto tokens = [](const char* source) {
        const auto assembled = Platform::Shader::AssembleShader(source);
        EXPECT_TRUE(assembled.succeeded) << assembled.errors;
        return assembled.tokens;
    };
    const auto ps14 = tokens("ps_1_4\ntexld r0, t0\n");
    const auto ps13 = tokens("ps_1_3\ntex t0\nmov r0, t0\n");
    ComPtr<IDirect3DPixelShader9> pShader;
    EXPECT_EQ(m_pDevice->CreatePixelShader(ps14.data(), pShader.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->CreatePixelShader(ps13.data(), pShader.ReleaseAndGetAddressOf()), D3D_OK);

    // Refusing none gives the full device back.
    pGlD3D->RefuseShaderModels(0);
    // Asks the IDirect3D9 object this time, where the lowered caps were read from the device: both
    // must follow the switch.
    ASSERT_EQ(m_pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    EXPECT_EQ(m_pDevice->CreatePixelShader(ps14.data(), pShader.ReleaseAndGetAddressOf()), D3D_OK);
}

// Stands for Direct3D's saturated results (FLT_MAX or infinity, by sign) in the table below.
constexpr float kHuge = 3.4e38f;

// One row of the table: a shader pair and the four floats it must leave in the target. The
// instruction under test sits in whichever of the two shaders is not the plain pass-through.
struct NumericCase {
    const char* name;
    const char* vs;  // writes oT0 for kPassPs, or only oPos
    const char* ps;
    // In the order x, y, z, w, which is also the order of the floats in a D3DFMT_A32B32G32R32F
    // pixel, red first.
    std::array<float, 4> expected;
    // 0 asks for an exact result. It plays no part where kHuge is expected, since only sign and
    // size count there.
    float tolerance;         // relative above 1, absolute below
    bool quadrants = false;  // kQuadrantTexels on stages 0 to 3, point sampled
};

// 2x2 texels: the top left one reads as coordinates at texel centres, (a, r) = (0.75, 0.25)
// naming the top right texel and (g, b) = (0.25, 0.75) the bottom left one.
const std::initializer_list<D3DCOLOR> kQuadrantTexels = {0xBF4040BF, 0xFF00FF00, 0xFF0000FF,
                                                         0xFFFFFFFF};

// Vertex shaders that hand fixed texture coordinates to ps_1_x texture instructions.
#define ND_PS1_VS(oT0, oT1, oT2)                                                                   \
    "vs_1_1\ndcl_position v0\nmov oPos, v0\ndef c4, " oT0 "\ndef c5, " oT1 "\ndef c6, " oT2        \
    "\nmov oT0, c4\nmov oT1, c5\nmov oT2, c6\n"

// Hands the position on unchanged, so the vertices have to be in clip space already.
const char* const kPassVs = "vs_2_0\ndcl_position v0\nmov oPos, v0\n";
// Copies oT0 to the target, which lets a vertex shader's results be read back. ps_2_0 does not
// clamp texture coordinates, so values such as 5.656854 or -kHuge survive.
const char* const kPassPs = "ps_2_0\ndcl t0\nmov oC0, t0\n";

const NumericCase kNumericCases[] = {
    {"rcp, rsq of 0 and of negatives",
     kPassVs,
     "ps_2_0\ndef c0, 0, 4, -4, 16\nrcp r0.x, c0.x\nrcp r0.y, c0.z\nrsq r0.z, c0.x\n"
     "rsq r0.w, c0.z\nmov oC0, r0\n",
     {kHuge, -0.25f, kHuge, 0.5f},
     1e-5f},
    {"log, exp base 2",
     kPassVs,
     "ps_2_0\ndef c0, 8, 0, -0.5, 0\nlog r0.x, c0.x\nlog r0.y, c0.y\nexp r0.z, c0.z\n"
     "log r0.w, -c0.x\nmov oC0, r0\n",
     {3, -kHuge, 0.70710678f, 3},
     1e-5f},
    {"pow of a negative base",
     kPassVs,
     "ps_2_0\ndef c0, -2, 3, 0.5, -1\npow r0.x, c0.x, c0.y\npow r0.y, c0.x, c0.z\n"
     "pow r0.z, c0.x, c0.w\npow r0.w, c0.z, c0.y\nmov oC0, r0\n",
     {8, 1.41421356f, 0.5f, 0.125f},
     1e-5f},
    {"sincos",
     kPassVs,
     // c1 and c2 hold what ps_2_0 sincos asks for; our translation needs neither.
     "ps_2_0\ndef c0, 1, -2, 0, 0\n"
     "def c1, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668\n"
     "def c2, -0.020833334, -0.125, 1, 0.5\n"
     "sincos r1.xy, c0.x, c1, c2\nsincos r2.xy, c0.y, c1, c2\nmov r0.xy, r1\n"
     "mov r0.zw, r2.xxxy\nmov oC0, r0\n",
     {0.54030231f, 0.84147098f, -0.41614684f, -0.90929743f},
     1e-4f},
    {"frc",
     kPassVs,
     "ps_2_0\ndef c0, 1.25, -1.25, 3, -0.5\nfrc r0, c0\nmov oC0, r0\n",
     {0.25f, 0.75f, 0, 0.5f},
     1e-6f},
    {"min, max",
     kPassVs,
     "ps_2_0\ndef c0, 1, -2, 3, -4\ndef c1, 0, 0, 5, -5\nmin r0.xy, c0, c1\n"
     "max r0.zw, c0, c1\nmov oC0, r0\n",
     {0, -2, 5, -4},
     0},
    {"lrp",
     kPassVs,
     "ps_2_0\ndef c0, 0.25, 0.5, 0.75, 1\ndef c1, 4, 4, 4, 4\ndef c2, 0, 0, 0, 8\n"
     "lrp r0, c0, c1, c2\nmov oC0, r0\n",
     {1, 2, 3, 4},
     1e-6f},
    {"cmp picks the second source from 0 up",
     kPassVs,
     "ps_2_0\ndef c0, 0, -1, 1, -0.0001\ndef c1, 1, 1, 1, 1\ndef c2, 2, 2, 2, 2\n"
     "cmp r0, c0, c1, c2\nmov oC0, r0\n",
     {1, 2, 1, 2},
     0},
    {"dp3, dp4",
     kPassVs,
     "ps_2_0\ndef c0, 1, 2, 3, 4\ndef c1, 5, 6, 7, 8\ndp3 r0.x, c0, c1\ndp4 r0.y, c0, c1\n"
     "mul r0.zw, c0, c1\nmov oC0, r0\n",
     {38, 70, 21, 32},
     1e-6f},
    {"_sat",
     kPassVs,
     "ps_2_0\ndef c0, 1.5, -0.5, 0.25, 2\nmov_sat r0, c0\nmov oC0, r0\n",
     {1, 0, 0.25f, 1},
     1e-6f},
    {"ps_1_4 result modifiers _x2, _d2, _x4, _sat",
     kPassVs,
     "ps_1_4\ndef c0, 0.25, 0.75, 0.75, 0.2\nmov_x2 r0.x, c0.x\nmov_d2 r0.y, c0_bx2.y\n"
     "add_sat r0.z, c0.z, c0.z\nmov_x4 r0.w, c0.w\n",
     {0.5f, 0.25f, 1, 0.8f},
     1e-5f},
    {"ps_1_4 source modifiers _bias, 1-, -_bx2, _x2",
     kPassVs,
     "ps_1_4\ndef c0, 0.25, 0.75, 0.6, 0.9\nmov r0.x, c0_bias.y\nmov r0.y, 1-c0.x\n"
     "mov r0.z, -c0_bx2.x\nmul_sat r0.w, c0.w, c0_x2.w\n",
     {0.25f, 0.75f, 0.5f, 1},
     1e-5f},
    {"ps_1_x constants clamp to [-1, 1]",
     kPassVs,
     "ps_1_4\ndef c0, 2, -3, 0.5, 0\nmul r0.x, c0.x, c0.z\nmul r0.y, c0.y, -c0.z\n"
     "mov r0.zw, c0.z\n",
     {0.5f, 0.5f, 0.5f, 0.5f},
     1e-6f},
    {"sge, slt",
     "vs_2_0\ndcl_position v0\nmov oPos, v0\ndef c4, 1, 2, 3, 4\ndef c5, 2, 2, 2, 2\n"
     "sge r0.xy, c4, c5\nslt r0.zw, c4.wzyx, c5\nmov oT0, r0\n",
     kPassPs,
     {0, 1, 0, 1},
     0},
    {"vs_1_1 expp splits the exponent",
     "vs_1_1\ndcl_position v0\nmov oPos, v0\n"
     "def c4, 2.5, 0, 0, 0\nexpp r0, c4.x\nmov oT0, r0\n",
     kPassPs,
     {4, 0.5f, 5.656854f, 1},
     1e-3f},
    {"logp, expp, log",
     "vs_2_0\ndcl_position v0\nmov oPos, v0\ndef c4, 8, 0.5, 0, 0\n"
     "logp r0.x, c4.x\nlogp r0.y, -c4.y\nexpp r0.z, c4.y\nlog r0.w, c4.z\n"
     "mov oT0, r0\n",
     kPassPs,
     {3, -1, 1.41421356f, -kHuge},
     1e-3f},
    {"lit: diffuse, specular power, and none facing away",
     "vs_2_0\ndcl_position v0\nmov oPos, v0\ndef c4, 0.5, 0.8, 0, 2\ndef c5, -0.5, 0.8, 0, 2\n"
     "lit r0, c4\nlit r1, c5\nmov r0.x, r1.y\nmov r0.w, r1.z\nmov oT0, r0\n",
     kPassPs,
     {0, 0.5f, 0.64f, 0},
     1e-5f},
    {"dst",
     "vs_2_0\ndcl_position v0\nmov oPos, v0\ndef c4, 9, 2, 3, 9\ndef c5, 9, 4, 9, 5\n"
     "dst r0, c4, c5\nmov oT0, r0\n",
     kPassPs,
     {1, 8, 3, 5},
     1e-6f},
    {"sgn, abs",
     "vs_2_0\ndcl_position v0\nmov oPos, v0\ndef c4, -2, 0, 3, -0.5\n"
     "sgn r0.xyz, c4, r1, r2\nabs r0.w, c4.w\nmov oT0, r0\n",
     kPassPs,
     {-1, 0, 1, 0.5f},
     0},
    {"nrm scales w by the same factor",
     kPassVs,
     "ps_2_0\ndef c0, 3, 0, 4, 7\nnrm r0, c0\nmov oC0, r0\n",
     {0.6f, 0, 0.8f, 1.4f},
     1e-5f},
    {"crs, abs",
     kPassVs,
     "ps_2_0\ndef c0, 1, 2, 3, -2.5\ndef c1, 4, 5, 6, 0\ncrs r0.xyz, c0, c1\nabs r0.w, c0.w\n"
     "mov oC0, r0\n",
     {-3, 6, -3, 2.5f},
     1e-6f},
    {"dp2add",
     kPassVs,
     "ps_2_0\ndef c0, 1, 2, 100, 100\ndef c1, 3, 4, 100, 100\ndef c2, 0.5, 0, 0, 0\n"
     "dp2add r0, c0, c1, c2.x\nmov oC0, r0\n",
     {11.5f, 11.5f, 11.5f, 11.5f},
     1e-6f},
    {"ps_1_1 texcoord clamps to [0, 1] and sets w to 1",
     ND_PS1_VS("1.5, 0.5, -0.25, 0.3", "0, 0, 0, 0", "0, 0, 0, 0"),
     "ps_1_1\ntexcoord t0\nmov r0, t0\n",
     {1, 0.5f, 0, 1},
     1e-6f},
    {"ps_1_1 texkill ignores w",
     ND_PS1_VS("0.5, 0.5, 0.5, -1", "0, 0, 0, 0", "0, 0, 0, 0"),
     "ps_1_1\ndef c0, 1, 1, 1, 1\ntexkill t0\nmov r0, c0\n",
     {1, 1, 1, 1},
     0},
    {"ps_1_1 texkill discards on a negative y",
     ND_PS1_VS("0.5, -0.1, 0.5, 1", "0, 0, 0, 0", "0, 0, 0, 0"),
     "ps_1_1\ndef c0, 1, 1, 1, 1\ntexkill t0\nmov r0, c0\n",
     {0, 0, 0, 0},
     0},
    {"ps_1_1 texreg2ar reads (a, r) as coordinates",
     ND_PS1_VS("0.25, 0.25, 0, 1", "0, 0, 0, 0", "0, 0, 0, 0"),
     "ps_1_1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1\n",
     {0, 1, 0, 1},
     1e-6f,
     true},
    {"ps_1_1 texreg2gb reads (g, b) as coordinates",
     ND_PS1_VS("0.25, 0.25, 0, 1", "0, 0, 0, 0", "0, 0, 0, 0"),
     "ps_1_1\ntex t0\ntexreg2gb t1, t0\nmov r0, t1\n",
     {0, 0, 1, 1},
     1e-6f,
     true},
    {"ps_1_1 texbem offsets by the stage's bump matrix (00, 01 = 2, 10, 11 = 0)",
     ND_PS1_VS("0.25, 0.25, 0, 1", "0.25, 0.25, 0, 0", "0, 0, 0, 0"),
     "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n",
     {1, 1, 1, 1},
     1e-6f,
     true},
    {"ps_1_1 texm3x2pad, texm3x2tex: u and v from the two rows",
     ND_PS1_VS("0.25, 0.25, 0, 1", "0, 0, 1, 0", "1, 0, 0, 0"),
     "ps_1_1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2\n",
     {0, 1, 0, 1},
     1e-6f,
     true},
};

bool NumericMatch(float actual, float expected, float tolerance)
{
    // FLT_MAX is about 3.4028e38, just above kHuge, so both it and infinity pass if the sign is
    // right.
    if (std::abs(expected) >= kHuge)
        return std::signbit(actual) == std::signbit(expected) && std::abs(actual) >= kHuge;
    // For an expected 70 and a tolerance of 1e-6 the error may reach 7e-5, for 0.25 it may reach
    // 1e-6. A NaN fails here and above, because comparisons with it are false.
    return std::abs(actual - expected) <= tolerance * std::max(1.0f, std::abs(expected));
}

TEST_F(GlShaderTest, InstructionsFollowDirect3DRulesOnAFloatTarget)
{
    constexpr UINT kSize = 4;
    ComPtr<IDirect3DTexture9> pTexture;
    ComPtr<IDirect3DSurface9> pTarget;
    ComPtr<IDirect3DSurface9> pResult;
    // A float format, since an 8-bit target would clamp results to 0 to 1 and round them. Render
    // targets live in the default pool, so the values are read through the system memory surface
    // created below, which must have the same size and format.
    ASSERT_EQ(m_pDevice->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F,
                                       D3DPOOL_DEFAULT, pTexture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(pTexture->GetSurfaceLevel(0, pTarget.ReleaseAndGetAddressOf()), D3D_OK);
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A32B32G32R32F,
                                                     D3DPOOL_SYSTEMMEM,
                                                     pResult.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pTarget.Get()), D3D_OK);
    // Neither a depth surface nor a depth test is left to reject pixels, so a missing result
    // points to the shader, as in the texkill cases.
    m_pDevice->SetDepthStencilSurface(nullptr);
    m_pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // A quad over the whole target in clip space.
    const ColorVertex vertices[4] = {
        {-1, 1, 0.5f, 0}, {1, 1, 0.5f, 0}, {-1, -1, 0.5f, 0}, {1, -1, 0.5f, 0}};
    const auto pQuadrants = MakeTexture(2, 2, kQuadrantTexels);
    // In the order 00, 01, 10, 11. The first texel has r = g = 0.25, so texbem moves u by 2 * 0.25
    // + 0 * 0.25 and v by the same: (0.25, 0.25) becomes (0.75, 0.75), the white texel. With 01
    // and 10 swapped only u would move.
    const float bumpMatrix[4] = {2, 2, 0, 0};
    // Relies on the four matrix states having consecutive numbers. They go to stage 1, the one
    // that texbem t1 uses, and as the bits of the float, since stage states are DWORDs.
    for (DWORD k = 0; k < 4; ++k)
        m_pDevice->SetTextureStageState(
            1, static_cast<D3DTEXTURESTAGESTATETYPE>(D3DTSS_BUMPENVMAT00 + k),
            std::bit_cast<DWORD>(bumpMatrix[k]));
    for (const NumericCase& c : kNumericCases) {
        // Adds the case's name to each failure below, which would otherwise give only a component
        // and its values.
        SCOPED_TRACE(c.name);
        // Cases without quadrants unset all four stages, so no texture is left over from an
        // earlier row.
        for (DWORD stage = 0; stage < 4; ++stage)
            ASSERT_EQ(m_pDevice->SetTexture(stage, c.quadrants ? pQuadrants.Get() : nullptr),
                      D3D_OK);
        m_pVs = Shader<IDirect3DVertexShader9>(c.vs);
        m_pPs = Shader<IDirect3DPixelShader9>(c.ps);
        ASSERT_EQ(m_pDevice->SetVertexShader(m_pVs.Get()), D3D_OK);
        ASSERT_EQ(m_pDevice->SetPixelShader(m_pPs.Get()), D3D_OK);
        // Zero is also what the discarding texkill row expects, and it keeps the previous case's
        // result from passing for this one's.
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        m_pDevice->BeginScene();
        // The shaders read the position only; the diffuse colour is declared because ColorVertex
        // carries it and the stride includes it.
        ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(ColorVertex)),
                  D3D_OK);
        m_pDevice->EndScene();
        // Copies the finished frame into the lockable surface, so it has to follow the draw and
        // come before LockRect.
        ASSERT_EQ(m_pDevice->GetRenderTargetData(pTarget.Get(), pResult.Get()), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pResult->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        float actual[4];
        // One row down and one 16-byte pixel in: pixel (1, 1), away from the target's edges. The
        // row step uses Pitch, which may be larger than 4 * 16 bytes.
        std::memcpy(actual, static_cast<BYTE*>(locked.pBits) + locked.Pitch + sizeof actual,
                    sizeof actual);
        pResult->UnlockRect();
        // EXPECT lets all four components and the remaining cases report, whereas a failed ASSERT
        // in the setup above ends the whole test.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(NumericMatch(actual[i], c.expected[i], c.tolerance))
                << "component "
                << "xyzw"[i] << " is " << actual[i] << ", expected " << c.expected[i];
    }
}

}  // namespace
