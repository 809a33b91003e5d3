// The objects of scene packs posed at one key, as the engine poses them: each object's world
// matrix composed through its parents, also across packs that hang into each other (as the
// team's two do), and each mesh's vertices in the world, a skinned mesh bound where its object
// stands at the first key and blended with its bones' matrices. For the software views and the
// checks of the team. Does not: blend between keys, apply the title's modifiers and noise, or run
// the physics.
#pragma once

#include "Scene.pb.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace WorldView {

// Row vectors, translation in the last row, as the packs hold them.
using Matrix4 = std::array<float, 16>;
inline constexpr Matrix4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
Matrix4 Multiply(const Matrix4& a, const Matrix4& b);  // a, then b
// The inverse of a rotation and translation.
Matrix4 RigidInverse(const Matrix4& m);
std::array<float, 3> TransformPoint(const Matrix4& m, const std::array<float, 3>& p);

struct PosedVertex {
    std::array<float, 3> position{}, normal{};
    float u = 0.0f, v = 0.0f;
};

class CPackPose {
public:
    // The packs must outlive the pose; `placement` carries their top-level objects into the world.
    CPackPose(const std::vector<const ScenePack::Scene*>& packs, const Matrix4& placement);

    // Holds an object at one local matrix in place of its keys; false when there is no such
    // object.
    bool SetLocal(const std::string& name, const Matrix4& local);
    // The object's local matrix at a key (the last key when it has fewer); identity for an object
    // that is not there.
    Matrix4 Local(const std::string& name, int key) const;
    Matrix4 World(const std::string& name, int key) const;
    const ScenePack::ObjectProperties* Find(const std::string& name) const;

    // The mesh of the named object with its vertices where they stand at the key.
    std::vector<PosedVertex> PoseMesh(const std::string& object, const ScenePack::Mesh& mesh,
                                      int key) const;

private:
    std::map<std::string, const ScenePack::ObjectProperties*> m_Objects;
    std::map<std::string, Matrix4> m_Held;
    Matrix4 m_Placement;
};

}  // namespace WorldView
