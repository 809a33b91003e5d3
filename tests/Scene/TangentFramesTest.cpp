// The tangent-frame generator's contract over a table of small meshes, the cache files' checks,
// and a mesh that splits its vertices for its frames and finds them again in the cache.
#include "Scene/TangentFrames.h"
#include "../Graphics/GraphicsTestSupport.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "MeshTestSupport.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/TangentCache.h"
#include "Utils/DiskStorage.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

// Checks tangent frames at three levels. Small hand-written meshes go through ComputeTangentFrames
// and are held against rules for every result and against exact splits; byte strings built in
// memory go through ParseTangentCache, which must take the fitting pair and refuse the others; and
// whole GeomObjects make their frames with EnsureTangents, save them and read them back from a
// temporary folder. A mirrored pair of triangles, where 4 vertices become 6, serves both the
// generator and the mesh tests. The mesh tests change process-wide Mesh settings, which the
// fixture puts back.
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TangentFrameVertex V(float x, float y, float z, float u, float v, D3DXVECTOR3 n = {0, 0, 1})
{
    return {{x, y, z}, n, {u, v}};
}

// One input mesh for the generator, with Indices as a triangle list into Vertices. An
// ExpectedVertexCount of 0 means that the exact output count is not checked.
struct TangentCase {
    const char* Name;
    std::vector<TangentFrameVertex> Vertices;
    std::vector<uint32_t> Indices;
    size_t ExpectedVertexCount;
};

