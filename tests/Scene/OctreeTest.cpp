// The octree of static objects, the occluders, the triangle and cube test, and frustum clipping
// of meshes.
#include "Scene/Octree.h"
#include "Scene/FrustumClipping.h"
#include "Scene/Occluders.h"
#include "Scene/TriangleCube.h"
#include "SceneDrawTestSupport.h"

#include <cstring>

namespace {

using OctreeTest = CSceneDrawTest;

TEST_F(OctreeTest, RegionsOutsideTheFrustumCullTheirObjectsAndStraddlersStayWithTheRoot)
{
    // One box wholly in the low-x high-y quarter of the scene box, one in the high-x low-y
    // quarter, and a large one across the middle that only the root can hold.
    struct {
        GeomObject* pQuarterA;
        GeomObject* pQuarterB;
        GeomObject* pMiddle;
    } const layout = {AddGeom("QuarterA", {-300, 300, 0}), AddGeom("QuarterB", {300, -300, 0}),
                      AddGeom("Middle", {0, 0, 0}, {PackBox(50)})};
    // Neither a billboard nor an object without meshes is static.
    AddGeom("bb_Tree", {-300, 300, 0});
    m_pScene->AddObject(new GeomObject("Empty"));
    m_pScene->GetRoot()->UpdateHierarchy();

    COctreeManager& octree = m_pScene->GetOctreeManager();
    m_pScene->RebuildOctree();
    ASSERT_EQ(octree.GetStaticObjects().size(), 3u);
    EXPECT_TRUE(layout.pQuarterA->IsStatic());
    const COctreeNode& root = octree.GetRoot();
    EXPECT_EQ(root.GetObjects().size(), 3u);
    // Child 0 is low x, high y; child 3 high x, low y.
    ASSERT_EQ(root.GetChildren().size(), 4u);
    ASSERT_EQ(root.GetChildren()[0]->GetObjects().size(), 1u);
    EXPECT_EQ(root.GetChildren()[0]->GetObjects()[0]->pObject, layout.pQuarterA);
    ASSERT_EQ(root.GetChildren()[3]->GetObjects().size(), 1u);
    EXPECT_EQ(root.GetChildren()[3]->GetObjects()[0]->pObject, layout.pQuarterB);
    EXPECT_TRUE(root.GetChildren()[1]->GetObjects().empty());
    int nodes = 0;
    std::function<void(const COctreeNode&)> count = [&](const COctreeNode& node) {
        ++nodes;
        for (const auto& pChild : node.GetChildren())
            count(*pChild);
    };
    count(root);
    EXPECT_EQ(nodes, 85);

    // From (-300, 250, 0) along +y only QuarterA lies ahead: QuarterB's quarter is behind the
    // camera, the middle box's root crosses the frustum and keeps it drawn.
    m_pCamera->SetLocalMatrix(LookingAlongY(-300, 250, 0));
    ApplyCamera();
    m_pScene->CullStaticObjects();
    EXPECT_FALSE(layout.pQuarterA->IsOctreeCulled());
    EXPECT_TRUE(layout.pQuarterB->IsOctreeCulled());
    EXPECT_FALSE(layout.pMiddle->IsOctreeCulled());
    EXPECT_EQ(m_pScene->GetCulledStaticObjectCount(), 1);

    // Turning culling off clears the flags at once; culling does nothing while off.
    m_pScene->SetOctreeEnabled(false);
    EXPECT_EQ(m_pScene->GetCulledStaticObjectCount(), 0);
    m_pScene->CullStaticObjects();
    EXPECT_EQ(m_pScene->GetCulledStaticObjectCount(), 0);
    m_pScene->SetOctreeEnabled(true);
    m_pScene->CullStaticObjects();
    EXPECT_TRUE(layout.pQuarterB->IsOctreeCulled());

    // Moving makes an object leave the tree, drawn again; a second removal does nothing.
    layout.pQuarterB->MakeDynamic();
    EXPECT_FALSE(layout.pQuarterB->IsOctreeCulled());
    EXPECT_EQ(octree.GetStaticObjects().size(), 2u);
    EXPECT_TRUE(root.GetChildren()[3]->GetObjects().empty());
    m_pScene->RemoveStaticObject(layout.pQuarterB);
    m_pScene->RemoveStaticObject(static_cast<Object*>(m_pCamera));  // never in the tree
    EXPECT_EQ(octree.GetStaticObjects().size(), 2u);

    // A second build starts from an empty list.
    m_pScene->RebuildOctree();
    EXPECT_EQ(octree.GetStaticObjects().size(), 3u);
    EXPECT_EQ(octree.GetRoot().GetObjects().size(), 3u);
}

TEST_F(OctreeTest, ACloneOfACulledStaticObjectIsDrawnAndJoinsTheTreeAtTheNextBuild)
{
    GeomObject* pBehind = AddGeom("Behind", {300, -300, 0});
    m_pScene->GetRoot()->UpdateHierarchy();
    m_pScene->RebuildOctree();
    m_pCamera->SetLocalMatrix(LookingAlongY(-300, 250, 0));
    ApplyCamera();
    m_pScene->CullStaticObjects();
    ASSERT_TRUE(pBehind->IsStatic());
    ASSERT_TRUE(pBehind->IsOctreeCulled());

    GeomObject* pCopy = pBehind->Clone("_2", m_pScene.get(), nullptr, false, true, false);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_FALSE(pCopy->IsStatic());
    m_pScene->CullStaticObjects();
    EXPECT_FALSE(pCopy->IsOctreeCulled());
    EXPECT_EQ(m_pScene->GetCulledStaticObjectCount(), 1);

    m_pScene->RebuildOctree();
    m_pScene->CullStaticObjects();
    EXPECT_TRUE(pCopy->IsStatic());
    EXPECT_TRUE(pCopy->IsOctreeCulled());
    EXPECT_EQ(m_pScene->GetCulledStaticObjectCount(), 2);
}

TEST_F(OctreeTest, ExcludedSkinnedAndMovingObjectsStayOutOfTheTree)
{
    GeomObject* pExcluded = AddGeom("Excluded", {0, 0, 0});
    GeomObject* pKept = AddGeom("Kept", {50, 0, 0});
    COctreeManager& octree = m_pScene->GetOctreeManager();
    m_pScene->AddExcludedStaticObject("Excluded");
    {
        CLogMark mark;
        m_pScene->AddExcludedStaticObject("Nobody");
        EXPECT_TRUE(mark.Contains("Error at function COctreeManager::AddExcludedStaticObject no "
                                  "object with name Nobody"));
    }
    m_pScene->GetRoot()->UpdateHierarchy();
    m_pScene->RebuildOctree();
    ASSERT_EQ(octree.GetStaticObjects().size(), 1u);
    EXPECT_EQ(octree.GetStaticObjects()[0]->pObject, pKept);
    // An excluded top-level object is made dynamic with everything below it.
    EXPECT_FALSE(pExcluded->IsStatic());

    // With no static objects culling leaves every flag as it was.
    pKept->MakeDynamic();
    pExcluded->SetOctreeCulled(true);
    ApplyCamera();
    m_pScene->CullStaticObjects();
    EXPECT_TRUE(pExcluded->IsOctreeCulled());
}

TEST_F(OctreeTest, ANodeWithCornersOnAPlaneIsOutsideIt)
{
    GeomObject* pObject = AddGeom("Cube", {0.5f, 0.5f, 0.5f}, {PackBox(0.5f)});
    m_pScene->GetRoot()->UpdateHierarchy();
    COctreeStaticObject record;
    record.pObject = pObject;
    m_pScene->GetOctreeManager().UpdateStaticObjectBounds(record);
    COctreeNode node;
    node.Build({&record}, nullptr, 0);
    // Five planes that pass everything and x <= 0, which the box's face x = 0 only touches.
    D3DXPLANE planes[6];
    for (D3DXPLANE& plane : planes)
        plane = {0, 0, 0, 1};
    planes[2] = {-1, 0, 0, 0};
    node.MarkVisibility(planes);
    EXPECT_FALSE(node.IsVisible());
    EXPECT_TRUE(pObject->IsOctreeCulled());
    planes[2] = {1, 0, 0, 0};
    node.MarkVisibility(planes);
    EXPECT_TRUE(node.IsVisible());
    EXPECT_FALSE(node.IsFullyVisible());  // the face x = 0 is on the plane
    planes[2] = {1, 0, 0, 0.5f};
    node.MarkVisibility(planes);
    EXPECT_TRUE(node.IsFullyVisible());
    EXPECT_FALSE(pObject->IsOctreeCulled());
}

// ---- Occluders ----

class OccluderTest : public CSceneDrawTest {
protected:
    // A 100 x 100 quad flat in its local z, turned to stand in the plane y = y0 across the
    // camera's axis.
    GeomObject* AddWall(const std::string& name, float y0)
    {
        GeomObject* pWall = AddGeom(
            name, {0, 0, 0},
            {PackMesh(kStaticFormat, {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}},
                      {0, 1, 2, 0, 2, 3})});
        pWall->SetLocalMatrix(D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, y0, 0, 1));
        return pWall;
    }
    static void BoxCorners(const D3DXVECTOR3& centre, float half, D3DXVECTOR3 (&corners)[8])
    {
        for (int i = 0; i < 8; ++i)
            corners[i] = centre + D3DXVECTOR3(i & 1 ? half : -half, i & 2 ? half : -half,
                                              i & 4 ? half : -half);
    }
    bool Hidden(const D3DXVECTOR3& centre, float half)
    {
        D3DXVECTOR3 corners[8];
        BoxCorners(centre, half, corners);
        return m_pScene->GetOccluderManager().IsHidden(corners);
    }
};

