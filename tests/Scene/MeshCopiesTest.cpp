// Mesh vertex and index copies, buffer usage and release, bone names and smoothed normals, on
// the recording device.
#include "MeshTestSupport.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"

#include <cmath>

namespace {

class MeshCopiesTest : public CMeshDeviceTest {};

// All nine coordinates differ, so any float found in a destination shows which vertex and axis it
// came from.
const std::vector<std::array<float, 3>> kTriangle = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};

// Positions and counts are in floats, not bytes. There is no range check, so the caller must keep
// first + count within the data.
std::vector<float> Floats(const std::vector<BYTE>& bytes, size_t first, size_t count)
{
    std::vector<float> values(count);
    std::memcpy(values.data(), bytes.data() + 4 * first, 4 * count);
    return values;
}

TEST_F(MeshCopiesTest, VerticesCopyRawOrConvertWithinTheLength)
{
    // The expected lists assume the vertices in their packed order, so optimizing is turned off
    // before the meshes are built.
    Mesh::SetOptimizeMeshes(false);
    const DWORD colored = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 24 bytes
    GeomObject plain(PackGeom("Plain", {PackMesh(kStaticFormat, kTriangle, {0, 1, 2})}), nullptr);
    GeomObject tinted(PackGeom("Tinted", {PackMesh(colored, kTriangle, {0, 1, 2})}), nullptr);
    constexpr float kSentinel = -7.0f;
    // Vertex i of the fixtures holds 100 i + offset in every float after its position.
    struct Case {
        const char* What;
        const GeomObject* Object;
        DWORD Fvf;
        // The length limits the destination, so with a converted format it counts bytes of the new
        // layout and not of the mesh's own.
        UINT Length;                  // bytes
        std::vector<float> Expected;  // the first floats of the destination
    };
    for (const Case& c : {
             // In the mesh's own format the copy is a plain run of bytes: 40 bytes are one vertex
             // of 32 plus the x and y of the next. A conversion writes whole vertices only: 32
             // bytes hold two positions of 12, and the 8 bytes left over become zeros. Source
             // fields that have no match in the destination format are dropped, and destination
             // fields without a source are zero.
             Case{"own format, shorter length",
                  &plain,
                  kStaticFormat,
                  40,
                  {1, 2, 3, 12, 16, 20, 24, 28, 4, 5, kSentinel}},
             Case{"format 0 is the own format", &plain, 0, 8, {1, 2, kSentinel}},
             Case{"positions only", &plain, D3DFVF_XYZ, 36, {1, 2, 3, 4, 5, 6, 7, 8, 9, kSentinel}},
             Case{"whole vertices within the length",
                  &plain,
                  D3DFVF_XYZ,
                  32,
                  {1, 2, 3, 4, 5, 6, 0, 0, kSentinel}},
             Case{"normal and first set, second set zero",
                  &plain,
                  D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2,
                  40,
                  {1, 2, 3, 12, 16, 20, 24, 28, 0, 0, kSentinel}},
             Case{"a one-float set takes no pair past the vertex",
                  &plain,
                  D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0),
                  32,
                  {1, 2, 3, 0, 4, 5, 6, 0, kSentinel}},
             Case{"no diffuse without texture sets",
                  &tinted,
                  D3DFVF_XYZ | D3DFVF_DIFFUSE,
                  16,
                  {1, 2, 3, 0, kSentinel}},
             Case{"diffuse with a texture set",
                  &tinted,
                  D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2,
                  32,
                  {1, 2, 3, 12, 16, 20, 0, 0, kSentinel}},
         }) {
        SCOPED_TRACE(c.What);
        std::vector<float> destination(32, kSentinel);
        c.Object->GetMesh(0)->GetVertices(destination.data(), c.Length, c.Fvf);
        // Each expected list ends with the sentinel just past the given length. Trimming the
        // destination to that size therefore also checks that nothing was written beyond the
        // limit.
        destination.resize(c.Expected.size());
        EXPECT_EQ(destination, c.Expected);
    }

    // Through locked device buffers: an index buffer smaller than the indices takes what fits.
    IDirect3DVertexBuffer9* pVertices = nullptr;
    ASSERT_EQ(
        m_pDevice->CreateVertexBuffer(36, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &pVertices, nullptr),
        D3D_OK);
    // Only the buffer is passed, so its format and size have to come from its own description. The
    // 36 bytes hold three bare positions, and float 7 is the y of the third, 8.
    EXPECT_EQ(plain.GetMesh(0)->CopyVerticesTo(pVertices), D3D_OK);
    void* pData = nullptr;
    ASSERT_EQ(pVertices->Lock(0, 0, &pData, 0), D3D_OK);
    EXPECT_EQ(static_cast<const float*>(pData)[7], 8.0f);
    pVertices->Unlock();
    pVertices->Release();
    IDirect3DIndexBuffer9* pIndices = nullptr;
    ASSERT_EQ(
        m_pDevice->CreateIndexBuffer(4, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices, nullptr),
        D3D_OK);
    // Four bytes hold two 16-bit indices, and the mesh has three. The call still returns D3D_OK,
    // so success does not mean that all the indices were copied.
    EXPECT_EQ(plain.GetMesh(0)->CopyIndicesTo(pIndices), D3D_OK);
    ASSERT_EQ(pIndices->Lock(0, 0, &pData, 0), D3D_OK);
    EXPECT_EQ(static_cast<const uint16_t*>(pData)[1], 1);
    pIndices->Unlock();
    pIndices->Release();
    uint16_t indices[3] = {9, 9, 9};
    // The 4 is a size in bytes, not a number of indices. Two entries are written and the third
    // keeps its 9.
    plain.GetMesh(0)->GetIndices(indices, 4);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], 9);
}

