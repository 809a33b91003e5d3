// The render-state manager on the OpenGL device: what a filtered set lets through is what the
// picture shows.
#include "GlPictureSupport.h"

#include <bit>

namespace {

using RenderStatePixelTest = CGlPictureTest;

TEST_F(RenderStatePixelTest, FogStartOfOneSetThroughTheManagerMovesTheFog)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(16, 16));
    // Linear table fog from 1.0 to 2.0: a quad at depth 0.5 lies before the fog and keeps its
    // colour. Had the device kept its fresh 0.0, a quarter of it would be fog.
    m_pManager->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_pManager->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    m_pManager->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(0, 0, 200));
    m_pManager->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(1.0f));
    m_pManager->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(2.0f));
    const D3DCOLOR red = D3DCOLOR_XRGB(200, 0, 0);
    const ScreenVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, red},
                                  {15.5f, -0.5f, 0.5f, 1.0f, red},
                                  {-0.5f, 15.5f, 0.5f, 1.0f, red},
                                  {15.5f, 15.5f, 0.5f, 1.0f, red}};
    Clear(0);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)),
              D3D_OK);
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    const GlPicture picture = ReadBack();
    EXPECT_LE(ChannelDistance(picture.At(8, 8), red), 3) << std::hex << picture.At(8, 8);
}

}  // namespace
