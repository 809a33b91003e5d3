#include "PackCheck.h"

#include "MeshBuilder.h"
#include "PackWriter.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace SceneGen {

namespace {

constexpr float kWeightTolerance = 1e-4f;

class CChecker {
public:
    explicit CChecker(const std::vector<const ScenePack::Scene*>& packs) : m_Packs(packs) {}

    std::vector<std::string> Run()
    {
        CollectNames();
        for (size_t p = 0; p < m_Packs.size(); ++p) {
            const ScenePack::Scene& scene = *m_Packs[p];
            for (const ScenePack::GeomObject& geom : scene.geomobject()) {
                CheckObject(p, geom.object());
                CheckMeshes(p, geom);
            }
            for (const ScenePack::Light& light : scene.light())
                CheckObject(p, light.object());
            for (const ScenePack::Camera& camera : scene.camera())
                CheckObject(p, camera.object());
        }
        return m_Faults;
    }

private:
    void Fault(size_t pack, const std::string& object, const std::string& what)
    {
        m_Faults.push_back("pack " + std::to_string(pack) + ", " + object + ": " + what);
    }

    void CollectNames()
    {
        for (size_t p = 0; p < m_Packs.size(); ++p) {
            auto add = [&](const ScenePack::ObjectProperties& object) {
                if (object.name().empty())
                    Fault(p, "(unnamed)", "an object without a name");
                else if (!m_Objects.insert(object.name()).second)
                    Fault(p, object.name(), "the name is used twice");
            };
            for (const ScenePack::GeomObject& geom : m_Packs[p]->geomobject())
                add(geom.object());
            for (const ScenePack::Light& light : m_Packs[p]->light())
                add(light.object());
            for (const ScenePack::Camera& camera : m_Packs[p]->camera())
                add(camera.object());
            for (const ScenePack::Material& material : m_Packs[p]->material())
                if (!m_Materials.insert({p, material.name()}).second ||
                    !m_MaterialNames.insert(material.name()).second)
                    Fault(p, material.name(), "the material name is used twice");
        }
    }

    void CheckObject(size_t p, const ScenePack::ObjectProperties& object)
    {
        const std::string& name = object.name();
        const std::string& parent = object.parentname();
        if (parent != kSceneRootName && !m_Objects.count(parent))
            Fault(p, name, "parent \"" + parent + "\" names no object");
        if (object.matrixframe_size() == 0) {
            Fault(p, name, "no transform key");
            return;
        }
        int previous = -1;
        for (const ScenePack::MatrixFrame& frame : object.matrixframe()) {
            if (frame.time() <= previous)
                Fault(p, name, "key time " + std::to_string(frame.time()) + " does not increase");
            previous = frame.time();
            bool finite = frame.matrix().values_size() == 16;
            for (float value : frame.matrix().values())
                finite = finite && std::isfinite(value);
            if (!finite)
                Fault(p, name,
                      "a key at " + std::to_string(frame.time()) + " ms is not 16 finite numbers");
        }
        if (object.animtimestart() != object.matrixframe(0).time() ||
            object.animtimeend() != previous)
            Fault(p, name, "the animation range is not the keys' first to last time");
    }

    void CheckMeshes(size_t p, const ScenePack::GeomObject& geom)
    {
        const std::string& name = geom.object().name();
        const ScenePack::Mesh* first = nullptr;
        for (const ScenePack::MeshFrame& frame : geom.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh()) {
                CheckMesh(p, name, mesh);
                if (!first)
                    first = &mesh;
                else if (!SameBones(*first, mesh))
                    Fault(p, name, "its meshes carry different bone lists");
            }
    }

    static bool SameBones(const ScenePack::Mesh& a, const ScenePack::Mesh& b)
    {
        if (a.bone_size() != b.bone_size())
            return false;
        for (int i = 0; i < a.bone_size(); ++i)
            if (a.bone(i).name() != b.bone(i).name() || a.bone(i).index() != b.bone(i).index())
                return false;
        return true;
    }

