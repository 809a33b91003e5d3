// Geometry objects: picking with rays and screen points, clones, and key frames read from
// several mesh frames, on the recording device.
#include "Scene/GeomObject.h"
#include "Effects/Material.h"
#include "Graphics/RenderStateManager.h"
#include "MeshTestSupport.h"
#include "Objects/Camera.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Scene/SoftwareMesh.h"

#include <cfloat>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>

namespace {

using Corners = std::vector<std::array<float, 3>>;

// A triangle in the plane z = depth that covers the point (0, 0).
Corners TriangleAt(float depth)
{
    // The corners sit well away from (0, 0): the slanted edge runs along x + y = 2. A line along z
    // through the origin therefore meets the inside of the triangle and no edge, while one through
    // x = -5 misses it clearly.
    return {{-1, -1, depth}, {3, -1, depth}, {-1, 3, depth}};
}

// A square of side 2 * half in the plane z = depth, as two triangles sharing the diagonal
// from (-half, -half) to (half, half).
ScenePack::Mesh SquareAt(float depth, float half)
{
    // The index order fixes the face numbers that the picking tests expect. Face 0 (0, 1, 2) is
    // the half where x >= y, and face 1 (0, 2, 3) is the half where x <= y.
    return PackMesh(
        kStaticFormat,
        {{-half, -half, depth}, {half, -half, depth}, {half, half, depth}, {-half, half, depth}},
        {0, 1, 2, 0, 2, 3});
}

class GeomObjectTest : public CMeshDeviceTest {};

// Each case builds one object with a mesh per depth and moves it, along with the ray's origin, 100
// units along x. The expected hit at x = 100 then comes out only if the placement is applied to
// the vertices and the point is returned in world space.
TEST_F(GeomObjectTest, TheHitNearestTheOriginWinsOnTheWholeLineThroughTheRay)
{
    struct Case {
        const char* What;
        std::vector<float> Depths;  // one triangle mesh per entry, in mesh order
        D3DXVECTOR3 Origin, Direction;
        bool Hits;
        float HitZ;
    };
    for (const Case& c : {
             // In the fourth case the origin lies at z = 7, between the triangles. The one at 5 is
             // 2 units behind it and the one at 10 is 3 units ahead, so 5 wins: distance counts
             // without its sign. The first two cases swap the mesh order to show that the order
             // does not decide between unequal distances.
             Case{"near mesh second", {10, 5}, {0, 0, 0}, {0, 0, 1}, true, 5},
             Case{"near mesh first", {5, 10}, {0, 0, 0}, {0, 0, 1}, true, 5},
             Case{"pointing away still hits", {5, 10}, {0, 0, 0}, {0, 0, -1}, true, 5},
             Case{"a hit behind the origin is nearer", {5, 10}, {0, 0, 7}, {0, 0, 1}, true, 5},
             Case{"beside both", {5, 10}, {-5, 0, 0}, {0, 0, 1}, false, 0},
             Case{"parallel to both", {5, 10}, {0, 0, 0}, {1, 0, 0}, false, 0},
         }) {
        SCOPED_TRACE(c.What);
        std::vector<ScenePack::Mesh> meshes;
        for (float depth : c.Depths)
            meshes.push_back(PackMesh(kStaticFormat, TriangleAt(depth), {0, 1, 2}));
        GeomObject object(PackGeom("Picked", meshes), nullptr);
        object.SetLocalMatrix(Translated(100, 0, 0));
        // The local matrix takes part in picking only through the world matrix made here. The
        // argument is an identity, so the whole placement is the shift by 100.
        object.Update(Translated(0, 0, 0));
        // A value that no case can produce as a hit. When the ray misses, IntersectRay has to
        // leave the output as it was, which the else branch below checks.
        D3DXVECTOR3 hit(-1, -1, -1);
        const D3DXVECTOR3 origin = c.Origin + D3DXVECTOR3(100, 0, 0);
        ASSERT_EQ(object.IntersectRay(&hit, origin, c.Direction), c.Hits);
        if (c.Hits)
            ExpectVector(hit, 100, 0, c.HitZ);
        else
            ExpectVector(hit, -1, -1, -1);
    }
}

TEST_F(GeomObjectTest, EqualDistancesKeepTheEarlierFace)
{
    // Expected face numbers are positions in the packed index list, so mesh optimizing is switched
    // off before the object is built.
    Mesh::SetOptimizeMeshes(false);
    GeomObject object(PackGeom("Square", {SquareAt(5, 1)}), nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    struct Case {
        const char* What;
        D3DXVECTOR3 Origin;
        UINT Face;
    };
    // The point (0.5, 0.5) lies on the diagonal x = y, so both triangles are met at the same
    // distance of 5. Face 0 is expected, which means a later face replaces the current best only
    // when it is strictly nearer.
    for (const Case& c : {Case{"on the shared diagonal", {0.5f, 0.5f, 0}, 0},
                          Case{"inside the second triangle only", {-0.5f, 0.5f, 0}, 1},
                          Case{"inside the first triangle only", {0.5f, -0.5f, 0}, 0}}) {
        SCOPED_TRACE(c.What);
        D3DXVECTOR3 point;
        UINT face = 99;
        // Asks the mesh directly, since the object's own call reports no face. The world matrix is
        // passed in as an argument, so no Update is needed beforehand.
        ASSERT_TRUE(object.GetMesh(0)->IntersectRay(&point, &face, c.Origin, {0, 0, 1}, identity));
        EXPECT_EQ(face, c.Face);
        ExpectVector(point, c.Origin.x, c.Origin.y, 5);
    }
}

// IntersectScreenPoint takes no camera, only pixel coordinates, so view, projection and viewport
// must be in place before it is called. The distance it reports is measured from the eye and is
// negative for a hit behind it.
TEST_F(GeomObjectTest, AScreenPointPicksWithTheCachedCameraAndSignsTheDistance)
{
    D3DVIEWPORT9 viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    ASSERT_EQ(m_pDevice->SetViewport(&viewport), D3D_OK);
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, std::numbers::pi_v<float> / 4, 640.0f / 480.0f, 1.0f,
                               100.0f);
    // The matrices go through the state manager and not straight to the device, because its cached
    // copies are what the picking is expected to read.
    m_pManager->SetTransformCached(D3DTS_VIEW, &view);
    m_pManager->SetTransformCached(D3DTS_PROJECTION, &projection);

    struct Case {
        const char* What;
        // A Distance of 0 in a hitting case is no expected value. It marks the case where only a
        // lower bound of 10 is checked.
        float Depth, Half, X, Y;
        bool Hits;
        float Distance;
    };
    for (const Case& c : {
             // The eye is at z = -10, so the board at 0 is 10 ahead and the board at -20 is 10
             // behind, giving -10. Pixel (400, 200) meets the plane z = 0 near (1.38, 0.69), about
             // 10.12 from the eye. At that depth the view reaches about 5.5 sideways and 4.1 up,
             // so the ray through the corner pixel passes far outside a square of half size 1.
             Case{"in front, centre", 0, 5, 320, 240, true, 10},
             Case{"in front, off centre", 0, 5, 400, 200, true, 0},
             Case{"the line crosses it behind the eye", -20, 5, 320, 240, true, -10},
             Case{"a corner beside a small square", 0, 1, 0, 0, false, 0},
         }) {
        SCOPED_TRACE(c.What);
        GeomObject object(PackGeom("Board", {SquareAt(c.Depth, c.Half)}), nullptr);
        object.Update(Translated(0, 0, 0));
        float distance = 1234;
        ASSERT_EQ(object.IntersectScreenPoint(c.X, c.Y, &distance), c.Hits);
        if (!c.Hits)
            EXPECT_EQ(distance, 1234);
        else if (c.Distance != 0)
            EXPECT_NEAR(distance, c.Distance, 1e-3f);
        else
            EXPECT_GT(distance, 10.0f);  // off centre the hit lies further than the board's centre
    }
}

// Three boards of the same height, 50 units from the eye, are compared: one centred, one reaching
// far past the left edge of the view and one behind the eye. All the queries depend on the camera
// applied at the start, and each board needs its Update before it is asked.
TEST_F(GeomObjectTest, ScreenRectsFrustumTestsAndPickingFollowTheAppliedCamera)
{
    D3DVIEWPORT9 viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    ASSERT_EQ(m_pDevice->SetViewport(&viewport), D3D_OK);
    Camera camera("cam");  // at the origin, looking down -z
    camera.Apply();
    const auto board = [](float left, float right, float depth) {
        return PackMesh(
            kStaticFormat,
            {{left, -5, depth}, {right, -5, depth}, {right, 5, depth}, {left, 5, depth}},
            {0, 1, 2, 0, 2, 3});
    };
    struct Rect {
        float MinX, MinY, MaxX, MaxY;
    };
    const auto rectOf = [&](GeomObject& object) {
        // The rectangle starts as zeros, so the FLT_MAX values expected for the board behind the
        // eye have to be written by GetScreenRect itself.
        Rect r{};
        object.GetScreenRect(&camera, &r.MinX, &r.MinY, &r.MaxX, &r.MaxY);
        return r;
    };
    GeomObject centred(PackGeom("Centred", {board(-5, 5, -50)}), nullptr);
    centred.Update(IdentityMatrix());
    const Rect inside = rectOf(centred);
    // The board is symmetric about the view axis, so its left and right edges mirror each other
    // around x = 320 and add up to 640. Top and bottom do the same around y = 240.
    EXPECT_NEAR(inside.MinX + inside.MaxX, 640.0f, 1e-3f);
    EXPECT_NEAR(inside.MinY + inside.MaxY, 480.0f, 1e-3f);
    EXPECT_GT(inside.MinX, 0.0f);
    EXPECT_LT(inside.MaxX, 640.0f);
    EXPECT_GT(inside.MaxX, 320.0f);

    // Reaching far out to the left: the edges are cut at the left side and clamped there.
    GeomObject across(PackGeom("Across", {board(-1000, 5, -50)}), nullptr);
    across.Update(IdentityMatrix());
    const Rect cut = rectOf(across);
    EXPECT_NEAR(cut.MinX, 0.0f, 1e-3f);
    // Both boards end at x = 5 at the same depth and have the same height. Cutting the left side
    // must therefore leave the right and top edges where they were.
    EXPECT_NEAR(cut.MaxX, inside.MaxX, 1e-3f);
    EXPECT_NEAR(cut.MinY, inside.MinY, 1e-3f);

    // Behind the eye: an empty rectangle, out of the frustum, and not picked although the
    // line through the cursor meets it (a ray pointing away still hits).
    GeomObject behind(PackGeom("Behind", {board(-5, 5, 50)}), nullptr);
    behind.Update(IdentityMatrix());
    const Rect none = rectOf(behind);
    // With each minimum above its maximum the rectangle holds no point. Callers can recognise the
    // empty result by that order, and growing it by a first point would give exactly that point.
    EXPECT_EQ(none.MinX, FLT_MAX);
    EXPECT_EQ(none.MinY, FLT_MAX);
    EXPECT_EQ(none.MaxX, -FLT_MAX);
    EXPECT_EQ(none.MaxY, -FLT_MAX);

    EXPECT_TRUE(centred.IsAnyMeshInFrustum(true));
    EXPECT_TRUE(across.IsAnyMeshInFrustum(true));
    EXPECT_FALSE(behind.IsAnyMeshInFrustum(true));
    EXPECT_FALSE(behind.IsAnyMeshInFrustum(false));
    EXPECT_TRUE(centred.IntersectScreenPoint(320, 240, nullptr));
    EXPECT_FALSE(behind.IntersectScreenPoint(320, 240, nullptr));
    // The hit behind the eye was refused by the mesh's visibility test and not by the ray test.
    // With the test switched off, the same pixel picks the same board.
    behind.GetMesh(0)->SetVisibilityTest(false);
    EXPECT_TRUE(behind.IntersectScreenPoint(320, 240, nullptr));
}

// The same 300 rays are cast twice through the same IntersectRay call, first while the mesh has no
// tree and then after BuildTriangleTrees. The first pass is the reference for the second, so the
// order of the two passes must be kept.
TEST_F(GeomObjectTest, TheTriangleTreeAgreesWithTestingEveryTriangle)
{
    // A bumpy 12 x 12 height field: a steep line from above crosses it exactly once.
    constexpr int kCells = 12;
    Corners grid;
    std::vector<uint16_t> indices;
    for (int y = 0; y <= kCells; ++y)
        for (int x = 0; x <= kCells; ++x)
            grid.push_back({static_cast<float>(x - kCells / 2), static_cast<float>(y - kCells / 2),
                            0.5f * std::sin(0.9f * static_cast<float>(x)) *
                                std::cos(0.7f * static_cast<float>(y))});
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            // Vertices are stored row by row with 13 in each row, so the vertex above is 13
            // further on. For x = 2, y = 1 the corner is 15 and the one above is 28, which gives
            // the triangles (15, 16, 28) and (16, 29, 28). The highest index is 168, and the field
            // has 288 triangles.
            const auto corner = static_cast<uint16_t>(y * (kCells + 1) + x);
            const auto above = static_cast<uint16_t>(corner + kCells + 1);
            for (uint16_t index : {corner, uint16_t(corner + 1), above, uint16_t(corner + 1),
                                   uint16_t(above + 1), above})
                indices.push_back(index);
        }
    GeomObject field(PackGeom("Field", {PackMesh(kStaticFormat, grid, indices)}), nullptr);
    // Turned and moved, not scaled.
    D3DXMATRIX turn, world;
    D3DXMatrixRotationYawPitchRoll(&turn, 0.4f, -0.3f, 1.1f);
    // D3DX matrices act on row vectors, so the left factor comes first: the field is turned about
    // its own origin and then moved. Without scaling, lengths are equal in both spaces, and the
    // nearest hit is the same in either one.
    world = turn * Translated(20, -7, 3);
    field.SetLocalMatrix(world);
    field.Update(IdentityMatrix());
    const Mesh& mesh = *field.GetMesh(0);

