// The fixture of the OpenGL backend's pixel tests on Mesa's llvmpipe through EGL, with no display:
// a 16x16 device, shaders from assembly, quads by pixel rectangle, read back and compare with a
// small tolerance.
#pragma once

#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/Direct3D/Shader/ShaderAssembler.h"
#include "Support/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace GlTest {

// The back buffer, the read-back surface, kPixelToClip and the row stride in At all use this size,
// so they change together.
constexpr UINT kWidth = 16;
constexpr UINT kHeight = 16;

// Laid out as D3DFVF_XYZ | D3DFVF_DIFFUSE reads it: 12 bytes of position, then the colour, 16
// bytes a vertex.
struct ColorVertex {
    float x, y, z;
    D3DCOLOR color;
};

// Carries three texture coordinates so that one layout serves 2D lookups, which ignore w, and cube
// directions. It matches D3DFVF_TEXCOORDSIZE3(0).
struct TexVertex {
    float x, y, z;
    float u, v, w;
};

// Pixel coordinates to clip space, for m4x4 in the vertex shaders.
const float kPixelToClip[16] = {
    2.0f / kWidth, 0, 0, -1, 0, -2.0f / kHeight, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};

// m4x4 takes its rows from c0 to c3, which UseShaders fills, so a test's own constants start at
// c4.
const char* const kColorVs = "vs_1_1\ndcl_position v0\ndcl_color v1\n"
                             "m4x4 oPos, v0, c0\nmov oD0, v1\n";
const char* const kColorPs = "ps_1_1\nmov r0, v0\n";
const char* const kTexVs = "vs_1_1\ndcl_position v0\ndcl_texcoord v1\n"
                           "m4x4 oPos, v0, c0\nmov oT0, v1\n";
const char* const kTexPs = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n";
const char* const kCubePs = "ps_2_0\ndcl t0.xyz\ndcl_cube s0\ntexld r0, t0, s0\nmov oC0, r0\n";

// Compares the four bytes one by one, alpha included, so an expected colour needs its alpha too:
// D3DCOLOR_XRGB gives 255. The bytes are widened to int first, as an unsigned difference would
// wrap.
inline bool Near(D3DCOLOR actual, D3DCOLOR expected, int tolerance = 3)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return false;
    }
    return true;
}