TEST_F(MeshCopiesTest, UsageChangesMoveTheVerticesAndReleasedBuffersAreNotRead)
{
    GeomObject object(PackGeom("Waves", {PackMesh(kStaticFormat, kTriangle, {0, 1, 2})}), nullptr);
    Mesh& mesh = *object.GetMesh(0);
    // A plain pointer that holds no share in the buffer. It serves only for comparing identities
    // and must not be read after a change of usage.
    const auto* pFirst = mesh.GetManagedVertexBuffer().get();
    mesh.SetVertexBufferUsage(D3DUSAGE_WRITEONLY);  // the buffer's own usage: nothing moves
    EXPECT_EQ(mesh.GetManagedVertexBuffer().get(), pFirst);

    mesh.SetVertexBufferUsage(D3DUSAGE_DYNAMIC);
    EXPECT_NE(mesh.GetManagedVertexBuffer().get(), pFirst);
    // The new usage replaces the old one completely here, so the write-only flag is gone. The name
    // and the 96 bytes of the three vertices carry over to the new buffer.
    EXPECT_EQ(mesh.GetVertexBufferUsage(), DWORD{D3DUSAGE_DYNAMIC});
    EXPECT_EQ(mesh.GetManagedVertexBuffer()->GetName(), "Waves_mesh00");
    EXPECT_EQ(0, std::memcmp(mesh.GetManagedVertexBuffer()->GetData(false),
                             mesh.GetVertexData().data(), 96));
    // Buffers made later take the override.
    Mesh* pClone = mesh.Clone();
    pClone->AddRef();
    // For the clone's buffer the override is added to the default write-only usage, unlike the
    // changed buffer above, which has the dynamic flag alone.
    EXPECT_EQ(pClone->GetVertexBufferUsage(), DWORD{D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY});
    pClone->Release();

    mesh.ReleaseBuffers();
    EXPECT_EQ(mesh.GetManagedVertexBuffer(), nullptr);
    EXPECT_EQ(mesh.GetManagedIndexBuffer(), nullptr);
    // Without a vertex buffer the usage reads as 0, so the getter can be called after a release.
    EXPECT_EQ(mesh.GetVertexBufferUsage(), 0u);
    D3DXVECTOR3 hit;
    EXPECT_FALSE(object.IntersectRay(&hit, {2, 3, -10}, {0, 0, 1}));

    // The tangent stream moves with the vertices and keeps its frames.
    GeomObject bumpy(PackGeom("Bumpy", {PackMesh(kStaticFormat, kTriangle, {0, 1, 2})}), nullptr);
    Mesh& tangents = *bumpy.GetMesh(0);
    tangents.EnsureTangents();
    ASSERT_NE(tangents.GetTangentBuffer(), nullptr);
    auto* pFrames = tangents.GetTangentBuffer().get();
    const UINT frameBytes = pFrames->GetSize();
    // The bytes are copied out before the usage changes, because the old tangent buffer may be
    // gone afterwards. From then on pFrames is only compared, not read.
    const std::vector<BYTE> frames(pFrames->GetData(false), pFrames->GetData(false) + frameBytes);
    tangents.SetVertexBufferUsage(D3DUSAGE_DYNAMIC);
    ASSERT_NE(tangents.GetTangentBuffer().get(), pFrames);
    EXPECT_EQ(tangents.GetTangentBuffer()->GetUsage(), DWORD{D3DUSAGE_DYNAMIC});
    EXPECT_EQ(tangents.GetTangentBuffer()->GetSize(), frameBytes);
    EXPECT_EQ(0,
              std::memcmp(tangents.GetTangentBuffer()->GetData(false), frames.data(), frameBytes));
}