// A unit cube, each face with its own four vertices and its texture square.
TangentCase CubeCase()
{
    // The count stays 0 here; the test of where frames split checks the cube's 24 vertices itself.
    TangentCase cube{"cube seam", {}, {}, 0};
    const D3DXVECTOR3 normals[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                    {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (const D3DXVECTOR3& n : normals) {
        // Two axes across the face, chosen so that u x v = n.
        const D3DXVECTOR3 u = std::fabs(n.z) > 0.5f ? D3DXVECTOR3(n.z, 0, 0) : D3DXVECTOR3(0, 0, 1);
        D3DXVECTOR3 v;
        // With v = n x u and u perpendicular to n, u x v gives n back. For n = (0, 0, 1), u is (1,
        // 0, 0) and v is (0, 1, 0).
        D3DXVec3Cross(&v, &n, &u);
        const auto base = static_cast<uint32_t>(cube.Vertices.size());
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners) {
            // Texture corners run from 0 to 1, so taking off 0.5 centres the face: on the +z face,
            // corner (1, 0) lands at (0.5, -0.5, 0.5).
            const D3DXVECTOR3 p = n * 0.5f + u * (c[0] - 0.5f) + v * (c[1] - 0.5f);
            cube.Vertices.push_back(V(p.x, p.y, p.z, c[0], c[1], n));
        }
        // Two triangles share the diagonal from corner 0 to corner 2. The base moves them to this
        // face's vertices, so the second face uses 4, 5, 6, 4, 6, 7.
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            cube.Indices.push_back(base + i);
    }
    return cube;
}

// What every output must satisfy, whatever the mesh.
void ExpectContract(const TangentCase& c, const TangentFrames& out)
{
    SCOPED_TRACE(c.Name);
    // The sizes are asserted first because the loops below index by them. A failed ASSERT leaves
    // only this function, so the caller's table goes on with its next mesh.
    ASSERT_EQ(out.Indices.size(), c.Indices.size());
    ASSERT_EQ(out.SourceVertex.size(), out.Vertices.size());
    ASSERT_GE(out.Vertices.size(), c.Vertices.size());
    // Input vertices keep their numbers and copies may only be appended, so data stored per
    // original vertex stays valid after a split.
    for (uint32_t i = 0; i < c.Vertices.size(); ++i)
        EXPECT_EQ(out.SourceVertex[i], i);
    for (size_t corner = 0; corner < c.Indices.size(); ++corner) {
        ASSERT_LT(out.Indices[corner], out.Vertices.size());
        // A corner may move to a copy, but only to a copy of the vertex it named before. In the
        // mirrored case corner 3 goes from vertex 1 to vertex 4, whose source is 1.
        EXPECT_EQ(out.SourceVertex[out.Indices[corner]], c.Indices[corner]);
    }
    for (size_t v = 0; v < out.Vertices.size(); ++v) {
        const TangentFrameOutput& frame = out.Vertices[v];
        const D3DXVECTOR3& in = c.Vertices[out.SourceVertex[v]].Normal;
        const bool bZero = Dot(in, in) == 0.0f;
        // A zero normal has no direction to build a frame around, so the output must hold +z in
        // its place. Other normals must come back exactly as given, not normalized.
        const D3DXVECTOR3 expected = bZero ? D3DXVECTOR3(0, 0, 1) : in;
        EXPECT_EQ(frame.Normal.x, expected.x);
        EXPECT_EQ(frame.Normal.y, expected.y);
        EXPECT_EQ(frame.Normal.z, expected.z);
        D3DXVECTOR3 n;
        // The output normal need not have unit length, so the perpendicularity checks use a
        // normalized one.
        D3DXVec3Normalize(&n, &expected);
        // EXPECT_NEAR fails on NaN, so these four checks also demand a finite frame from the NaN
        // position, from the degenerate mapping and for the vertex that no triangle uses. The
        // angle between tangent and binormal is left unchecked.
        EXPECT_NEAR(Dot(frame.Tangent, frame.Tangent), 1.0f, 1e-5f) << "vertex " << v;
        EXPECT_NEAR(Dot(frame.Binormal, frame.Binormal), 1.0f, 1e-5f) << "vertex " << v;
        EXPECT_NEAR(Dot(frame.Tangent, n), 0.0f, 1e-5f) << "vertex " << v;
        EXPECT_NEAR(Dot(frame.Binormal, n), 0.0f, 1e-5f) << "vertex " << v;
    }
    if (c.ExpectedVertexCount) {
        EXPECT_EQ(out.Vertices.size(), c.ExpectedVertexCount);
    }
}

TEST(TangentFramesTest, GeneratorKeepsItsContractOverATableOfMeshes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each entry gives a name, vertices, triangle indices and the output vertex count. Only the
    // mirrored case expects more vertices than it puts in, 6 from 4.
    const std::vector<TangentCase> cases = {
        {"plane",
         {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(1, 1, 0, 1, 1), V(0, 1, 0, 0, 1)},
         {0, 1, 2, 0, 2, 3},
         4},
        CubeCase(),
        // The second triangle mirrors u across the shared edge x = 1: its tangent points back,
        // so both vertices of that edge split and the index count stays.
        {"mirrored texture coordinates",
         {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(1, 1, 0, 1, 1), V(2, 0, 0, 0, 0)},
         {0, 1, 2, 1, 3, 2},
         6},
        {"zero normal",
         {V(0, 0, 0, 0, 0, {0, 0, 0}), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1, {0, 0, 0})},
         {0, 1, 2},
         3},
        {"NaN position", {V(nan, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1)}, {0, 1, 2}, 3},
        {"degenerate texture mapping",
         {V(0, 0, 0, 0, 0), V(1, 0, 0, 0, 0), V(0, 1, 0, 0, 0)},
         {0, 1, 2},
         3},
        {"unused vertex",
         {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(5, 5, 5, 0, 0)},
         {0, 1, 2},
         4},
    };
    for (const TangentCase& c : cases)
        ExpectContract(c, ComputeTangentFrames(c.Vertices, c.Indices));
}

