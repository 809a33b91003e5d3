// The sleigh team's packs against what the title looks up: names, kinds, parents and packs;
// whole-name patterns; skins and their bone lists; the gallop, the driver's clips and laugh
// measured on composed world matrices; the layout, the harness's joints and slack, the
// cameras and the budgets; and the preview pictures.
#include "PackImages.h"
#include "PerspectiveView.h"
#include "TeamPack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace TeamCheck {
namespace {

constexpr const char* kSani = "Sani.SSS";
constexpr const char* kSbruya = "Sbruya.SSS";

std::string Two(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

std::string Deer(int n)
{
    return "Deer" + Two(n);
}

// The path dummy carrying each reindeer (07/08 lead).
int PathDummyOf(int deer)
{
    return deer >= 7 ? 1 : deer >= 5 ? 2 : deer >= 3 ? 3 : 4;
}

bool IsHelper(const Object& object)
{
    return object.kind == EKind::Geometry && object.geometry->meshframe_size() == 0;
}

float MaxDifference(const Mat& a, const Mat& b)
{
    float worst = 0.0f;
    for (size_t i = 0; i < 16; ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Descendants of an object, the object included.
std::vector<std::string> Subtree(const CTeam& team, const std::string& root)
{
    std::vector<std::string> names{root};
    for (size_t i = 0; i < names.size(); ++i)
        for (const auto& [name, object] : team.GetObjects())
            if (object.properties->parentname() == names[i])
                names.push_back(name);
    return names;
}

class TeamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(team.IsLoaded()); }
    const CTeam& team = CTeam::Get();
};

TEST_F(TeamTest, EveryNameHasItsKindParentAndPack)
{
    enum EWant { kHelper, kGeometry, kCamera };
    struct Row {
        std::string name;
        EWant kind;
        std::string parent;
        const char* pack;
    };
    std::vector<Row> rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back({"PathMoveDummy" + Two(i), kHelper, "Scene Root", kSani});
    rows.push_back({"PathMoveDummyNoRoll01", kHelper, "Scene Root", kSani});
    rows.push_back({"tracking_camera01", kCamera, "Scene Root", kSani});
    for (const char* name : {"Sani01", "Nivor01"})
        rows.push_back({name, kGeometry, "PathMoveDummy05", kSani});
    for (const char* name : {"Nivor_Bip01", "Dummy_sani_partikle01", "Dummy_sani_partikle02"})
        rows.push_back({name, kHelper, "PathMoveDummy05", kSani});
    for (int i = 1; i <= 4; ++i) {
        rows.push_back({"Nivor_facebone" + Two(i), kHelper, "Nivor_Bip01 Head", kSani});
        rows.push_back({"Sbruya_box" + Two(i), kGeometry, "PathMoveDummy05", kSbruya});
        rows.push_back({"S_tape" + Two(i), kGeometry, "Nivor_headbone01", kSani});
    }
    rows.push_back({"Nivor_headbone01", kHelper, "Nivor_Bip01 Head", kSani});
    for (int i = 2; i <= 5; ++i)
        rows.push_back({"Nivor_headbone" + Two(i), kHelper, "Nivor_headbone" + Two(i - 1), kSani});
    rows.push_back({"Nivor_mustache01", kGeometry, "Nivor_facebone02", kSani});
    rows.push_back({"Nivor_mustache02", kGeometry, "Nivor_facebone03", kSani});
    // The skins stay out of the sleigh dummy's hierarchy, which the flight updates before the
    // physics has moved their bones.
    for (const char* name : {"Shape03", "Rein01"})
        rows.push_back({name, kGeometry, "Scene Root", kSbruya});
    for (int n = 1; n <= 8; ++n) {
        const std::string d = Deer(n);
        rows.push_back({d + "_Dummy01", kHelper, "PathMoveDummy" + Two(PathDummyOf(n)), kSani});
        rows.push_back({d + "Pelvis", kHelper, d + "_Dummy01", kSani});
        rows.push_back({d + "mesh01", kGeometry, d + "_Dummy01", kSani});
        rows.push_back({d + "mesh02", kGeometry, d + "Head", kSani});
        rows.push_back({d + "Head", kHelper, d + "Neck4", kSani});
        rows.push_back({d + "Jaw", kHelper, d + "Head", kSani});
        rows.push_back({d + "LUxo01", kHelper, d + "Head", kSani});
        rows.push_back({d + "RUxo01", kHelper, d + "Head", kSani});
        rows.push_back({d + "Tail1", kHelper, d + "Pelvis", kSani});
        rows.push_back({d + "Tail2", kHelper, d + "Tail1", kSani});
        rows.push_back({d + "Neck1", kHelper, d + "Ribcage", kSani});
        for (int k = 2; k <= 4; ++k)
            rows.push_back({d + "Neck" + std::to_string(k), kHelper,
                            d + "Neck" + std::to_string(k - 1), kSani});
        rows.push_back({d + "Ribcage", kHelper, d + "Pelvis", kSani});
        rows.push_back({d + "Muscle Strand03", kHelper, d + "Ribcage", kSani});
        for (int m = 1; m <= 4; ++m) {
            rows.push_back({d + "boroda" + Two(m), kGeometry, d + "_Dummy01", kSani});
            rows.push_back({"Dummy_center_" + d + "boroda" + Two(m), kHelper, d + "Jaw", kSani});
        }
        for (const char* hoof :
             {"RearRLegHoof", "RearLLegHoof", "FrontLLegHoof", "FrontRLegHoof"}) {
            const Object* object = team.Find(d + hoof);
            ASSERT_TRUE(object) << d + hoof;
            EXPECT_TRUE(IsHelper(*object)) << d + hoof;
            EXPECT_EQ(object->pack, kSani);
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Object* object = team.Find(row.name);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->properties->parentname(), row.parent);
        EXPECT_EQ(object->pack, row.pack);
        switch (row.kind) {
        case kHelper:
            EXPECT_TRUE(IsHelper(*object));
            break;
        case kGeometry:
            EXPECT_TRUE(object->kind == EKind::Geometry && object->geometry->meshframe_size() > 0);
            break;
        case kCamera:
            EXPECT_EQ(object->kind, EKind::Camera);
            break;
        }
    }
    // Names are unique across both packs (the map would hide a second one), and none begins
    // "bb", which would make it a billboard.
    size_t count = 0;
    for (const char* pack : {kSani, kSbruya}) {
        const ScenePack::Scene& scene = team.GetPack(pack);
        count +=
            static_cast<size_t>(scene.geomobject_size() + scene.light_size() + scene.camera_size());
    }
    EXPECT_EQ(count, team.GetObjects().size());
    for (const auto& [name, object] : team.GetObjects())
        EXPECT_NE(name.rfind("bb", 0), 0u) << name;
}

TEST_F(TeamTest, EachPatternMatchesExactlyTheIntendedObjects)
{
    struct Case {
        const char* pattern;
        bool geometryOnly;
        std::function<bool(const std::string&)> intended;
        size_t count;
    };
    auto inSet = [](std::set<std::string> names) {
        return [names](const std::string& name) { return names.count(name) > 0; };
    };
    std::set<std::string> necks, jaws, tails, left, right, dummies, meshes, beards, hoofs;
    for (int n = 1; n <= 8; ++n) {
        for (int k = 1; k <= 4; ++k) {
            necks.insert(Deer(n) + "Neck" + std::to_string(k));
            beards.insert(Deer(n) + "boroda" + Two(k));
        }
        jaws.insert(Deer(n) + "Jaw");
        tails.insert(Deer(n) + "Tail1");
        tails.insert(Deer(n) + "Tail2");
        left.insert(Deer(n) + "LUxo01");
        right.insert(Deer(n) + "RUxo01");
        dummies.insert(Deer(n) + "_Dummy01");
        meshes.insert(Deer(n) + "mesh01");
        meshes.insert(Deer(n) + "mesh02");
    }
    auto prefixed = [](const char* prefix) {
        return [prefix](const std::string& name) { return name.rfind(prefix, 0) == 0; };
    };
    const std::vector<Case> cases = {
        {"Deer(\\d+)Neck(\\d+)", false, inSet(necks), 32},
        {"Deer01Neck(\\d+)", false, prefixed("Deer01Neck"), 4},
        {"Deer..Jaw", false, inSet(jaws), 8},
        {"Deer(\\d+)Tail(\\d+)", false, inSet(tails), 16},
        {"Deer(\\d+)LUxo(\\d+)", false, inSet(left), 8},
        {"Deer(\\d+)RUxo(\\d+)", false, inSet(right), 8},
        {"Deer\\d\\d_Dummy\\d\\d", false, inSet(dummies), 8},
        {"Deer(\\d+)mesh(\\d+)", true, inSet(meshes), 16},
        {"Deer(\\d+)boroda(\\d+)", true, inSet(beards), 32},
        {"Deer..boroda..", true, inSet(beards), 32},
        {"GeoSphere.*", true, prefixed("GeoSphere"), 26},
        {"Sbruya_box.*", true, prefixed("Sbruya_box"), 4},
        {"PathMoveDummyNoRot.*", false, prefixed("PathMoveDummyNoRot"), 0},
        {"PathMoveDummyNoRoll.*", false, prefixed("PathMoveDummyNoRoll"), 1},
        {"S_tape(\\d+)", false, prefixed("S_tape"), 4},
        {"Box_attach_hide.*", true, prefixed("Box_attach_hide"), 29},
        {"Dummy\\d\\d", false,
         [](const std::string& n) { return n.size() == 7 && n.rfind("Dummy", 0) == 0; }, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::regex pattern(c.pattern);
        size_t matched = 0;
        for (const auto& [name, object] : team.GetObjects()) {
            const bool matches = std::regex_match(name, pattern) &&
                                 (!c.geometryOnly || object.kind == EKind::Geometry);
            EXPECT_EQ(matches, c.intended(name)) << name;
            matched += matches;
        }
        EXPECT_EQ(matched, c.count);
    }
}

bool IsSkinned(const Object& object)
{
    return object.geometry && object.geometry->meshframe_size() > 0 &&
           object.geometry->meshframe(0).mesh_size() > 0 &&
           object.geometry->meshframe(0).mesh(0).bone_size() > 0;
}

// Distance from a point to a bone at its first key: to its origin, or for the harness's
// boxes to the segment they span along their local +x.
float DistanceToBone(const CTeam& team, const std::string& bone, V3 point)
{
    const Mat world = team.World(bone, 0);
    const Object& object = *team.Find(bone);
    float extent = 0.0f;
    if (object.geometry && object.geometry->meshframe_size() > 0)
        for (const MeshVertex& v : ReadVertices(object.geometry->meshframe(0).mesh(0)))
            extent = std::max(extent, v.position.x);
    const V3 axis{world[0], world[1], world[2]};
    const float along = std::clamp(Dot(point - Translation(world), axis), 0.0f, extent);
    return Length(point - (Translation(world) + axis * along));
}

TEST_F(TeamTest, SkinsShareOneBoneListAndAreModelledInTheirFirstPose)
{
    std::set<std::string> skinned;
    for (const auto& [name, object] : team.GetObjects())
        if (IsSkinned(object))
            skinned.insert(name);
    std::set<std::string> intended{"Nivor01", "Shape03", "Rein01"};
    for (int n = 1; n <= 8; ++n) {
        intended.insert(Deer(n) + "mesh01");
        for (int m = 1; m <= 4; ++m)
            intended.insert(Deer(n) + "boroda" + Two(m));
    }
    EXPECT_EQ(skinned, intended);
    for (const std::string& name : skinned) {
        SCOPED_TRACE(name);
        const ScenePack::GeomObject& geometry = *team.Find(name)->geometry;
        ASSERT_EQ(geometry.meshframe_size(), 1);
        const ScenePack::Mesh& first = geometry.meshframe(0).mesh(0);
        ASSERT_LE(first.bone_size(), 254);
        for (int b = 0; b < first.bone_size(); ++b) {
            EXPECT_EQ(first.bone(b).index(), b);
            EXPECT_TRUE(team.Find(first.bone(b).name())) << first.bone(b).name();
        }
        for (const ScenePack::Mesh& mesh : geometry.meshframe(0).mesh()) {
            EXPECT_EQ(mesh.vertexformat(), 0x111C);
            ASSERT_EQ(mesh.bone_size(), first.bone_size());
            for (int b = 0; b < mesh.bone_size(); ++b)
                EXPECT_EQ(mesh.bone(b).name(), first.bone(b).name());
            // Every vertex sits near one of the bones it follows, in those bones' first pose.
            const std::vector<MeshVertex> vertices = ReadVertices(mesh);
            const Mat bind = team.World(name, 0);
            float farthest = 0.0f;
            for (const MeshVertex& v : vertices) {
                float sum = 0.0f, nearest = 1e9f;
                for (size_t k = 0; k < 4; ++k) {
                    if (v.bones[k] == 255) {
                        EXPECT_NEAR(v.weights[k], 0.0f, 1e-4f);
                        continue;
                    }
                    ASSERT_LT(v.bones[k], mesh.bone_size());
                    EXPECT_GE(v.weights[k], -1e-4f);
                    sum += v.weights[k];
                    nearest = std::min(nearest, DistanceToBone(team, mesh.bone(v.bones[k]).name(),
                                                               TransformPoint(bind, v.position)));
                }
                ASSERT_NE(v.bones[0], 255);
                EXPECT_NEAR(sum, 1.0f, 1e-4f);
                farthest = std::max(farthest, nearest);
            }
            EXPECT_LT(farthest, 0.7f);
        }
    }
    // The driver's skin has one mesh a material; each beard part exactly one mesh.
    EXPECT_GE(team.Find("Nivor01")->geometry->meshframe(0).mesh_size(), 4);
    for (int n = 1; n <= 8; ++n)
        for (int m = 1; m <= 4; ++m)
            EXPECT_EQ(team.Find(Deer(n) + "boroda" + Two(m))->geometry->meshframe(0).mesh_size(),
                      1);
    EXPECT_EQ(team.Find("Nivor01")->properties->parentname(),
              team.Find("Nivor_Bip01")->properties->parentname());
}

// Keys at 30 frames a second, the range from 0 to the last key's time.
void ExpectClipTrack(const ScenePack::ObjectProperties& object, int frames)
{
    ASSERT_EQ(object.matrixframe_size(), frames) << object.name();
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(object.matrixframe(i).time(), static_cast<int>(std::lround(i * 1000.0 / 30.0)))
            << object.name();
    EXPECT_EQ(object.animtimestart(), 0);
    EXPECT_EQ(object.animtimeend(), object.matrixframe(frames - 1).time());
}

TEST_F(TeamTest, GallopLoopsWithEachHoofLowestOnItsFrame)
{
    const struct {
        const char* hoof;
        int frame;
        bool right;
    } hooves[] = {{"RearRLegHoof", 24, true},
                  {"RearLLegHoof", 16, false},
                  {"FrontLLegHoof", 25, false},
                  {"FrontRLegHoof", 3, true}};
    for (int n = 1; n <= 8; ++n) {
        const std::string pelvis = Deer(n) + "Pelvis";
        const std::vector<std::string> nodes = Subtree(team, pelvis);
        EXPECT_GE(nodes.size(), 30u);
        for (const std::string& node : nodes) {
            SCOPED_TRACE(node);
            const Object& object = *team.Find(node);
            ExpectClipTrack(*object.properties, 31);
            EXPECT_EQ(object.properties->animtimeend(), 1000);
            // Frame 30 is frame 0 again, so "Run" wraps without a jump.
            EXPECT_LT(MaxDifference(team.World(node, 0), team.World(node, 30)), 1e-4f);
        }
        const V3 middle = Translation(team.World(Deer(n) + "_Dummy01", 0));
        for (const auto& h : hooves) {
            SCOPED_TRACE(Deer(n) + h.hoof);
            const std::string hoof = Deer(n) + h.hoof;
            float lowest = 1e9f;
            int lowestFrame = -1;
            for (int f = 0; f < 30; ++f) {
                const float z = Translation(team.World(hoof, f)).z;
                if (z < lowest - 1e-5f) {
                    lowest = z;
                    lowestFrame = f;
                } else {
                    EXPECT_GT(z, lowest + 1e-5f) << "frame " << f << " ties the lowest";
                }
            }
            EXPECT_EQ(lowestFrame, h.frame);
            // On the ground at touchdown, and the right hooves on the animal's right (-x).
            EXPECT_NEAR(lowest, middle.z, 0.02f);
            EXPECT_EQ(Translation(team.World(hoof, h.frame)).x < middle.x, h.right);
        }
    }
}

// Between strides the legs stretch out, the fores reaching forward of the shoulders and the
// hinds back behind the hips, rather than staying folded under the body.
TEST_F(TeamTest, GallopingLegsStretchForwardAndBack)
{
    const struct {
        const char* leg;
        const char* top;
        float sign;  // +1: how far ahead (-y), -1: how far behind
    } legs[] = {{"FrontLLeg", "Upper", 1.0f},
                {"FrontRLeg", "Upper", 1.0f},
                {"RearLLeg", "Thigh", -1.0f},
                {"RearRLeg", "Thigh", -1.0f}};
    for (int n = 1; n <= 8; ++n)
        for (const auto& l : legs) {
            SCOPED_TRACE(Deer(n) + l.leg);
            const Mat toDeer = RigidInverse(team.World(Deer(n) + "_Dummy01", 0));
            float farthest = -1e9f;
            for (int f = 0; f < 30; ++f) {
                auto at = [&](const std::string& bone) {
                    return TransformPoint(toDeer,
                                          Translation(team.World(Deer(n) + l.leg + bone, f)));
                };
                farthest = std::max(farthest, l.sign * (at(l.top).y - at("Hoof").y));
            }
            EXPECT_GT(farthest, 0.42f);
        }
}

// The diffuse texture of each material of a pack, by the material's name.
class CDiffuseTextures {
public:
    explicit CDiffuseTextures(const ScenePack::Scene& scene)
        : m_Images(PackImages::DecodeImages(scene))
    {
        for (const ScenePack::Material& material : scene.material())
            for (const ScenePack::TextureMap& map : material.texturemap())
                if (map.typename_() == "Diffuse" && m_Images.count(map.texture(0)))
                    m_ByMaterial[material.name()] = m_Images.at(map.texture(0)).get();
    }

    // Null for a material without one.
    const PackImages::Image* Of(const ScenePack::Mesh& mesh) const
    {
        const auto found = m_ByMaterial.find(mesh.materialname());
        return found == m_ByMaterial.end() ? nullptr : found->second;
    }

    // The colour each vertex of the mesh takes from its material's texture; the mesh's
    // material must have one.
    std::vector<PackImages::Rgb> AtVertices(const ScenePack::Mesh& mesh) const
    {
        const PackImages::Image& texture = *Of(mesh);
        std::vector<PackImages::Rgb> colours;
        for (const MeshVertex& v : ReadVertices(mesh))
            colours.push_back(texture.Sample(v.u, v.v, true));
        return colours;
    }

private:
    std::map<std::string, std::unique_ptr<PackImages::Image>> m_Images;
    std::map<std::string, const PackImages::Image*> m_ByMaterial;
};

// The fur is painted for the reindeer standing: a leg that the first key lifts or folds, as
// the meshes are modelled in it, still has a dark hoof under a pale band.
TEST_F(TeamTest, EveryHoofIsDarkUnderAPaleBandWhateverItsLegDoesInTheFirstKey)
{
    const CDiffuseTextures diffuse(team.GetPack(kSani));
    auto brightness = [](const PackImages::Rgb& c) { return (c[0] + c[1] + c[2]) / 3.0f; };
    for (int n = 1; n <= 8; ++n) {
        const std::string object = Deer(n) + "mesh01";
        const ScenePack::Mesh& mesh = team.Find(object)->geometry->meshframe(0).mesh(0);
        ASSERT_NE(diffuse.Of(mesh), nullptr) << object;
        const PackImages::Image& fur = *diffuse.Of(mesh);
        const Mat bind = team.World(object, 0);
        const std::vector<MeshVertex> vertices = ReadVertices(mesh);
        const std::vector<uint16_t> indices = ReadIndices(mesh);
        for (const char* leg : {"FrontLLeg", "FrontRLeg", "RearLLeg", "RearRLeg"}) {
            SCOPED_TRACE(Deer(n) + leg);
            const std::string hoofBone = Deer(n) + leg + "Hoof";
            const std::string cannonBone = Deer(n) + leg + "Cannon";
            // Each vertex's height above the sole: up the level hoof, or up the cannon.
            const Mat toHoof = RigidInverse(team.World(hoofBone, 0));
            const Mat toCannon = RigidInverse(team.World(cannonBone, 0));
            const float cannon = -Translation(team.Local(hoofBone, 0)).z;
            std::vector<float> height(vertices.size(), -1.0f);  // -1: not on this leg's foot
            float hoof = 0.0f;
            int hoofCount = 0;
            for (size_t i = 0; i < vertices.size(); ++i) {
                const std::string& owner = mesh.bone(vertices[i].bones[0]).name();
                const V3 p = TransformPoint(bind, vertices[i].position);
                const V3 q = TransformPoint(toCannon, p);
                if (owner == hoofBone)
                    height[i] = TransformPoint(toHoof, p).z;
                else if (owner == cannonBone && std::hypot(q.x, q.y) < 0.08f)
                    height[i] = cannon + q.z;
                if (owner == hoofBone && height[i] < 0.03f) {
                    hoof += brightness(fur.Sample(vertices[i].u, vertices[i].v, true));
                    ++hoofCount;
                }
            }
            // The band, where the foot's edges cross its middle height.
            constexpr float kBand = 0.12f;
            float band = 0.0f;
            int bandCount = 0;
            for (size_t t = 0; t + 2 < indices.size(); t += 3)
                for (size_t e = 0; e < 3; ++e) {
                    const uint16_t ia = indices[t + e], ib = indices[t + (e + 1) % 3];
                    const float ha = height[ia], hb = height[ib];
                    if (ha < 0.0f || hb < 0.0f || (ha - kBand) * (hb - kBand) >= 0.0f)
                        continue;
                    const float s = (kBand - ha) / (hb - ha);
                    const MeshVertex &a = vertices[ia], &b = vertices[ib];
                    band +=
                        brightness(fur.Sample(a.u + (b.u - a.u) * s, a.v + (b.v - a.v) * s, true));
                    ++bandCount;
                }
            ASSERT_GT(hoofCount, 3);
            ASSERT_GT(bandCount, 3);
            EXPECT_LT(hoof / static_cast<float>(hoofCount), 0.25f);
            EXPECT_GT(band / static_cast<float>(bandCount), 0.6f);
        }
    }
}

// Each reindeer's fur carries a dark eye on either side of its head, which moves with the head.
TEST_F(TeamTest, EyesAreDarkOnBothSidesOfTheHeadsAndFollowThem)
{
    const CDiffuseTextures diffuse(team.GetPack(kSani));
    for (int n = 1; n <= 8; ++n) {
        const std::string object = Deer(n) + "mesh01", head = Deer(n) + "Head";
        SCOPED_TRACE(object);
        const ScenePack::Mesh& fur = team.Find(object)->geometry->meshframe(0).mesh(0);
        ASSERT_NE(diffuse.Of(fur), nullptr);
        const std::vector<PackImages::Rgb> colours = diffuse.AtVertices(fur);
        const std::vector<MeshVertex> vertices = ReadVertices(fur);
        for (const int key : {0, 12}) {
            const std::vector<V3> posed = PosedPositions(team, object, fur, key, nullptr);
            const Mat toHead = RigidInverse(team.World(head, key));
            int left = 0, right = 0;
            for (size_t i = 0; i < vertices.size(); ++i) {
                const PackImages::Rgb& c = colours[i];
                if (fur.bone(vertices[i].bones[0]).name() != head || c[0] + c[1] + c[2] > 0.5f)
                    continue;
                const V3 p = TransformPoint(toHead, posed[i]);
                EXPECT_LT(Length(p), 0.3f);
                (p.x > 0.0f ? left : right) += 1;
            }
            EXPECT_GT(left, 8) << key;
            EXPECT_GT(right, 8) << key;
        }
    }
}

// The girth strap is part of the fur, painted red: its vertices ring the barrel and lie on the
// fur at every key of the gallop, not standing off it.
TEST_F(TeamTest, GirthsLieOnTheFurRoundTheBarrelThroughTheGallop)
{
    const CDiffuseTextures diffuse(team.GetPack(kSani));
    for (int n = 1; n <= 8; ++n) {
        const std::string object = Deer(n) + "mesh01";
        SCOPED_TRACE(object);
        const ScenePack::Mesh& fur = team.Find(object)->geometry->meshframe(0).mesh(0);
        ASSERT_NE(diffuse.Of(fur), nullptr);
        std::vector<bool> red;
        for (const PackImages::Rgb& c : diffuse.AtVertices(fur))
            red.push_back(c[0] > 0.5f && c[1] < 0.3f && c[2] < 0.3f);
        const Mat toDeer = RigidInverse(team.World(Deer(n) + "_Dummy01", 0));
        for (const int key : {0, 8, 16, 24}) {
            SCOPED_TRACE(key);
            const std::vector<V3> posed = PosedPositions(team, object, fur, key, nullptr);
            std::vector<V3> body;
            for (size_t i = 0; i < posed.size(); ++i)
                if (!red[i])
                    body.push_back(posed[i]);
            float low = 1e9f, high = -1e9f, left = -1e9f, right = 1e9f, farthest = 0.0f;
            for (size_t i = 0; i < posed.size(); ++i) {
                if (!red[i])
                    continue;
                const V3 local = TransformPoint(toDeer, posed[i]);
                low = std::min(low, local.z);
                high = std::max(high, local.z);
                left = std::max(left, local.x);
                right = std::min(right, local.x);
                float nearest = 1e9f;
                for (const V3& q : body)
                    nearest = std::min(nearest, Length(q - posed[i]));
                farthest = std::max(farthest, nearest);
            }
            // Round the barrel: over the back, under the belly and down both flanks.
            EXPECT_GT(high, 0.95f);
            EXPECT_LT(low, 0.6f);
            EXPECT_GT(left, 0.15f);
            EXPECT_LT(right, -0.15f);
            // From the nearest vertex of the fur that is not the strap: on the simplified body
            // that lies up to about a tenth of a unit from where the strap touches. A strap
            // standing off by half its width fails.
            EXPECT_LT(farthest, 0.12f);
        }
    }
}

// The trunk's underline from the side, in the reindeer's own frame as modelled: the belly
// tucks up from the deep chest towards the flank, so that the body does not read as an even
// tube. Only the trunk's own flesh counts, not the legs under it.
TEST_F(TeamTest, ReindeerBelliesTuckUpBehindADeepChest)
{
    struct Slice {
        float front, back;  // along the reindeer, +y backwards
    };
    constexpr Slice kChest{-0.35f, -0.1f}, kFlank{0.1f, 0.3f};
    for (int n = 1; n <= 8; ++n) {
        const std::string object = Deer(n) + "mesh01";
        const ScenePack::Mesh& fur = team.Find(object)->geometry->meshframe(0).mesh(0);
        const Mat toDeer =
            Multiply(team.World(object, 0), RigidInverse(team.World(Deer(n) + "_Dummy01", 0)));
        const std::set<std::string> trunk = {Deer(n) + "Pelvis", Deer(n) + "Ribcage",
                                             Deer(n) + "Muscle Strand03"};
        float chest = 1e9f, flank = 1e9f;
        for (const MeshVertex& v : ReadVertices(fur)) {
            const size_t main = static_cast<size_t>(
                std::max_element(v.weights.begin(), v.weights.end()) - v.weights.begin());
            if (!trunk.count(fur.bone(v.bones[main]).name()))
                continue;
            const V3 p = TransformPoint(toDeer, v.position);
            if (p.y > kChest.front && p.y < kChest.back)
                chest = std::min(chest, p.z);
            if (p.y > kFlank.front && p.y < kFlank.back)
                flank = std::min(flank, p.z);
        }
        SCOPED_TRACE(object);
        ASSERT_LT(chest, 1.0f);
        ASSERT_LT(flank, 1.0f);
        EXPECT_GT(flank - chest, 0.15f);
    }
}

// One mesh of the sleigh "Sani01" in the sleigh's own frame.
struct SleighSurface {
    std::vector<V3> positions;
    std::vector<uint16_t> indices;
};

SleighSurface SleighMesh(const CTeam& team, const std::string& material)
{
    SleighSurface surface;
    for (const ScenePack::Mesh& mesh : team.Find("Sani01")->geometry->meshframe(0).mesh())
        if (mesh.materialname() == material) {
            for (const MeshVertex& v : ReadVertices(mesh))
                surface.positions.push_back(v.position);
            surface.indices = ReadIndices(mesh);
        }
    return surface;
}

V3 Cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// How far along the ray the surface's nearest triangle lies (either side facing); infinity when
// the ray misses it.
float HitDistance(const SleighSurface& surface, V3 origin, V3 direction)
{
    float nearest = INFINITY;
    for (size_t i = 0; i + 2 < surface.indices.size(); i += 3) {
        const V3 a = surface.positions[surface.indices[i]];
        const V3 ab = surface.positions[surface.indices[i + 1]] - a;
        const V3 ac = surface.positions[surface.indices[i + 2]] - a;
        const V3 p = Cross(direction, ac);
        const float determinant = Dot(ab, p);
        if (std::abs(determinant) < 1e-9f)
            continue;
        const V3 toOrigin = origin - a;
        const float u = Dot(toOrigin, p) / determinant;
        const V3 q = Cross(toOrigin, ab);
        const float v = Dot(direction, q) / determinant;
        const float t = Dot(ac, q) / determinant;
        if (u >= 0 && v >= 0 && u + v <= 1 && t > 1e-4f)
            nearest = std::min(nearest, t);
    }
    return nearest;
}

// From behind the body reads as a tub, not a box: the sides turn out from the floor to the rail,
// and the high back's wings lean in towards their tops.
TEST_F(TeamTest, SleighSidesFlareFromTheFloorAndItsHighBackRounds)
{
    const SleighSurface body = SleighMesh(team, "Plastic_sleigh");
    ASSERT_FALSE(body.indices.empty());
    auto widest = [&](float low, float high, float fromY, float toY) {
        float half = 0.0f;
        for (const V3& p : body.positions)
            if (p.z > low && p.z < high && p.y > fromY && p.y < toY)
                half = std::max(half, std::abs(p.x));
        return half;
    };
    const float floor = widest(0.0f, 0.40f, -0.3f, 0.3f), rail = widest(0.60f, 0.75f, -0.3f, 0.3f);
    EXPECT_GT(rail - floor, 0.08f);
    EXPECT_LT(widest(1.40f, 2.0f, -2.0f, 2.0f), 0.8f * rail);
}

// The sack of presents rests on the floor between the back rest and the tail board, walled in on
// every side below their tops: nothing of it floats or shows through the boards.
TEST_F(TeamTest, TheSackRestsOnTheFloorInsideTheSleigh)
{
    const SleighSurface body = SleighMesh(team, "Plastic_sleigh");
    const SleighSurface sack = SleighMesh(team, "Fabric_sack");
    ASSERT_FALSE(sack.positions.empty());
    const V3 lowest = *std::min_element(sack.positions.begin(), sack.positions.end(),
                                        [](V3 a, V3 b) { return a.z < b.z; });
    EXPECT_LT(HitDistance(body, lowest + V3{0, 0, 0.05f}, {0, 0, -1}), 0.1f);
    int walledIn = 0;
    for (const V3& p : sack.positions)
        if (p.z > 0.4f && p.z < 0.7f) {
            for (const V3 direction : {V3{1, 0, 0}, V3{-1, 0, 0}, V3{0, 1, 0}, V3{0, -1, 0}})
                ASSERT_LT(HitDistance(body, p, direction), 2.0f)
                    << p.x << " " << p.y << " " << p.z << " towards " << direction.x << " "
                    << direction.y;
            ++walledIn;
        }
    EXPECT_GT(walledIn, 20);
}

// The body's bump lighting follows tangents from its texture coordinates: every triangle must
// spread them over its surface (a projection along a board's facing squeezes them to a line, and
// the lighting breaks into facets).
TEST_F(TeamTest, EverySleighBoardSpreadsItsTextureOverIt)
{
    for (const ScenePack::Mesh& mesh : team.Find("Sani01")->geometry->meshframe(0).mesh()) {
        if (mesh.materialname() != "Plastic_sleigh")
            continue;
        const std::vector<MeshVertex> vertices = ReadVertices(mesh);
        const std::vector<uint16_t> indices = ReadIndices(mesh);
        ASSERT_FALSE(indices.empty());
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            const MeshVertex& a = vertices[indices[i]];
            const MeshVertex& b = vertices[indices[i + 1]];
            const MeshVertex& c = vertices[indices[i + 2]];
            const float area = Length(Cross(b.position - a.position, c.position - a.position));
            const float uvArea = std::abs((b.u - a.u) * (c.v - a.v) - (c.u - a.u) * (b.v - a.v));
            // 0.24 where a board faces its projection squarely, 0 where it lies along it.
            // Slivers too small to shade are let be.
            if (area > 1e-4f) {
                EXPECT_GT(uvArea, 0.01f * area)
                    << "triangle at " << a.position.x << " " << a.position.y << " " << a.position.z;
            }
        }
    }
}

// The box round a set of points.
struct Bounds {
    V3 low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
    void Add(V3 p)
    {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    V3 Corner(int i) const
    {
        return {i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z};
    }
    V3 Centre() const { return (low + high) * 0.5f; }
};

// Every vertex of an object's meshes posed at a key, of the meshes in `material` only when it is
// given.
std::vector<V3> PosedPoints(const CTeam& team, const std::string& object, int key,
                            const char* material = nullptr)
{
    std::vector<V3> points;
    for (const ScenePack::Mesh& mesh : team.Find(object)->geometry->meshframe(0).mesh())
        if (!material || mesh.materialname() == material)
            for (const V3& p : PosedPositions(team, object, mesh, key, nullptr))
                points.push_back(p);
    return points;
}

// From behind, the driver's pale moustache and hair locks stay inside the head's outline: none
// pokes out beside it.
TEST_F(TeamTest, DriversMoustacheAndLocksStayInsideHisHeadFromBehind)
{
    const Mat toHead = RigidInverse(team.World("Nivor_Bip01 Head", 0));
    auto widest = [&](const std::string& object, const char* material) {
        float half = 0.0f;
        for (const V3& p : PosedPoints(team, object, 0, material))
            half = std::max(half, std::abs(TransformPoint(toHead, p).x));
        return half;
    };
    const float head = widest("Nivor01", "Driver_face");
    ASSERT_GT(head, 0.05f);
    for (const std::string part :
         {"Nivor_mustache01", "Nivor_mustache02", "S_tape01", "S_tape02", "S_tape03", "S_tape04"})
        EXPECT_LT(widest(part, nullptr), head) << part;
}

// The driver sits tall enough that his whole face rises over the sleigh's highest board, so that
// the shots from the side and from behind show it above the sleigh.
TEST_F(TeamTest, DriversFaceRisesOverTheSleigh)
{
    Bounds face, sleigh;
    for (const V3& p : PosedPoints(team, "Nivor01", 0, "Driver_face"))
        face.Add(p);
    for (const V3& p : PosedPoints(team, "Sani01", 0, "Plastic_sleigh"))
        sleigh.Add(p);
    ASSERT_LT(face.low.z, face.high.z);
    ASSERT_LT(sleigh.low.z, sleigh.high.z);
    EXPECT_GT(face.low.z, sleigh.high.z + 0.1f);
}

TEST_F(TeamTest, DriverClipsJoinOnTheRidePoseAndTheLaughReturnsToRest)
{
    std::vector<std::string> skeleton;
    for (const std::string& node : Subtree(team, "Nivor_Bip01"))
        if (node.rfind("Nivor_facebone", 0) != 0 &&
            team.Find(node)->properties->matrixframe_size() > 1)
            skeleton.push_back(node);
    EXPECT_GE(skeleton.size(), 20u);
    auto samePose = [&](int a, int b) {
        float worst = 0.0f;
        for (const std::string& node : skeleton)
            worst = std::max(worst, MaxDifference(team.World(node, a), team.World(node, b)));
        return worst;
    };
    for (const std::string& node : skeleton)
        ExpectClipTrack(*team.Find(node)->properties, 441);
    EXPECT_EQ(team.Find("Nivor_Bip01")->properties->animtimeend(), 14667);
    // Ride loops; each look loops; transitions leave from and return to the Ride pose.
    const int ride = 0;
    EXPECT_LT(samePose(ride, 40), 1e-5f);
    const int looks[4][4] = {
        {40, 65, 75, 110}, {110, 140, 175, 210}, {210, 225, 230, 260}, {260, 280, 285, 310}};
    for (const auto& look : looks) {
        EXPECT_LT(samePose(look[0], ride), 1e-5f) << look[0];
        EXPECT_LT(samePose(look[1], look[2]), 1e-5f) << look[1];
        EXPECT_LT(samePose(look[3], ride), 1e-5f) << look[3];
        EXPECT_GT(samePose(look[1], ride), 0.05f) << "look " << look[1] << " moves";
    }
    for (int frame : {310, 380, 440})
        EXPECT_LT(samePose(frame, ride), 1e-5f) << frame;
    EXPECT_GT(samePose(345, ride), 0.1f);
    EXPECT_GT(samePose(400, ride), 0.05f);
    // The laugh: the face bones' own 51 keys, rest at both ends, the jaw open on each "Ho".
    for (int i = 1; i <= 4; ++i) {
        const std::string bone = "Nivor_facebone" + Two(i);
        ExpectClipTrack(*team.Find(bone)->properties, 51);
        EXPECT_LT(MaxDifference(team.Local(bone, 0), team.Local(bone, 50)), 1e-6f);
    }
    for (int frame : {8, 22, 36})
        EXPECT_GT(
            MaxDifference(team.Local("Nivor_facebone01", frame), team.Local("Nivor_facebone01", 0)),
            0.1f);
}

// The captured groups of each tuning file line that matches a pattern.
std::vector<std::vector<std::string>> TuningMatches(const std::regex& pattern)
{
    std::ifstream in(ND_TUNING_FILE);
    std::vector<std::vector<std::string>> found;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')  // the file has Windows line ends
            line.pop_back();
        if (std::regex_match(line, match, pattern))
            found.emplace_back(match.begin() + 1, match.end());
    }
    return found;
}

// The tuning file's static y offset of each reindeer's placement dummy.
std::map<std::string, float> ShippedOffsets()
{
    std::map<std::string, float> offsets;
    for (const auto& groups :
         TuningMatches(std::regex("DeerOffset\\.(Deer\\d\\d)_Dummy01\\.Static\\.y\\s+(\\S+).*")))
        offsets[groups[0]] = std::stof(groups[1]);
    return offsets;
}

TEST_F(TeamTest, LayoutKeepsTheLeadForemostAndTheReindeerApart)
{
    V3 previous = Translation(team.World("PathMoveDummy01", 0));
    EXPECT_NEAR(previous.x, 0.0f, 1e-4f);
    EXPECT_NEAR(previous.y, 0.0f, 1e-4f);
    EXPECT_NEAR(previous.z, 470.0f, 1e-3f);
    for (int i = 2; i <= 5; ++i) {
        const V3 p = Translation(team.World("PathMoveDummy" + Two(i), 0));
        EXPECT_GT(p.y, previous.y);
        previous = p;
    }
    const V3 lead = Translation(team.World("PathMoveDummy01", 0));
    const float third = Length(Translation(team.World("PathMoveDummy03", 0)) - lead);
    for (const auto& [name, object] : team.GetObjects())
        if (name.rfind("PathMoveDummyNoRoll", 0) == 0) {
            EXPECT_EQ(object.properties->parentname(), "Scene Root");
            EXPECT_GT(Length(Translation(team.World(name, 0)) - lead), third) << name;
        }
    // Reindeer 1 to 2 units tall; pair-mates' antlers clear of each other; once the title has
    // applied the deer offsets, open air of more than a reindeer's trunk between each reindeer's
    // tail and the nose of the one behind it on its side, so that pairs read as pairs.
    const std::map<std::string, float> offsets = ShippedOffsets();
    std::map<int, V3> antlers;
    std::map<int, std::pair<float, float>> span;  // by reindeer: foremost, rearmost y
    for (int n = 1; n <= 8; ++n) {
        float top = -1e9f;
        V3 sum;
        auto& [front, back] = span.try_emplace(n, 1e9f, -1e9f).first->second;
        for (const char* part : {"mesh01", "mesh02"}) {
            const ScenePack::Mesh& mesh = team.Find(Deer(n) + part)->geometry->meshframe(0).mesh(0);
            const std::vector<V3> points = PosedPositions(team, Deer(n) + part, mesh, 0, nullptr);
            for (const V3& p : points) {
                top = std::max(top, p.z);
                if (std::string(part) == "mesh02")
                    sum = sum + p * (1.0f / static_cast<float>(points.size()));
                front = std::min(front, p.y + offsets.at(Deer(n)));
                back = std::max(back, p.y + offsets.at(Deer(n)));
            }
        }
        const float height = top - Translation(team.World(Deer(n) + "_Dummy01", 0)).z;
        EXPECT_GE(height, 1.0f) << n;
        EXPECT_LE(height, 2.1f) << n;
        antlers[n] = sum;
    }
    for (int n = 1; n <= 8; n += 2)
        EXPECT_GE(Length(antlers[n] - antlers[n + 1]), 0.8f) << n;
    for (int n = 3; n <= 8; ++n)
        EXPECT_GT(span[n - 2].first - span[n].second, 1.8f) << "behind " << Deer(n);
    // Seen from the side, pair-mates' heads stand most of a head's length apart, so that the one
    // beyond shows beside the near one instead of hiding straight behind it.
    for (int n = 1; n <= 8; n += 2) {
        const V3 head = Translation(team.World(Deer(n) + "Head", 0));
        const V3 mate = Translation(team.World(Deer(n + 1) + "Head", 0));
        const float along = head.y + offsets.at(Deer(n)) - mate.y - offsets.at(Deer(n + 1));
        EXPECT_GE(std::hypot(along, head.z - mate.z), 0.3f) << Deer(n) << " and its mate";
    }
}

TEST_F(TeamTest, HarnessJointsNameBodiesAndChainsFitTheirSpansOnceTheDeerAreMoved)
{
    const std::regex joint("joint_\\w+:(\\w+)-(\\w+)");
    std::map<std::string, std::vector<std::pair<std::string, V3>>> links;  // body -> (other, pivot)
    size_t joints = 0;
    for (const auto& [name, object] : team.GetObjects()) {
        if (name.rfind("joint_", 0) != 0)
            continue;
        ++joints;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(name, match, joint)) << name;
        for (int k = 1; k <= 2; ++k) {
            const Object* body = team.Find(match[k]);
            ASSERT_TRUE(body && body->geometry && body->geometry->meshframe_size() > 0) << name;
        }
        const V3 pivot = Translation(team.World(name, 0));
        links[match[1]].push_back({match[2], pivot});
        links[match[2]].push_back({match[1], pivot});
    }
    EXPECT_GE(links.size(), 90u);
    EXPECT_LE(links.size(), 130u);
    // Every attachment box hangs on its dummy and is held by a joint (which hides it).
    std::map<std::string, int> attachedTo;
    for (int i = 1; i <= 29; ++i) {
        const std::string box = "Box_attach_hide" + Two(i);
        ASSERT_TRUE(team.Find(box));
        EXPECT_EQ(team.Find(box)->properties->parentname(), "Dummy" + Two(i));
        EXPECT_TRUE(links.count(box)) << box;
        std::string part = team.Find("Dummy" + Two(i))->properties->parentname();
        if (part.rfind("Deer", 0) == 0)
            part = part.substr(6);
        ++attachedTo[part];
    }
    const std::map<std::string, int> wanted{
        {"Neck2", 8}, {"Muscle Strand03", 8}, {"Ribcage", 8}, {"Head", 2}, {"PathMoveDummy05", 3}};
    EXPECT_EQ(attachedTo, wanted);
    // Spheres: two on each ribcage, one on each pelvis, one on the third neck part of 07 and 08.
    std::map<std::string, int> spheres;
    for (int i = 1; i <= 26; ++i)
        ++spheres[team.Find("GeoSphere" + Two(i))->properties->parentname()];
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(spheres[Deer(n) + "Ribcage"], 2);
        EXPECT_EQ(spheres[Deer(n) + "Pelvis"], 1);
        EXPECT_EQ(spheres[Deer(n) + "Neck3"], n >= 7 ? 1 : 0);
    }
    // Each chain of bones between two held bodies is measured against the widest the span
    // between its ends gets once the title has moved the reindeer by their tuned offsets, at any
    // two keys of the gallop (each reindeer runs at a speed of its own). The straps, on one
    // animal, are at least that long, loose on the body; the traces and reins, which join two
    // animals or an animal and the sleigh, a little shorter, so that the joints' give draws them
    // straight.
    const std::map<std::string, float> offsets = ShippedOffsets();
    ASSERT_EQ(offsets.size(), 8u);
    auto owner = [&](const std::string& body) {
        std::string name = body;
        while (team.Find(name) && name.rfind("Deer", 0) != 0)
            name = team.Find(name)->properties->parentname();
        return name.substr(0, 6);
    };
    auto moved = [&](const std::string& body, V3 pivot, int key) {
        const auto it = offsets.find(owner(body));
        const V3 travel = Translation(team.World(body, key)) - Translation(team.World(body, 0));
        return pivot + travel + V3{0, it == offsets.end() ? 0.0f : it->second, 0};
    };
    auto widestSpan = [&](const std::string& a, V3 pa, const std::string& b, V3 pb) {
        float widest = 0.0f;
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 30; ++j)
                if (i == j || owner(a) != owner(b))
                    widest = std::max(widest, Length(moved(b, pb, j) - moved(a, pa, i)));
        return widest;
    };
    auto isBone = [](const std::string& name) { return name.rfind("Bone", 0) == 0; };
    size_t chains = 0;
    for (const auto& [start, ends] : links) {
        if (isBone(start))
            continue;
        for (const auto& [first, startPivot] : ends) {
            if (!isBone(first))
                continue;
            float length = 0.0f;
            std::string previous = start, current = first;
            V3 endPivot;
            std::string end;
            std::vector<V3> directions;
            while (isBone(current)) {
                const Mat bone = team.World(current, 0);
                directions.push_back(V3{bone[0], bone[1], bone[2]});
                // Bones are boxes along their local +x from the origin.
                float extent = 0.0f;
                for (const MeshVertex& v :
                     ReadVertices(team.Find(current)->geometry->meshframe(0).mesh(0)))
                    extent = std::max(extent, v.position.x);
                length += extent;
                const auto& next = links[current];
                ASSERT_EQ(next.size(), 2u) << current;
                const auto& step = next[0].first == previous ? next[1] : next[0];
                previous = current;
                current = step.first;
                endPivot = step.second;
            }
            end = current;
            ++chains;
            const float span = widestSpan(start, startPivot, end, endPivot);
            if (owner(start) == owner(end)) {
                EXPECT_GE(length, span) << start << " to " << end;
            } else {
                EXPECT_LT(length, span) << start << " to " << end;
                EXPECT_GT(length, 0.9f * span) << start << " to " << end;
            }
            // The slack bows the chain out to the side; no bone folds back toward the start
            // (checked on the walk from the end where the first bone has its origin).
            if (Length(Translation(team.World(first, 0)) - startPivot) < 1e-3f) {
                for (const V3& direction : directions) {
                    EXPECT_GT(Dot(direction, endPivot - startPivot), 0.0f)
                        << start << " to " << end;
                }
            }
        }
    }
    EXPECT_EQ(chains % 2, 0u);  // each chain walked from both ends
    EXPECT_GE(chains / 2, 20u);
}

