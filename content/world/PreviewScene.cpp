#include "PreviewScene.h"

#include "PerspectiveView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

namespace WorldView {

namespace {

using Vec = std::array<float, 3>;

Vec operator+(Vec a, Vec b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec operator*(Vec a, float s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
Vec Cross(Vec a, Vec b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec Normalize(Vec a)
{
    const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return length > 0.0f ? a * (1.0f / length) : Vec{0.0f, 0.0f, 1.0f};
}
float Radians(float degrees)
{
    return degrees * 3.14159265f / 180.0f;
}
// A horizontal direction turned counter-clockwise, seen from above.
Vec Turn(Vec d, float degrees)
{
    const float c = std::cos(Radians(degrees)), s = std::sin(Radians(degrees));
    return {d[0] * c - d[1] * s, d[0] * s + d[1] * c, 0.0f};
}

// The shot, in degrees. The team's front is turned this far from across the view away from the
// camera, which brings the sleigh and its driver near, and the moon stands this far off the
// camera's back, so that the side the camera sees is lit.
constexpr float kTurnedAway = 42.0f;
constexpr float kMoonOffBack = 40.0f;
// The camera sees the team's middle this far above the horizon, against the mountains and the
// sky, and the town's middle this far below it, looking down this far.
constexpr float kTeamAbove = 3.0f;
constexpr float kTownBelow = 13.0f;
constexpr float kLookDown = 2.0f;
// The team, from the lead's nose to the back of the sleigh, spans this much of the width.
constexpr float kTeamSpan = 0.92f;
// The team flies this far over the town's ground. The shot's own height, not the town marker's,
// which stands where the title's tracking shots aim and moves with them: from higher up the same
// angles put the camera farther from the town, whose houses and lit windows then shrink to
// specks.
constexpr float kFlightHeight = 130.0f;
// The gallop's flight phase, when no hoof touches the ground.
constexpr int kGallopKey = 13;

// The town in the middle of the land: the moon stands low enough over it to leave the snow the
// blue the flight mostly shows, where over the first town it stands nearly overhead.
const char* const kTown = "Town02_01";
const char* const kMoon = "Omni01";

Vec MarkerPosition(const ScenePack::Scene& land, const std::string& name)
{
    for (const ScenePack::GeomObject& object : land.geomobject())
        if (object.object().name() == name)
            return KeyPosition(object.object());
    for (const ScenePack::Light& light : land.light())
        if (light.object().name() == name)
            return KeyPosition(light.object());
    throw std::runtime_error("the landscape pack has no " + name);
}

// The height of the land's near terrain tiles under a point.
float GroundHeight(const ScenePack::Scene& land, float x, float y)
{
    static const std::regex kNearTile("Terrain_[0-9]+_[0-9]+");
    for (const ScenePack::GeomObject& object : land.geomobject()) {
        if (!std::regex_match(object.object().name(), kNearTile))
            continue;
        const Vec at = KeyPosition(object.object());
        for (const ScenePack::MeshFrame& frame : object.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh()) {
                const size_t stride = VertexSize(mesh.vertexformat());
                const std::vector<uint16_t> indices = ReadIndices(mesh);
                const auto corner = [&](uint16_t index) {
                    Vec p{};
                    if ((index + 1u) * stride <= mesh.vertices().size())
                        std::memcpy(p.data(), mesh.vertices().data() + index * stride, 12);
                    return p + at;
                };
                for (size_t i = 0; stride > 0 && i + 2 < indices.size(); i += 3) {
                    const Vec a = corner(indices[i]), b = corner(indices[i + 1]),
                              c = corner(indices[i + 2]);
                    const float area =
                        (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
                    if (std::abs(area) < 1e-6f)
                        continue;
                    const float wb =
                        ((x - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (y - a[1])) / area;
                    const float wc =
                        ((b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1])) / area;
                    if (wb >= 0.0f && wc >= 0.0f && wb + wc <= 1.0f)
                        return a[2] + wb * (b[2] - a[2]) + wc * (c[2] - a[2]);
                }
            }
    }
    throw std::runtime_error("the landscape pack has no terrain under " + std::string(kTown));
}

// The team as it flies: the title moves each reindeer's placement dummy along the team onto its
// pair's path dummy.
CPackPose FlyingTeam(const ScenePack::Scene& team, const Matrix4& placement)
{
    static const std::regex kPlacementDummy(R"(Deer\d\d_Dummy\d\d)");
    CPackPose pose({&team}, placement);
    for (const ScenePack::GeomObject& object : team.geomobject())
        if (std::regex_match(object.object().name(), kPlacementDummy)) {
            Matrix4 local = pose.Local(object.object().name(), 0);
            local[13] = 0.0f;
            pose.SetLocal(object.object().name(), local);
        }
    return pose;
}

struct Bounds {
    Vec min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
            std::numeric_limits<float>::max()};
    Vec max{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::lowest()};
};

// Where the team's meshes reach at the key, in the pack's frame.
Bounds TeamBounds(const ScenePack::Scene& team, int key)
{
    const CPackPose pose = FlyingTeam(team, kIdentity);
    Bounds bounds;
    for (const ScenePack::GeomObject& object : team.geomobject())
        for (const ScenePack::MeshFrame& frame : object.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh())
                for (const PosedVertex& v : pose.PoseMesh(object.object().name(), mesh, key))
                    for (size_t i = 0; i < 3; ++i) {
                        bounds.min[i] = std::min(bounds.min[i], v.position[i]);
                        bounds.max[i] = std::max(bounds.max[i], v.position[i]);
                    }
    if (bounds.min[1] > bounds.max[1])
        throw std::runtime_error("the team pack has no meshes");
    return bounds;
}

// A camera at `eye` looking along `forward`, level from side to side.
Matrix4 LookAlong(Vec eye, Vec forward)
{
    const Vec back = Normalize(forward) * -1.0f;
    const Vec right = Normalize(Cross(Vec{0, 0, 1}, back));
    const Vec up = Cross(back, right);
    return {right[0], right[1], right[2], 0, up[0],  up[1],  up[2],  0,
            back[0],  back[1],  back[2],  0, eye[0], eye[1], eye[2], 1};
}

// The team's images and materials by name.
class CTeamMaterials {
public:
    explicit CTeamMaterials(const ScenePack::Scene& team) : m_Images(PackImages::DecodeImages(team))
    {
        for (const ScenePack::Material& source : team.material()) {
            Material& material = m_Materials[source.name()];
            material.colours = MaterialColours::Of(source);
            for (const ScenePack::TextureMap& map : source.texturemap()) {
                const auto image =
                    map.texture_size() > 0 ? m_Images.find(map.texture(0)) : m_Images.end();
                if (image == m_Images.end())
                    continue;
                if (map.typename_() == "Diffuse")
                    material.diffuse = image->second.get();
                else if (map.typename_() == "Light")
                    material.light = image->second.get();
            }
        }
    }

    struct Material {
        MaterialColours colours;
        const PackImages::Image* diffuse = nullptr;
        const PackImages::Image* light = nullptr;
    };
    const Material& Get(const std::string& name) const
    {
        static const Material s_Plain;
        const auto it = m_Materials.find(name);
        return it == m_Materials.end() ? s_Plain : it->second;
    }

private:
    std::map<std::string, std::unique_ptr<PackImages::Image>> m_Images;
    std::map<std::string, Material> m_Materials;
};

}  // namespace

PreviewShot ComposePreviewShot(const ScenePack::Scene& land, const ScenePack::Scene& team,
                               float aspect)
{
    if (land.camera_size() == 0 || land.camera(0).projectionmatrix().values_size() != 16)
        throw std::runtime_error("the landscape pack has no camera");
    PreviewShot shot;
    shot.key = kGallopKey;
    std::copy_n(land.camera(0).projectionmatrix().values().begin(), 16, shot.projection.begin());
    shot.projection[0] = shot.projection[5] / aspect;

    // The team runs along the pack's -y: half its length and its middle.
    const Bounds bounds = TeamBounds(team, shot.key);
    const float half = 0.5f * (bounds.max[1] - bounds.min[1]);
    const Vec middle = (bounds.min + bounds.max) * 0.5f;
    // Far enough that both ends fit, the nearer sleigh the larger, with the view turned towards
    // it to centre them.
    const float across = half * std::cos(Radians(kTurnedAway));
    const float away = half * std::sin(Radians(kTurnedAway));
    const float distance = across * shot.projection[0] / kTeamSpan + away;
    const float sleighAngle = std::atan(across / (distance - away));
    const float leadAngle = std::atan(across / (distance + away));
    const float centring = 0.5f * (leadAngle - sleighAngle) * 180.0f / 3.14159265f;

    const Vec town = MarkerPosition(land, kTown);
    const Vec moon = MarkerPosition(land, kMoon);
    const Vec toTeam = Turn(Normalize(Vec{town[0] - moon[0], town[1] - moon[1], 0}), kMoonOffBack);
    const Vec look = Turn(toTeam, centring);
    // The team flies at the shot's height over the town's ground; the camera stands lower, as
    // far from the town as sees its middle at the angle below the horizon.
    const float ground = GroundHeight(land, town[0], town[1]);
    const float eyeHeight = ground + kFlightHeight - distance * std::sin(Radians(kTeamAbove));
    if (eyeHeight <= ground)
        throw std::runtime_error("the team is too long to fly over " + std::string(kTown));
    const float reach = (eyeHeight - ground) / std::tan(Radians(kTownBelow));
    const Vec eye{town[0] - look[0] * reach, town[1] - look[1] * reach, eyeHeight};
    shot.camera =
        LookAlong(eye, Vec{look[0] * std::cos(Radians(kLookDown)),
                           look[1] * std::cos(Radians(kLookDown)), -std::sin(Radians(kLookDown))});

    // The team crosses the view from right to left.
    const Vec heading = Turn(toTeam, 90.0f - kTurnedAway);
    const Vec teamMiddle = eye + toTeam * (distance * std::cos(Radians(kTeamAbove))) +
                           Vec{0, 0, distance * std::sin(Radians(kTeamAbove))};
    const float turn = std::atan2(heading[0], -heading[1]);  // the pack's -y onto the heading
    const float c = std::cos(turn), s = std::sin(turn);
    Matrix4 placement{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Vec turned = TransformPoint(placement, middle);
    placement[12] = teamMiddle[0] - turned[0];
    placement[13] = teamMiddle[1] - turned[1];
    placement[14] = teamMiddle[2] - turned[2];
    shot.placement = placement;
    return shot;
}

std::vector<PackImages::Rgb> RenderPreview(const ScenePack::Scene& land,
                                           const ScenePack::Scene& sky,
                                           const ScenePack::Scene& team, const PreviewShot& shot,
                                           int width, int height)
{
    const CPackPose pose = FlyingTeam(team, shot.placement);
    // One list of lights for the land and the team, as the title shares it.
    CLighting lighting(land);
    for (const ScenePack::Light& light : team.light()) {
        const Matrix4 world = pose.World(light.object().name(), shot.key);
        lighting.AddLight(light, {world[12], world[13], world[14]});
    }
    const CTeamMaterials materials(team);
    std::vector<LitMesh> meshes;
    for (const ScenePack::GeomObject& object : team.geomobject())
        for (const ScenePack::MeshFrame& frame : object.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh()) {
                const CTeamMaterials::Material& material = materials.Get(mesh.materialname());
                LitMesh lit;
                lit.diffuse = material.diffuse;
                lit.lightMap = material.light;
                lit.indices = ReadIndices(mesh);
                for (const PosedVertex& v : pose.PoseMesh(object.object().name(), mesh, shot.key))
                    lit.vertices.push_back({v.position,
                                            lighting.At(v.position, v.normal, material.colours),
                                            v.u, v.v});
                meshes.push_back(std::move(lit));
            }
    return RenderPerspective(land, sky, shot.camera, shot.projection, width, height, meshes);
}

}  // namespace WorldView
