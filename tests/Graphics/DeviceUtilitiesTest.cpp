// Video-memory queries from the backend, and the material, light and cube-view helpers.
#include "Graphics/DeviceUtilities.h"
#include "GraphicsTestSupport.h"

namespace {

using DeviceUtilitiesTest = CRecordingDeviceTest;

TEST_F(DeviceUtilitiesTest, VideoMemoryComesFromTheDeviceAndFailsWithoutOne)
{
    DWORD bytes = 1;
    EXPECT_EQ(QueryVideoMemoryWmi(nullptr, &bytes), S_OK);
    EXPECT_EQ(bytes, m_pDevice->GetAvailableTextureMem());
    m_pManager->SetDevice(nullptr);
    EXPECT_EQ(QueryVideoMemoryDxDiag(nullptr, &bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
}

TEST(DeviceHelpersTest, FillMaterialLightAndCubeViews)
{
    D3DMATERIAL9 material;
    FillMaterial(&material, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(material.Ambient.b, 0.3f);
    EXPECT_EQ(material.Specular.r, 0.0f);
    D3DLIGHT9 light;
    FillLight(&light, D3DLIGHT_DIRECTIONAL, 0, 3, 4);
    EXPECT_FLOAT_EQ(light.Direction.z, 0.8f);
    EXPECT_EQ(light.Position.y, 3.0f);
    EXPECT_EQ(light.Range, 1000.0f);
    // Face 2 looks along +Y: a point above the origin lands on the view axis.
    D3DXMATRIX view;
    GetCubeMapViewMatrix(&view, 2);
    const D3DXVECTOR3 above(0, 5, 0);
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &above, &view);
    EXPECT_NEAR(out.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.y, 0.0f, 1e-5f);
    EXPECT_NEAR(out.z, 5.0f, 1e-5f);
}

}  // namespace