TEST_F(TeamTest, CamerasFormContiguousGroupsTravellingWithoutRoll)
{
    const std::regex pattern("Camera(\\d+)_(\\d+)(c(\\d+))?.*");
    std::set<int> groups;
    for (const auto& [name, object] : team.GetObjects()) {
        if (object.kind != EKind::Camera || name == "tracking_camera01")
            continue;
        SCOPED_TRACE(name);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(name, match, pattern));
        groups.insert(std::stoi(match[1]));
        EXPECT_GT(std::stoi(match[2]), 0);
        EXPECT_EQ(object.properties->parentname().rfind("PathMoveDummyNoRoll", 0), 0u);
        const int keys = object.properties->matrixframe_size();
        ASSERT_GT(keys, 30);
        ExpectClipTrack(*object.properties, keys);
        // Looking at the team: its middle is in front of the camera.
        const Mat world = team.World(name, 0);
        const V3 middle = (Translation(team.World("PathMoveDummy01", 0)) +
                           Translation(team.World("PathMoveDummy05", 0))) *
                          0.5f;
        EXPECT_LT(Dot(middle - Translation(world), V3{world[8], world[9], world[10]}), 0.0f);
    }
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(*groups.begin(), 1);
    EXPECT_EQ(static_cast<int>(groups.size()), *groups.rbegin());
    EXPECT_GE(groups.size(), 22u);
}