class GlDeviceTest : public ::testing::Test {
protected:
    // Makes the Direct3D object, then the device, then the surface ReadBackBuffer copies into. A
    // fatal failure here keeps the test body from running.
    void SetUp() override
    {
        m_pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
        ASSERT_TRUE(m_pD3D) << "no OpenGL 4.5 through EGL surfaceless";
        m_Parameters = WindowedParameters(kWidth, kHeight);
        m_Parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        // Comes after the defaults and before the device is made, so that an override has the last
        // word.
        AdjustParameters(m_Parameters);
        ASSERT_NO_FATAL_FAILURE(CreateTestDevice(m_pD3D.Get(), m_Parameters, m_pDevice));
        ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(
                      kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                      m_pReadBack.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
    }

    // A fixture's own presentation parameters.
    virtual void AdjustParameters(D3DPRESENT_PARAMETERS&) {}

    template <class TInterface>
    ComPtr<TInterface> Shader(const char* source)
    {
        const auto assembled = Platform::Shader::AssembleShader(source);
        // Fatal assertions work only in functions returning void, so a failure here is recorded
        // and the test goes on.
        EXPECT_TRUE(assembled.succeeded) << assembled.errors;
        ComPtr<TInterface> pShader;
        HRESULT hr;
        // The two create calls take different interface pointers, so the branch not taken must not
        // be compiled at all.
        if constexpr (std::is_same_v<TInterface, IDirect3DVertexShader9>)
            hr = m_pDevice->CreateVertexShader(assembled.tokens.data(),
                                               pShader.ReleaseAndGetAddressOf());
        else
            hr = m_pDevice->CreatePixelShader(assembled.tokens.data(),
                                              pShader.ReleaseAndGetAddressOf());
        EXPECT_EQ(hr, D3D_OK);
        return pShader;
    }

    // Replaces the shaders held in m_pVs and m_pPs and loads the 16x16 matrix into c0 to c3. A
    // test drawing to a target of another size has to set its own matrix after this call.
    void UseShaders(const char* vs, const char* ps)
    {
        m_pVs = Shader<IDirect3DVertexShader9>(vs);
        m_pPs = Shader<IDirect3DPixelShader9>(ps);
        ASSERT_EQ(m_pDevice->SetVertexShader(m_pVs.Get()), D3D_OK);
        ASSERT_EQ(m_pDevice->SetPixelShader(m_pPs.Get()), D3D_OK);
        ASSERT_EQ(m_pDevice->SetVertexShaderConstantF(0, kPixelToClip, 4), D3D_OK);
    }

    // A clockwise quad over pixels [x0, x1) x [y0, y1) by Direct3D's pixel-centre rule.
    static void Quad(float x0, float y0, float x1, float y1, float out[4][2])
    {
        // Pixel centres lie on whole numbers, so [2, 6) becomes 1.5 to 5.5 and covers the centres
        // 2, 3, 4 and 5. The order is top left, top right, bottom left, bottom right: a strip as
        // it stands, or the list 0 1 2, 2 1 3.
        const float corners[4][2] = {{x0 - 0.5f, y0 - 0.5f},
                                     {x1 - 0.5f, y0 - 0.5f},
                                     {x0 - 0.5f, y1 - 0.5f},
                                     {x1 - 0.5f, y1 - 0.5f}};
        std::memcpy(out, corners, sizeof corners);
    }

    // Must be called between BeginScene and EndScene. It sets the vertex format but leaves shaders
    // and render states to the test. A failed assertion returns from this helper only, not from
    // the test.
    void DrawColorQuad(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f)
    {
        float corners[4][2];
        Quad(x0, y0, x1, y1, corners);
        ColorVertex vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {corners[i][0], corners[i][1], z, color};
        ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(ColorVertex)),
                  D3D_OK);
    }

    // Texture coordinates run (0,0) at the quad's top left to (1,1) at its bottom right unless
    // the caller gives one direction for the whole quad.
    void DrawTexQuad(float x0, float y0, float x1, float y1, const float* pDirection = nullptr)
    {
        float corners[4][2];
        Quad(x0, y0, x1, y1, corners);
        const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        TexVertex vertices[4];
        for (int i = 0; i < 4; ++i) {
            vertices[i] = {corners[i][0], corners[i][1], 0.5f, uv[i][0], uv[i][1], 0.0f};
            // Writes over u, v and w, which lie next to each other. With the same direction at all
            // four corners, interpolation cannot change it.
            if (pDirection)
                std::memcpy(&vertices[i].u, pDirection, 3 * sizeof(float));
        }
        ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), D3D_OK);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(TexVertex)),
                  D3D_OK);
    }

    // Clears the colour and the depth buffer (whose contents are undefined until cleared).
    void ClearAll(D3DCOLOR color)
    {
        // Depth 1 is the farthest, so later draws pass the usual less-or-equal test. The clear
        // keeps to the current viewport.
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0),
                  D3D_OK);
    }

    // The back buffer as D3DCOLOR values, row 0 the top.
    std::vector<D3DCOLOR> ReadBackBuffer()
    {
        // The leading :: is needed: without it the name would find this member, not the free
        // function.
        return ::ReadBackBuffer(m_pDevice.Get(), m_pReadBack.Get());
    }

    static D3DCOLOR At(const std::vector<D3DCOLOR>& pixels, UINT x, UINT y)
    {
        return pixels[y * kWidth + x];
    }

    // Every pixel inside [x0, x1) x [y0, y1) is inside, every other outside.
    static void ExpectRect(const std::vector<D3DCOLOR>& pixels, UINT x0, UINT y0, UINT x1, UINT y1,
                           D3DCOLOR inside, D3DCOLOR outside)
    {
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                EXPECT_TRUE(Near(At(pixels, x, y), in ? inside : outside))
                    << "pixel " << x << "," << y << " is " << std::hex << At(pixels, x, y);
            }
    }

    // A texture of width x height texels given row by row as D3DCOLOR values.
    ComPtr<IDirect3DTexture9> MakeTexture(UINT width, UINT height,
                                          std::initializer_list<D3DCOLOR> texels)
    {
        ComPtr<IDirect3DTexture9> pTexture;
        EXPECT_EQ(m_pDevice->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           pTexture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        auto texel = texels.begin();
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x, ++texel)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, &*texel,
                            4);
        EXPECT_EQ(pTexture->UnlockRect(0), D3D_OK);
        return pTexture;
    }

    // lead is the cube face for a cube texture and empty for a 2D one, so the same code calls
    // LockRect(face, 0, ...) or LockRect(0, ...). Only level 0 is written.
    template <class TTexture, class... Lead>
    static void Fill(TTexture* pTexture, D3DCOLOR color, Lead... lead)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pTexture->LockRect(lead..., 0, &locked, nullptr, 0), D3D_OK);
        D3DSURFACE_DESC desc;
        pTexture->GetLevelDesc(0, &desc);
        // Rows start Pitch bytes apart, which need not be Width * 4.
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, &color, 4);
        ASSERT_EQ(pTexture->UnlockRect(lead..., 0), D3D_OK);
    }

    // Members are destroyed in reverse order: the shaders and the surface go before the device,
    // and the device before the Direct3D object.
    ComPtr<IDirect3D9> m_pD3D;
    ComPtr<IDirect3DDevice9> m_pDevice;
    ComPtr<IDirect3DSurface9> m_pReadBack;
    ComPtr<IDirect3DVertexShader9> m_pVs;
    ComPtr<IDirect3DPixelShader9> m_pPs;
    // Kept after SetUp for tests that reset the device or make another one from it.
    D3DPRESENT_PARAMETERS m_Parameters;
};

}  // namespace GlTest
