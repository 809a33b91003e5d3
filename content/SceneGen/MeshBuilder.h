// Builds one indexed triangle list in one material and writes it as a pack mesh: position,
// normal and one or two texture-coordinate sets (vertex formats 0x112 and 0x212), or, once it has
// a bone list, a skinned mesh (0x111C: position, three blend weights whose fourth is one minus
// their sum, four bone-index bytes, normal, one set). Triangles are given counter-clockwise seen
// from the front (round the normal, in our right-handed world) and written clockwise: the engine's
// camera keeps that turn on screen and culls counter-clockwise faces as Direct3D does. Also the
// solid shapes the generators put together: boxes, gable roofs, cones, cylinders, swept tubes.
// Does not: optimise or weld vertices, or check skins (see PackCheck.h).
#pragma once

#include "Math.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ScenePack {
class Mesh;
}

namespace SceneGen {

inline constexpr uint8_t kNoBone = 255;
// Bone indices 0..254 name entries of a mesh's bone list; 255 is no bone.
inline constexpr size_t kMaxBones = 254;

struct Vertex {
    Vec3 position;
    Vec3 normal{0.0f, 0.0f, 1.0f};
    float u0 = 0.0f, v0 = 0.0f;
    float u1 = 0.0f, v1 = 0.0f;
    // Skinned meshes only: up to four influences, weights summing to one.
    std::array<float, 4> weights{1.0f, 0.0f, 0.0f, 0.0f};
    std::array<uint8_t, 4> bones{kNoBone, kNoBone, kNoBone, kNoBone};
};

// A texture region: (u, v) of its top-left corner and its size.
struct UvRect {
    float u = 0.0f, v = 0.0f, width = 1.0f, height = 1.0f;
};

inline constexpr int kFvfOneTexCoord = 0x112;
inline constexpr int kFvfTwoTexCoords = 0x212;
inline constexpr int kFvfSkinned = 0x111C;
inline constexpr size_t kMaxMeshVertices = 65535;

class CMeshBuilder {
public:
    CMeshBuilder(std::string materialName, int texCoordSets);

    // Index of the new vertex; throws when the mesh would exceed 16-bit indices.
    uint16_t AddVertex(const Vertex& vertex);
    void AddTriangle(uint16_t a, uint16_t b, uint16_t c);
    // A flat quad a-b-c-d, counter-clockwise from the front, its normal from its corners.
    void AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, UvRect uv);
    // Makes this a skinned mesh whose vertices' bone indices name these bones (one texture
    // set only); throws past 254 bones.
    void SetBones(std::vector<std::string> bones);
    const std::vector<std::string>& GetBones() const { return m_Bones; }
    Vertex& GetVertex(size_t index) { return m_Vertices[index]; }
    // In the order given (counter-clockwise from the front).
    const std::vector<uint16_t>& GetIndices() const { return m_Indices; }

    size_t GetVertexCount() const { return m_Vertices.size(); }
    size_t GetIndexCount() const { return m_Indices.size(); }
    bool IsEmpty() const { return m_Indices.empty(); }
    const std::vector<Vertex>& GetVertices() const { return m_Vertices; }
    const std::string& GetMaterialName() const { return m_MaterialName; }

    void WriteTo(ScenePack::Mesh& mesh) const;

private:
    std::string m_MaterialName;
    int m_TexCoordSets;
    std::vector<Vertex> m_Vertices;
    std::vector<uint16_t> m_Indices;
    std::vector<std::string> m_Bones;
};

// Shapes in a local frame placed by `frame` (rotation and translation only).
// A box from min to max, without its bottom face; every face shows the whole uv rect.
void AddBox(CMeshBuilder& mesh, const Matrix& frame, Vec3 min, Vec3 max, UvRect uv);
// A gable roof over the rectangle [-halfX, halfX] x [-halfY, halfY] at height `base`, ridge
// along y at `base + rise`, with `overhang` beyond the walls; the slopes take `slopeUv`, the
// gable ends `gableUv`.
void AddGableRoof(CMeshBuilder& mesh, const Matrix& frame, float halfX, float halfY, float base,
                  float rise, float overhang, UvRect slopeUv, UvRect gableUv);
// A cone standing on z = base with its tip at base + height; `segments` sides, no bottom.
void AddCone(CMeshBuilder& mesh, const Matrix& frame, float radius, float base, float height,
             int segments, UvRect uv);
// An open cylinder around z from `base` to `base + height`.
void AddCylinder(CMeshBuilder& mesh, const Matrix& frame, float radius, float base, float height,
                 int segments, UvRect uv);

// A tube swept along a path with parallel-transported frames, `sides` around, radius per path
// point, ends closed by a fan; u runs round, v along the path within the uv rect.
void AddTube(CMeshBuilder& mesh, const std::vector<Vec3>& path, const std::vector<float>& radii,
             int sides, UvRect uv);

}  // namespace SceneGen
