// The harness of "Sbruya.SSS": chains of hidden jointed boxes "Bone<n>" (each along its local
// +x from its origin) between the team's kinematic attachment boxes, joined by helper objects
// "joint_hinge:<A>-<B>" at the pivots, and the skinned tubes that follow them: the traces and
// straps "Shape03" and the reins "Rein01". Everything is given in one path dummy's frame and
// hangs under it, apart from the skinned objects; the chains are laid with slack, sagging, so that
// the title's deer offsets can pull them out.
#pragma once

#include "PackWriter.h"

#include <string>
#include <vector>

namespace Team {

using namespace SceneGen;

class CHarness {
public:
    CHarness(CPackWriter& pack, std::string parent, std::string boneMaterial)
        : m_Pack(pack), m_Parent(std::move(parent)), m_BoneMaterial(std::move(boneMaterial))
    {
    }

    // A chain of `bones` boxes from body a at pa to body b at pb, `length` long along the chain,
    // its slack bowed out along `sag`; drawn as a tube of the skinned object `skin`.
    void AddChain(const std::string& skin, const std::string& a, Vec3 pa, const std::string& b,
                  Vec3 pb, int bones, float length, Vec3 sag, float radius);
    // A joint between two bodies at a pivot.
    void AddJoint(const std::string& a, const std::string& b, Vec3 pivot);
    // Writes the skinned objects, each with its material, as top-level objects placed where the
    // parent rests (its transform at load, `parentRest`).
    void Finish(const std::vector<std::pair<std::string, std::string>>& skins,
                const Matrix& parentRest);

    int GetBoneCount() const { return m_NextBone - 1; }

private:
    struct Skin {
        std::string name;
        std::vector<std::string> bones;
        struct Tube {
            std::vector<Vec3> points;
            std::vector<int> bones;  // per point: the bone it starts, the last: the one it ends
            float radius;
        };
        std::vector<Tube> tubes;
    };
    Skin& GetSkin(const std::string& name);

    CPackWriter& m_Pack;
    std::string m_Parent, m_BoneMaterial;
    int m_NextBone = 1;
    std::vector<Skin> m_Skins;
};

}  // namespace Team