TEST_F(OccluderTest, AWallHidesWhatIsWhollyBehindItSeenFromEitherSide)
{
    COccluderManager& occluders = m_pScene->GetOccluderManager();
    // Without occluders the manager stays off and its update does nothing.
    occluders.Update(m_pCamera);
    EXPECT_FALSE(occluders.IsActive());

    GeomObject* pWall = AddWall("WallOccluder01", 0.0f);
    EXPECT_FALSE(pWall->IsVisible());
    EXPECT_FALSE(pWall->GetOcclusionTest());
    ApplyCamera();
    occluders.Update(m_pCamera);
    ASSERT_EQ(occluders.GetActiveOccluders().size(), 1u);
    EXPECT_TRUE(occluders.IsActive());

    struct Case {
        const char* What;
        D3DXVECTOR3 Centre;
        bool Hidden;
    };
    const Case cases[] = {
        {"behind the middle", {0, 100, 0}, true},
        {"in front", {0, -50, 0}, false},
        // The shadow doubles in size from the wall at y = 0 to y = 100.
        {"wholly in the widening shadow", {90, 100, 0}, true},
        {"one side out of the shadow", {98, 100, 0}, false},
        {"far behind, inside the shadow", {0, 1000, 0}, true},
        {"far behind, outside the shadow", {0, 1000, 700}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hidden(c.Centre, 5.0f), c.Hidden) << c.What;

    // From the other side (looking along -y from y = 200) the region behind flips.
    m_pCamera->SetLocalMatrix(D3DXMATRIX(-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 200, 0, 1));
    ApplyCamera();
    occluders.Update(m_pCamera);
    EXPECT_TRUE(Hidden({0, -100, 0}, 5.0f));
    EXPECT_FALSE(Hidden({0, 100, 0}, 5.0f));

    // Without a camera the active list stays as it was.
    occluders.Update(nullptr);
    EXPECT_EQ(occluders.GetActiveOccluders().size(), 1u);

    // A wall behind the camera is not active.
    m_pCamera->SetLocalMatrix(LookingAlongY(0, 500, 0));
    ApplyCamera();
    occluders.Update(m_pCamera);
    EXPECT_TRUE(occluders.GetActiveOccluders().empty());

    // The scene switches its occluders off and on again.
    m_pScene->DisableOcclusion();
    EXPECT_FALSE(occluders.IsActive());
    m_pScene->EnableOcclusion();
    EXPECT_TRUE(occluders.IsActive());
}

// ---- The triangle and cube test ----

TEST(TriangleCubeTest, TableOfTrianglesAgainstTheUnitCube)
{
    struct Case {
        const char* What;
        D3DXVECTOR3 A, B, C;
        int Expected;  // 0: intersects
    };
    const Case cases[] = {
        {"vertex inside", {0.1f, 0.1f, 0.1f}, {5, 5, 5}, {5, 6, 5}, 0},
        {"vertex exactly on a face", {0.5f, 0, 0}, {3, 0, 0}, {3, 1, 0}, 0},
        {"wholly beyond one face", {0.6f, -2, -2}, {0.6f, 2, -2}, {0.7f, 0, 3}, 1},
        {"beyond an edge bevel", {0.9f, 0.9f, -3}, {0.9f, 0.9f, 3}, {1.5f, 0.6f, 0}, 1},
        {"beyond a corner bevel", {0.8f, 0.8f, 0.8f}, {1, 0.6f, 0.6f}, {0.6f, 1, 0.6f}, 1},
        {"edge through the cube", {-2, 0, 0}, {2, 0, 0}, {2, 5, 5}, 0},
        {"large triangle cutting through, no vertex or edge inside",
         {-10, -10, 0.1f},
         {10, -10, 0.1f},
         {0, 10, 0.1f},
         0},
        {"parallel to a diagonal and missing", {2, 2, 2}, {3, 3, 3}, {2, 3, 2}, 1},
        {"near miss beside a corner", {0.6f, 0.6f, -1}, {0.6f, 0.6f, 1}, {1.6f, 0.6f, 0}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TriangleCubeIntersect(c.A, c.B, c.C), c.Expected) << c.What;

    // The wrappers map any box (corners in either order) onto the cube.
    const D3DXVECTOR3 low(10, 20, 30), high(12, 24, 38);
    EXPECT_TRUE(TriangleIntersectsBox(high, low, {11, 22, 34}, {50, 50, 50}, {50, 51, 50}));
    EXPECT_TRUE(TriangleIntersectsBox(low, high, {11, 22, 34}, {50, 50, 50}, {50, 51, 50}));
    EXPECT_FALSE(TriangleIntersectsBox(low, high, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    const BoxRecord box{{10, 20, 30}, {12, 24, 38}};
    EXPECT_TRUE(TriangleIntersectsBoxRecord(box, {{11, 22, 34, 50, 50, 50, 50, 51, 50}}));
    EXPECT_FALSE(TriangleIntersectsBoxRecord(box, {{0, 0, 0, 1, 0, 0, 0, 1, 0}}));
}

// ---- Frustum clipping ----

TEST(FrustumClippingTest, PlanesOfTheIdentityAndVertexLayouts)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, identity);
    const D3DXPLANE expected[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1},
                                   {0, 1, 0, 1}, {0, 0, 1, 0},  {0, 0, -1, 1}};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(planes[i] == expected[i]) << "plane " << i;

    const VertexFormatLayout textured = VertexFormatLayout::FromFvf(kStaticFormat);
    EXPECT_EQ(textured.HasNormal, 1);
    EXPECT_EQ(textured.TexCoordCount, 1);
    EXPECT_EQ(textured.TexCoordOffset, 24);
    const VertexFormatLayout coloured = VertexFormatLayout::FromFvf(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(coloured.HasDiffuse, 0);
    EXPECT_EQ(coloured.TexCoordCount, 0);
    const VertexFormatLayout both = VertexFormatLayout::FromFvf(
        D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
    EXPECT_EQ(both.HasDiffuse, 1);
    EXPECT_EQ(both.DiffuseOffset, 24);
    EXPECT_EQ(both.TexCoordOffset, 32);
}

using FrustumClipperTest = CSceneDrawTest;

// The bytes a pooled buffer holds on the device, after committing it.
template <class ManagedBuffer>
std::vector<BYTE> DeviceBytes(ManagedBuffer& buffer)
{
    auto* pDeviceBuffer = buffer.GetBuffer();
    void* pData = nullptr;
    if (!pDeviceBuffer || pDeviceBuffer->Lock(0, 0, &pData, D3DLOCK_READONLY) != D3D_OK)
        return {};
    const BYTE* pStart = static_cast<const BYTE*>(pData) + buffer.GetOffset();
    std::vector<BYTE> bytes(pStart, pStart + buffer.GetSize());
    pDeviceBuffer->Unlock();
    return bytes;
}

template <class ManagedBuffer>
std::vector<BYTE> CopyBytes(ManagedBuffer& buffer)
{
    const BYTE* pData = buffer.GetData(false);
    return std::vector<BYTE>(pData, pData + buffer.GetSize());
}

TEST_F(FrustumClipperTest, TrianglesInsidePassOutsideVanishAndCrossingOnesAreCut)
{
    ApplyCamera();
    // At y = 0 (100 ahead of the camera) the view reaches |x| < 133.3 and |z| < 100.
    const std::vector<std::array<float, 3>> positions = {
        {-10, 0, -10}, {10, 0, -10}, {0, 0, 10},    // inside
        {500, 0, 0},   {600, 0, 0},  {500, 0, 50},  // wholly right of the view
        {50, 0, 0},    {150, 0, 0},  {50, 0, 20},   // two corners in, one out: a quad
        {50, 0, 0},    {150, 0, 0},  {150, 0, 20},  // one corner in: a triangle
    };
    GeomObject* pObject =
        AddGeom("Big", {0, 0, 0},
                {PackMesh(kStaticFormat, positions, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})});
    Mesh& mesh = *pObject->GetMesh(0);
    std::vector<uint16_t> indices(mesh.GetIndexData());
    auto pVertices = std::make_shared<std::vector<BYTE>>(mesh.GetVertexData());

    MeshFrustumClipper clipper(m_pCamera);
    clipper.Init(pVertices, indices, mesh.GetFVF());
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    clipper.Clip(world);
    // 3 + 0 + 6 + 3 indices; the crossing triangles made 2 + 2 new vertices.
    EXPECT_EQ(clipper.GetOutputIndexCount(), 12u);
    const auto* pOut = reinterpret_cast<const uint16_t*>(clipper.GetIndexBuffer()->GetData(false));
    EXPECT_EQ(std::vector<uint16_t>(pOut, pOut + 3),
              std::vector<uint16_t>(indices.begin(), indices.begin() + 3));
    const BYTE* pData = clipper.GetVertexBuffer()->GetData(false);
    for (UINT i = 3; i < 12; ++i) {
        float p[3];
        std::memcpy(p, pData + size_t{pOut[i]} * 32, 12);
        EXPECT_LE(p[0], 133.34f) << "index " << i;
    }

    // The device draws what each clip made: moved left, the inside triangle leaves the view
    // and the one right of it comes in, cut.
    std::vector<BYTE> previous;
    for (float shift : {0.0f, -400.0f}) {
        SCOPED_TRACE(shift);
        D3DXMatrixTranslation(&world, shift, 0, 0);
        clipper.Clip(world);
        const std::vector<BYTE> vertices = DeviceBytes(*clipper.GetVertexBuffer());
        EXPECT_EQ(vertices, CopyBytes(*clipper.GetVertexBuffer()));
        EXPECT_EQ(DeviceBytes(*clipper.GetIndexBuffer()), CopyBytes(*clipper.GetIndexBuffer()));
        EXPECT_NE(vertices, previous);
        previous = vertices;
    }

    // Moved far to the side, everything is clipped away.
    D3DXMatrixTranslation(&world, 5000, 0, 0);
    clipper.Clip(world);
    EXPECT_EQ(clipper.GetOutputIndexCount(), 0u);
}

}  // namespace