    // Rays from above the field (in its own frame) towards points in and around it.
    std::mt19937 random(7);
    // The field reaches only from -6 to 6, so a spread of 9 also yields rays that pass beside it.
    // Starting heights lie between 4.2 and 7.8, above the highest possible bump of 0.5.
    std::uniform_real_distribution<float> spread(-9.0f, 9.0f);
    struct Ray {
        D3DXVECTOR3 Origin, Direction;
    };
    std::vector<Ray> rays;
    for (int i = 0; i < 300; ++i) {
        const D3DXVECTOR3 from(spread(random), spread(random), 6.0f + spread(random) * 0.2f);
        const D3DXVECTOR3 to(spread(random) * 0.8f, spread(random) * 0.8f, 0.0f);
        // Steep enough that the line meets the field once: at most one cell sideways per
        // unit of height.
        D3DXVECTOR3 direction = to - from;
        // Sideways movement is cut to a tenth while the drop stays whole. At most 16.2 * 0.1 =
        // 1.62 units sideways fall on a drop of at least 4.2, a slope under 0.39 along each axis.
        // A single crossing matters because two hits at nearly equal distance could be ranked
        // differently by the two searches.
        direction.x *= 0.1f;
        direction.y *= 0.1f;
        Ray ray;
        D3DXVec3TransformCoord(&ray.Origin, &from, &world);
        // A direction must be turned but not moved, so it goes through TransformNormal, which
        // ignores the translation, while the origin goes through TransformCoord.
        D3DXVec3TransformNormal(&ray.Direction, &direction, &world);
        rays.push_back(ray);
    }
    std::vector<std::optional<D3DXVECTOR3>> everyTriangle;
    for (const Ray& ray : rays) {
        D3DXVECTOR3 point;
        everyTriangle.push_back(mesh.IntersectRay(&point, nullptr, ray.Origin, ray.Direction, world)
                                    ? std::optional(point)
                                    : std::nullopt);
    }
    // Makes sure that the recorded results came from testing every triangle. With a tree already
    // present, the comparison below would check the tree against itself.
    ASSERT_TRUE(mesh.GetTriangleTree().IsEmpty());
    field.BuildTriangleTrees();
    // Children at the root show that the field was really divided. A single leaf would test all
    // the triangles again and prove nothing about the descent.
    ASSERT_FALSE(mesh.GetTriangleTree().Children.empty());
    int hits = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        D3DXVECTOR3 point;
        const bool bHit =
            mesh.IntersectRay(&point, nullptr, rays[i].Origin, rays[i].Direction, world);
        ASSERT_EQ(bHit, everyTriangle[i].has_value()) << i;
        if (!bHit)
            continue;
        ++hits;
        // The tree works in object space: the same point up to the rounding of the way there.
        const D3DXVECTOR3 offset = point - *everyTriangle[i];
        EXPECT_LT(D3DXVec3Length(&offset), 1e-4f) << i;
    }
    // Bounds on both sides keep the comparison meaningful: some rays must hit and some must miss,
    // otherwise one of the two outcomes would go unchecked.
    EXPECT_GT(hits, 100);
    EXPECT_LT(hits, 300);

    // One triangle: the root is a single leaf.
    GeomObject single(PackGeom("One", {PackMesh(kStaticFormat, TriangleAt(1), {0, 1, 2})}),
                      nullptr);
    single.BuildTriangleTrees();
    const TriangleTreeNode& leaf = single.GetMesh(0)->GetTriangleTree();
    EXPECT_EQ(leaf.Triangles.size(), 1u);
    EXPECT_TRUE(leaf.Children.empty());
}

