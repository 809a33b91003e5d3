// Tangent frames for bump mapping, as a pure function of a triangle list: each triangle's
// tangent and binormal follow its texture coordinates; corners at one position share a frame,
// weighted by triangle area, as long as their tangents and their binormals point the same way
// (cosine at least 0); corners that disagree get a vertex of their own. Normals are kept (a
// zero or invalid one becomes (0, 0, 1)); tangents and binormals are made orthogonal to them.
// Output vertex i < the input vertex count is input vertex i; split vertices follow.
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <cstdint>
#include <vector>

struct TangentFrameVertex {
    D3DXVECTOR3 Position;
    D3DXVECTOR3 Normal;
    D3DXVECTOR2 TexCoord;
};

struct TangentFrameOutput {
    D3DXVECTOR3 Normal;
    D3DXVECTOR3 Tangent;
    D3DXVECTOR3 Binormal;
};

struct TangentFrames {
    std::vector<TangentFrameOutput> Vertices;
    // Three per triangle, as many as went in, pointing into Vertices.
    std::vector<uint32_t> Indices;
    // For each output vertex the input vertex it was made from.
    std::vector<uint32_t> SourceVertex;
};

// Every index must be below vertices.size(); a trailing partial triangle is ignored.
TangentFrames ComputeTangentFrames(const std::vector<TangentFrameVertex>& vertices,
                                   const std::vector<uint32_t>& indices);