TEST(TangentFramesTest, FramesFollowTheTextureAndSplitOnlyWhereTheyDisagree)
{
    const TangentCase plane = {
        "plane",
        {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(1, 1, 0, 1, 1), V(0, 1, 0, 0, 1)},
        {0, 1, 2, 0, 2, 3},
        4};
    // Here u grows with x and v with y, so each tangent must be +x and each binormal +y. Both
    // triangles agree, which leaves the indices as they were.
    const TangentFrames flat = ComputeTangentFrames(plane.Vertices, plane.Indices);
    for (const TangentFrameOutput& frame : flat.Vertices) {
        EXPECT_NEAR(frame.Tangent.x, 1.0f, 1e-6f);
        EXPECT_NEAR(frame.Binormal.y, 1.0f, 1e-6f);
    }
    EXPECT_EQ(flat.Indices, plane.Indices);

    // In the second triangle u falls from 1 to 0 while x goes from 1 to 2, so its tangent is -x,
    // against +x in the first.
    const std::vector<TangentFrameVertex> mirrored = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0),
                                                      V(1, 1, 0, 1, 1), V(2, 0, 0, 0, 0)};
    const TangentFrames split = ComputeTangentFrames(mirrored, {0, 1, 2, 1, 3, 2});
    // The first triangle keeps the original vertices, the mirrored one gets the copies.
    EXPECT_EQ(split.Indices, (std::vector<uint32_t>{0, 1, 2, 4, 3, 5}));
    // Vertices 4 and 5 are the appended copies of 1 and 2, the ends of the shared edge; vertex 3
    // belongs to one triangle only and needs no copy.
    EXPECT_EQ(split.SourceVertex, (std::vector<uint32_t>{0, 1, 2, 3, 1, 2}));
    EXPECT_GT(split.Vertices[1].Tangent.x, 0.9f);
    EXPECT_LT(split.Vertices[4].Tangent.x, -0.9f);

    // Perpendicular tangents still agree (cosine 0): the cube's corners are shared per face
    // vertex, so no vertex is added.
    const TangentCase cube = CubeCase();
    EXPECT_EQ(ComputeTangentFrames(cube.Vertices, cube.Indices).Vertices.size(), 24u);
}

// ---- Cache files ----

std::string MendBytes(const std::vector<uint32_t>& mapping, const std::vector<uint32_t>& indices)
{
    std::string bytes;
    // The mapping comes first, then the indices, each as a 4-byte count followed by 4-byte
    // entries. Lists of 5 and 6 entries make 4 + 20 + 4 + 24 = 52 bytes.
    for (const auto* pList : {&mapping, &indices}) {
        const auto count = static_cast<uint32_t>(pList->size());
        bytes.append(reinterpret_cast<const char*>(&count), 4);
        bytes.append(reinterpret_cast<const char*>(pList->data()), pList->size() * 4);
    }
    return bytes;
}

TEST(TangentCacheTest, NamesStayInsideTheFolder)
{
    EXPECT_EQ(TangentCacheName("Wall", 3), "Wall3");
    EXPECT_EQ(TangentCacheName("Wall", 12), "Wall12");
    // An object name can hold path parts; without a slash in the result it cannot climb out of the
    // cache folder.
    EXPECT_EQ(TangentCacheName("../up/Wall", 0).find('/'), std::string::npos);
}

TEST(TangentCacheTest, FilesThatDoNotFitTheMeshAreRefusedWithALogLine)
{
    // The mesh has 4 source vertices and 6 indices. The mapping below adds a fifth vertex copied
    // from source 1, so valid indices run from 0 to 4.
    const TangentCacheLimits limits{4, 6};
    const std::vector<uint32_t> mapping = {0, 1, 2, 3, 1};
    const std::vector<uint32_t> indices = {0, 1, 2, 4, 3, 2};
    const std::string good = MendBytes(mapping, indices);
    const std::string frames(32 * mapping.size(), '\x11');
    // Only the leading count changes, to 2147483647 on a little-endian machine, while the file
    // keeps its 52 bytes. The parser has to compare the count with the bytes present before it
    // uses it.
    const std::string hugeCount = std::string("\xff\xff\xff\x7f", 4) + good.substr(4);
    struct Case {
        const char* Name;
        std::string Mend;
        // Only the length of the frame file varies between cases, at 32 bytes per output vertex:
        // 160 fits the five vertices and 159 is refused.
        size_t FramesSize;
        bool Accepted;
    };
    // The range cases use the first value past the end: source 4 of 4 and index 5 of 5. The last
    // case is consistent in its sizes and ranges, so only its 65537 vertices, one more than 16-bit
    // indices can number, give cause to refuse it.
    const Case cases[] = {
        {"fits", good, frames.size(), true},
        {"truncated", good.substr(0, good.size() - 2), frames.size(), false},
        {"trailing bytes", good + "x", frames.size(), false},
        {"huge vertex count", hugeCount, frames.size(), false},
        {"wrong index count", MendBytes(mapping, {0, 1, 2}), frames.size(), false},
        {"remap out of range", MendBytes({0, 1, 2, 3, 4}, indices), frames.size(), false},
        {"index out of range", MendBytes(mapping, {0, 1, 2, 5, 3, 2}), frames.size(), false},
        {"short frame file", good, frames.size() - 1, false},
        {"more vertices than 16-bit indices reach",
         MendBytes(std::vector<uint32_t>(65537, 0), indices), 32 * 65537, false},
    };
    // Sized for the largest case, so that every FramesSize in the table stays inside this one
    // buffer.
    const std::string bigFrames(32 * 65537, '\0');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CLogMark mark;
        TangentCacheData data;
        // A marker that shows whether a refused pair leaves the caller's data untouched; the
        // accepted pair must replace it.
        data.Mapping = {42};
        const bool accepted = ParseTangentCache(
            "Hut0.mend", reinterpret_cast<const BYTE*>(c.Mend.data()), c.Mend.size(),
            reinterpret_cast<const BYTE*>(bigFrames.data()), c.FramesSize, limits, &data);
        EXPECT_EQ(accepted, c.Accepted);
        if (accepted) {
            EXPECT_EQ(data.Mapping, mapping);
            EXPECT_EQ(data.Indices, indices);
            EXPECT_EQ(data.Frames.size(), frames.size());
        } else {
            EXPECT_EQ(data.Mapping, std::vector<uint32_t>{42});
            EXPECT_TRUE(mark.Contains("Tangent cache Hut0.mend ignored"));
        }
    }
}