// Clones are made twice from the branch Holder > Tree > Leaf, first sharing the vertex data and
// then copying it. Clone walks the children, names each copy by adding the suffix and registers it
// in the scene, so the copies are looked up there by name.
TEST_F(GeomObjectTest, ClonesMirrorTheBranchShareOrCopyTheBuffersAndCopyMaterialsOncePerSuffix)
{
    Scene scene(m_pDevice.Get());
    auto* pHolder = new GeomObject("Holder");
    auto* pTree =
        new GeomObject(PackGeom("Tree", {PackMesh(kStaticFormat, kQuad, {0, 1, 2})}), nullptr);
    auto* pLeaf = new GeomObject(
        PackGeom("Leaf", {PackMesh(kStaticFormat, TriangleAt(1), {0, 1, 2})}), nullptr);
    pHolder->AddChild(pTree);
    pTree->AddChild(pLeaf);
    for (Object* pObject :
         {static_cast<Object*>(pHolder), static_cast<Object*>(pTree), static_cast<Object*>(pLeaf)})
        scene.AddObject(pObject);
    // Tree and Leaf wear one material.
    scene.AddMaterial("Bark", std::make_unique<Material>("Bark"));
    Material* pBark = scene.FindMaterial("Bark");
    pTree->GetMesh(0)->SetMaterial(pBark);
    pLeaf->GetMesh(0)->SetMaterial(pBark);

    {
        const CLogMark mark;
        EXPECT_EQ(pTree->Clone("_x", nullptr, nullptr, false, true, true), nullptr);
        EXPECT_NE(mark.Text().find("Object Tree: cannot be cloned without a scene"),
                  std::string::npos);
    }

    // A null parent hangs the copy under the source's own parent, here Holder. The false after it
    // asks for shared vertices: the clone gets a Mesh of its own, but that mesh refers to the
    // source's buffers and vertex data.
    GeomObject* pShared = pTree->Clone("_2", &scene, nullptr, false, true, true);
    ASSERT_NE(pShared, nullptr);
    EXPECT_EQ(scene.FindGeomObject("Tree_2"), pShared);
    EXPECT_EQ(pShared->GetParent(), pHolder);
    GeomObject* pLeafCopy = scene.FindGeomObject("Leaf_2");
    ASSERT_NE(pLeafCopy, nullptr);
    EXPECT_EQ(pLeafCopy->GetParent(), pShared);
    EXPECT_EQ(pShared->GetChildren(), std::vector<Object*>{pLeafCopy});
    const Mesh* pSource = pTree->GetMesh(0);
    const Mesh* pSharing = pShared->GetMesh(0);
    EXPECT_NE(pSharing, pSource);
    EXPECT_EQ(pSharing->GetOwner(), pShared);
    EXPECT_EQ(pSharing->GetRefCount(), 1);
    EXPECT_EQ(pSharing->GetManagedVertexBuffer(), pSource->GetManagedVertexBuffer());
    EXPECT_EQ(pSharing->GetManagedIndexBuffer(), pSource->GetManagedIndexBuffer());
    EXPECT_EQ(&pSharing->GetVertexData(), &pSource->GetVertexData());
    // The material calls reach every mesh's material; a replacement only the meshes wearing it.
    pTree->SetAlphaRef(7);
    EXPECT_EQ(pBark->GetAlphaRef(), 7);
    EXPECT_FALSE(pTree->IsTransparent());
    scene.AddMaterial("Pine", std::make_unique<Material>("Pine"));
    Material* pPine = scene.FindMaterial("Pine");
    // The replacement comes first and the material to be replaced second. Leaf wears Bark, so
    // asking to replace Pine changes nothing, and only the next call, which names Bark, takes
    // effect.
    pLeaf->ReplaceMaterial(pPine, pPine);
    EXPECT_EQ(pLeaf->GetMesh(0)->GetMaterial(), pBark);
    pLeaf->ReplaceMaterial(pPine, pBark);
    EXPECT_EQ(pLeaf->GetMesh(0)->GetMaterial(), pPine);
    pLeaf->ReplaceMaterial(pBark, pPine);
    // One copy of the material per suffix, in the scene's map, shared down the branch.
    Material* pBark2 = scene.FindMaterial("Bark_2");
    ASSERT_NE(pBark2, nullptr);
    EXPECT_NE(pBark2, pBark);
    // Tree and Leaf wore the same Bark when they were cloned, so both copies must find the one
    // Bark_2 and not make two.
    EXPECT_EQ(pSharing->GetMaterial(), pBark2);
    EXPECT_EQ(pLeafCopy->GetMesh(0)->GetMaterial(), pBark2);
    EXPECT_EQ(pTree->GetMesh(0)->GetMaterial(), pBark);

    // A copying clone hung below the source itself: its own vertices and vertex buffer, and
    // the recursion does not reach the copy it has just hung there.
    GeomObject* pOwn = pTree->Clone("_3", &scene, pTree, true, true, true);
    ASSERT_NE(pOwn, nullptr);
    EXPECT_EQ(pOwn->GetParent(), pTree);
    // By the time the children are walked, Tree_3 may itself be a child of Tree. Exactly one
    // child, Leaf_3, and no object called Tree_3_3 show that the walk covers only the children
    // present before the copy was attached.
    ASSERT_EQ(pOwn->GetChildren().size(), 1u);
    EXPECT_EQ(pOwn->GetChildren()[0]->GetName(), "Leaf_3");
    EXPECT_EQ(scene.FindObject("Tree_3_3", kObjectPlain), nullptr);
    const Mesh* pCopied = pOwn->GetMesh(0);
    EXPECT_NE(pCopied->GetManagedVertexBuffer(), pSource->GetManagedVertexBuffer());
    EXPECT_EQ(pCopied->GetManagedVertexBuffer()->GetName(), "Tree_mesh00_clone");
    // Copying applies to the vertices alone. The index buffer stays shared even here, so a change
    // to it would show in both meshes.
    EXPECT_EQ(pCopied->GetManagedIndexBuffer(), pSource->GetManagedIndexBuffer());
    // Addresses are compared first and contents second: the copy has to be a separate array
    // holding the same bytes.
    EXPECT_NE(&pCopied->GetVertexData(), &pSource->GetVertexData());
    EXPECT_EQ(pCopied->GetVertexData(), pSource->GetVertexData());
    EXPECT_EQ(pCopied->GetMaterial()->GetName(), "Bark_3");
    EXPECT_EQ(0, std::memcmp(pCopied->GetManagedVertexBuffer()->GetData(false),
                             pSource->GetVertexData().data(), pSource->GetVertexData().size()));
}

