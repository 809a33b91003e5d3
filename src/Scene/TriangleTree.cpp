/*
 * Sorts a mesh's triangles into nested cubes and uses them to answer ray queries. Build filters
 * the candidates by the cube and either keeps them or passes them on to eight half-sized children.
 * Nodes hold indices only, so IntersectRay must get the same positions that Build was given.
 */
#include "Scene/TriangleTree.h"

#include "Objects/GeometryTests.h"
#include "Scene/MeshPicking.h"
#include "Scene/TriangleCube.h"

#include <algorithm>

namespace {

constexpr int kMaxDepth = 6;

}  // namespace

TriangleTreeNode TriangleTreeNode::Build(float edge, const D3DXVECTOR3& centre,
                                         const std::vector<Triangle>& candidates,
                                         const std::vector<D3DXVECTOR3>& positions, int depth)
{
    TriangleTreeNode node;
    node.Centre = centre;
    node.Edge = edge;
    std::vector<Triangle> selected;
    // Maps the node's cube onto the unit cube TriangleCubeIntersect expects, so edge must not be
    // zero.
    const auto toCube = [&](uint32_t i) { return (positions[i] - centre) / edge; };
    for (const Triangle& triangle : candidates)
        if (TriangleCubeIntersect(toCube(triangle[0]), toCube(triangle[1]), toCube(triangle[2])) ==
            0)
            selected.push_back(triangle);
    // The depth limit is needed for termination: triangles that share a vertex keep meeting in
    // some child however small it gets.
    if (selected.size() < 2 || depth >= kMaxDepth) {
        node.Triangles = std::move(selected);
        return node;
    }
    static constexpr float kSigns[8][3] = {{1, 1, 1},  {1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},
                                           {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}};
    const float quarter = edge / 4.0f;
    node.Children.reserve(8);
    for (const auto& sign : kSigns) {
        // Child centres lie a quarter edge away on each axis: edge 8 around 0 gives cubes of edge
        // 4 centred at -2 and 2.
        const D3DXVECTOR3 childCentre = centre + quarter * D3DXVECTOR3(sign[0], sign[1], sign[2]);
        // Children choose from the parent's selection, as a child lies within its parent. A
        // triangle crossing several children is stored in each.
        node.Children.push_back(Build(edge / 2.0f, childCentre, selected, positions, depth + 1));
    }
    return node;
}

bool TriangleTreeNode::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                    const std::vector<D3DXVECTOR3>& positions,
                                    D3DXVECTOR3* pPoint) const
{
    const D3DXVECTOR3 half(Edge / 2.0f, Edge / 2.0f, Edge / 2.0f);
    if (!RayIntersectsAABB(Centre - half, Centre + half, origin, direction))
        return false;
    for (const Triangle& triangle : Triangles)
        if (IntersectRayTriangle(pPoint, positions[triangle[0]], positions[triangle[1]],
                                 positions[triangle[2]], origin, direction))
            return true;
    if (Children.empty())
        return false;
    const auto distance = [&](const TriangleTreeNode& child) {
        const D3DXVECTOR3 offset = child.Centre - origin;
        return D3DXVec3Length(&offset);
    };
    std::vector<const TriangleTreeNode*> order;
    for (const TriangleTreeNode& child : Children)
        order.push_back(&child);
    // Distance is measured to the cube centres, so the order is approximate. Equal distances keep
    // the order of Build, which makes the result repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto* pA, const auto* pB) { return distance(*pA) < distance(*pB); });
    // The search ends at the first child reporting a hit, with the point left in pPoint by that
    // child.
    return std::any_of(order.begin(), order.end(), [&](const TriangleTreeNode* pChild) {
        return pChild->IntersectRay(origin, direction, positions, pPoint);
    });
}
