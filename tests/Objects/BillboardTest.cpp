// Billboards: the "bb3" mode (against the camera's up), the "bb_" mode (about Z towards the
// camera position), the "bb2_" mode (facing the camera, keeping scale and position), and no
// scene camera.
#include "Objects/Camera.h"
#include "SceneObjectTestSupport.h"

#include <numbers>

namespace {

D3DXVECTOR3 Row(const D3DXMATRIX& m, int row)
{
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

class BillboardTest : public CSceneClockTest {
protected:
    void SetUp() override
    {
        CSceneClockTest::SetUp();
        m_Root.AddChild(&m_Camera);
        // Looking along +y from (0, −100, 0) with z up.
        m_Camera.SetLocalMatrix(D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -100, 0, 1));
        m_Root.UpdateHierarchy();
        m_Camera.UpdateView();
    }

    Object m_Root{"root"};
    Camera m_Camera{"cam"};
};

TEST_F(BillboardTest, FacingCameraUpTurnsLocalYAgainstTheUpVector)
{
    Object sign(PackObject("bb3Sign"));
    m_Root.AddChild(&sign);
    D3DXMATRIX tilted;  // local Y is world up, local Z world −y
    D3DXMatrixRotationX(&tilted, std::numbers::pi_v<float> / 2);
    sign.SetLocalMatrix(tilted);
    SetSceneCamera(&m_Camera);
    m_Root.UpdateHierarchy();
    ExpectNear(Row(sign.GetWorldMatrix(), 1), D3DXVECTOR3(0, 0, -1));
    ExpectNear(Row(sign.GetWorldMatrix(), 0), D3DXVECTOR3(-1, 0, 0));
    ExpectNear(Row(sign.GetWorldMatrix(), 2), D3DXVECTOR3(0, -1, 0));
}

TEST_F(BillboardTest, FacingCameraPositionTurnsAboutLocalZ)
{
    Object tree("bb_Tree");
    tree.SetBillboard(true);
    tree.SetBillboardFacesCameraPosition(true);
    m_Root.AddChild(&tree);
    tree.SetLocalPosition(-30.0f, -140.0f, 50.0f);  // the camera is at (30, 40) from it
    SetSceneCamera(&m_Camera);
    m_Root.UpdateHierarchy();
    const D3DXMATRIX& world = tree.GetWorldMatrix();
    ExpectNear(Row(world, 1), D3DXVECTOR3(0.6f, 0.8f, 0.0f));
    ExpectNear(Row(world, 0), D3DXVECTOR3(0.8f, -0.6f, 0.0f));
    ExpectNear(Row(world, 2), D3DXVECTOR3(0, 0, 1));
    ExpectNear(Row(world, 3), D3DXVECTOR3(-30.0f, -140.0f, 50.0f));
}

TEST_F(BillboardTest, SphericalFacesTheCameraAndKeepsOnlyScaleAndPosition)
{
    Object cloud("bb2_Cloud");
    cloud.SetBillboard(true);
    cloud.UseSphericalBillboard();
    m_Root.AddChild(&cloud);
    D3DXMATRIX scale, turn;
    D3DXMatrixScaling(&scale, 2.0f, 2.0f, 2.0f);
    D3DXMatrixRotationZ(&turn, 0.7f);  // discarded
    cloud.SetLocalMatrix(scale * turn);
    SetSceneCamera(&m_Camera);
    m_Root.UpdateHierarchy();
    const D3DXMATRIX& world = cloud.GetWorldMatrix();
    ExpectNear(Row(world, 1), D3DXVECTOR3(0, -2, 0));  // local Y at the camera
    ExpectNear(Row(world, 2), D3DXVECTOR3(0, 0, 2));   // local Z along the camera's up
    ExpectNear(Row(world, 0), D3DXVECTOR3(-2, 0, 0));
    ExpectNear(Row(world, 3), D3DXVECTOR3(0, 0, 0));
}

TEST_F(BillboardTest, WithoutASceneCameraBillboardsKeepTheirPlainWorldMatrix)
{
    Object sign(PackObject("bb3Sign")), tree("bb_Tree");
    tree.SetBillboard(true);
    for (Object* object : {&sign, &tree}) {
        m_Root.AddChild(object);
        object->SetLocalMatrix(Translated(1.0f, 2.0f, 3.0f));
    }
    SetSceneCamera(nullptr);
    m_Root.UpdateHierarchy();
    for (Object* object : {&sign, &tree})
        EXPECT_TRUE(object->GetWorldMatrix() == Translated(1.0f, 2.0f, 3.0f));
}

}  // namespace