// The value of a tuning key, or 0 when the file does not hold it once.
float Tuned(const std::string& keyPattern)
{
    const auto found = TuningMatches(std::regex(keyPattern + "\\s+(\\S+).*"));
    return found.size() == 1 ? std::stof(found[0][0]) : 0.0f;
}

// Where the team flies, from the landscape pack and the shipped flight tuning: round each
// control marker (the towns' and the free points'), within the turn radius and the largest
// random shift of the marker, at the base altitude less the height noise or lower in a town's
// dip; its heading there is any. And how the land rises round it.
class CFlightArea {
public:
    CFlightArea()
    {
        std::ifstream in(ND_WORLD_DIR "/Land.SSS", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string data = bytes.str();
        m_Loaded = !data.empty() && ParseScenePack(m_Land, data.data(), data.size());
        const std::regex markerName("Town\\d\\d_\\d\\d|Point\\d\\d");
        for (const ScenePack::GeomObject& object : m_Land.geomobject()) {
            const std::string& name = object.object().name();
            const std::array<float, 3> at = WorldView::KeyPosition(object.object());
            if (std::regex_match(name, markerName)) {
                const std::string dip = "Nivor\\.AltitudeTargets\\." + name;
                m_Markers.push_back({name,
                                     {at[0], at[1], at[2]},
                                     Tuned(dip + "\\.Distance"),
                                     Tuned(dip + "\\.Height")});
            }
        }
    }
    bool IsLoaded() const { return m_Loaded && m_Markers.size() == 11; }

    struct Marker {
        std::string name;
        V3 at;
        float dipRadius, dipHeight;  // 0 for a marker without a dip
    };
    const std::vector<Marker>& GetMarkers() const { return m_Markers; }

    // The team's altitude at a place with the height noise at its lowest: the base, pulled
    // down by the lowest dip that reaches there.
    float LowestAltitude(float x, float y) const
    {
        const float base = Tuned("Nivor\\.BaseAltitude");
        const Marker* pDip = nullptr;
        float distance = 0.0f;
        for (const Marker& m : m_Markers) {
            const float d = std::hypot(x - m.at.x, y - m.at.y);
            if (d < m.dipRadius && (!pDip || m.dipHeight < pDip->dipHeight)) {
                pDip = &m;
                distance = d;
            }
        }
        float pull = 0.0f;
        if (pDip) {
            constexpr float kPi = 3.14159265f;
            const float r = pDip->dipRadius;
            pull =
                (std::cos(kPi - kPi * (r - distance) / r) + 1.0f) / 2.0f * (base - pDip->dipHeight);
        }
        return base - Tuned("Nivor\\.AltitudeAmplitude") - pull;
    }

    // The tangent of the steepest look up at the ground from anywhere the team flies.
    float SteepestLookUp() const
    {
        std::vector<V3> places;
        for (const Marker& marker : m_Markers)
            for (int ring = 0; ring <= 2; ++ring)
                for (int k = 0; k < (ring == 0 ? 1 : 12); ++k) {
                    const float a = static_cast<float>(k) * 3.14159265f / 6.0f;
                    const float r = kReach * static_cast<float>(ring) / 2.0f;
                    const float x = marker.at.x + r * std::cos(a),
                                y = marker.at.y + r * std::sin(a);
                    places.push_back({x, y, LowestAltitude(x, y)});
                }
        float lowest = 1e9f;
        for (const V3& place : places)
            lowest = std::min(lowest, place.z);
        float steepest = -1e9f;
        for (const ScenePack::GeomObject& object : m_Land.geomobject()) {
            if (object.object().name().rfind("Terrain_", 0) != 0)
                continue;
            const std::array<float, 3> at = WorldView::KeyPosition(object.object());
            for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh()) {
                const size_t stride = WorldView::VertexSize(mesh.vertexformat());
                for (size_t offset = 0; stride > 0 && offset + stride <= mesh.vertices().size();
                     offset += stride) {
                    float p[3];
                    std::memcpy(p, mesh.vertices().data() + offset, sizeof(p));
                    const V3 ground{p[0] + at[0], p[1] + at[1], p[2] + at[2]};
                    if (ground.z <= lowest)
                        continue;
                    for (const V3& place : places)
                        steepest = std::max(steepest,
                                            (ground.z - place.z) /
                                                std::hypot(ground.x - place.x, ground.y - place.y));
                }
            }
        }
        return steepest;
    }

private:
    // The farthest the team strays from a marker: the turn radius, and the marker's random
    // shift, up to the offset range each way.
    static constexpr float kReach = 700.0f + 200.0f * 1.4143f;
    bool m_Loaded = false;
    ScenePack::Scene m_Land;
    std::vector<Marker> m_Markers;
};

