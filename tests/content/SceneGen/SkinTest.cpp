// Skinned meshes, clip-rate keys, the pack checks, swept tubes and the distance-field
// surfaces of the generator library and their simplification.
#include "MeshBuilder.h"
#include "PackCheck.h"
#include "PackWriter.h"
#include "Sdf.h"
#include "Simplify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace {

using namespace SceneGen;

// Writes three copies of one vertex, so the buffer must hold 3 x 48 bytes, then reads the first
// copy back. The second half covers the bone lists that SetBones refuses.
TEST(SceneGenSkin, WritesSkinnedVerticesWithTheirBoneList)
{
    CMeshBuilder builder("Fur", 1);
    builder.SetBones({"Hip", "Knee"});
    Vertex vertex;
    vertex.position = {1, 2, 3};
    vertex.normal = {0, 1, 0};
    vertex.u0 = 0.25f;
    vertex.v0 = 0.75f;
    vertex.weights = {0.6f, 0.4f, 0.0f, 0.0f};
    vertex.bones = {1, 0, kNoBone, kNoBone};
    builder.AddVertex(vertex);
    builder.AddVertex(vertex);
    builder.AddVertex(vertex);
    builder.AddTriangle(0, 1, 2);
    ScenePack::Mesh mesh;
    builder.WriteTo(mesh);
    EXPECT_EQ(mesh.vertexformat(), 0x111C);
    ASSERT_EQ(mesh.vertices().size(), 3u * 48u);
    float f[12];
    // One vertex is 48 bytes: position in f[0..2], three weights in f[3..5], four bone index bytes
    // where f[6] would be, normal in f[7..9] and the texture coordinates in f[10..11]. f[6] is not
    // a number to compare as a float, which is why the indices are read as bytes below.
    std::memcpy(f, mesh.vertices().data(), 48);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[2], 3.0f);
    EXPECT_FLOAT_EQ(f[3], 0.6f);  // three weights, the fourth implied
    EXPECT_FLOAT_EQ(f[4], 0.4f);
    EXPECT_EQ(f[5], 0.0f);
    // Byte 24 follows six floats, the position and the three stored weights. An empty slot, given
    // as kNoBone, must come out as 255.
    const auto* bones = reinterpret_cast<const uint8_t*>(mesh.vertices().data() + 24);
    EXPECT_EQ(bones[0], 1);
    EXPECT_EQ(bones[1], 0);
    EXPECT_EQ(bones[2], 255);
    EXPECT_EQ(f[8], 1.0f);  // normal y after the indices
    EXPECT_EQ(f[10], 0.25f);
    EXPECT_EQ(f[11], 0.75f);
    ASSERT_EQ(mesh.bone_size(), 2);
    EXPECT_EQ(mesh.bone(1).name(), "Knee");
    EXPECT_EQ(mesh.bone(1).index(), 1);

    CMeshBuilder many("Many", 1);
    // The longest list allowed has 254 names, with indices 0 to 253, which keeps clear of the 255
    // that marks an empty slot. The equal names also show that SetBones does not refuse
    // duplicates.
    EXPECT_NO_THROW(many.SetBones(std::vector<std::string>(254, "b")));
    EXPECT_THROW(many.SetBones(std::vector<std::string>(255, "b")), std::length_error);
    CMeshBuilder twoSets("Two", 2);
    EXPECT_THROW(twoSets.SetBones({"a"}), std::invalid_argument);
}

TEST(SceneGenKeys, ClipKeysRunAtThirtyFramesAndWorldKeysEvery40Ms)
{
    // Times are rounded to the nearest millisecond from the key's own index, not summed from
    // rounded steps: key 2 is 66.67 and gives 67, where two steps of 33 would give 66. Over 440
    // keys such a sum would drift by 147 ms.
    EXPECT_EQ(KeyTimeMs(1, EKeyRate::Frames30), 33);
    EXPECT_EQ(KeyTimeMs(2, EKeyRate::Frames30), 67);
    EXPECT_EQ(KeyTimeMs(30, EKeyRate::Frames30), 1000);
    EXPECT_EQ(KeyTimeMs(440, EKeyRate::Frames30), 14667);
    EXPECT_EQ(KeyTimeMs(3, EKeyRate::World), 120);
    CPackWriter pack;
    // 31 keys span 30 intervals, so the last key, index 30, falls on exactly 1000 ms. Key 29 is
    // 966.67 and rounds to 967.
    auto& clip = pack.AddKeyframedObject("Clip", std::vector<Matrix>(31), {}, EKeyRate::Frames30);
    EXPECT_EQ(clip.object().animtimestart(), 0);
    EXPECT_EQ(clip.object().animtimeend(), 1000);
    EXPECT_EQ(clip.object().matrixframe(29).time(), 967);
    // Without a rate argument the keys take the world rate: four keys at 0, 40, 80 and 120 ms.
    auto& world = pack.AddKeyframedObject("World", std::vector<Matrix>(4));
    EXPECT_EQ(world.object().animtimeend(), 120);
}

