// Skinned pack meshes written vertex by vertex: position, three weights, four bone indices (255
// for none), an up normal and texture sets that follow the position.
#pragma once

#include "MovingGeometryTestSupport.h"

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Turns short lists of weighted vertices into packed meshes for skinning tests. SkinnedMesh
// flattens each SkinVertex through VertexFloats, hands the rows to PackFloatMesh under the format
// for the texture set count, then attaches the named bones. The row layout and the format constant
// must agree float for float.
constexpr DWORD kSkinned = 0x111C;         // XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1
constexpr DWORD kSkinnedTwoSets = 0x121C;  // the same with TEX2

struct SkinVertex {
    D3DXVECTOR3 Position;
    float Weights[3];
    uint8_t Indices[4];
};

inline std::vector<float> VertexFloats(const SkinVertex& v, int sets)
{
    uint32_t indices;
    // The four index bytes travel as raw bits in one float slot; a numeric conversion would change
    // them.
    std::memcpy(&indices, v.Indices, 4);
    // Ten floats precede the texture sets, so a row takes 12 floats (48 bytes) with one set and 14
    // (56 bytes) with two.
    std::vector<float> floats = {v.Position.x,
                                 v.Position.y,
                                 v.Position.z,
                                 v.Weights[0],
                                 v.Weights[1],
                                 v.Weights[2],
                                 std::bit_cast<float>(indices),
                                 0.0f,
                                 0.0f,
                                 1.0f};
    for (int set = 0; set < sets; ++set) {
        floats.push_back(v.Position.x + 10.0f * static_cast<float>(set));  // u
        floats.push_back(v.Position.y + 20.0f * static_cast<float>(set));  // v
    }
    return floats;
}

inline ScenePack::Mesh SkinnedMesh(const std::vector<SkinVertex>& vertices,
                                   const std::vector<std::pair<std::string, int>>& bones,
                                   int sets = 1)
{
    std::vector<std::vector<float>> floats;
    for (const SkinVertex& v : vertices)
        floats.push_back(VertexFloats(v, sets));
    // Every count but 1 gets the two-set format, so rows fit only when sets is 1 or 2.
    ScenePack::Mesh mesh = PackFloatMesh(sets == 1 ? kSkinned : kSkinnedTwoSets, floats);
    for (const auto& [name, index] : bones) {
        ScenePack::Bone* pBone = mesh.add_bone();
        pBone->set_name(name);
        pBone->set_index(index);
    }
    return mesh;
}