// A 16:9 picture through a camera that looks along its local -z, without roll: where a point
// falls (x and y from -1 to 1, y up), where a slope of the look (rise over run) crosses each
// column, and how much of the picture lies under the level of the eye, where the snow is.
class CPicture {
public:
    static constexpr float kAspect = 16.0f / 9.0f;  // width over height

    CPicture(const Mat& camera, float tanHalfHeight)
        : m_Right{camera[0], camera[1], camera[2]}, m_Up{camera[4], camera[5], camera[6]},
          m_Back{camera[8], camera[9], camera[10]}, m_Eye(Translation(camera)),
          m_TanHalfHeight(tanHalfHeight), m_TanHalfWidth(tanHalfHeight * kAspect)
    {
    }
    V3 Eye() const { return m_Eye; }
    V3 Back() const { return m_Back; }

    // Returns the depth of the point in front of the eye.
    float Project(V3 p, float* pX, float* pY) const
    {
        const V3 d = p - m_Eye;
        const float depth = -Dot(d, m_Back);
        *pX = Dot(d, m_Right) / (depth * m_TanHalfWidth);
        *pY = Dot(d, m_Up) / (depth * m_TanHalfHeight);
        return depth;
    }

    // How large a length across the look shows at a depth, in half-heights of the picture.
    float Shown(float length, float depth) const { return length / (depth * m_TanHalfHeight); }

