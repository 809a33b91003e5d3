// Meshes and geometry objects built from pack records, with their buffers on the recording
// device.
#include "Scene/Mesh.h"
#include "../Graphics/GraphicsTestSupport.h"
#include "../Objects/SceneObjectTestSupport.h"
#include "MeshTestSupport.h"
#include "Scene/GeomObject.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace {

// Builds geometry objects from pack records made in memory and reads back what construction made
// of them. PackMesh and PackGeom shape the record, the GeomObject constructor turns it into
// meshes, and the tests compare formats, buffers, indices, bounds and log text with values worked
// out from the small input. The first two helpers read positions out of raw vertex bytes, so
// geometry can be compared after vertices were renumbered. Optimisation is a switch shared by all
// meshes, so its setting when an object is built matters.
D3DXVECTOR3 PositionOf(const Mesh& mesh, uint16_t vertex)
{
    D3DXVECTOR3 p;
    // The position is the first 12 bytes in these formats, so only the stride varies: vertex 2 of
    // a 32-byte format is read from byte 64.
    std::memcpy(&p, mesh.GetVertexData().data() + size_t{vertex} * mesh.GetVertexSize(), 12);
    return p;
}

// The triangles as sets of corner positions, whatever the face and vertex order.
std::multiset<std::array<float, 9>> TriangleSet(const Mesh& mesh)
{
    std::multiset<std::array<float, 9>> triangles;
    for (UINT t = 0; t < mesh.GetTriangleCount(); ++t) {
        std::array<std::array<float, 3>, 3> corners;
        for (int c = 0; c < 3; ++c) {
            const D3DXVECTOR3 p = PositionOf(mesh, mesh.GetIndex(3 * t + c));
            corners[c] = {p.x, p.y, p.z};
        }
        // Sorting the corners makes 3-2-1 and 1-3-2 the same triangle, so winding takes no part in
        // the comparison. The multiset still tells a lost or doubled triangle.
        std::sort(corners.begin(), corners.end());
        std::array<float, 9> flat;
        for (int c = 0; c < 3; ++c)
            std::copy(corners[c].begin(), corners[c].end(), flat.begin() + 3 * c);
        triangles.insert(flat);
    }
    return triangles;
}

class MeshTest : public CMeshDeviceTest {};

TEST_F(MeshTest, StaticRecordFillsPooledBuffersAndKnowsItsBoxAndCorners)
{
    GeomObject owner(PackGeom("Hut", {PackMesh(kStaticFormat, kQuad, {0, 1, 2, 0, 2, 3})}),
                     nullptr);
    ASSERT_EQ(owner.GetMeshCount(), 1u);
    const Mesh& mesh = *owner.GetMesh(0);
    EXPECT_EQ(mesh.GetFVF(), kStaticFormat);
    EXPECT_EQ(mesh.GetVertexSize(), 32u);
    EXPECT_EQ(mesh.GetVertexCount(), 4);
    EXPECT_EQ(mesh.GetIndexCount(), 6u);
    EXPECT_EQ(mesh.GetMaterialName(), "M");
    EXPECT_EQ(mesh.GetMaterial(), nullptr);
    EXPECT_FALSE(mesh.IsSkinned());

    const auto& vertexBuffer = *mesh.GetManagedVertexBuffer();
    EXPECT_EQ(vertexBuffer.GetName(), "Hut_mesh00");
    EXPECT_EQ(vertexBuffer.GetUsage(), DWORD{D3DUSAGE_WRITEONLY});
    EXPECT_EQ(vertexBuffer.GetSize(), 128u);
    EXPECT_EQ(mesh.GetManagedIndexBuffer()->GetFormat(), D3DFMT_INDEX16);
    // The pooled copies hold exactly the mesh's data; committing places them on the device.
    auto& vb = *mesh.GetManagedVertexBuffer();
    auto& ib = *mesh.GetManagedIndexBuffer();
    EXPECT_EQ(std::memcmp(vb.GetData(false), mesh.GetVertexData().data(), 128), 0);
    EXPECT_EQ(std::memcmp(ib.GetData(false), mesh.GetIndexData().data(), 12), 0);
    EXPECT_NE(vb.GetBuffer(), nullptr);
    EXPECT_NE(ib.GetBuffer(), nullptr);

    ExpectVector(mesh.GetLocalMin(), -1, 0, -4);
    ExpectVector(mesh.GetLocalMax(), 3, 5, 2);
    const D3DXVECTOR3* corners = mesh.GetCorners();
    ExpectVector(corners[0], -1, 0, -4);
    ExpectVector(corners[1], 3, 5, 2);
    ExpectVector(corners[2], -1, 0, 2);
    ExpectVector(corners[3], -1, 5, 2);
    ExpectVector(corners[4], 3, 0, 2);
    ExpectVector(corners[5], 3, 0, -4);
    ExpectVector(corners[6], 3, 5, -4);
    ExpectVector(corners[7], -1, 5, -4);
    D3DXVECTOR3 box;
    ExpectVector(*mesh.GetBoundsMax(&box, Translated(10, 20, 30)), 13, 25, 32);
}

