// A fixture scene on llvmpipe, written to scene-objects.png beside the test for a person to look
// at: a camera aimed at an animated sleigh with a runner below it, show-info on every object
// (axis arrows, names; one object behind the camera is named at the screen edge, with its key
// path drawn), and three quads named after their billboard modes drawn with their world
// matrices: "bb_Tree" turned about its Z axis towards the camera, "bb2_Cloud" facing it fully,
// "bb3Sign" with its Y axis against the camera's up. Each quad has a yellow strip at its top
// edge (local +Z for the first two, local +Y for the sign), so its facing shows.
#include "../Graphics/GlPictureSupport.h"
#include "Graphics/DebugInfo.h"
#include "Objects/Camera.h"
#include "Platform/System/Resources.h"
#include "SceneObjectTestSupport.h"

#include <filesystem>

#include <memory>
#include <numbers>

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;

class SceneObjectsPixelTest : public CGlPictureTest {
protected:
    // Two triangles from four local corners, through the world matrix.
    static void AddQuad(const D3DXMATRIX& world, const D3DXVECTOR3 (&corners)[4],
                        const D3DXCOLOR& color)
    {
        D3DXVECTOR3 p[4];
        for (int i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&p[i], &corners[i], &world);
        CDebugInfo::GetInstance()->AddTriangle(p[0], p[1], p[2], color);
        CDebugInfo::GetInstance()->AddTriangle(p[0], p[2], p[3], color);
    }

    // A quad of half-size 12 in the local XZ plane (facing local Y), its +Z edge yellow.
    static void AddFacingYQuad(const Object& object, const D3DXCOLOR& color)
    {
        const D3DXMATRIX& w = object.GetWorldMatrix();
        AddQuad(w, {{-12, 0, -12}, {12, 0, -12}, {12, 0, 12}, {-12, 0, 12}}, color);
        AddQuad(w, {{-12, 0.1f, 9}, {12, 0.1f, 9}, {12, 0.1f, 12}, {-12, 0.1f, 12}},
                D3DXCOLOR(1, 1, 0, 1));
    }

    // A quad in the local XY plane (facing local Z), its +Y edge yellow.
    static void AddFacingZQuad(const Object& object, const D3DXCOLOR& color)
    {
        const D3DXMATRIX& w = object.GetWorldMatrix();
        AddQuad(w, {{-12, -12, 0}, {12, -12, 0}, {12, 12, 0}, {-12, 12, 0}}, color);
        AddQuad(w, {{-12, 9, 0.1f}, {12, 9, 0.1f}, {12, 12, 0.1f}, {-12, 12, 0.1f}},
                D3DXCOLOR(1, 1, 0, 1));
    }

    // The debug overlay opens its font from the current folder: give it the baked one there.
    static CDebugInfo* DebugInfoWithBakedFont()
    {
        const CTempFolder folder;
        const Platform::Resource* pFont = Platform::FindResource("SmallFont.fnt");
        if (pFont)
            folder.Write("SmallFont.fnt",
                         std::string(reinterpret_cast<const char*>(pFont->pData), pFont->size));
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        CDebugInfo* pDebug = CDebugInfo::GetInstance();
        std::filesystem::current_path(previous);
        return pDebug;
    }
};

// Pixels of a colour (within a tolerance) inside columns [left, right).
int CountColor(const GlPicture& picture, D3DCOLOR color, UINT left, UINT right)
{
    int count = 0;
    for (UINT y = 0; y < picture.Height; ++y)
        for (UINT x = left; x < right; ++x)
            count += ChannelDistance(picture.At(x, y), color) <= 24 ? 1 : 0;
    return count;
}

