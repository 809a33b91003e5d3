/*
 * Finds where a ray meets a mesh. Once BuildTriangleTree has run, IntersectRay works in the mesh's
 * space on the tree and its stored positions; before that it tests each triangle in world space
 * from the buffers' current bytes. The two routes differ in what they report, since a face number
 * comes just from the second.
 */
#include "Scene/MeshPicking.h"

#include "Objects/GeometryTests.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// Solves for the crossing in the triangle's own coordinates u and w. With A (0,0,0), B (1,0,0), C
// (0,1,0) and a ray from (0.25,0.25,-1) along (0,0,1), det is -1, u and w are 0.25, t is 1 and the
// point is (0.25,0.25,0). The point is written on a hit alone.
bool IntersectRayTriangle(D3DXVECTOR3* pPoint, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                          const D3DXVECTOR3& c, const D3DXVECTOR3& origin,
                          const D3DXVECTOR3& direction)
{
    constexpr double kEpsilon = 1.1920928955078125e-7;
    const D3DXVECTOR3 edge1 = b - a;
    const D3DXVECTOR3 edge2 = c - a;
    const D3DXVECTOR3 p = Cross(direction, edge2);
    const float det = D3DXVec3Dot(&edge1, &p);
    // Either sign of the determinant passes, so both sides of a triangle can be hit. Values this
    // near zero would blow up the division below.
    if (double{det} > -kEpsilon && double{det} < kEpsilon)
        return false;
    const float f = 1.0f / det;
    const D3DXVECTOR3 s = origin - a;
    const float u = D3DXVec3Dot(&s, &p) * f;
    if (u < 0.0f || u > 1.0f)
        return false;
    const D3DXVECTOR3 q = Cross(s, edge1);
    const float w = D3DXVec3Dot(&direction, &q) * f;
    if (w < 0.0f || u + w > 1.0f)
        return false;
    const float t = D3DXVec3Dot(&edge2, &q) * f;
    *pPoint = origin + t * direction;
    return true;
}

// The ray is given in world space and so is the point. On the tree route pFace is left untouched,
// so a caller that needs the face must not have built the tree.
bool Mesh::IntersectRay(D3DXVECTOR3* pPoint, UINT* pFace, const D3DXVECTOR3& origin,
                        const D3DXVECTOR3& direction, const D3DXMATRIX& world) const
{
    // The buffers' system-memory copies hold what was last written for drawing (blended
    // key frames, skinned positions), which is what the picker must see.
    if (!m_TreeRoot.IsEmpty()) {
        D3DXMATRIX inverse, transpose;
        // The inverse is null for a singular matrix, such as a scale of zero on one axis, and the
        // ray then has no counterpart in mesh space.
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            return false;
        D3DXMatrixTranspose(&transpose, &world);
        D3DXVECTOR3 localOrigin, localDirection, localPoint;
        D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
        D3DXVec3TransformNormal(&localDirection, &direction, &transpose);
        if (!m_TreeRoot.IntersectRay(localOrigin, localDirection, m_TreePositions, &localPoint))
            return false;
        D3DXVec3TransformCoord(pPoint, &localPoint, &world);
        return true;
    }
    if (!m_pVertexBuffer || !m_pIndexBuffer)
        return false;
    UpdateVertexCopy();
    const BYTE* pVertices = m_pVertexBuffer->GetData(false);
    const BYTE* pIndexBytes = m_pIndexBuffer->GetData(false);
    if (!pVertices || !pIndexBytes)
        return false;
    // Indices and positions are copied out of raw bytes, as a vertex of arbitrary stride promises
    // no alignment. The position must be the first 12 bytes of the vertex.
    const auto corner = [&](UINT i) {
        uint16_t index;
        std::memcpy(&index, pIndexBytes + 2 * size_t{i}, 2);
        D3DXVECTOR3 position;
        std::memcpy(&position, pVertices + size_t{index} * m_VertexSize, 12);
        D3DXVec3TransformCoord(&position, &position, &world);
        return position;
    };
    float nearest = FLT_MAX;
    bool bHit = false;
    for (UINT k = 0; k < m_TriangleCount; ++k) {
        // A local point is needed because each hit overwrites it, while the caller's point may
        // change just for a nearer one.
        D3DXVECTOR3 point;
        if (!IntersectRayTriangle(&point, corner(3 * k), corner(3 * k + 1), corner(3 * k + 2),
                                  origin, direction))
            continue;
        const D3DXVECTOR3 offset = point - origin;
        const float distance = D3DXVec3Length(&offset);
        if (distance < nearest) {  // equal distances keep the earlier face
            nearest = distance;
            *pPoint = point;
            if (pFace)
                *pFace = k;
            bHit = true;
        }
    }
    return bHit;
}

// The tree is a snapshot of m_pVertices, so positions written to the vertex buffer later are not
// seen by picking until it is rebuilt.
void Mesh::BuildTriangleTree()
{
    const std::vector<BYTE>& vertices = *m_pVertices;
    m_TreePositions.assign(m_VertexCount, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    for (size_t i = 0; i < m_TreePositions.size() && (i + 1) * m_VertexSize <= vertices.size(); ++i)
        std::memcpy(&m_TreePositions[i], vertices.data() + i * m_VertexSize, 12);
    std::vector<TriangleTreeNode::Triangle> triangles;
    const std::vector<uint16_t>& indices = *m_pIndices;
    // One or two leftover indices form no triangle: eight indices give two.
    for (size_t k = 0; k + 2 < indices.size(); k += 3)
        triangles.push_back({indices[k], indices[k + 1], indices[k + 2]});
    // A cube of side 2 * extent about the origin encloses every box corner. A box from (-1,-2,-3)
    // to (4,2,1) has extent 4 and so side 8.
    float extent = 0.0f;
    for (const D3DXVECTOR3& corner : m_Corners)
        extent = std::max({extent, std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z)});
    m_TreeRoot = TriangleTreeNode::Build(2.0f * extent, D3DXVECTOR3(0.0f, 0.0f, 0.0f), triangles,
                                         m_TreePositions, 0);
}