    // The height in column x where the look rises at the slope; -1 or 1 when it is below or
    // above the picture.
    float RowOfSlope(float x, float slope) const
    {
        const auto rise = [&](float y) {
            const V3 ray = m_Right * (x * m_TanHalfWidth) + m_Up * (y * m_TanHalfHeight) - m_Back;
            return ray.z / std::hypot(ray.x, ray.y);
        };
        float low = -1.0f, high = 1.0f;
        if (rise(low) >= slope)
            return -1.0f;
        if (rise(high) <= slope)
            return 1.0f;
        for (int i = 0; i < 24; ++i) {
            const float middle = 0.5f * (low + high);
            (rise(middle) < slope ? low : high) = middle;
        }
        return low;
    }

    // The least share of the picture's height above the slope, over its columns.
    float SkyAbove(float slope) const
    {
        float least = 1.0f;
        for (int c = 0; c < kColumns; ++c)
            least = std::min(least, (1.0f - RowOfSlope(Column(c), slope)) / 2.0f);
        return least;
    }

    float ShareUnderTheLevel() const
    {
        float share = 0.0f;
        for (int c = 0; c < kColumns; ++c)
            share += (RowOfSlope(Column(c), 0.0f) + 1.0f) / 2.0f / kColumns;
        return share;
    }

private:
    static constexpr int kColumns = 17;
    static float Column(int c) { return -1.0f + 2.0f * static_cast<float>(c) / (kColumns - 1); }

