// The device layer's pixel tests on Mesa's llvmpipe through EGL: a GL device of the picture's
// size handed to the process-wide render-state manager, read back as A8R8G8B8 rows, and compared
// with golden PNG pictures under data/golden within a tolerance (Mesa versions differ in the
// last bits of blending and sampling).
//
// Set ND_UPDATE_GOLDEN=1 in the environment to write the pictures a run draws over the golden
// ones (in the source tree) instead of comparing; look at them before committing them.
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Support/DeviceTestSupport.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A picture as D3DCOLOR values, row 0 the top.
struct GlPicture {
    UINT Width = 0, Height = 0;
    std::vector<D3DCOLOR> Pixels;

    D3DCOLOR At(UINT x, UINT y) const { return Pixels[y * Width + x]; }
};

// A pre-transformed vertex with a colour (D3DFVF_XYZRHW | D3DFVF_DIFFUSE).
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

// Largest difference of one colour channel between two pixels.
inline int ChannelDistance(D3DCOLOR a, D3DCOLOR b)
{
    int distance = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference =
            static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        distance = std::max(distance, std::abs(difference));
    }
    return distance;
}

class CGlPictureTest : public ::testing::Test {
protected:
    // A pixel counts as different when a channel differs by more than this ...
    static constexpr int kPixelTolerance = 40;
    // ... and a picture when more than this share of its pixels differ (one glyph changed in a
    // 320x128 picture moves about 150 pixels, 0.4%).
    static constexpr double kAllowedShare = 0.002;