TEST_F(MeshTest, SkinnedRecordSplitsBlendRecordsIntoADynamicBufferAndIsNotOptimised)
{
    // A 48-byte source vertex gives up 16 blend bytes, three weights and four packed bone indices,
    // to a separate record. What is left is position, normal and one texture set: 32 bytes, format
    // 0x112.
    ScenePack::Mesh record = PackMesh(kSkinnedFormat, kQuad, {2, 3, 0});
    auto* pBone = record.add_bone();
    pBone->set_name("Spine");
    pBone->set_index(258);  // low eight bits kept
    GeomObject owner(PackGeom("Deer", {record}), nullptr);
    const Mesh& mesh = *owner.GetMesh(0);
    EXPECT_EQ(mesh.GetFVF(), DWORD{0x112});
    EXPECT_EQ(mesh.GetVertexSize(), 32u);
    ASSERT_EQ(mesh.GetBlendRecords().size(), 4u);
    EXPECT_EQ(mesh.GetManagedVertexBuffer()->GetUsage(),
              DWORD{D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY});
    for (uint16_t v = 0; v < 4; ++v) {
        // Vertex v kept its position; bytes 12..27 became its blend record, 28.. follow on.
        const D3DXVECTOR3 p = PositionOf(mesh, v);
        ExpectVector(p, kQuad[v][0], kQuad[v][1], kQuad[v][2]);
        // PackMesh fills each float after the position with 100 * vertex + byte offset, so a value
        // tells where it came from. For vertex 2 the first weight must be 212, and the float now
        // at byte 12 must be 228, from the old byte 28.
        EXPECT_FLOAT_EQ(mesh.GetBlendRecords()[v].Weights[0], 100.0f * v + 12);
        float next;
        std::memcpy(&next, mesh.GetVertexData().data() + v * 32u + 12, 4);
        EXPECT_FLOAT_EQ(next, 100.0f * v + 28);
    }
    // Not reordered by first use: the index list stays as written.
    EXPECT_EQ(mesh.GetIndexData(), (std::vector<uint16_t>{2, 3, 0}));
    ASSERT_EQ(mesh.GetBoneCount(), 1u);
    EXPECT_EQ(mesh.GetBone(0).Name, "Spine");
    EXPECT_EQ(mesh.GetBone(0).Index, 2);
}

