/*
 * Computes where the objects of several packs stand at a key and carries mesh vertices there. The
 * constructor puts all objects into one map by name, so a parent is found whichever pack holds it.
 * World walks up the parent names, takes each matrix from Local and multiplies down from the
 * placement. PoseMesh builds on World, either moving vertices with their object or blending them
 * through a palette of bone matrices. The map points into the packs, and SetLocal overrides are
 * kept beside it, leaving the packs unchanged.
 */
#include "PackPose.h"

#include "PerspectiveView.h"

#include <algorithm>
#include <cstring>

namespace WorldView {

namespace {

constexpr int kSkinnedFormat = 0x111C;
// A bone index that binds no bone.
constexpr uint8_t kNoBone = 255;

// Row vector times the upper three rows, without the translation, as directions and normals need.
std::array<float, 3> TransformDirection(const Matrix4& m, const std::array<float, 3>& d)
{
    return {d[0] * m[0] + d[1] * m[4] + d[2] * m[8], d[0] * m[1] + d[1] * m[5] + d[2] * m[9],
            d[0] * m[2] + d[1] * m[6] + d[2] * m[10]};
}

}  // namespace

// Transposes the rotation and turns the translation back through it. This inverts only matrices
// without scale or shear. With no rotation, a translation of (5, 0, 0) becomes (-5, 0, 0).
Matrix4 RigidInverse(const Matrix4& m)
{
    Matrix4 r{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            r[i * 4 + j] = m[j * 4 + i];
    for (size_t j = 0; j < 3; ++j)
        r[12 + j] = -(m[12] * r[j] + m[13] * r[4 + j] + m[14] * r[8 + j]);
    r[15] = 1.0f;
    return r;
}

Matrix4 Multiply(const Matrix4& a, const Matrix4& b)
{
    // Zeroed because the loop adds into it.
    Matrix4 r{};
    for (size_t row = 0; row < 4; ++row)
        for (size_t col = 0; col < 4; ++col)
            for (size_t k = 0; k < 4; ++k)
                r[row * 4 + col] += a[row * 4 + k] * b[k * 4 + col];
    return r;
}

std::array<float, 3> TransformPoint(const Matrix4& m, const std::array<float, 3>& p)
{
    const std::array<float, 3> d = TransformDirection(m, p);
    return {d[0] + m[12], d[1] + m[13], d[2] + m[14]};
}

CPackPose::CPackPose(const std::vector<const ScenePack::Scene*>& packs, const Matrix4& placement)
    : m_Placement(placement)
{
    // Names share one map, so a later entry replaces an earlier one of the same name: lights after
    // meshes, cameras after lights, later packs after earlier ones.
    for (const ScenePack::Scene* pack : packs) {
        for (const ScenePack::GeomObject& object : pack->geomobject())
            m_Objects[object.object().name()] = &object.object();
        for (const ScenePack::Light& light : pack->light())
            m_Objects[light.object().name()] = &light.object();
        for (const ScenePack::Camera& camera : pack->camera())
            m_Objects[camera.object().name()] = &camera.object();
    }
}

bool CPackPose::SetLocal(const std::string& name, const Matrix4& local)
{
    if (!Find(name))
        return false;
    // Stands for every key, the first included, so the bind matrices in PoseMesh see it too.
    m_Held[name] = local;
    return true;
}

const ScenePack::ObjectProperties* CPackPose::Find(const std::string& name) const
{
    const auto it = m_Objects.find(name);
    return it == m_Objects.end() ? nullptr : it->second;
}

Matrix4 CPackPose::Local(const std::string& name, int key) const
{
    if (const auto held = m_Held.find(name); held != m_Held.end())
        return held->second;
    const ScenePack::ObjectProperties* object = Find(name);
    if (!object || object->matrixframe_size() == 0)
        return kIdentity;
    // Keys outside the range take the nearest frame: with 10 frames, key 50 reads frame 9 and key
    // -1 reads frame 0.
    const ScenePack::Matrix& matrix =
        object->matrixframe(std::clamp(key, 0, object->matrixframe_size() - 1)).matrix();
    Matrix4 local = kIdentity;
    // A matrix with fewer than 16 values keeps the identity's elements for the rest.
    std::copy_n(matrix.values().begin(), std::min<int>(matrix.values_size(), 16), local.begin());
    return local;
}

// The walk stops at the first parent name that is not in the map. An unknown object has the
// identity as its local matrix and so yields the placement itself.
Matrix4 CPackPose::World(const std::string& name, int key) const
{
    // A parent chain is never longer than the objects there are, so a loop in it ends too.
    std::vector<std::string> chain{name};
    for (const ScenePack::ObjectProperties* object = Find(name);
         object && chain.size() <= m_Objects.size();) {
        object = Find(object->parentname());
        if (object)
            chain.push_back(object->name());
    }
    // Composed from the top down, each local matrix times its parent's world matrix, as the
    // engine composes them, so that the values round as the engine's do.
    Matrix4 world = m_Placement;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        world = Multiply(Local(*it, key), world);
    return world;
}

std::vector<PosedVertex> CPackPose::PoseMesh(const std::string& object, const ScenePack::Mesh& mesh,
                                             int key) const
{
    const bool skinned = mesh.vertexformat() == kSkinnedFormat;
    const size_t stride = VertexSize(mesh.vertexformat());
    std::vector<PosedVertex> vertices;
    // VertexSize gives 0 for a format it does not know, and the loop below would then never
    // advance. The 24-byte format is too short for the texture coordinates read at bytes 24 to 31.
    if (stride < 32)
        return vertices;
    // As the engine binds: to the world by the object at the first key, then by each bone's
    // inverse world matrix at the first key times its world matrix at this one.
    // Slots that no bone binds blend as the identity, as the engine's do.
    const Matrix4 bind = World(object, 0);
    // Holds slots 0 to 254. The value 255 is skipped when blending, so no bone byte can index past
    // the end.
    std::vector<Matrix4> palette(kNoBone, kIdentity);
    if (skinned)
        for (const ScenePack::Bone& bone : mesh.bone())
            if (bone.index() >= 0 && bone.index() < kNoBone)
                palette[static_cast<size_t>(bone.index())] =
                    Multiply(RigidInverse(World(bone.name(), 0)), World(bone.name(), key));
    const Matrix4 carried = World(object, key);
    for (size_t offset = 0; offset + stride <= mesh.vertices().size(); offset += stride) {
        const char* p = mesh.vertices().data() + offset;
        // The fields are copied out with memcpy because the byte string promises no alignment for
        // floats.
        std::array<float, 3> position, normal;
        std::memcpy(position.data(), p, 12);
        PosedVertex vertex;
        if (!skinned) {
            std::memcpy(normal.data(), p + 12, 12);
            std::memcpy(&vertex.u, p + 24, 4);
            std::memcpy(&vertex.v, p + 28, 4);
            vertex.position = TransformPoint(carried, position);
            vertex.normal = TransformDirection(carried, normal);
            vertices.push_back(vertex);
            continue;
        }
        float weights[4];
        uint8_t bones[4];
        std::memcpy(weights, p + 12, 12);
        // Only three weights are stored and the fourth completes them to 1: 0.5, 0.3 and 0.1 leave
        // 0.1.
        weights[3] = 1.0f - (weights[0] + weights[1] + weights[2]);
        std::memcpy(bones, p + 24, 4);
        std::memcpy(normal.data(), p + 28, 12);
        std::memcpy(&vertex.u, p + 40, 4);
        std::memcpy(&vertex.v, p + 44, 4);
        position = TransformPoint(bind, position);
        normal = TransformDirection(bind, normal);
        for (size_t k = 0; k < 4; ++k) {
            // The weight of an unbound slot is dropped, and the others are not scaled up to make
            // good for it.
            if (bones[k] == kNoBone)
                continue;
            const Matrix4& m = palette[bones[k]];
            const std::array<float, 3> q = TransformPoint(m, position);
            const std::array<float, 3> n = TransformDirection(m, normal);
            for (size_t i = 0; i < 3; ++i) {
                // Sums onto the zeros that PosedVertex starts with. The blended normal is not
                // brought back to unit length.
                vertex.position[i] += q[i] * weights[k];
                vertex.normal[i] += n[i] * weights[k];
            }
        }
        vertices.push_back(vertex);
    }
    return vertices;
}

}  // namespace WorldView