// Two bones share the name Knee. Renaming stops at the first, so bone 1 becomes Shin and bone 2
// stays Knee, while a name that no bone has, such as Tail, changes nothing. The suffix then goes
// on every bone, including the renamed one.
TEST_F(MeshCopiesTest, BonesAreRenamedFirstMatchOnlyAndSuffixed)
{
    ScenePack::Mesh record = PackMesh(kSkinnedFormat, kTriangle, {0, 1, 2});
    for (const char* name : {"Hip", "Knee", "Knee"}) {
        auto* pBone = record.add_bone();
        pBone->set_name(name);
        // The bone has already been added at this point, so the size minus one is its own
        // position: 0, 1 and 2.
        pBone->set_index(record.bone_size() - 1);
    }
    GeomObject object(PackGeom("Deer", {record}), nullptr);
    Mesh& mesh = *object.GetMesh(0);
    mesh.RenameBone("Knee", "Shin");
    mesh.RenameBone("Tail", "Nothing");
    mesh.AppendBoneNameSuffix("_2");
    ASSERT_EQ(mesh.GetBoneCount(), 3u);
    EXPECT_EQ(mesh.GetBone(0).Name, "Hip_2");
    EXPECT_EQ(mesh.GetBone(1).Name, "Shin_2");
    EXPECT_EQ(mesh.GetBone(2).Name, "Knee_2");
}

// One record is built into two objects that differ only in name. SmoothHill matches the scene's
// pattern and gets averaged normals in its buffer, while Hill does not match and uploads its
// vertices unchanged. The pattern is registered before the objects are built.
TEST_F(MeshCopiesTest, MatchingObjectsDrawWithNormalsAveragedAtSharedPositions)
{
    Mesh::SetOptimizeMeshes(false);
    Scene scene(m_pDevice.Get());
    scene.AddNamePattern("Smooth.*");
    // Two triangles meeting at a right angle along x = 0, z = 0, with their own vertices; the
    // second triangle's first corner lies 1e-5 off the first's, within one quantum.
    const std::vector<std::array<float, 3>> fold = {{0, 0, 0},     {0, 1, 0}, {1, 0, 0},
                                                    {1e-5f, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    const ScenePack::Mesh record = PackMesh(kStaticFormat, fold, {0, 1, 2, 3, 4, 5});
    GeomObject smooth(PackGeom("SmoothHill", {record}), &scene);
    GeomObject sharp(PackGeom("Hill", {record}), &scene);

    const float h = std::sqrt(0.5f);
    // The first triangle faces +z and the second +x. Corners 0 and 3 share one position and
    // corners 1 and 5 another, so they get (1, 0, 1) scaled to length 1, with h = 0.7071. Corners
    // 2 and 4 stand alone and keep the normal of their face. The normals stored in the record play
    // no part.
    const std::vector<std::array<float, 3>> expected = {{h, 0, h}, {h, 0, h}, {0, 0, 1},
                                                        {h, 0, h}, {1, 0, 0}, {h, 0, h}};
    const Mesh& mesh = *smooth.GetMesh(0);
    ASSERT_TRUE(mesh.HasSmoothNormals());
    const BYTE* pBuffer = mesh.GetManagedVertexBuffer()->GetData(false);
    const std::vector<BYTE> uploaded(pBuffer, pBuffer + 6 * 32);
    for (size_t i = 0; i < fold.size(); ++i) {
        SCOPED_TRACE(i);
        // A vertex has 8 floats: position at 0, normal at 3 and the texture pair at 6. For vertex
        // 2 the normal starts at float 19.
        const std::vector<float> normal = Floats(uploaded, 8 * i + 3, 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(normal[k], expected[i][k], 1e-4f);
        // Smoothing may change only the normals. The texture pair is compared with GetVertexData,
        // which still holds the vertices as they were loaded, apart from the smoothed copy.
        EXPECT_EQ(Floats(uploaded, 8 * i + 6, 2), Floats(mesh.GetVertexData(), 8 * i + 6, 2));
    }
    EXPECT_EQ(uploaded, mesh.GetSmoothedVertexData());

    EXPECT_FALSE(sharp.GetMesh(0)->HasSmoothNormals());
    EXPECT_EQ(0, std::memcmp(sharp.GetMesh(0)->GetManagedVertexBuffer()->GetData(false),
                             sharp.GetMesh(0)->GetVertexData().data(), 6 * 32));
}

}  // namespace