    V3 m_Right, m_Up, m_Back, m_Eye;
    float m_TanHalfHeight, m_TanHalfWidth;
};

// The bounds of the team's parts over the gallop, with the reindeer moved by their shipped
// offsets: the four pairs from the sleigh forwards, then the sleigh with its driver.
std::vector<Bounds> TeamBounds(const CTeam& team)
{
    const std::map<std::string, float> offsets = ShippedOffsets();
    std::vector<Bounds> bounds(5);
    for (int n = 1; n <= 8; ++n)
        for (const char* part : {"mesh01", "mesh02"})
            for (const int key : {0, 8, 16, 24})
                for (const V3& p : PosedPoints(team, Deer(n) + part, key))
                    bounds[static_cast<size_t>((n - 1) / 2)].Add(p + V3{0, offsets.at(Deer(n)), 0});
    for (const char* part : {"Sani01", "Nivor01"})
        for (const V3& p : PosedPoints(team, part, 0))
            bounds[4].Add(p);
    return bounds;
}

// How the team and the land fill one picture.
struct Framing {
    float farthestOut = 0.0f;    // of the nearest pair and the sleigh; 1 at the picture's edge
    float wholeTeamOut = 0.0f;   // of all the team
    float teamHeight = 0.0f;     // share of the picture's height, and of its area, the team's
    float teamArea = 0.0f;       // bounds cover
    float sky = 0.0f;            // share of the height over the land's highest outline
    float snow = 0.0f;           // share of the picture under the level of the eye
    float nearestHeight = 0.0f;  // share of the picture's height the nearest pair covers
    float sleighFarther = 0.0f;  // how many times farther from the eye the sleigh is than it
    int pairsBehindSleigh = 0;   // pairs whose middles the nearer sleigh's rectangle hides
};

