// Posing a pack at a key: world matrices through the parents and skinned meshes blended by their
// bones, on a small pack made here.
#include "PackPose.h"

#include "Support/HangGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using WorldView::CPackPose;
using WorldView::Matrix4;

Matrix4 Translation(float x, float y, float z)
{
    Matrix4 m = WorldView::kIdentity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

ScenePack::GeomObject& AddObject(ScenePack::Scene& pack, const std::string& name,
                                 const std::string& parent, const std::vector<Matrix4>& keys)
{
    ScenePack::GeomObject& object = *pack.add_geomobject();
    object.mutable_object()->set_name(name);
    object.mutable_object()->set_parentname(parent);
    for (size_t i = 0; i < keys.size(); ++i) {
        ScenePack::MatrixFrame& frame = *object.mutable_object()->add_matrixframe();
        frame.set_time(static_cast<int>(i) * 33);
        for (float value : keys[i])
            frame.mutable_matrix()->add_values(value);
    }
    return object;
}

struct SkinnedVertex {
    float position[3], weights[3];
    uint8_t bones[4];
    float normal[3], u, v;
};
static_assert(sizeof(SkinnedVertex) == 48, "the layout of format 0x111C");

// "Root" stands at x 10 and holds "Arm", which moves from y 1 at key 0 to y 3 at key 1 and turns
// a quarter counter-clockwise there, and the skin "Body", bound to both: its first vertex half to
// each, at the arm's origin, its second wholly to the arm, a unit along its x.
ScenePack::Scene ArmPack()
{
    ScenePack::Scene pack;
    AddObject(pack, "Root", "Scene Root", {Translation(10, 0, 0)});
    const Matrix4 turned{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 3, 0, 1};
    AddObject(pack, "Arm", "Root", {Translation(0, 1, 0), turned});
    ScenePack::Mesh& mesh =
        *AddObject(pack, "Body", "Root", {WorldView::kIdentity}).add_meshframe()->add_mesh();
    const SkinnedVertex vertices[] = {
        {{0, 1, 0}, {0.5f, 0.5f, 0}, {0, 1, 255, 255}, {0, 0, 1}, 0, 0},
        {{1, 1, 0}, {1, 0, 0}, {1, 255, 255, 255}, {1, 0, 0}, 0, 0}};
    mesh.set_vertexformat(0x111C);
    mesh.set_numvertices(2);
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof(vertices)));
    for (const auto& [name, index] : {std::pair{"Root", 0}, std::pair{"Arm", 1}}) {
        ScenePack::Bone& bone = *mesh.add_bone();
        bone.set_name(name);
        bone.set_index(index);
    }
    return pack;
}

const ScenePack::Mesh& BodyMesh(const ScenePack::Scene& pack)
{
    return pack.geomobject(2).meshframe(0).mesh(0);
}

void ExpectAt(const std::array<float, 3>& actual, float x, float y, float z)
{
    EXPECT_NEAR(actual[0], x, 1e-5f);
    EXPECT_NEAR(actual[1], y, 1e-5f);
    EXPECT_NEAR(actual[2], z, 1e-5f);
}

TEST(PackPose, ComposesThroughTheParentsUnderThePlacement)
{
    const ScenePack::Scene pack = ArmPack();
    const CPackPose pose({&pack}, Translation(0, 0, 5));
    const Matrix4 arm = pose.World("Arm", 1);
    ExpectAt({arm[12], arm[13], arm[14]}, 10, 3, 5);
    // Past its last key an object keeps it.
    const Matrix4 root = pose.World("Root", 7);
    ExpectAt({root[12], root[13], root[14]}, 10, 0, 5);
}

TEST(PackPose, BlendsASkinByHowFarItsBonesMovedSinceTheFirstKey)
{
    const ScenePack::Scene pack = ArmPack();
    const CPackPose pose({&pack}, Translation(0, 0, 5));
    const std::vector<WorldView::PosedVertex> atBind = pose.PoseMesh("Body", BodyMesh(pack), 0);
    const std::vector<WorldView::PosedVertex> moved = pose.PoseMesh("Body", BodyMesh(pack), 1);
    ASSERT_EQ(atBind.size(), 2u);
    ASSERT_EQ(moved.size(), 2u);
    ExpectAt(atBind[0].position, 10, 1, 5);
    ExpectAt(atBind[1].position, 11, 1, 5);
    ExpectAt(moved[0].position, 10, 2, 5);  // half the arm's two units
    ExpectAt(moved[1].position, 10, 4, 5);  // turned with the arm
    ExpectAt(moved[1].normal, 0, 1, 0);
}

TEST(PackPose, AHeldObjectCarriesItsChildrenAndTheirSkins)
{
    const ScenePack::Scene pack = ArmPack();
    CPackPose pose({&pack}, WorldView::kIdentity);
    ASSERT_TRUE(pose.SetLocal("Root", Translation(20, 0, 0)));
    EXPECT_FALSE(pose.SetLocal("Leg", Translation(20, 0, 0)));
    const std::vector<WorldView::PosedVertex> moved = pose.PoseMesh("Body", BodyMesh(pack), 1);
    ASSERT_EQ(moved.size(), 2u);
    ExpectAt(moved[0].position, 20, 2, 0);
    ExpectAt(moved[1].position, 20, 4, 0);
}

TEST(PackPose, AParentLoopEnds)
{
    ScenePack::Scene pack;
    AddObject(pack, "A", "B", {Translation(1, 0, 0)});
    AddObject(pack, "B", "A", {Translation(0, 1, 0)});
    const CHangGuard guard("a parent loop");
    const CPackPose pose({&pack}, WorldView::kIdentity);
    const Matrix4 a = pose.World("A", 0);
    EXPECT_TRUE(std::isfinite(a[12]));
}

}  // namespace