// A small sound pack: a material, a bone and a skinned triangle; each case spoils one thing.
ScenePack::Scene SoundPack()
{
    // The cases reach objects by position, so the order of adding matters: 0 is Bone, 1 is Leg and
    // 2 is Skin. Leg's three keys lie at 0, 33 and 67 ms, which the time cases rely on.
    CPackWriter pack;
    pack.AddMaterial("Fur", {}, false);
    pack.AddObject("Bone", Matrix::Identity());
    pack.AddKeyframedObject("Leg", std::vector<Matrix>(3), "Bone", EKeyRate::Frames30);
    CMeshBuilder builder("Fur", 1);
    builder.SetBones({"Bone", "Leg"});
    // The three points lie on one line, so the triangle has no area; the pack still has to pass
    // the checks. Both weights are 0.5, which leaves 0 for the implied fourth, and the cases that
    // change one weight start from there.
    for (int i = 0; i < 3; ++i) {
        Vertex vertex;
        vertex.position = {static_cast<float>(i), 0, 0};
        vertex.weights = {0.5f, 0.5f, 0.0f, 0.0f};
        vertex.bones = {0, 1, kNoBone, kNoBone};
        builder.AddVertex(vertex);
    }
    builder.AddTriangle(0, 1, 2);
    CPackWriter::AddMesh(pack.AddObject("Skin", Matrix::Identity()), builder);
    return pack.GetScene();
}

void SetVertexFloat(ScenePack::Mesh& mesh, size_t vertex, size_t offset, float value)
{
    // The offset is in bytes within the 48-byte vertex: 4 is the position's y and 12 the first
    // weight. Nothing is checked here, so vertex * 48 + offset + 4 must stay within the buffer.
    std::memcpy(mesh.mutable_vertices()->data() + vertex * 48 + offset, &value, 4);
}

