#include "Harness.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace Team {

namespace {

// The part of `sag` across the span from a to b, as a unit vector: a bow along the span itself
// would fold the chain back on itself.
Vec3 BowDirection(Vec3 a, Vec3 b, Vec3 sag)
{
    const Vec3 along = Normalize(b - a);
    Vec3 across = sag - along * Dot(sag, along);
    if (Length(across) < 0.1f * Length(sag))
        across = Cross(along, std::abs(along.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0});
    return Normalize(across);
}

// Points of a chain from a to b whose polyline is `length` long: a sine bow of depth h across
// the span towards `sag`, the depth found by bisection.
std::vector<Vec3> BowedChain(Vec3 a, Vec3 b, int segments, float length, Vec3 sag)
{
    sag = BowDirection(a, b, sag);
    auto points = [&](float depth) {
        std::vector<Vec3> p;
        for (int i = 0; i <= segments; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(segments);
            p.push_back(Lerp(a, b, t) + sag * (depth * std::sin(kPi * t)));
        }
        return p;
    };
    auto polyline = [](const std::vector<Vec3>& p) {
        float sum = 0.0f;
        for (size_t i = 0; i + 1 < p.size(); ++i)
            sum += Length(p[i + 1] - p[i]);
        return sum;
    };
    float low = 0.0f, high = length;
    for (int step = 0; step < 40; ++step) {
        const float mid = 0.5f * (low + high);
        (polyline(points(mid)) < length ? low : high) = mid;
    }
    return points(0.5f * (low + high));
}

}  // namespace

CHarness::Skin& CHarness::GetSkin(const std::string& name)
{
    for (Skin& skin : m_Skins)
        if (skin.name == name)
            return skin;
    m_Skins.push_back({name, {}, {}});
    return m_Skins.back();
}

void CHarness::AddJoint(const std::string& a, const std::string& b, Vec3 pivot)
{
    m_Pack.AddObject("joint_hinge:" + a + "-" + b, Matrix::Translation(pivot), m_Parent);
}

void CHarness::AddChain(const std::string& skin, const std::string& a, Vec3 pa,
                        const std::string& b, Vec3 pb, int bones, float length, Vec3 sag,
                        float radius)
{
    if (length < Length(pb - pa))
        throw std::logic_error("a harness chain shorter than its span: " + a + "-" + b);
    const std::vector<Vec3> points = BowedChain(pa, pb, bones, length, sag);
    Skin& target = GetSkin(skin);
    Skin::Tube tube{points, {}, radius};
    std::string previous = a;
    for (int i = 0; i < bones; ++i) {
        const std::string name = "Bone" + std::to_string(m_NextBone++);
        const Vec3 from = points[static_cast<size_t>(i)], to = points[static_cast<size_t>(i) + 1];
        const Vec3 x = Normalize(to - from);
        // y stands across the bow's plane: the chain bends about y, which its joints leave
        // free, and not about x, the twist they hold within a few degrees.
        const Vec3 y = Normalize(Cross(pb - pa, BowDirection(pa, pb, sag)));
        const Vec3 z = Cross(x, y);
        CMeshBuilder box(m_BoneMaterial, 1);
        AddBox(box, Matrix::Identity(), {0.0f, -0.02f, -0.02f}, {Length(to - from), 0.02f, 0.02f},
               {0, 0, 1, 1});
        CPackWriter::AddMesh(m_Pack.AddObject(name, Matrix::FromAxes(x, y, z, from), m_Parent),
                             box);
        AddJoint(previous, name, from);
        previous = name;
        target.bones.push_back(name);
        tube.bones.push_back(static_cast<int>(target.bones.size()) - 1);
    }
    tube.bones.push_back(tube.bones.back());
    AddJoint(previous, b, pb);
    target.tubes.push_back(tube);
}

void CHarness::Finish(const std::vector<std::pair<std::string, std::string>>& skins,
                      const Matrix& parentRest)
{
    constexpr int kSides = 5;
    for (const auto& [name, material] : skins) {
        Skin& skin = GetSkin(name);
        CMeshBuilder mesh(material, 1);
        mesh.SetBones(skin.bones);
        for (const Skin::Tube& tube : skin.tubes) {
            // The tube runs straight along each bone, with a ring at every joint skinned half to
            // each of its two bones. The chain is laid out bowed and flies drawn out, so its bones
            // turn far from where they were laid: a ring blended along a bone, or a centre line
            // curved between joints, would keep the laid-out bends and wave along a taut chain.
            const size_t base = mesh.GetVertexCount();
            AddTube(mesh, tube.points, std::vector<float>(tube.points.size(), tube.radius), kSides,
                    {0, 0, 1, 1});
            auto weigh = [&](size_t vertex, size_t joint) {
                const int before = tube.bones[joint == 0 ? 0 : joint - 1],
                          after = tube.bones[joint];
                Vertex& v = mesh.GetVertex(vertex);
                v.bones = {static_cast<uint8_t>(after), kNoBone, kNoBone, kNoBone};
                v.weights = {1.0f, 0.0f, 0.0f, 0.0f};
                if (before != after) {
                    v.bones[1] = static_cast<uint8_t>(before);
                    v.weights = {0.5f, 0.5f, 0.0f, 0.0f};
                }
            };
            const size_t joints = tube.points.size();
            for (size_t joint = 0; joint < joints; ++joint)
                for (size_t k = 0; k <= kSides; ++k)
                    weigh(base + joint * (kSides + 1) + k, joint);
            weigh(base + joints * (kSides + 1), 0);
            weigh(base + joints * (kSides + 1) + 1, joints - 1);
        }
        // Top-level, not under the parent: the title's flight updates the parent's hierarchy
        // before the physics moves the bones, and a skin deforms at most once a frame, so under
        // it the tubes would trail a frame behind the team.
        CPackWriter::AddMesh(m_Pack.AddObject(name, parentRest), mesh);
    }
}

}  // namespace Team
