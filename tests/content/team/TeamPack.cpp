/*
 * Loads two scene packs once, indexes their objects by name, and gives checks posed transforms and
 * decoded mesh data. The CTeam constructor parses the packs, fills the name table with pointers
 * into the parsed scenes, then builds the pose from those same scenes; Find, Local and World only
 * read that state. The free functions below do row-vector maths and turn raw mesh bytes into
 * vertices, indices and posed positions.
 */
#include "TeamPack.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace TeamCheck {

V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(V3 a)
{
    return std::sqrt(Dot(a, a));
}

// Row-vector convention: the translation sits in m[12] to m[14], so an identity matrix with m[12]
// = 5 moves (1, 0, 0) to (6, 0, 0).
V3 TransformPoint(const Mat& m, V3 p)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// Leaves out the translation and does not renormalise, so a uniform scale of 2 turns a unit normal
// into one of length 2.
V3 TransformNormal(const Mat& m, V3 n)
{
    return {n.x * m[0] + n.y * m[4] + n.z * m[8], n.x * m[1] + n.y * m[5] + n.z * m[9],
            n.x * m[2] + n.y * m[6] + n.z * m[10]};
}

const CTeam& CTeam::Get()
{
    static const CTeam s_Team;
    return s_Team;
}

CTeam::CTeam()
{
    m_Loaded = true;
    for (const char* name : {"Sani.SSS", "Sbruya.SSS"}) {
        std::ifstream in(ND_TEAM_DIR "/" + std::string(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string data = bytes.str();
        // Creates the map entry before the test below, so both names exist even when a file is
        // missing or fails to parse.
        ScenePack::Scene& scene = m_Packs[name];
        // Short-circuits: after one failure m_Loaded stays false and later packs are left
        // unparsed.
        m_Loaded = m_Loaded && !data.empty() && ParseScenePack(scene, data.data(), data.size());
    }
    // Entries point into m_Packs, so the scenes must stay unmodified afterwards. A repeated name
    // keeps the last entry written.
    for (const auto& [pack, scene] : m_Packs) {
        for (const ScenePack::GeomObject& geom : scene.geomobject())
            m_Objects[geom.object().name()] = {&geom.object(), EKind::Geometry, &geom, nullptr,
                                               pack};
        for (const ScenePack::Light& light : scene.light())
            m_Objects[light.object().name()] = {&light.object(), EKind::Light, nullptr, nullptr,
                                                pack};
        for (const ScenePack::Camera& camera : scene.camera())
            m_Objects[camera.object().name()] = {&camera.object(), EKind::Camera, nullptr, &camera,
                                                 pack};
    }
    m_Pose.emplace(
        std::vector<const ScenePack::Scene*>{&m_Packs["Sani.SSS"], &m_Packs["Sbruya.SSS"]},
        WorldView::kIdentity);
}

const Object* CTeam::Find(const std::string& name) const
{
    const auto it = m_Objects.find(name);
    return it == m_Objects.end() ? nullptr : &it->second;
}

Mat CTeam::Local(const std::string& name, int key) const
{
    return m_Pose->Local(name, key);
}

Mat CTeam::World(const std::string& name, int key) const
{
    return m_Pose->World(name, key);
}

std::vector<MeshVertex> ReadVertices(const ScenePack::Mesh& mesh)
{
    const bool skinned = mesh.vertexformat() == 0x111C;
    // Skinned: 12 position + 12 weights + 4 bones + 12 normal + 8 UV = 48. The 40-byte layout has
    // 8 trailing bytes that are not read.
    const size_t stride = skinned ? 48 : mesh.vertexformat() == 0x212 ? 40 : 32;
    std::vector<MeshVertex> vertices;
    const std::string& bytes = mesh.vertices();
    // An incomplete vertex at the end is dropped.
    for (size_t offset = 0; offset + stride <= bytes.size(); offset += stride) {
        MeshVertex v;
        const char* p = bytes.data() + offset;
        std::memcpy(&v.position, p, 12);
        if (skinned) {
            std::memcpy(v.weights.data(), p + 12, 12);
            // Only three weights are stored; 0.5, 0.25 and 0.125 give a fourth of 0.125.
            v.weights[3] = 1.0f - (v.weights[0] + v.weights[1] + v.weights[2]);
            std::memcpy(v.bones.data(), p + 24, 4);
            // Skips weights and bones so the offsets below fit both layouts.
            p += 16;
        }
        std::memcpy(&v.normal, p + 12, 12);
        std::memcpy(&v.u, p + 24, 4);
        std::memcpy(&v.v, p + 28, 4);
        vertices.push_back(v);
    }
    return vertices;
}

std::vector<uint16_t> ReadIndices(const ScenePack::Mesh& mesh)
{
    // Halving rounds down, so 7 bytes yield 3 indices.
    std::vector<uint16_t> indices(mesh.indices().size() / 2);
    std::memcpy(indices.data(), mesh.indices().data(), indices.size() * 2);
    return indices;
}

std::vector<V3> PosedPositions(const CTeam& team, const std::string& object,
                               const ScenePack::Mesh& mesh, int key, std::vector<V3>* pNormals)
{
    std::vector<V3> positions;
    // Clearing first keeps normals index-aligned with the returned positions when the caller
    // reuses a vector.
    if (pNormals)
        pNormals->clear();
    for (const WorldView::PosedVertex& v : team.Pose().PoseMesh(object, mesh, key)) {
        positions.push_back({v.position[0], v.position[1], v.position[2]});
        if (pNormals)
            pNormals->push_back({v.normal[0], v.normal[1], v.normal[2]});
    }
    return positions;
}

}  // namespace TeamCheck