TEST(SceneGenPackCheck, FindsWhatBreaksTheReaders)
{
    {
        // The unspoiled pack must give no fault at all; otherwise a case below could pass on a
        // fault that was there before it was spoiled.
        const ScenePack::Scene sound = SoundPack();
        EXPECT_TRUE(CheckPacks({&sound}).empty());
    }
    // Each case pairs a piece of the expected fault text with the change that should cause it.
    const std::vector<std::pair<const char*, std::function<void(ScenePack::Scene&)>>> cases = {
        {"used twice",
         [](ScenePack::Scene& s) { s.mutable_geomobject(1)->mutable_object()->set_name("Bone"); }},
        {"names no object",
         [](ScenePack::Scene& s) {
             s.mutable_geomobject(1)->mutable_object()->set_parentname("Nobody");
         }},
        {"bone \"Ghost\" names no object",
         [](ScenePack::Scene& s) {
             // Renames the entry in the mesh's bone list and leaves the object Leg alone, so the
             // list now refers to a name that no object carries.
             s.mutable_geomobject(2)
                 ->mutable_meshframe(0)
                 ->mutable_mesh(0)
                 ->mutable_bone(1)
                 ->set_name("Ghost");
         }},
        {"past its bone list",
         [](ScenePack::Scene& s) {
             (*s.mutable_geomobject(2)
                   ->mutable_meshframe(0)
                   ->mutable_mesh(0)
                   ->mutable_vertices())[48 + 25] = 7;
         }},
        {"has no bone",
         [](ScenePack::Scene& s) {
             // Bytes 24 and 25 are the first vertex's two used bone slots. With both at 255 its
             // weights of 0.5 and 0.5 have no bone to act on.
             auto* mesh = s.mutable_geomobject(2)->mutable_meshframe(0)->mutable_mesh(0);
             (*mesh->mutable_vertices())[24] = static_cast<char>(255);
             (*mesh->mutable_vertices())[25] = static_cast<char>(255);
         }},
        {"outside [0, 1]",
         [](ScenePack::Scene& s) {
             // The stored weights become 0.7 + 0.5 + 0 = 1.2, so the implied fourth is -0.2. Each
             // stored weight is in range by itself; the fault shows only once the fourth is worked
             // out.
             SetVertexFloat(*s.mutable_geomobject(2)->mutable_meshframe(0)->mutable_mesh(0), 2, 12,
                            0.7f);
         }},
        {"outside [0, 1]",
         [](ScenePack::Scene& s) {
             // Here the stored weight itself is negative, while the implied fourth, 1 - (-0.2 +
             // 0.5) = 0.7, stays in range.
             SetVertexFloat(*s.mutable_geomobject(2)->mutable_meshframe(0)->mutable_mesh(0), 0, 12,
                            -0.2f);
         }},
        {"do not sum to one",
         [](ScenePack::Scene& s) {
             // 0.3 + 0.5 leaves 0.2 for the implied fourth weight, but the fourth slot is empty,
             // so the weights that do have a bone add up to 0.8.
             SetVertexFloat(*s.mutable_geomobject(2)->mutable_meshframe(0)->mutable_mesh(0), 1, 12,
                            0.3f);
         }},
        {"non-finite",
         [](ScenePack::Scene& s) {
             SetVertexFloat(*s.mutable_geomobject(2)->mutable_meshframe(0)->mutable_mesh(0), 1, 4,
                            std::nanf(""));
         }},
        {"not 16 finite numbers",
         [](ScenePack::Scene& s) {
             s.mutable_geomobject(1)
                 ->mutable_object()
                 ->mutable_matrixframe(1)
                 ->mutable_matrix()
                 ->set_values(3, INFINITY);
         }},
        {"does not increase",
         [](ScenePack::Scene& s) {
             // Key 1 is at 33 ms already, so an equal time counts as a fault too, not just a
             // falling one.
             s.mutable_geomobject(1)->mutable_object()->mutable_matrixframe(2)->set_time(33);
         }},
        {"animation range",
         [](ScenePack::Scene& s) {
             // The last key is at 67 ms; an end time that differs from it must be reported.
             s.mutable_geomobject(1)->mutable_object()->set_animtimeend(80);
         }},
        {"different bone lists",
         [](ScenePack::Scene& s) {
             auto* frame = s.mutable_geomobject(2)->mutable_meshframe(0);
             *frame->add_mesh() = frame->mesh(0);
             // The second mesh is a copy of the first, so the names still agree and just one index
             // differs, 5 against 0. Meshes of one frame must agree on the indices as well as the
             // names.
             frame->mutable_mesh(1)->mutable_bone(0)->set_index(5);
         }},
        {"is not in its pack",
         [](ScenePack::Scene& s) {
             s.mutable_geomobject(2)->mutable_meshframe(0)->mutable_mesh(0)->set_materialname(
                 "Gold");
         }},
    };
    for (const auto& [expected, spoil] : cases) {
        // Each case starts from a fresh pack, so the faults cannot add up from one case to the
        // next.
        ScenePack::Scene scene = SoundPack();
        spoil(scene);
        const std::vector<std::string> faults = CheckPacks({&scene});
        // This has to stop the test when there are no faults, because the message below reads
        // faults[0]. The expected text may be in any of the faults, since one change can cause
        // several.
        ASSERT_FALSE(faults.empty()) << expected;
        EXPECT_TRUE(std::any_of(
            faults.begin(), faults.end(),
            [&](const std::string& fault) { return fault.find(expected) != std::string::npos; }))
            << expected << ": " << faults[0];
    }
    // Names are unique across the packs loaded together, and parents may be in either.
    ScenePack::Scene first = SoundPack();
    ScenePack::Scene second;
    *second.add_geomobject() = first.geomobject(0);
    EXPECT_FALSE(CheckPacks({&first, &second}).empty());
    // Renaming the copied object clears the clash with Bone in the first pack. Its parent Skin
    // exists just in the first pack, so an empty result shows that parents are looked up across
    // both.
    second.mutable_geomobject(0)->mutable_object()->set_name("Harness");
    second.mutable_geomobject(0)->mutable_object()->set_parentname("Skin");
    EXPECT_TRUE(CheckPacks({&first, &second}).empty());
}