    void CheckMesh(size_t p, const std::string& name, const ScenePack::Mesh& mesh)
    {
        if (!mesh.materialname().empty() && !m_Materials.count({p, mesh.materialname()}))
            Fault(p, name, "material \"" + mesh.materialname() + "\" is not in its pack");
        const int format = mesh.vertexformat();
        const size_t stride = format == kFvfSkinned        ? 48
                              : format == kFvfTwoTexCoords ? 40
                              : format == kFvfOneTexCoord  ? 32
                                                           : 0;
        const size_t count = static_cast<size_t>(mesh.numvertices());
        if (stride == 0 || mesh.vertices().size() != count * stride) {
            Fault(p, name, "vertex data does not match its format and count");
            return;
        }
        for (size_t i = 0; i * 2 + 1 < mesh.indices().size(); ++i) {
            uint16_t index = 0;
            std::memcpy(&index, mesh.indices().data() + i * 2, 2);
            if (index >= count) {
                Fault(p, name, "an index past the vertices");
                break;
            }
        }
        std::set<int> boneIndices;
        for (const ScenePack::Bone& bone : mesh.bone()) {
            if (!m_Objects.count(bone.name()))
                Fault(p, name, "bone \"" + bone.name() + "\" names no object");
            if (bone.index() < 0 || bone.index() >= static_cast<int>(kMaxBones) ||
                !boneIndices.insert(bone.index()).second)
                Fault(p, name, "bone \"" + bone.name() + "\" has a bad or doubled index");
        }
        if ((format == kFvfSkinned) != (mesh.bone_size() > 0))
            Fault(p, name, "a bone list belongs with skinned vertices and only with them");
        for (size_t v = 0; v < count; ++v) {
            const char* bytes = mesh.vertices().data() + v * stride;
            float floats[12] = {};
            std::memcpy(floats, bytes, stride == 48 ? 24 : stride);
            if (stride == 48)
                std::memcpy(floats + 6, bytes + 28, 20);
            for (size_t k = 0; k < (stride == 48 ? 11u : stride / 4); ++k)
                if (!std::isfinite(floats[k])) {
                    Fault(p, name, "vertex " + std::to_string(v) + " has a non-finite value");
                    return;
                }
            if (format == kFvfSkinned &&
                !CheckSkinVertex(p, name, v, floats + 3,
                                 reinterpret_cast<const uint8_t*>(bytes + 24), boneIndices))
                return;
        }
    }

    // Reports the first fault of a skinned vertex; false when it found one.
    bool CheckSkinVertex(size_t p, const std::string& name, size_t v, const float* three,
                         const uint8_t* bones, const std::set<int>& boneIndices)
    {
        const float weights[4] = {three[0], three[1], three[2],
                                  1.0f - (three[0] + three[1] + three[2])};
        const std::string where = "vertex " + std::to_string(v) + " ";
        float bound = 0.0f;
        for (int k = 0; k < 4; ++k) {
            if (weights[k] < -kWeightTolerance || weights[k] > 1.0f + kWeightTolerance) {
                Fault(p, name, where + "has a weight outside [0, 1]");
                return false;
            }
            if (bones[k] == kNoBone)
                continue;
            if (!boneIndices.count(bones[k])) {
                Fault(p, name,
                      where + "names bone index " + std::to_string(bones[k]) +
                          " past its bone list");
                return false;
            }
            bound += weights[k];
        }
        if (bones[0] == kNoBone) {
            Fault(p, name, where + "has no bone");
            return false;
        }
        if (std::abs(bound - 1.0f) > kWeightTolerance) {
            Fault(p, name, where + "has weights on its bones that do not sum to one");
            return false;
        }
        return true;
    }

    const std::vector<const ScenePack::Scene*>& m_Packs;
    std::set<std::string> m_Objects;
    std::set<std::pair<size_t, std::string>> m_Materials;
    std::set<std::string> m_MaterialNames;
    std::vector<std::string> m_Faults;
};

}  // namespace

std::vector<std::string> CheckPacks(const std::vector<const ScenePack::Scene*>& packs)
{
    return CChecker(packs).Run();
}

}  // namespace SceneGen
