// Drawing a scene on the recording device: the render queue's order, geometry objects and their
// overrides, lights and debug overlay, the mesh's device calls, and the frame update.
#include "Graphics/DebugInfo.h"
#include "Platform/System/Paths.h"
#include "Scene/Light.h"
#include "Scene/Octree.h"
#include "Scene/RenderQueue.h"
#include "SceneDrawTestSupport.h"

#include <bit>
#include <filesystem>
#include <limits>
#include <map>

namespace {

class SceneDrawTest : public CSceneDrawTest {
protected:
    // The meshes drawn, in order, named "<object>/<mesh>", told apart by the vertex buffer and
    // offset bound to stream 0 before each draw.
    std::vector<std::string> DrawnMeshes(const std::vector<GeomObject*>& objects)
    {
        std::map<std::pair<const void*, DWORD>, std::string> names;
        for (GeomObject* pObject : objects)
            for (size_t m = 0; m < pObject->GetMeshCount(); ++m) {
                Mesh* pMesh = pObject->GetMesh(m);
                names[{pMesh->GetVertexBuffer(), pMesh->GetManagedVertexBuffer()->GetOffset()}] =
                    pObject->GetName() + "/" + std::to_string(m);
            }
        std::vector<std::string> drawn;
        std::pair<const void*, DWORD> stream0{};
        for (const RecordedCall& call : Recorder().GetCalls()) {
            if (call.Method == "SetStreamSource" && call.Args[0] == 0)
                stream0 = {call.Object, call.Args[1]};
            if (call.Method == "DrawIndexedPrimitive") {
                const auto found = names.find(stream0);
                drawn.push_back(found == names.end() ? "?" : found->second);
            }
        }
        return drawn;
    }
    std::vector<RecordedCall> Calls(const std::string& method)
    {
        std::vector<RecordedCall> found;
        for (const RecordedCall& call : Recorder().GetCalls())
            if (call.Method == method)
                found.push_back(call);
        return found;
    }
    // One frame of the scene, the call log cleared first.
    void Frame()
    {
        Recorder().ClearCalls();
        m_pScene->Update();
    }
    // A box mesh in another vertex format, so in another pooled vertex buffer.
    static ScenePack::Mesh OtherFormatBox()
    {
        return PackMesh(D3DFVF_XYZ | D3DFVF_NORMAL, BoxCorners(10.0f), kBoxIndices);
    }
};

TEST_F(SceneDrawTest, TheQueueDrawsFarObjectsThenBufferGroupsNearToFarThenTransparentFarToNear)
{
    GeomObject* pFar = AddGeom("Far", {0, 200, 0});
    GeomObject* pNear = AddGeom("Near", {0, 100, 0});
    GeomObject* pOther = AddGeom("Other", {0, 50, 0}, {OtherFormatBox()});
    GeomObject* pGlassNear = AddGeom("GlassNear", {0, 100, 0}, {PackBox(10)}, true);
    GeomObject* pGlassFar = AddGeom("GlassFar", {0, 200, 0}, {PackBox(10)}, true);
    // Two meshes of one object at one distance keep their mesh order.
    GeomObject* pPair = AddGeom("Pair", {0, 300, 0}, {PackBox(10), PackBox(5)});
    // Far objects are the application's: a sky with order 2 and one with order 0.
    GeomObject sky(PackGeom("Sky", {PackBox(20)}), m_pScene.get());
    GeomObject stars(PackGeom("Stars", {PackBox(30)}), m_pScene.get());
    sky.SetLocalMatrix(Translated(0, 100, 0));
    stars.SetLocalMatrix(Translated(0, 100, 0));
    sky.UpdateHierarchy();
    stars.UpdateHierarchy();
    FarObject farSky(&sky), farStars(&stars);
    farSky.SetOrder(2);
    m_pScene->GetRenderQueue().AddObject(&farSky);
    m_pScene->GetRenderQueue().AddObject(&farStars);

    Frame();
    const std::vector<std::string> drawn =
        DrawnMeshes({pFar, pNear, pOther, pGlassNear, pGlassFar, pPair, &sky, &stars});
    ASSERT_EQ(drawn.size(), 9u);
    EXPECT_EQ(drawn[0], "Stars/0");
    EXPECT_EQ(drawn[1], "Sky/0");
    EXPECT_EQ(drawn[7], "GlassFar/0");
    EXPECT_EQ(drawn[8], "GlassNear/0");
    // Within the shared buffer near to far, the pair in mesh order; Other in its own group.
    std::vector<std::string> shared;
    for (size_t i = 2; i < 7; ++i)
        if (drawn[i] != "Other/0")
            shared.push_back(drawn[i]);
    EXPECT_EQ(shared, (std::vector<std::string>{"Near/0", "Far/0", "Pair/0", "Pair/1"}));
    const auto other = std::find(drawn.begin(), drawn.end(), "Other/0");
    EXPECT_TRUE(other == drawn.begin() + 2 || other == drawn.begin() + 6)
        << "a buffer group is drawn together";

    // The far objects drew with the depth test off and the far plane out of the way.
    bool bFarProjection = false;
    for (const RecordedCall& call : Calls("SetTransform"))
        if (call.Args[0] == D3DTS_PROJECTION) {
            const auto projection = call.DataAs<D3DMATRIX>();
            bFarProjection = bFarProjection || (projection._33 == 0.0f &&
                                                std::bit_cast<DWORD>(projection._43) == 0x3f7fffef);
        }
    EXPECT_TRUE(bFarProjection);

    // Removing an object keeps the others in their order.
    std::vector<RenderQueueObjectPart*> before = m_pScene->GetRenderQueue().GetParts();
    m_pScene->RemoveObject(pNear);
    std::erase(before, pNear->GetPart(0));
    EXPECT_EQ(m_pScene->GetRenderQueue().GetParts(), before);
    delete pNear;
    m_pScene->GetRenderQueue().RemoveObject(&farSky);
    m_pScene->GetRenderQueue().RemoveObject(&farStars);
}

TEST_F(SceneDrawTest, ANaNPositionSortsAtDistanceZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GeomObject* pLost = AddGeom("Lost", {nan, 0, 0}, {PackBox(10), PackBox(5)});
    ApplyCamera();
    pLost->GetPart(0)->ComputeSortKey();
    pLost->GetPart(1)->ComputeSortKey();
    EXPECT_EQ(pLost->GetPart(0)->GetDistanceKey(), 0.0f);
    EXPECT_EQ(pLost->GetPart(1)->GetDistanceKey(), 0.0001f);
}

}  // namespace