TEST_F(MeshTest, OptimisationKeepsTheTriangleSetAndOnlyStaticMeshesAreOptimised)
{
    // 10 / 3 gives three triangles with the last index left over. Vertices are first used in the
    // order 3, 2, 1, 0, so optimisation should renumber old vertex 3 to 0.
    const std::vector<uint16_t> indices = {3, 2, 1, 1, 0, 3, 2, 3, 0, 1};  // 10: three triangles
    ScenePack::Mesh record = PackMesh(kStaticFormat, kQuad, indices);
    GeomObject plain(PackGeom("Plain", {record}), nullptr);
    const Mesh& optimised = *plain.GetMesh(0);
    EXPECT_EQ(optimised.GetTriangleCount(), 3u);
    // Vertices in order of first use: the old vertex 3 comes first.
    ExpectVector(PositionOf(optimised, 0), -1, 5, -4);
    EXPECT_EQ(optimised.GetIndex(0), 0);

    // Two mesh frames make this object animated, which alone must keep its meshes as written. It
    // is built while the switch is still on; otherwise the switch could be what kept them.
    GeomObject animated(PackGeom("Animated", {record}, 2), nullptr);
    // Affects meshes built from here on, so the optimised object had to exist already. The
    // fixture's TearDown turns it back on for later tests.
    Mesh::SetOptimizeMeshes(false);
    GeomObject switchedOff(PackGeom("Off", {record}), nullptr);
    for (const GeomObject* pObject : {&animated, &switchedOff}) {
        const Mesh& kept = *pObject->GetMesh(0);
        EXPECT_EQ(kept.GetIndexData(), indices) << pObject->GetName();
        EXPECT_EQ(TriangleSet(kept), TriangleSet(optimised)) << pObject->GetName();
    }
}

TEST_F(MeshTest, OverlargeVertexCountIsLoggedAndBuiltAndVertexColourIsReported)
{
    std::vector<std::array<float, 3>> many(70000, {1, 2, 3});
    const CLogMark mark;
    GeomObject owner(PackGeom("Big", {PackMesh(kStaticFormat | D3DFVF_DIFFUSE, many, {0, 1, 2})}),
                     nullptr);
    EXPECT_NE(mark.Text().find("ERROR: Object Big contain more than 65535 vertices"),
              std::string::npos);
    EXPECT_NE(mark.Text().find("Object Big[0] have vertex color."), std::string::npos);
    // The full count is kept although 16-bit indices cannot reach all of it; the diffuse colour
    // adds 4 bytes to the 32 of the static format.
    EXPECT_EQ(owner.GetMesh(0)->GetVertexData().size(), 70000u * 36u);
}

TEST_F(MeshTest, BadRecordsAreSkippedWithOneLogLineAndTheRestIsBuilt)
{
    struct Case {
        const char* what;
        ScenePack::Mesh record;
    };
    std::vector<Case> cases;
    auto shortVertices = PackMesh(kStaticFormat, kQuad, {0, 1, 2});
    shortVertices.mutable_vertices()->resize(127);
    cases.push_back({"vertex bytes short", shortVertices});
    cases.push_back({"unknown vertex format", PackMesh(0x100, kQuad, {0, 1, 2})});
    // The blend record takes bytes 12 to 27 of a vertex, which one of 16 bytes cannot supply.
    cases.push_back({"under 28", PackMesh(D3DFVF_XYZB1, kQuad, {0, 1, 2})});  // 16 bytes
    auto longCount = PackMesh(kStaticFormat, kQuad, {0, 1, 2});
    longCount.set_numindices(4);
    cases.push_back({"beyond the index bytes", longCount});
    cases.push_back({"not below the vertex count", PackMesh(kStaticFormat, kQuad, {0, 1, 4})});
    auto negative = PackMesh(kStaticFormat, kQuad, {0, 1, 2});
    negative.set_numvertices(-1);
    cases.push_back({"vertex bytes short", negative});

    const auto good = PackMesh(kStaticFormat, kQuad, {0, 1, 2});
    for (const auto& c : cases) {
        // A new mark for each case, so a message from an earlier record cannot satisfy the search.
        const CLogMark mark;
        GeomObject owner(PackGeom("Bad", {c.record, good}), nullptr);
        EXPECT_EQ(owner.GetMeshCount(), 1u) << c.what;
        EXPECT_NE(mark.Text().find("Object Bad: mesh 0 skipped"), std::string::npos) << c.what;
        EXPECT_NE(mark.Text().find(c.what), std::string::npos) << mark.Text();
        // The good mesh was second in the record but takes index 0: owner indices count the meshes
        // that were built, not the records read.
        EXPECT_EQ(owner.GetMesh(0)->GetOwnerIndex(), 0u);
    }
}