Framing Frame(const CPicture& picture, const std::vector<Bounds>& team, float steepestLookUp)
{
    Framing framing;
    size_t nearest = 0;
    for (size_t b = 1; b + 1 < team.size(); ++b)
        if (Length(team[b].Centre() - picture.Eye()) <
            Length(team[nearest].Centre() - picture.Eye()))
            nearest = b;
    float top = -1.0f, bottom = 1.0f, left = 1.0f, right = -1.0f;
    float nearestTop = -1.0f, nearestBottom = 1.0f;
    float sleighLeft = 1.0f, sleighBottom = 1.0f, sleighRight = -1.0f, sleighTop = -1.0f;
    for (size_t b = 0; b < team.size(); ++b)
        for (int i = 0; i < 8; ++i) {
            float x = 0, y = 0;
            const float depth = picture.Project(team[b].Corner(i), &x, &y);
            const float out = depth <= 0.0f ? 1e9f : std::max(std::abs(x), std::abs(y));
            framing.wholeTeamOut = std::max(framing.wholeTeamOut, out);
            if (b == nearest || b + 1 == team.size())
                framing.farthestOut = std::max(framing.farthestOut, out);
            if (depth <= 0.0f)
                continue;
            top = std::max(top, std::min(y, 1.0f));
            bottom = std::min(bottom, std::max(y, -1.0f));
            left = std::min(left, std::max(x, -1.0f));
            right = std::max(right, std::min(x, 1.0f));
            if (b == nearest) {
                nearestTop = std::max(nearestTop, std::min(y, 1.0f));
                nearestBottom = std::min(nearestBottom, std::max(y, -1.0f));
            }
            if (b + 1 == team.size()) {
                sleighLeft = std::min(sleighLeft, x);
                sleighBottom = std::min(sleighBottom, y);
                sleighRight = std::max(sleighRight, x);
                sleighTop = std::max(sleighTop, y);
            }
        }
    const float sleighDistance = Length(team.back().Centre() - picture.Eye());
    for (size_t b = 0; b + 1 < team.size(); ++b) {
        float x = 0, y = 0;
        picture.Project(team[b].Centre(), &x, &y);
        if (Length(team[b].Centre() - picture.Eye()) > sleighDistance && x > sleighLeft &&
            x < sleighRight && y > sleighBottom && y < sleighTop)
            ++framing.pairsBehindSleigh;
    }
    framing.nearestHeight = std::max(0.0f, nearestTop - nearestBottom) / 2.0f;
    float x = 0, y = 0;
    framing.sleighFarther = picture.Project(team.back().Centre(), &x, &y) /
                            picture.Project(team[nearest].Centre(), &x, &y);
    framing.teamHeight = std::max(0.0f, top - bottom) / 2.0f;
    framing.teamArea = framing.teamHeight * std::max(0.0f, right - left) / 2.0f;
    framing.sky = picture.SkyAbove(steepestLookUp);
    framing.snow = picture.ShareUnderTheLevel();
    return framing;
}

// Whether a camera whose back axis is `back` looks across the team's axis (y) more than along it.
bool LooksFromTheSide(V3 back)
{
    return std::abs(back.y) < 0.7072f * std::hypot(back.x, back.y);
}

// What every shot keeps to: the nearest pair and the sleigh inside, the team a sixth of the
// picture's height from the side, the mountains' tops inside with sky over them, no more than
// about half of the picture snow, a sleigh that the nearest pair does not dwarf (unless that pair
// fills the picture as a close-up), and from behind no more than one pair hidden by the sleigh.
void ExpectGoodFraming(const Framing& framing, bool fromTheSide, const std::string& where)
{
    EXPECT_LT(framing.farthestOut, 0.98f) << where;
    if (fromTheSide) {
        EXPECT_GE(framing.teamHeight, 1.0f / 6.0f) << where;
    }
    EXPECT_GE(framing.sky, 0.04f) << where;
    EXPECT_LE(framing.snow, 0.55f) << where;
    if (framing.nearestHeight < 0.4f) {
        EXPECT_LE(framing.sleighFarther, 2.0f) << where;
    }
    EXPECT_LE(framing.pairsBehindSleigh, 1) << where;
}

class ShotTest : public TeamTest {
protected:
    static void SetUpTestSuite()
    {
        s_pArea = new CFlightArea();
        if (s_pArea->IsLoaded())
            s_SteepestLookUp = s_pArea->SteepestLookUp();
    }
    static void TearDownTestSuite()
    {
        delete s_pArea;
        s_pArea = nullptr;
    }
    void SetUp() override
    {
        TeamTest::SetUp();
        ASSERT_TRUE(s_pArea->IsLoaded()) << "the landscape pack or its markers are missing";
    }
    static CFlightArea* s_pArea;
    static float s_SteepestLookUp;
};
CFlightArea* ShotTest::s_pArea = nullptr;
float ShotTest::s_SteepestLookUp = 0.0f;

// The mountains at the rim stay low enough, seen from the flight, that a picture level with the
// eye shows their tops with a good band of sky above; and they are there, so that the shots'
// check of the sky over them means something.
TEST_F(ShotTest, TheLandRisesLowRoundTheFlight)
{
    EXPECT_LT(std::atan(s_SteepestLookUp) * 180.0f / 3.14159265f, 16.0f);
    EXPECT_GT(std::atan(s_SteepestLookUp) * 180.0f / 3.14159265f, 5.0f);
}

