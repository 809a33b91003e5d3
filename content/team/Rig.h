// A key-framed hierarchy of bones for the team's characters: each bone sits at a fixed offset in
// its parent's frame and turns there by a rotation given per frame; world matrices are composed
// down from the rig's root (relative to the object the root hangs under). Frames are clip frames
// at 30 per second. Does not: write packs (see Team.h).
#pragma once

#include "Math.h"

#include <string>
#include <vector>

namespace Team {

using namespace SceneGen;

class CRig {
public:
    explicit CRig(int frames) : m_Frames(frames) {}

    // A bone at `offset` in its parent's frame (parent -1: the rig's own root frame); every
    // frame starts unrotated.
    int Add(const std::string& name, int parent, Vec3 offset);
    void SetRotation(int bone, int frame, const Matrix& rotation);
    // Grows the whole rig by `factor` about `pivot` in the root frame: every offset and every
    // key's translation.
    void Scale(float factor, Vec3 pivot);
    const Matrix& GetRotation(int bone, int frame) const { return m_Bones[bone].rotations[frame]; }

    int GetFrames() const { return m_Frames; }
    int GetCount() const { return static_cast<int>(m_Bones.size()); }
    const std::string& GetName(int bone) const { return m_Bones[bone].name; }
    int GetParent(int bone) const { return m_Bones[bone].parent; }
    int Find(const std::string& name) const;
    std::vector<std::string> GetNames() const;

    Matrix Local(int bone, int frame) const;
    Matrix World(int bone, int frame) const;
    // The bone's frame with every rotation of the chain left out: each bone at its offset.
    Matrix Rest(int bone) const;
    Vec3 Position(int bone, int frame) const { return World(bone, frame).GetTranslation(); }
    std::vector<Matrix> LocalKeys(int bone) const;

private:
    struct Bone {
        std::string name;
        int parent;
        Vec3 offset;
        std::vector<Matrix> rotations;
    };
    int m_Frames;
    std::vector<Bone> m_Bones;
};

// Rotation about +x (pitch in the team's frame: positive swings -z towards +y).
inline Matrix Pitch(float angle)
{
    return Matrix::Rotation({1, 0, 0}, angle);
}

// The angle about +x of a direction in the y-z plane, measured from straight down.
inline float DownAngle(Vec3 direction)
{
    return std::atan2(direction.y, -direction.z);
}

inline Vec3 DownDirection(float angle)
{
    return {0.0f, std::sin(angle), -std::cos(angle)};
}

}  // namespace Team
