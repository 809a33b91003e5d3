/*
 * Gives vertices at the same position one common normal and refreshes the drawing buffer when the
 * requested kind of normals changes. UploadNormals is the entry point and builds the smoothed copy
 * on first need. That copy is a separate array, so the mesh's own vertices keep their normals.
 */
#include "Objects/GeometryTests.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace {

// A position quantised to 1e-4: vertices whose positions share a key share a smoothed normal.
using PositionKey = std::tuple<int32_t, int32_t, int32_t>;

int32_t Quantise(float value)
{
    // Truncated toward zero; clamped so that far-off coordinates stay defined.
    constexpr double kLimit = 2147483520.0;
    return static_cast<int32_t>(std::clamp(std::trunc(double{value} * 10000.0), -kLimit, kLimit));
}

PositionKey KeyOf(const D3DXVECTOR3& p)
{
    return {Quantise(p.x), Quantise(p.y), Quantise(p.z)};
}

}  // namespace

// Sums the unit normal of each triangle at its corners' positions, so a large triangle weighs no
// more than a small one. Faces with normals (1,0,0) and (0,1,0) meeting at a position give about
// (0.71,0.71,0) there.
void Mesh::BuildSmoothedCopy()
{
    m_SmoothedVertices = *m_pVertices;
    // Set before the format check, so a format without a plain position and normal counts as built
    // too, with an unchanged copy.
    m_bSmoothedBuilt = true;
    // Only a vertex that begins with a position and a normal has a normal to replace.
    if ((m_FVF & (D3DFVF_POSITION_MASK | D3DFVF_NORMAL)) != (D3DFVF_XYZ | D3DFVF_NORMAL))
        return;
    const auto position = [&](size_t vertex) {
        D3DXVECTOR3 p;
        std::memcpy(&p, m_SmoothedVertices.data() + vertex * m_VertexSize, 12);
        return p;
    };
    std::map<PositionKey, std::vector<size_t>> vertices;
    for (size_t i = 0; i < m_VertexCount; ++i)
        vertices[KeyOf(position(i))].push_back(i);
    std::map<PositionKey, D3DXVECTOR3> sums;
    const std::vector<uint16_t>& indices = *m_pIndices;
    for (size_t t = 0; t < m_TriangleCount; ++t) {
        const D3DXVECTOR3 p0 = position(indices[3 * t]), p1 = position(indices[3 * t + 1]),
                          p2 = position(indices[3 * t + 2]);
        // The operand order fixes which way the normal points: corners (0,0,0), (1,0,0), (0,1,0)
        // give (0,0,-1).
        const D3DXVECTOR3 normal = Normalized(Cross(p2 - p0, p1 - p0));
        for (const D3DXVECTOR3& corner : {p0, p1, p2})
            sums[KeyOf(corner)] += normal;
    }
    // A vertex whose position no triangle uses has no sum and keeps its original normal.
    for (const auto& [key, sum] : sums) {
        const D3DXVECTOR3 normal = Normalized(sum);
        for (size_t vertex : vertices[key])
            std::memcpy(m_SmoothedVertices.data() + vertex * m_VertexSize + 12, &normal, 12);
    }
}

void Mesh::UploadNormals(bool bSmoothed)
{
    if (bSmoothed == m_bUploadedNormals)
        return;
    if (m_bSmoothNormals && !m_bSmoothedBuilt)
        BuildSmoothedCopy();
    const std::vector<BYTE>& source = m_bSmoothNormals ? m_SmoothedVertices : *m_pVertices;
    BYTE* pData = m_pVertexBuffer ? m_pVertexBuffer->GetData(true) : nullptr;
    // The flag stays as it was, so a later call tries the upload again.
    if (!pData)
        return;
    const size_t bytes = std::min(source.size(), size_t{m_VertexSize} * m_VertexCount);
    if (bytes != 0)
        std::memcpy(pData, source.data(), bytes);
    m_bUploadedNormals = bSmoothed;
}
