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

Mat Multiply(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            for (int k = 0; k < 4; ++k)
                r[row * 4 + col] += a[row * 4 + k] * b[k * 4 + col];
    return r;
}

Mat RigidInverse(const Mat& m)
{
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 4 + j] = m[j * 4 + i];
    for (int j = 0; j < 3; ++j)
        r[12 + j] = -(m[12] * r[j] + m[13] * r[4 + j] + m[14] * r[8 + j]);
    r[15] = 1;
    return r;
}

V3 TransformPoint(const Mat& m, V3 p)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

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
        ScenePack::Scene& scene = m_Packs[name];
        m_Loaded = m_Loaded && !data.empty() && ParseScenePack(scene, data.data(), data.size());
    }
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
}

const Object* CTeam::Find(const std::string& name) const
{
    const auto it = m_Objects.find(name);
    return it == m_Objects.end() ? nullptr : &it->second;
}

Mat CTeam::Local(const std::string& name, int key) const
{
    Mat m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Object* object = Find(name);
    if (!object || object->properties->matrixframe_size() == 0)
        return m;
    const int index = std::min(key, object->properties->matrixframe_size() - 1);
    MatrixFromPack(object->properties->matrixframe(index).matrix(), m.data());
    return m;
}

Mat CTeam::World(const std::string& name, int key) const
{
    const Object* object = Find(name);
    const Mat local = Local(name, key);
    if (!object || !Find(object->properties->parentname()))
        return local;
    return Multiply(local, World(object->properties->parentname(), key));
}

std::vector<MeshVertex> ReadVertices(const ScenePack::Mesh& mesh)
{
    const bool skinned = mesh.vertexformat() == 0x111C;
    const size_t stride = skinned ? 48 : mesh.vertexformat() == 0x212 ? 40 : 32;
    std::vector<MeshVertex> vertices;
    const std::string& bytes = mesh.vertices();
    for (size_t offset = 0; offset + stride <= bytes.size(); offset += stride) {
        MeshVertex v;
        const char* p = bytes.data() + offset;
        std::memcpy(&v.position, p, 12);
        if (skinned) {
            std::memcpy(v.weights.data(), p + 12, 12);
            v.weights[3] = 1.0f - (v.weights[0] + v.weights[1] + v.weights[2]);
            std::memcpy(v.bones.data(), p + 24, 4);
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
    std::vector<uint16_t> indices(mesh.indices().size() / 2);
    std::memcpy(indices.data(), mesh.indices().data(), indices.size() * 2);
    return indices;
}

std::vector<V3> PosedPositions(const CTeam& team, const std::string& object,
                               const ScenePack::Mesh& mesh, int key, std::vector<V3>* pNormals)
{
    const std::vector<MeshVertex> vertices = ReadVertices(mesh);
    std::vector<V3> positions;
    if (pNormals)
        pNormals->clear();
    if (mesh.bone_size() == 0) {
        const Mat world = team.World(object, key);
        for (const MeshVertex& v : vertices) {
            positions.push_back(TransformPoint(world, v.position));
            if (pNormals)
                pNormals->push_back(TransformNormal(world, v.normal));
        }
        return positions;
    }
    // As the engine binds: vertices to world by the object at the first key, then each bone's
    // inverse bind matrix times its current world matrix, blended by the weights.
    const Mat bind = team.World(object, 0);
    std::array<Mat, 255> palette{};
    for (const ScenePack::Bone& bone : mesh.bone())
        palette[static_cast<size_t>(bone.index())] =
            Multiply(RigidInverse(team.World(bone.name(), 0)), team.World(bone.name(), key));
    for (const MeshVertex& v : vertices) {
        const V3 p = TransformPoint(bind, v.position), n = TransformNormal(bind, v.normal);
        V3 sum, normal;
        for (int k = 0; k < 4; ++k)
            if (v.bones[static_cast<size_t>(k)] != 255) {
                const Mat& m = palette[v.bones[static_cast<size_t>(k)]];
                sum = sum + TransformPoint(m, p) * v.weights[static_cast<size_t>(k)];
                normal = normal + TransformNormal(m, n) * v.weights[static_cast<size_t>(k)];
            }
        positions.push_back(sum);
        if (pNormals)
            pNormals->push_back(normal);
    }
    return positions;
}

}  // namespace TeamCheck