// Runs each mesh test on a recording device with its own state folder. The Mesh switches are
// static, so TearDown resets them even after a failed ASSERT has ended a test early; otherwise
// later tests in the process would inherit them.
class TangentMeshTest : public CRecordingDeviceTest {
protected:
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        // The expected indices are those of the record, not of the vertex-cache order.
        Mesh::SetOptimizeMeshes(false);
    }
    void TearDown() override
    {
        Mesh::SetOptimizeMeshes(true);
        Mesh::SetTangentCacheEnabled(false);
        // Materials local to a test body are already destroyed by the time TearDown runs.
        DestroyEffectManager();  // a material's test made it
        DropBufferPools();
        CRecordingDeviceTest::TearDown();
    }

    // Two triangles whose texture is mirrored across their shared edge.
    static ScenePack::GeomObject MirroredQuad()
    {
        ScenePack::Mesh mesh = PackMesh(kStaticFormat, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}},
                                        {0, 1, 2, 1, 3, 2});
        // The loop below writes straight into the packed mesh's vertex bytes: 32 per vertex, with
        // the normal at byte 12 and the texture pair at byte 24.
        std::string& bytes = *mesh.mutable_vertices();
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
        const float normal[3] = {0, 0, 1};
        for (int v = 0; v < 4; ++v) {
            std::memcpy(bytes.data() + 32 * v + 12, normal, 12);
            std::memcpy(bytes.data() + 32 * v + 24, uv[v], 8);
        }
        return PackGeom("Mirror", {mesh});
    }

    CTempFolder m_Folder;
    // Must stay declared after m_Folder: members are initialized in declaration order, and this
    // one reads the folder's path.
    CScopedEnv m_State{"XDG_STATE_HOME", m_Folder.Path().string()};
};