TEST_F(SceneObjectsPixelTest, AnimatedHierarchyWithShowInfoAndTheThreeBillboardModes)
{
    ResetGlobalTimersForTesting();
    SetDebugTimerMode();
    GetGlobalTimer()->SetTime(0.0f);
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight));
    CDebugInfo* pDebug = DebugInfoWithBakedFont();

    Object root("root");
    Camera camera("Camera");
    root.AddChild(&camera);
    // From (0, −110, 45), aimed at a point above the origin.
    camera.SetLocalPosition(0.0f, -110.0f, 45.0f);
    camera.SetTargetPoint(D3DXVECTOR3(0.0f, 0.0f, 20.0f));

    // The sleigh runs from x = −40 to 40 over two seconds; the runner hangs below it.
    std::vector<int> times;
    for (int ms = 0; ms <= 2000; ms += 40)
        times.push_back(ms);
    ScenePack::ObjectProperties track = PackObject("Sleigh", times, 2000);
    for (int i = 0; i < track.matrixframe_size(); ++i) {
        D3DXMATRIX m;
        D3DXMatrixRotationZ(&m, 0.02f * static_cast<float>(i));
        m._41 = -40.0f + 1.6f * static_cast<float>(i);
        m._43 = 20.0f;
        WriteMatrix(track.mutable_matrixframe(i)->mutable_matrix(), m);
    }
    Object sleigh(track);
    Object runner("Runner");
    Object behind("BehindCamera");
    root.AddChild(&sleigh);
    sleigh.AddChild(&runner);
    runner.SetLocalPosition(0.0f, 0.0f, -15.0f);
    root.AddChild(&behind);
    behind.SetLocalPosition(40.0f, -260.0f, 60.0f);
    for (int ms : {0, 300})  // a short key path for the object behind the camera
        behind.AddKeyFrame(static_cast<uint32_t>(ms), Translated(40.0f, -260.0f + 0.2f * ms, 60));

    Object tree("bb_Tree"), cloud("bb2_Cloud");
    Object sign(PackObject("bb3Sign"));
    tree.SetBillboard(true);
    tree.SetBillboardFacesCameraPosition(true);
    cloud.SetBillboard(true);
    cloud.UseSphericalBillboard();
    D3DXMATRIX turned;
    D3DXMatrixRotationZ(&turned, 0.8f);  // turned away: the billboard undoes it
    turned._41 = -60.0f;
    turned._42 = 10.0f;
    tree.SetLocalMatrix(turned);
    cloud.SetLocalPosition(0.0f, 40.0f, 70.0f);
    D3DXMATRIX upright;
    D3DXMatrixRotationX(&upright, std::numbers::pi_v<float> / 2);
    upright._41 = 60.0f;
    upright._43 = 10.0f;
    sign.SetLocalMatrix(upright);
    for (Object* object : {&tree, &cloud, &sign})
        root.AddChild(object);
    for (Object* object : {static_cast<Object*>(&sleigh), &runner, &behind, &tree, &cloud, &sign})
        object->SetShowInfo(true);

    sleigh.PlayAnimation(0, 2000, 0.0f, 1.0f, -1, true, false);
    GetGlobalTimer()->SetTime(0.7f);
    SetSceneCamera(&camera);
    // The first walk places the camera; the second, after Apply, draws the overlays.
    for (Object* object : {static_cast<Object*>(&sleigh), &runner, &behind, &tree, &cloud, &sign})
        object->SetShowInfo(false);
    root.UpdateHierarchy();
    for (Object* object : {static_cast<Object*>(&sleigh), &runner, &behind, &tree, &cloud, &sign})
        object->SetShowInfo(true);

    ASSERT_NO_FATAL_FAILURE(Clear(D3DCOLOR_XRGB(20, 30, 60)));
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    camera.Apply();
    pDebug->Clear();
    root.UpdateHierarchy();  // the behind-camera name is drawn at once, here
    AddFacingYQuad(tree, D3DXCOLOR(0.1f, 0.7f, 0.2f, 1));
    AddFacingYQuad(cloud, D3DXCOLOR(0.8f, 0.8f, 0.9f, 1));
    AddFacingZQuad(sign, D3DXCOLOR(0.8f, 0.3f, 0.1f, 1));
    pDebug->Render();
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    const GlPicture picture = ReadBack();
    SetSceneCamera(nullptr);
    ASSERT_NO_FATAL_FAILURE(WritePicture(picture, ND_PICTURE_DIR "/scene-objects.png"));

    // The sleigh moved along its track: 0.7 s in is x = −12.
    EXPECT_NEAR(sleigh.GetPosition()[0], -12.0f, 1e-3f);
    // All three quads and their strips are on screen.
    EXPECT_GT(CountColor(picture, D3DCOLOR_XRGB(25, 178, 51), 0, kWidth), 500);
    EXPECT_GT(CountColor(picture, D3DCOLOR_XRGB(204, 204, 229), 0, kWidth), 500);
    EXPECT_GT(CountColor(picture, D3DCOLOR_XRGB(204, 76, 25), 0, kWidth), 500);
    EXPECT_GT(CountColor(picture, D3DCOLOR_XRGB(255, 255, 0), 0, kWidth), 150);
    // The name of the object behind the camera is pinned to an edge, in its pale red.
    const D3DCOLOR pinned = D3DCOLOR_XRGB(255, 178, 178);
    EXPECT_GT(CountColor(picture, pinned, 0, 120) +
                  CountColor(picture, pinned, kWidth - 120, kWidth),
              20);
}

}  // namespace