// Every edge of a closed surface is walked once each way; returns V - E + F.
int EulerOfClosedSurface(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices)
{
    // Counts edges by direction. A count above 1 means two triangles walk an edge the same way, so
    // their windings disagree or too many triangles share it; a missing reverse means a hole.
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (size_t t = 0; t < indices.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            ++directed[{indices[t + static_cast<size_t>(k)],
                        indices[t + static_cast<size_t>(k + 1) % 3]}];
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
    }
    // Each edge is in the map twice, once per direction, hence the halving. A tetrahedron gives 4
    // - 6 + 4 = 2 and a ring gives 0. All positions are counted, so a vertex that no triangle uses
    // would raise the result.
    return static_cast<int>(positions.size()) - static_cast<int>(directed.size() / 2) +
           static_cast<int>(indices.size() / 3);
}

struct SurfaceCase {
    const char* name;
    CSdfModel model;
    int euler;
};

// Closed fields: a sphere, two balls on a thin neck (ambiguous faces round the neck), a ring.
std::vector<SurfaceCase> SurfaceCases()
{
    // The tests pick the sphere as case 0 and the balls as case 1, so new cases belong at the end.
    std::vector<SurfaceCase> cases;
    cases.push_back({"sphere", {}, 2});
    cases.back().model.AddEllipsoid({0.1f, 0.2f, 0.3f}, Matrix::Identity(), {1, 1, 1}, 0, 0, 0.1f);
    cases.push_back({"balls on a thin neck", {}, 2});
    // The balls end at x = -0.05 and 0.05 and do not touch by themselves. Two separate closed
    // surfaces would count 4, so the expected 2 also shows that the neck joins them.
    cases.back().model.AddEllipsoid({-0.55f, 0, 0}, Matrix::Identity(), {0.5f, 0.5f, 0.5f}, 0, 0,
                                    0.1f);
    cases.back().model.AddEllipsoid({0.55f, 0, 0}, Matrix::Identity(), {0.5f, 0.5f, 0.5f}, 0.16f, 1,
                                    0.1f);
    cases.push_back({"ring of capsules", {}, 0});
    for (int i = 0; i < 8; ++i) {
        // Each capsule starts where the one before it ends, and the eighth returns to the start.
        // The radius of 0.3 is far less than the 0.92 from the centre to the nearest axis, so the
        // hole stays open.
        const float a0 = 2.0f * kPi * static_cast<float>(i) / 8.0f, a1 = a0 + 2.0f * kPi / 8.0f;
        cases.back().model.AddCapsule({std::cos(a0), std::sin(a0), 0},
                                      {std::cos(a1), std::sin(a1), 0}, 0.3f, 0.3f, 0.05f, i, 0.1f);
    }
    return cases;
}

TEST(SceneGenSdf, SurfacesAreClosedOnTheFieldAndFaceOutwards)
{
    const std::vector<SurfaceCase> cases = SurfaceCases();
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float cell = 0.1f;
        const SurfaceMesh mesh = c.model.Polygonise(cell);
        ASSERT_GT(mesh.indices.size(), 100u);
        EXPECT_EQ(EulerOfClosedSurface(mesh.positions, mesh.indices), c.euler);
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            EXPECT_LT(std::abs(c.model.Distance(mesh.positions[i])), 0.02f * cell);
            // The field grows outwards, so its gradient is the outward direction. A dot product of
            // 0.99 allows about 8 degrees between it and the stored normal.
            const Vec3 g = Normalize(c.model.Gradient(mesh.positions[i], 0.01f));
            EXPECT_GT(Dot(g, mesh.normals[i]), 0.99f);
        }
        // Counter-clockwise round the outward normal; marching cubes leaves a few slivers
        // folded over (under 3 %).
        size_t folded = 0;
        for (size_t t = 0; t < mesh.indices.size(); t += 3) {
            const Vec3 a = mesh.positions[mesh.indices[t]], b = mesh.positions[mesh.indices[t + 1]],
                       d = mesh.positions[mesh.indices[t + 2]];
            const Vec3 n = mesh.normals[mesh.indices[t]] + mesh.normals[mesh.indices[t + 1]] +
                           mesh.normals[mesh.indices[t + 2]];
            folded += Dot(Normalize(Cross(b - a, d - a)), Normalize(n)) < 0.0f;
        }
        // Both sides are scaled to stay in whole numbers: folded / triangles < 3 / 100. With 3600
        // triangles, 107 folded ones pass and 108 fail.
        EXPECT_LT(folded * 100, 3 * mesh.indices.size() / 3);
    }
    // A sphere of radius 1 at cell 0.1: about 2.9 x area / cell^2 triangles.
    const SurfaceMesh sphere = cases[0].model.Polygonise(0.1f);
    // The expected count is about 3644 triangles, and the margin accepts roughly 2844 to 4444.
    EXPECT_NEAR(static_cast<float>(sphere.indices.size() / 3), 2.9f * 4.0f * kPi / 0.01f, 800.0f);
}