// Every shot at every third key of its animation, as a 16:9 picture of a level flight.
TEST_F(ShotTest, EveryShotFramesTheTeamUnderTheSky)
{
    const std::vector<Bounds> bounds = TeamBounds(team);
    size_t shots = 0;
    for (const auto& [name, object] : team.GetObjects()) {
        if (object.kind != EKind::Camera || name == "tracking_camera01")
            continue;
        ++shots;
        Mat projection{};
        MatrixFromPack(object.camera->projectionmatrix(), projection.data());
        for (int key = 0; key < object.properties->matrixframe_size(); key += 3) {
            const CPicture picture(team.World(name, key), 1.0f / projection[5]);
            const bool fromTheSide = LooksFromTheSide(picture.Back());
            const Framing framing = Frame(picture, bounds, s_SteepestLookUp);
            const std::string where = name + " at key " + std::to_string(key);
            ExpectGoodFraming(framing, fromTheSide, where);
            // Close enough that the team is more than a strip or a speck.
            EXPECT_GE(framing.teamArea, 0.1f) << where;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GE(shots, 22u);
}

// However a shot looks at a pair, the far reindeer shows beside, over or under the near one
// instead of behind it, so that no pair reads as one animal with doubled antlers: in every shot,
// at every third key, the heads of each pair in the picture stand at least 0.6 of a head's length
// (half a unit) apart in it, and in the close-ups 0.9. From the side, where the far one's head
// beside the near one's neck reads as a second head, their barrels stand at least 0.9 of a
// barrel's depth apart in height, so that the far one's body shows over or under the near one's.
TEST_F(TeamTest, EveryShotShowsBothReindeerOfEachPair)
{
    constexpr float kHeadLength = 0.5f;
    constexpr float kBarrelDepth = 0.55f;
    const std::map<std::string, float> offsets = ShippedOffsets();
    for (const auto& [name, object] : team.GetObjects()) {
        if (object.kind != EKind::Camera || name == "tracking_camera01")
            continue;
        Mat projection{};
        MatrixFromPack(object.camera->projectionmatrix(), projection.data());
        for (int key = 0; key < object.properties->matrixframe_size(); key += 3) {
            const CPicture picture(team.World(name, key), 1.0f / projection[5]);
            const bool fromTheSide = LooksFromTheSide(picture.Back());
            // Where a bone of a reindeer moved by its shipped offset shows; returns its depth.
            const auto project = [&](int deer, const char* bone, float* pX, float* pY) {
                const V3 at = Translation(team.World(Deer(deer) + bone, 0)) +
                              V3{0, offsets.at(Deer(deer)), 0};
                return picture.Project(at, pX, pY);
            };
            for (int n = 1; n <= 8; n += 2) {
                float x[2], y[2], depth[2];
                bool inPicture = true;
                for (int m = 0; m < 2; ++m) {
                    depth[m] = project(n + m, "Head", &x[m], &y[m]);
                    inPicture = inPicture && depth[m] > 0.0f &&
                                std::max(std::abs(x[m]), std::abs(y[m])) < 1.0f;
                }
                if (!inPicture)
                    continue;
                // In half-heights of the picture, then in heads as large as the nearer one shows.
                const float apart = std::hypot((x[0] - x[1]) * CPicture::kAspect, y[0] - y[1]);
                const float head = picture.Shown(kHeadLength, std::min(depth[0], depth[1]));
                // Close up, where a head shows a twelfth of the picture's height or more, the far
                // one's head under the near one's chest reads as passing through it.
                const float least = head >= 1.0f / 6.0f ? 0.9f : 0.6f;
                EXPECT_GE(apart / head, least)
                    << name << " at key " << key << ": " << Deer(n) << " and its mate";
                if (fromTheSide) {
                    float barrelX[2], barrelY[2], barrelDepth[2];
                    for (int m = 0; m < 2; ++m)
                        barrelDepth[m] = project(n + m, "Ribcage", &barrelX[m], &barrelY[m]);
                    const float barrel =
                        picture.Shown(kBarrelDepth, std::min(barrelDepth[0], barrelDepth[1]));
                    EXPECT_GE(std::abs(barrelY[0] - barrelY[1]) / barrel, 0.9f)
                        << name << " at key " << key << ": " << Deer(n)
                        << "'s barrel and its mate's";
                }
            }
            if (HasFailure())
                return;
        }
    }
}

// A tracking shot stands the tracking camera the tuned distance from the third path dummy, on
// the line from a town marker, and looks at the marker through it; the markers stand within the
// heights at which the team passes the towns, so that the look runs from a few degrees down to
// about a dozen up (checked here from fifteen up to twenty-five down). From every such side, with
// the reindeer moved by their shipped offsets, the whole team (antlers, sleigh and driver) stays
// inside a 16:9 picture; and seen from the side it stands, as in the shots, at least a sixth of
// the picture's height.
TEST_F(TeamTest, TheTrackingCameraFramesTheWholeTeam)
{
    const float distance = Tuned("CameraSelector\\.TrackingCameraDirOffset");
    ASSERT_GT(distance, 0.0f);
    const Object* camera = team.Find("tracking_camera01");
    ASSERT_TRUE(camera && camera->camera);
    Mat projection{};
    MatrixFromPack(camera->camera->projectionmatrix(), projection.data());
    const std::vector<Bounds> bounds = TeamBounds(team);
    const V3 tracked = Translation(team.World("PathMoveDummy03", 0));
    constexpr float kDegree = 3.14159265f / 180.0f;
    float widest = 0.0f;  // how far out the farthest point lies, 1 at the picture's edge
    std::string seenFrom;
    float lowestFromTheSide = 1.0f;  // the team's share of the picture's height
    for (int azimuth = 0; azimuth < 360; azimuth += 5)
        for (int elevation = -15; elevation <= 25; elevation += 5) {
            const float a = static_cast<float>(azimuth) * kDegree;
            const float e = static_cast<float>(elevation) * kDegree;
            const V3 back{std::sin(a) * std::cos(e), -std::cos(a) * std::cos(e), std::sin(e)};
            const V3 right = V3{back.y, -back.x, 0} * (1.0f / std::hypot(back.x, back.y));
            const V3 up{back.y * right.z - back.z * right.y, back.z * right.x - back.x * right.z,
                        back.x * right.y - back.y * right.x};
            const V3 eye = tracked + back * distance;
            const Mat world{right.x, right.y, right.z, 0, up.x,  up.y,  up.z,  0,
                            back.x,  back.y,  back.z,  0, eye.x, eye.y, eye.z, 1};
            const Framing framing = Frame(CPicture(world, 1.0f / projection[5]), bounds, 0.0f);
            if (LooksFromTheSide(back))
                lowestFromTheSide = std::min(lowestFromTheSide, framing.teamHeight);
            if (framing.wholeTeamOut > widest) {
                widest = framing.wholeTeamOut;
                seenFrom = "azimuth " + std::to_string(azimuth) + ", elevation " +
                           std::to_string(elevation);
            }
        }
    EXPECT_LT(widest, 1.0f) << "seen from " << seenFrom;
    EXPECT_GE(lowestFromTheSide, 1.0f / 6.0f);
}

TEST_F(TeamTest, PacksKeepToTheirBudgets)
{
    size_t triangles = 0, skinnedVertices = 0, texels = 0;
    for (const char* pack : {kSani, kSbruya}) {
        const ScenePack::Scene& scene = team.GetPack(pack);
        EXPECT_TRUE(scene.has_environment() && scene.environment().has_ambient()) << pack;
        for (const ScenePack::GeomObject& geometry : scene.geomobject())
            for (const ScenePack::MeshFrame& frame : geometry.meshframe())
                for (const ScenePack::Mesh& mesh : frame.mesh()) {
                    triangles += static_cast<size_t>(mesh.numindices() / 3);
                    if (mesh.bone_size() > 0)
                        skinnedVertices += static_cast<size_t>(mesh.numvertices());
                }
        for (const ScenePack::Material& material : scene.material())
            for (const ScenePack::TextureMap& map : material.texturemap())
                EXPECT_GT(map.width(), 0) << material.name();
        std::set<std::string> images;
        for (const ScenePack::Material& material : scene.material())
            for (const ScenePack::TextureMap& map : material.texturemap())
                if (images.insert(map.texture(0)).second)
                    texels += static_cast<size_t>(map.width() * map.height());
    }
    std::printf("team: %zu triangles, %zu skinned vertices, %zu decoded texture bytes\n", triangles,
                skinnedVertices, texels * 4);
    EXPECT_LE(triangles, 60000u);
    EXPECT_LE(skinnedVertices, 40000u);
    EXPECT_LE(texels * 4, 16u << 20);
}

TEST_F(TeamTest, MaterialsCarryTheMapsOfTheirEffects)
{
    const std::vector<std::string> prefixes = {
        "Metal",    "Fabric",    "Wood",   "Plastic", "S_eyes_",   "S_glasses_", "S_Face_",
        "S_metal_", "S_boroda_", "S_fur_", "S_skin_", "S_fabric_", "D_horns_",   "Metal2"};
    for (const char* pack : {kSani, kSbruya}) {
        for (const ScenePack::Material& material : team.GetPack(pack).material()) {
            std::set<std::string> maps;
            for (const ScenePack::TextureMap& map : material.texturemap())
                maps.insert(map.typename_());
            const std::string& name = material.name();
            bool prefixed = false;
            for (const std::string& prefix : prefixes)
                prefixed = prefixed || name.rfind(prefix, 0) == 0;
            if (name.rfind("D_fur_", 0) == 0) {
                EXPECT_EQ(maps, (std::set<std::string>{"Diffuse", "Light", "Bump"})) << name;
            } else if (prefixed) {
                EXPECT_EQ(maps, (std::set<std::string>{"Diffuse", "Light", "Bump", "EnvAlpha"}))
                    << name;
            }
            // Unlit sides show albedo times ambient: never black.
            EXPECT_GT(material.ambient().r() + material.ambient().g() + material.ambient().b(),
                      0.1f)
                << name;
        }
    }
}

TEST_F(TeamTest, DrawsTheTeamGalloping)
{
    EXPECT_TRUE(
        WriteTeamSheet(team, {0, 8, 16, 24}, "Camera3_9", ND_PICTURE_DIR "/team-sheet.png"));
    EXPECT_TRUE(WriteCloseUp(team, "Deer08_Dummy01", {0, 8, 16, 24}, 150.0f,
                             ND_PICTURE_DIR "/team-lead-reindeer.png"));
    EXPECT_TRUE(WriteCloseUp(team, "Nivor_Bip01", {0, 120, 160, 340, 400}, 220.0f,
                             ND_PICTURE_DIR "/team-driver.png"));
    EXPECT_TRUE(
        WriteCloseUp(team, "PathMoveDummy05", {0}, 110.0f, ND_PICTURE_DIR "/team-sleigh.png"));
}

}  // namespace
}  // namespace TeamCheck