TEST_F(MeshTest, GeomObjectBoundsFoldMeshesAndGeometryChildrenAndDummiesKeepTheStartValues)
{
    const std::vector<std::array<float, 3>> far = {{5, 5, 5}, {6, 7, 8}, {5, 6, 5}};
    GeomObject parent(PackGeom("Parent", {PackMesh(kStaticFormat, kQuad, {0, 1, 2}),
                                          PackMesh(kStaticFormat, far, {0, 1, 2})}),
                      nullptr);
    ExpectVector(parent.GetStoredLocalMin(), -1, 0, -4);
    ExpectVector(parent.GetStoredLocalMax(), 6, 7, 8);
    ExpectVector(parent.GetLocalSize(), 7, 7, 12);
    // Seven, not six: the quad's fourth vertex counts although no index uses it.
    EXPECT_EQ(parent.GetVertexCount(), 7u);
    EXPECT_EQ(parent.GetFaceCount(), 2u);
    EXPECT_EQ(parent.GetMesh(1)->GetManagedVertexBuffer()->GetName(), "Parent_mesh01");

    GeomObject child(PackGeom("Child", {PackMesh(kStaticFormat,
                                                 {{0, 0, 20}, {0, 1, 20}, {1, 0, 20}}, {0, 1, 2})}),
                     nullptr);
    Object plainChild("Plain");
    parent.AddChild(&child);
    parent.AddChild(&plainChild);
    parent.SetLocalMatrix(Translated(100, 0, 0));
    parent.Update(Translated(0, 0, 0));
    child.Update(parent.GetWorldMatrix());
    ExpectVector(parent.GetWorldBoundsMin(false), 99, 0, -4);
    ExpectVector(parent.GetWorldBoundsMax(false), 106, 7, 8);
    // With children counted, the child's z of 20 replaces 8, while its x of 100 to 101 lies inside
    // 99 to 106. The plain child has no geometry and adds nothing.
    ExpectVector(parent.GetWorldBoundsMax(true), 106, 7, 20);
    EXPECT_FLOAT_EQ(parent.GetWorldBoundsMin(true).x, 99);

    GeomObject dummy(PackGeom("Dummy", {}, 0), nullptr);
    EXPECT_EQ(dummy.GetMeshCount(), 0u);
    // A minimum above the maximum marks an empty box: any real point replaces both, so folding in
    // a dummy changes nothing.
    ExpectVector(dummy.GetLocalBoundsMin(), FLT_MAX, FLT_MAX, FLT_MAX);
    ExpectVector(dummy.GetWorldBoundsMax(true), -FLT_MAX, -FLT_MAX, -FLT_MAX);
    EXPECT_EQ(dummy.GetObjectType(), kObjectGeometry);
    EXPECT_TRUE(dummy.IsDrawable());

    // Removing keeps the order of the rest; an absent mesh changes nothing.
    Mesh* pFirst = parent.GetMesh(0);
    Mesh* pSecond = parent.GetMesh(1);
    // RemoveMesh gives up the object's reference, so the test takes its own to keep the mesh alive
    // for the second call and the count check.
    pFirst->AddRef();
    parent.RemoveMesh(pFirst);
    parent.RemoveMesh(pFirst);
    ASSERT_EQ(parent.GetMeshCount(), 1u);
    EXPECT_EQ(parent.GetMesh(0), pSecond);
    EXPECT_EQ(pFirst->GetRefCount(), 1);
    pFirst->Release();
    // The children are locals destroyed before the parent, so they are unlinked first to leave it
    // no pointers to dead objects.
    parent.RemoveChild(&child);
    parent.RemoveChild(&plainChild);
}

}  // namespace