// The largest distance from the field over the triangles' centres and edge midpoints.
float FarthestFromField(const CSdfModel& model, const SurfaceMesh& mesh)
{
    float farthest = 0.0f;
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        const Vec3 a = mesh.positions[mesh.indices[t]], b = mesh.positions[mesh.indices[t + 1]],
                   d = mesh.positions[mesh.indices[t + 2]];
        // Corners are left out because a flat triangle strays from a curved field between them.
        // The absolute value counts dips inside the surface as much as bulges outside it.
        for (Vec3 p : {(a + b + d) * (1.0f / 3.0f), (a + b) * 0.5f, (b + d) * 0.5f, (d + a) * 0.5f})
            farthest = std::max(farthest, std::abs(model.Distance(p)));
    }
    return farthest;
}

TEST(SceneGenSdf, SimplifiedSurfacesStayClosedOnTheFieldWithFewerTriangles)
{
    std::vector<SurfaceCase> cases = SurfaceCases();
    // A thin limb on a body: collapses must not pinch the neck shut or flatten the limb.
    cases.push_back({"ball with a thin limb", {}, 2});
    cases.back().model.AddEllipsoid({0, 0, 0}, Matrix::Identity(), {0.5f, 0.4f, 0.4f}, 0, 0, 0.1f);
    // The limb starts inside the body, whose half-length is 0.5, so the two form one surface. Its
    // radius is close to one cell of 0.05, which leaves few triangles round it.
    cases.back().model.AddCapsule({0.4f, 0, 0}, {1.2f, 0, -0.3f}, 0.06f, 0.045f, 0.03f, 1, 0.1f);
    const float cell = 0.05f, tolerance = 0.01f;
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceMesh dense = c.model.Polygonise(cell);
        const SurfaceMesh mesh = SimplifySurface(dense, tolerance);
        // Closed, of the grid's genus, with well under half the triangles.
        EXPECT_EQ(EulerOfClosedSurface(mesh.positions, mesh.indices),
                  EulerOfClosedSurface(dense.positions, dense.indices));
        // The upper bound shows that simplification did something; the lower one on the next line
        // catches a surface collapsed to almost nothing.
        EXPECT_LT(mesh.indices.size() * 2, dense.indices.size());
        EXPECT_GT(mesh.indices.size(), 100u);
        // Kept vertices keep their places and normals, in their order.
        size_t next = 0;
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            // The search goes on from the last match and does not restart, so a vertex that was
            // moved or put out of order runs it to the end of the dense list. The assertion then
            // stops the test before dense.normals is read past its end.
            while (next < dense.positions.size() &&
                   Length(dense.positions[next] - mesh.positions[i]) > 0.0f)
                ++next;
            ASSERT_LT(next, dense.positions.size());
            EXPECT_EQ(Length(dense.normals[next] - mesh.normals[i]), 0.0f);
        }
        // Between the vertices the surface stays as near the field as the grid's was, give or
        // take the tolerance, and turned outwards.
        EXPECT_LT(FarthestFromField(c.model, mesh), FarthestFromField(c.model, dense) + tolerance);
        for (size_t t = 0; t < mesh.indices.size(); t += 3) {
            const Vec3 a = mesh.positions[mesh.indices[t]], b = mesh.positions[mesh.indices[t + 1]],
                       d = mesh.positions[mesh.indices[t + 2]];
            // Compares each face with the field at its centre. Unlike the grid's own test, this
            // one allows no folded triangles.
            const Vec3 g = Normalize(c.model.Gradient((a + b + d) * (1.0f / 3.0f), 0.01f));
            EXPECT_GT(Dot(Normalize(Cross(b - a, d - a)), g), 0.0f);
        }
    }
    // However far it may move the surface, it stops before pinching it or stacking triangles.
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The limb is thinner than one cell of 0.2, so the grid may not carry it whole. The result
        // is therefore compared with the grid's own count and not with the case's.
        const SurfaceMesh grid = c.model.Polygonise(0.2f);
        // A tolerance of 100 is far larger than any of the models, so distance cannot be what
        // stops the collapses; the surface has to stay closed and keep its count by the other
        // rules.
        const SurfaceMesh coarse = SimplifySurface(grid, 100.0f);
        EXPECT_EQ(EulerOfClosedSurface(coarse.positions, coarse.indices),
                  EulerOfClosedSurface(grid.positions, grid.indices));
    }
    // The same surface simplifies to the same bytes.
    const SurfaceMesh dense = cases[1].model.Polygonise(cell);
    const SurfaceMesh once = SimplifySurface(dense, tolerance),
                      twice = SimplifySurface(dense, tolerance);
    EXPECT_EQ(once.indices, twice.indices);
}