TEST_F(TangentMeshTest, AMeshSplitsForItsFramesAndReadsThemBackFromTheCache)
{
    GeomObject computed(MirroredQuad(), nullptr);
    Mesh& mesh = *computed.GetMesh(0);
    mesh.EnsureTangents();
    ASSERT_TRUE(mesh.GetTangentBuffer());
    // Both vertices of the shared edge are doubled, 4 + 2 = 6, while the two triangles keep their
    // 6 indices. The vertex and tangent buffers must grow together, to 192 bytes each.
    EXPECT_EQ(mesh.GetVertexCount(), 6);
    EXPECT_EQ(mesh.GetIndexCount(), 6u);
    EXPECT_EQ(mesh.GetTangentBuffer()->GetSize(), 6u * 32u);
    EXPECT_EQ(mesh.GetManagedVertexBuffer()->GetSize(), 6u * 32u);
    EXPECT_EQ(mesh.GetSourceVertex(4), 1u);
    // The split copy carries its source vertex's bytes.
    EXPECT_EQ(
        std::memcmp(mesh.GetVertexData().data() + 4 * 32, mesh.GetVertexData().data() + 32, 32), 0);

    // The cache is only read while the process allows it; marked frames show where they came from.
    mesh.SaveTangentCache();
    // The file name is the object's name followed by the mesh's index, as TangentCacheName builds
    // it.
    const std::string base = GetTangentCacheFolder() + "/Mirror0";
    ASSERT_TRUE(std::filesystem::exists(base + ".mend"));
    // The size still fits six vertices, so the checks accept the file, yet no computed unit
    // tangent could hold a 7. Finding it later proves that the frames were read and not computed.
    std::string frames(6 * 32, '\0');
    const float marker = 7.0f;
    std::memcpy(frames.data(), &marker, 4);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next mesh reads it.
    std::ofstream(base + ".tbn", std::ios::binary) << frames;

    Mesh::SetTangentCacheEnabled(true);
    GeomObject cached(MirroredQuad(), nullptr);
    cached.GetMesh(0)->EnsureTangents();
    float first = 0.0f;
    std::memcpy(&first, cached.GetMesh(0)->GetTangentBuffer()->GetData(false), 4);
    EXPECT_EQ(first, marker);
    EXPECT_EQ(cached.GetMesh(0)->GetVertexCount(), 6);

    // A lone mapping file leaves the mesh to compute its frames.
    std::filesystem::remove(GetTangentCacheFolder() + "/Mirror0.tbn");
    // The cache is still switched on here, so only the missing frame file can send this mesh back
    // to computing.
    GeomObject lone(MirroredQuad(), nullptr);
    lone.GetMesh(0)->EnsureTangents();
    std::memcpy(&first, lone.GetMesh(0)->GetTangentBuffer()->GetData(false), 4);
    EXPECT_NE(first, marker);
    EXPECT_EQ(lone.GetMesh(0)->GetVertexCount(), 6);
}

// The frames follow the set the material's bump map reads, found past a wider set 0; without a
// material, set 0.
TEST_F(TangentMeshTest, FramesFollowTheBumpMapsCoordinateSet)
{
    constexpr DWORD kFormat =
        D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0);  // 44 bytes
    ScenePack::Mesh pack = PackMesh(kFormat, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    std::string& bytes = *pack.mutable_vertices();
    // Set 0 runs u along y, set 1 along x.
    const float set0[3][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    // At position (1, 0, 0) this set has u = 1 and set 0 has u = 0; at (0, 1, 0) it is the other
    // way round. The tangent therefore tells which set was read: +y for set 0, +x for set 1.
    const float set1[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    const float normal[3] = {0, 0, 1};
    // Three floats in set 0 push set 1 to byte 36 (12 + 12 + 12). Code that took set 0 for two
    // floats would read set 1 from byte 32.
    for (int v = 0; v < 3; ++v) {
        std::memcpy(bytes.data() + 44 * v + 12, normal, 12);
        std::memcpy(bytes.data() + 44 * v + 24, set0[v], 12);
        std::memcpy(bytes.data() + 44 * v + 36, set1[v], 8);
    }
    Material bumpOnSet1("M");
    bumpOnSet1.GetEffect().GetMap(kMapBump).SetTexCoordIndex(1);
    EXPECT_EQ(bumpOnSet1.GetBumpTexCoordIndex(), 1u);
    struct Case {
        Material* pMaterial;
        D3DXVECTOR3 Tangent;
    };
    for (const Case& c : {Case{nullptr, {0, 1, 0}}, Case{&bumpOnSet1, {1, 0, 0}}}) {
        GeomObject object(PackGeom("Two", {pack}), nullptr);
        Mesh& mesh = *object.GetMesh(0);
        // The material has to be in place before EnsureTangents, since it decides which coordinate
        // set the frames follow.
        mesh.SetMaterial(c.pMaterial);
        mesh.EnsureTangents();
        ASSERT_TRUE(mesh.GetTangentBuffer());
        float tangent[3];
        // Each 32-byte frame starts with the tangent, so the first 12 bytes are vertex 0's.
        std::memcpy(tangent, mesh.GetTangentBuffer()->GetData(false), 12);
        EXPECT_NEAR(tangent[0], c.Tangent.x, 1e-5f) << (c.pMaterial != nullptr);
        EXPECT_NEAR(tangent[1], c.Tangent.y, 1e-5f) << (c.pMaterial != nullptr);
        EXPECT_NEAR(tangent[2], c.Tangent.z, 1e-5f) << (c.pMaterial != nullptr);
        mesh.SetMaterial(nullptr);
    }
}

}  // namespace
