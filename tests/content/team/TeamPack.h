// Shared helpers of the team checks: the two generated packs, parsed once, every object by
// name with its kind and pack, world matrices composed through the parents at a key, and the
// vertices of (skinned) meshes.
#pragma once

#include "Objects/ScenePack.h"
#include "PackPose.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TeamCheck {

using Mat = WorldView::Matrix4;
struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b);
V3 operator-(V3 a, V3 b);
V3 operator*(V3 a, float s);
float Dot(V3 a, V3 b);
float Length(V3 a);

using WorldView::Multiply;  // a then b (row vectors)
using WorldView::RigidInverse;
V3 TransformPoint(const Mat& m, V3 p);
V3 TransformNormal(const Mat& m, V3 n);
inline V3 Translation(const Mat& m)
{
    return {m[12], m[13], m[14]};
}

enum class EKind { Geometry, Light, Camera };

struct Object {
    const ScenePack::ObjectProperties* properties = nullptr;
    EKind kind = EKind::Geometry;
    const ScenePack::GeomObject* geometry = nullptr;
    const ScenePack::Camera* camera = nullptr;
    std::string pack;
};

class CTeam {
public:
    // Parses "Sani.SSS" and "Sbruya.SSS" of the build; IsLoaded tells whether both parsed.
    static const CTeam& Get();
    bool IsLoaded() const { return m_Loaded; }
    const ScenePack::Scene& GetPack(const std::string& name) const { return m_Packs.at(name); }
    const std::map<std::string, Object>& GetObjects() const { return m_Objects; }
    const Object* Find(const std::string& name) const;
    // Both packs posed as the engine poses them.
    const WorldView::CPackPose& Pose() const { return *m_Pose; }
    // The object's local matrix at a key (the last key when it has fewer).
    Mat Local(const std::string& name, int key) const;
    Mat World(const std::string& name, int key) const;

private:
    CTeam();
    bool m_Loaded = false;
    std::map<std::string, ScenePack::Scene> m_Packs;
    std::map<std::string, Object> m_Objects;
    std::optional<WorldView::CPackPose> m_Pose;
};

struct MeshVertex {
    V3 position, normal;
    float u = 0, v = 0;
    std::array<float, 4> weights{1, 0, 0, 0};
    std::array<uint8_t, 4> bones{255, 255, 255, 255};
};
std::vector<MeshVertex> ReadVertices(const ScenePack::Mesh& mesh);
std::vector<uint16_t> ReadIndices(const ScenePack::Mesh& mesh);

// The mesh's vertices in world space at a gallop or clip key: skinned meshes bound at key 0
// and blended with their bones' matrices, others carried by their object.
std::vector<V3> PosedPositions(const CTeam& team, const std::string& object,
                               const ScenePack::Mesh& mesh, int key, std::vector<V3>* pNormals);

// Writes the sheet of the team: side, front, top and a camera of the pack at each frame.
bool WriteTeamSheet(const CTeam& team, const std::vector<int>& frames, const std::string& camera,
                    const std::string& path);

// Rows round one object at each frame: its side, views from ahead and from behind and above,
// and one from straight behind; `scale` pixels a unit.
bool WriteCloseUp(const CTeam& team, const std::string& object, const std::vector<int>& frames,
                  float scale, const std::string& path);

}  // namespace TeamCheck