    // With a multisample type, the back buffer and its depth buffer take that many samples a
    // pixel (its second level for the non-maskable type).
    void CreateDevice(UINT width, UINT height,
                      D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE)
    {
        m_pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
        ASSERT_TRUE(m_pD3D) << "no OpenGL 4.5 through EGL surfaceless";
        D3DPRESENT_PARAMETERS parameters = WindowedParameters(width, height);
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.MultiSampleType = multiSample;
        parameters.MultiSampleQuality = multiSample == D3DMULTISAMPLE_NONMASKABLE ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(CreateTestDevice(m_pD3D.Get(), parameters, m_pDevice));
        ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(
                      width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                      m_pReadBack.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        m_pManager = GetRenderStateManager();
        m_pManager->SetDevice(m_pDevice.Get());
    }

    void TearDown() override
    {
        if (!m_pManager)
            return;
        // The pools' shared buffers belong to this device: give them up before it goes.
        m_pManager->LoseDeviceObjects();
        m_pManager->SetDevice(nullptr);
    }

    void Clear(D3DCOLOR color)
    {
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0),
                  D3D_OK);
    }

    // A multisampled back buffer is read after a stretch resolves it, as Direct3D asks.
    GlPicture ReadBack()
    {
        D3DSURFACE_DESC desc;
        m_pReadBack->GetDesc(&desc);
        ComPtr<IDirect3DSurface9> pBack;
        EXPECT_EQ(
            m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, pBack.ReleaseAndGetAddressOf()),
            D3D_OK);
        D3DSURFACE_DESC back = {};
        pBack->GetDesc(&back);
        if (back.MultiSampleType == D3DMULTISAMPLE_NONE)
            return {desc.Width, desc.Height, ReadBackBuffer(m_pDevice.Get(), m_pReadBack.Get())};
        ComPtr<IDirect3DTexture9> pResolved;
        ComPtr<IDirect3DSurface9> pLevel;
        EXPECT_EQ(m_pDevice->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET,
                                           back.Format, D3DPOOL_DEFAULT,
                                           pResolved.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        pResolved->GetSurfaceLevel(0, pLevel.ReleaseAndGetAddressOf());
        EXPECT_EQ(m_pDevice->StretchRect(pBack.Get(), nullptr, pLevel.Get(), nullptr, D3DTEXF_NONE),
                  D3D_OK);
        EXPECT_EQ(m_pDevice->GetRenderTargetData(pLevel.Get(), m_pReadBack.Get()), D3D_OK);
        return {desc.Width, desc.Height, ReadSurface(m_pReadBack.Get())};
    }

    // Looks from eye to target with z up (a field of view of 0.9 over the read-back's shape), on
    // the device and in the manager's cache.
    void LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float nearPlane, float farPlane,
                D3DXMATRIX* pView, D3DXMATRIX* pProjection)
    {
        D3DSURFACE_DESC desc;
        m_pReadBack->GetDesc(&desc);
        const D3DXVECTOR3 up(0, 0, 1);
        D3DXMatrixLookAtLH(pView, &eye, &target, &up);
        D3DXMatrixPerspectiveFovLH(pProjection, 0.9f,
                                   static_cast<float>(desc.Width) / static_cast<float>(desc.Height),
                                   nearPlane, farPlane);
        m_pDevice->SetTransform(D3DTS_VIEW, pView);
        m_pDevice->SetTransform(D3DTS_PROJECTION, pProjection);
        m_pManager->SetTransformCached(D3DTS_VIEW, pView);
        m_pManager->SetTransformCached(D3DTS_PROJECTION, pProjection);
    }

    // A ground at z = 0 from x0 to x1 and y0 (nearColor) to y1 (farColor), unlit, untextured and
    // two-sided, drawn with depth.
    void DrawGround(float x0, float x1, float y0, float y1, D3DCOLOR nearColor, D3DCOLOR farColor)
    {
        struct Vertex {
            float x, y, z;
            D3DCOLOR color;
        };
        const Vertex ground[4] = {{x0, y0, 0, nearColor},
                                  {x1, y0, 0, nearColor},
                                  {x0, y1, 0, farColor},
                                  {x1, y1, 0, farColor}};
        const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        m_pDevice->SetTransform(D3DTS_WORLD, &identity);
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetPixelShader(nullptr);
        m_pDevice->SetTexture(0, nullptr);
        m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        m_pManager->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_pManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_pManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_pManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ground, sizeof(Vertex));
    }

    // Writes the picture as an RGB PNG file.
    static void WritePicture(const GlPicture& picture, const std::string& path)
    {
        std::vector<unsigned char> rgb;
        for (D3DCOLOR pixel : picture.Pixels)
            rgb.insert(rgb.end(),
                       {static_cast<unsigned char>(pixel >> 16),
                        static_cast<unsigned char>(pixel >> 8), static_cast<unsigned char>(pixel)});
        ASSERT_NE(stbi_write_png(path.c_str(), static_cast<int>(picture.Width),
                                 static_cast<int>(picture.Height), 3, rgb.data(),
                                 static_cast<int>(picture.Width) * 3),
                  0)
            << "cannot write " << path;
    }

    // Compares the picture with data/golden/<name>.png, or writes it there when asked to.
    void ExpectGolden(const GlPicture& picture, const std::string& name)
    {
        const std::string path = ND_TEST_DATA_DIR "/golden/" + name + ".png";
        const char* pUpdate = std::getenv("ND_UPDATE_GOLDEN");
        if (pUpdate && std::strcmp(pUpdate, "1") == 0) {
            WritePicture(picture, path);
            return;
        }
        int width = 0, height = 0, components = 0;
        stbi_uc* pGolden = stbi_load(path.c_str(), &width, &height, &components, 3);
        ASSERT_NE(pGolden, nullptr)
            << "no golden picture " << path << " (ND_UPDATE_GOLDEN=1 writes it)";
        std::unique_ptr<stbi_uc, void (*)(void*)> owner(pGolden, stbi_image_free);
        ASSERT_EQ(static_cast<UINT>(width), picture.Width);
        ASSERT_EQ(static_cast<UINT>(height), picture.Height);
        size_t differing = 0;
        for (size_t i = 0; i < picture.Pixels.size(); ++i) {
            const D3DCOLOR golden =
                D3DCOLOR_XRGB(pGolden[3 * i], pGolden[3 * i + 1], pGolden[3 * i + 2]);
            differing += ChannelDistance(picture.Pixels[i], golden) > kPixelTolerance ? 1 : 0;
        }
        EXPECT_LE(static_cast<double>(differing),
                  kAllowedShare * static_cast<double>(picture.Pixels.size()))
            << differing << " of " << picture.Pixels.size() << " pixels differ from " << path;
    }

    ComPtr<IDirect3D9> m_pD3D;
    ComPtr<IDirect3DDevice9> m_pDevice;
    ComPtr<IDirect3DSurface9> m_pReadBack;
    RenderStateManager* m_pManager = nullptr;
};