// A record whose frame f moves every vertex of the triangle by f along x.
ScenePack::GeomObject AnimatedRecord(const std::vector<int>& timesMs)
{
    ScenePack::GeomObject message = PackGeom("Flag", {}, 0);
    // Times are given in milliseconds, while the finished key frames hold seconds, so 250 becomes
    // 0.25. Vertex 1 starts at x = 3 and is at 3, 4 and 5 in frames 0, 1 and 2.
    for (size_t f = 0; f < timesMs.size(); ++f) {
        auto* pFrame = message.add_meshframe();
        pFrame->set_time(timesMs[f]);
        Corners corners = TriangleAt(0);
        for (auto& corner : corners)
            corner[0] += static_cast<float>(f);
        *pFrame->add_mesh() = PackMesh(kStaticFormat, corners, {0, 1, 2});
    }
    return message;
}

// Three mesh frames give one drawable mesh plus three key frames of SoftwareMesh. The test checks
// the blending between them and their reference counts, then the records whose frames do not match
// and so yield no key frames at all.
TEST_F(GeomObjectTest, KeyFramesComeOnlyFromFramesThatAgree)
{
    GeomObject animated(AnimatedRecord({0, 100, 250}), nullptr);
    ASSERT_EQ(animated.GetMeshCount(), 1u);
    const auto& keyFrames = animated.GetKeyFrames();
    ASSERT_EQ(keyFrames.size(), 3u);
    for (size_t f = 0; f < 3; ++f) {
        ASSERT_EQ(keyFrames[f].Meshes.size(), 1u);
        ASSERT_EQ(keyFrames[f].Meshes[0]->GetVertexCount(), 3u);
        EXPECT_FLOAT_EQ(keyFrames[f].Meshes[0]->GetVertices()[1].Position.x, 3.0f + f);
    }
    EXPECT_FLOAT_EQ(keyFrames[2].Time, 0.25f);

    // Blending writes positions and normals into the buffer's data; the ends are exact.
    Mesh& mesh = *animated.GetMesh(0);
    const SoftwareMesh& a = *keyFrames[0].Meshes[0];
    const SoftwareMesh& b = *keyFrames[2].Meshes[0];
    // Reads a vertex from the buffer's data by stepping with the mesh's own vertex size. The bytes
    // are copied out with memcpy, so no alignment or type of the raw data is assumed.
    const auto bufferVertex = [&](size_t i) {
        SoftwareMesh::Vertex v;
        std::memcpy(&v, mesh.GetManagedVertexBuffer()->GetData(false) + i * mesh.GetVertexSize(),
                    sizeof(v));
        return v;
    };
    mesh.BlendFrames(1.0f, a, b);
    const SoftwareMesh::Vertex last = bufferVertex(2);
    // The 24 bytes are the three position and three normal floats. Comparing bits and not rounded
    // values demands that a fraction of 1 gives exactly the second frame.
    EXPECT_EQ(std::memcmp(&last, &b.GetVertices()[2], 24), 0);
    mesh.BlendFrames(0.5f, a, b);
    // Halfway between x = 3 in frame 0 and x = 5 in frame 2 is 4. The later blend with 0 must
    // return to frame 0 exactly, so each blend starts from the key frames and not from what the
    // last one left in the buffer.
    EXPECT_FLOAT_EQ(bufferVertex(1).Position.x, 4.0f);
    mesh.BlendFrames(0.0f, a, b);
    const SoftwareMesh::Vertex first = bufferVertex(0);
    EXPECT_EQ(std::memcmp(&first, &a.GetVertices()[0], 24), 0);

    // A copy holds its own references to the same key-frame meshes.
    {
        GeomObject copy(animated, "FlagCopy", false);
        EXPECT_EQ(copy.GetKeyFrames()[1].Meshes[0], keyFrames[1].Meshes[0]);
        EXPECT_EQ(keyFrames[1].Meshes[0]->GetRefCount(), 2);
    }
    EXPECT_EQ(keyFrames[1].Meshes[0]->GetRefCount(), 1);

    struct Case {
        const char* What;
        ScenePack::GeomObject Record;
        const char* Line;  // null: no line, no key frames
    };
    ScenePack::GeomObject fewerVertices = AnimatedRecord({0, 100});
    // Only the stated count changes and the bytes still hold three vertices, so this record fails
    // on the count and not on its length. Each of these records differs from a valid pair of
    // frames in a single respect.
    fewerVertices.mutable_meshframe(1)->mutable_mesh(0)->set_numvertices(2);
    ScenePack::GeomObject extraMesh = AnimatedRecord({0, 100});
    *extraMesh.mutable_meshframe(1)->add_mesh() = extraMesh.meshframe(1).mesh(0);
    ScenePack::GeomObject noNormals = AnimatedRecord({0, 100});
    *noNormals.mutable_meshframe(1)->mutable_mesh(0) =
        PackMesh(D3DFVF_XYZ | D3DFVF_TEX1, TriangleAt(0), {0, 1, 2});
    ScenePack::GeomObject shortBytes = AnimatedRecord({0, 100});
    // Three vertices of 32 bytes need 96, so 40 bytes end inside the second one. The count still
    // says 3, which leaves the length check to catch it.
    shortBytes.mutable_meshframe(1)->mutable_mesh(0)->mutable_vertices()->resize(40);
    for (const Case& c : {
             Case{"one frame", AnimatedRecord({0}), nullptr},
             Case{"equal times", AnimatedRecord({0, 100, 100}),
                  "frame 2: time 100 does not ascend"},
             Case{"falling times", AnimatedRecord({100, 0}), "frame 1: time 0 does not ascend"},
             Case{"another vertex count", fewerVertices, "frame 1: mesh 0 has 2 vertices, not 3"},
             Case{"another mesh count", extraMesh, "frame 1: 2 meshes, not 1"},
             Case{"no normals", noNormals, "frame 1: mesh 0: key-frame vertices of format"},
             Case{"short vertex bytes", shortBytes, "frame 1: mesh 0: vertex bytes short"},
         }) {
        SCOPED_TRACE(c.What);
        const CLogMark mark;
        GeomObject object(c.Record, nullptr);
        // One bad frame drops all the key frames, even those before it, as with the times 0, 100,
        // 100. The mesh of the first frame survives, so the object can still be drawn unanimated.
        EXPECT_EQ(object.GetMeshCount(), 1u);
        EXPECT_TRUE(object.GetKeyFrames().empty());
        if (c.Line)
            EXPECT_NE(
                mark.Text().find(std::string("Object Flag: mesh frames not animated: ") + c.Line),
                std::string::npos)
                << mark.Text();
        else
            EXPECT_EQ(mark.Text(), "");
    }
}

}  // namespace