TEST(SceneGenSdf, WeightsFollowTheNearestFleshAndSumToOne)
{
    // An arm of two bones bending at the origin, and a finger bone at the wrist.
    CSdfModel arm;
    // Bones 0 and 1 meet at the origin and bones 1 and 2 at x = 1. The cases take points well
    // along a bone, where it acts alone, and points near a joint, where a neighbour shares.
    arm.AddCapsule({-1, 0, 0}, {0, 0, 0}, 0.2f, 0.2f, 0.0f, 0, 0.15f);
    arm.AddCapsule({0, 0, 0}, {1, 0, 0}, 0.2f, 0.15f, 0.05f, 1, 0.15f);
    arm.AddCapsule({1, 0, 0}, {1.3f, 0, 0}, 0.1f, 0.08f, 0.03f, 2, 0.1f);
    struct Case {
        Vec3 position;
        uint8_t heaviest;
        bool alone;
    };
    const Case cases[] = {{{-0.8f, 0, 0.2f}, 0, true},
                          {{0.5f, 0.18f, 0}, 1, true},
                          {{0.0f, 0, 0.2f}, 0, false},
                          {{1.25f, 0, 0.09f}, 2, false}};
    for (const Case& c : cases) {
        Vertex vertex;
        vertex.position = c.position;
        arm.AssignWeights(vertex);
        EXPECT_EQ(vertex.bones[0], c.heaviest);
        // The heaviest bone must be in slot 0, so an empty slot 1 means that the vertex follows a
        // single bone. At the bend the point is 0.2 from the end shared by both bones, which is
        // the radius of each there, and bone 0 must come first.
        EXPECT_EQ(vertex.bones[1] == kNoBone, c.alone);
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(vertex.weights[k], 0.0f);
            // A weight is zero exactly when its slot is empty: no bone is listed without a share,
            // and no share lacks a bone.
            EXPECT_EQ(vertex.weights[k] == 0.0f, vertex.bones[k] == kNoBone);
            sum += vertex.weights[k];
        }
        EXPECT_FLOAT_EQ(sum, 1.0f);
    }
    // The values are 2 apart, more than the range of 0.5, so the result is the plain minimum.
    // Equal values dip by a quarter of the range: 1 - 0.4 / 4 = 0.9.
    EXPECT_FLOAT_EQ(SmoothMin(1.0f, 3.0f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(SmoothMin(1.0f, 1.0f, 0.4f), 0.9f);
}

TEST(SceneGenMesh, TubesAreClosedAndFaceOutwards)
{
    CMeshBuilder builder("Antler", 1);
    AddTube(builder, {{0, 0, 0}, {0, 0, 1}, {0.3f, 0, 1.5f}, {0.8f, 0.2f, 1.6f}},
            {0.05f, 0.04f, 0.03f, 0.02f}, 6, {0, 0, 1, 1});
    ScenePack::Mesh mesh;
    builder.WriteTo(mesh);
    const std::vector<Vertex>& vertices = builder.GetVertices();
    const std::vector<uint16_t>& indices = builder.GetIndices();
    // Four points make three segments of six sides with two triangles each, 36 in all, and the two
    // caps add six each, for 48.
    EXPECT_EQ(indices.size() / 3, 3u * 6u * 2u + 2u * 6u);
    for (size_t t = 0; t < indices.size(); t += 3) {
        const Vec3 a = vertices[indices[t]].position, b = vertices[indices[t + 1]].position,
                   c = vertices[indices[t + 2]].position;
        const Vec3 n = vertices[indices[t]].normal;  // a cap's hub faces along the tube
        // The sign alone matters, so the cross product is not normalised. The normal is that of
        // the triangle's first vertex, so this relies on cap triangles listing their hub first.
        EXPECT_GT(Dot(Cross(b - a, c - a), n), 0.0f) << t;
    }
}

}  // namespace
