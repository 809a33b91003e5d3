// The positions and normals of one mesh in one key frame of a vertex-animated object, kept in
// system memory; Mesh::BlendFrames mixes two of them into the mesh's vertex buffer.
// Does not: keep texture coordinates or anything else of the vertex.
#pragma once

#include "Graphics/RefCounter.h"
#include "Platform/D3DX/D3DX9.h"

#include <string>
#include <vector>

namespace ScenePack {
class Mesh;
}

class SoftwareMesh : public RefCounter {
public:
    struct Vertex {
        D3DXVECTOR3 Position;
        D3DXVECTOR3 Normal;
    };
    static_assert(sizeof(Vertex) == 24);

    // Why the record cannot give key-frame vertices (a format that does not begin with a
    // position and a normal, or fewer bytes than its vertices need), or empty when it can.
    static std::string CheckPackRecord(const ScenePack::Mesh& record);

    // The record must have passed CheckPackRecord.
    explicit SoftwareMesh(const ScenePack::Mesh& record);

    const Vertex* GetVertices() const { return m_Vertices.data(); }
    size_t GetVertexCount() const { return m_Vertices.size(); }

private:
    std::vector<Vertex> m_Vertices;
};
