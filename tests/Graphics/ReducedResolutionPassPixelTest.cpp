// The reduced-resolution pass on the OpenGL device: what is drawn into the small target lands,
// stretched, in the viewport that was current, with its own depth buffer; the device's target,
// depth buffer and viewport come back. So with a back buffer of one sample a pixel, and of the
// four the player's smooth edges take. The steps of a slanted edge are smoothed before the
// stretch.
#include "GlPictureSupport.h"

#include "Graphics/ReducedResolutionPass.h"

namespace {

class ReducedResolutionPassPixelTest : public CGlPictureTest,
                                       public ::testing::WithParamInterface<D3DMULTISAMPLE_TYPE> {
protected:
    // A quad from x0 to x1, from the top of the target down to an edge from (x0, bottom0) to
    // (x1, bottom1), at depth z.
    void DrawQuad(float x0, float x1, float bottom0, float bottom1, float z, D3DCOLOR color)
    {
        const ScreenVertex quad[4] = {{x0 - 0.5f, -0.5f, z, 1.0f, color},
                                      {x1 - 0.5f, -0.5f, z, 1.0f, color},
                                      {x0 - 0.5f, bottom0 - 0.5f, z, 1.0f, color},
                                      {x1 - 0.5f, bottom1 - 0.5f, z, 1.0f, color}};
        m_pManager->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)),
                  D3D_OK);
    }
};

TEST_P(ReducedResolutionPassPixelTest, DrawsIntoTheViewportAtHalfSizeAndRestoresTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(64, 32, GetParam()));
    const D3DCOLOR blue = D3DCOLOR_XRGB(0, 0, 200), red = D3DCOLOR_XRGB(200, 0, 0),
                   green = D3DCOLOR_XRGB(0, 200, 0), grey = D3DCOLOR_XRGB(90, 90, 90);
    // A letterboxed viewport; the back buffer's depth at the near plane, so that nothing drawn
    // at depth 0.5 could pass it.
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, blue, 0.0f, 0),
              D3D_OK);
    const D3DVIEWPORT9 letterbox = {0, 8, 64, 16, 0.0f, 1.0f};
    ASSERT_EQ(m_pDevice->SetViewport(&letterbox), D3D_OK);
    m_pManager->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_pManager->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    ComPtr<IDirect3DSurface9> pBackBuffer, pDepth;
    m_pDevice->GetRenderTarget(0, pBackBuffer.ReleaseAndGetAddressOf());
    m_pDevice->GetDepthStencilSurface(pDepth.ReleaseAndGetAddressOf());

    CReducedResolutionPass pass;
    EXPECT_FALSE(pass.Begin(m_pDevice.Get(), grey)) << "full size unless a scale is set";
    pass.SetScale(0.5f);
    // Twice, the second after a device reset gave the target up.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        ASSERT_TRUE(pass.Begin(m_pDevice.Get(), grey));
        D3DVIEWPORT9 reduced = {};
        m_pDevice->GetViewport(&reduced);
        EXPECT_EQ(reduced.X, 0u);
        EXPECT_EQ(reduced.Y, 0u);
        EXPECT_EQ(reduced.Width, 32u);
        EXPECT_EQ(reduced.Height, 8u);
        // Red on the left half, green on the right; the grey clear shows nowhere.
        DrawQuad(0, 16, 8, 8, 0.5f, red);
        DrawQuad(16, 32, 8, 8, 0.5f, green);
        pass.End();
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);

        ComPtr<IDirect3DSurface9> pTarget, pDepthAfter;
        m_pDevice->GetRenderTarget(0, pTarget.ReleaseAndGetAddressOf());
        m_pDevice->GetDepthStencilSurface(pDepthAfter.ReleaseAndGetAddressOf());
        EXPECT_EQ(pTarget.Get(), pBackBuffer.Get());
        EXPECT_EQ(pDepthAfter.Get(), pDepth.Get());
        D3DVIEWPORT9 restored = {};
        m_pDevice->GetViewport(&restored);
        EXPECT_EQ(restored.Y, 8u);
        EXPECT_EQ(restored.Height, 16u);

        const GlPicture picture = ReadBack();
        for (UINT y : {0u, 7u, 24u, 31u})
            EXPECT_LE(ChannelDistance(picture.At(32, y), blue), 3) << "row " << y;
        for (UINT y : {8u, 15u, 23u}) {
            EXPECT_LE(ChannelDistance(picture.At(4, y), red), 3) << "row " << y;
            EXPECT_LE(ChannelDistance(picture.At(59, y), green), 3) << "row " << y;
        }
        pass.OnLostDevice();
    }
}

TEST_P(ReducedResolutionPassPixelTest, SmoothsTheStepsOfASlantedEdgeBeforeTheStretch)
{
    constexpr UINT kWidth = 128, kHeight = 64;
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight, GetParam()));
    const D3DCOLOR dark = D3DCOLOR_XRGB(40, 50, 70), light = D3DCOLOR_XRGB(200, 210, 230);
    CReducedResolutionPass pass;
    pass.SetScale(0.5f);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    ASSERT_TRUE(pass.Begin(m_pDevice.Get(), dark));
    // Light above an edge that falls one pixel of the small target every eight.
    DrawQuad(0, 64, 8, 16, 0.5f, light);
    pass.End();
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);

    // How much light each column holds, in pixels: it grows by two every sixteen columns, by
    // whole steps of two unless the steps were smoothed.
    const GlPicture picture = ReadBack();
    std::vector<double> lightInColumn(kWidth, 0.0);
    for (UINT x = 0; x < kWidth; ++x)
        for (UINT y = 0; y < kHeight; ++y)
            lightInColumn[x] +=
                (static_cast<double>((picture.At(x, y) >> 8) & 0xFF) - 50.0) / 160.0;
    double largestClimb = 0.0;
    for (UINT x = 16; x + 17 < kWidth; ++x)
        largestClimb = std::max(largestClimb, lightInColumn[x + 1] - lightInColumn[x]);
    EXPECT_LT(largestClimb, 0.4);
    EXPECT_NEAR(lightInColumn[kWidth - 17] - lightInColumn[16], 12.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(BackBuffers, ReducedResolutionPassPixelTest,
                         ::testing::Values(D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_NONMASKABLE));

}  // namespace
