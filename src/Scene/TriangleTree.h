// An octree of a mesh's triangles in object space for picking: each node is a cube; a cube
// that touches two or more triangles is split into eight, down to six levels; the leaves keep
// the triangles that touch them. A ray query visits the cubes the ray enters, nearest first,
// and stops at the first triangle the line through the ray crosses in a leaf.
// Does not: find the nearest hit (the first found wins), or follow later changes of the
// vertices.
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <array>
#include <cstdint>
#include <vector>

struct TriangleTreeNode {
    using Triangle = std::array<uint32_t, 3>;

    std::vector<Triangle> Triangles;         // leaves only
    std::vector<TriangleTreeNode> Children;  // eight or none
    D3DXVECTOR3 Centre{0.0f, 0.0f, 0.0f};
    float Edge = 0.0f;

    // The node of the cube with the edge and centre over the candidates that touch it.
    static TriangleTreeNode Build(float edge, const D3DXVECTOR3& centre,
                                  const std::vector<Triangle>& candidates,
                                  const std::vector<D3DXVECTOR3>& positions, int depth);
    bool IsEmpty() const { return Triangles.empty() && Children.empty(); }
    bool IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* pPoint) const;
};
