/*
 * Cuts a mesh's triangles at the six frustum planes, working in object space. Init keeps the
 * source data and makes two buffers with half as much room again; until it has run, Clip outputs
 * nothing. Clip copies the source vertices to the front of the vertex buffer, passes triangles
 * that lie wholly inside with their own indices, and sends the others through ClipPolygon, which
 * appends new corners behind the source vertices. The two share m_NextFreeVertex, which each Clip
 * resets.
 */
#include "Scene/FrustumClipping.h"
#include "Objects/Camera.h"

#include <cmath>
#include <cstring>

namespace {

// Positive on the inner side, zero on the plane. The callers use only the sign and the ratio of
// two values from one plane, so the plane need not be normalised. The position has to be the
// vertex's first 12 bytes.
float Side(const D3DXPLANE& plane, const BYTE* pVertex)
{
    float p[3];
    std::memcpy(p, pVertex, 12);
    return plane.a * p[0] + plane.b * p[1] + plane.c * p[2] + plane.d;
}

int Sign(float f)
{
    return f > 0.0f ? 1 : (f < 0.0f ? -1 : 0);
}

// Writes a + (b - a) t into out for count floats at the offset, as far as the vertex reaches.
void Interpolate(BYTE* pOut, const BYTE* pA, const BYTE* pB, size_t offset, int count, float t,
                 size_t vertexSize)
{
    // With a 32-byte vertex, offset 24 and count 6, the floats at 24 and 28 are written and the
    // loop stops, as the third would end at 36.
    for (int i = 0; i < count && offset + 4 * i + 4 <= vertexSize; ++i) {
        float a, b;
        std::memcpy(&a, pA + offset + 4 * i, 4);
        std::memcpy(&b, pB + offset + 4 * i, 4);
        const float value = a + (b - a) * t;
        std::memcpy(pOut + offset + 4 * i, &value, 4);
    }
}

}  // namespace

void MeshFrustumClipper::Init(const std::shared_ptr<std::vector<BYTE>>& pVertices,
                              const std::vector<uint16_t>& indices, DWORD fvf)
{
    m_Layout = VertexFormatLayout::FromFvf(fvf);
    m_VertexSize = D3DXGetFVFVertexSize(fvf);
    m_pSourceVertices = pVertices;
    m_SourceVertexCount = pVertices && m_VertexSize ? pVertices->size() / m_VertexSize : 0;
    m_SourceIndexCount = static_cast<UINT>(indices.size());
    // 100 source vertices give room for 150, so all the triangles of one clip share 50 new
    // corners.
    m_VertexCapacity = static_cast<int>(m_SourceVertexCount * 1.5);
    m_IndexCapacity = static_cast<int>(m_SourceIndexCount * 1.5);
    constexpr DWORD kUsage = D3DUSAGE_DYNAMIC;
    m_pVertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        static_cast<UINT>(m_VertexCapacity) * m_VertexSize, fvf, kUsage, D3DPOOL_SYSTEMMEM, true,
        "FrustumClipping");
    m_pIndexBuffer = CIndexBufferManager::GetInstance()->CreateBuffer(
        static_cast<UINT>(m_IndexCapacity) * 2, D3DFMT_INDEX16, kUsage, D3DPOOL_SYSTEMMEM, true,
        "FrustumClipping");
    m_SourceIndices = indices;
}

void MeshFrustumClipper::Clip(const D3DXMATRIX& world)
{
    D3DXPLANE planes[6];
    // The world matrix is part of the product, so the planes come out in object space and the
    // source positions are tested untransformed.
    ExtractFrustumPlanes(planes,
                         world * m_pCamera->GetViewMatrix() * m_pCamera->GetProjectionMatrix());
    // Source vertices keep their indices and new corners start right after them. Both counters are
    // reset before the early returns, so a clip that fails reports no indices instead of the
    // previous result.
    m_NextFreeVertex = m_SourceVertexCount;
    m_OutputIndexCount = 0;
    if (!m_pSourceVertices)
        return;
    // Taken for writing: every clip is uploaded again at the next commit.
    BYTE* pVertices = m_pVertexBuffer->GetData(true);
    auto* pIndices = reinterpret_cast<uint16_t*>(m_pIndexBuffer->GetData(true));
    if (!pVertices || !pIndices)
        return;
    std::memcpy(pVertices, m_pSourceVertices->data(), size_t{m_SourceVertexCount} * m_VertexSize);

    // A corner exactly on a plane counts as inside; the negated comparison makes a NaN distance
    // count as outside.
    const auto inside = [&](uint16_t index) {
        for (const D3DXPLANE& plane : planes)
            if (!(Side(plane, pVertices + size_t{index} * m_VertexSize) >= 0.0f))
                return false;
        return true;
    };
    const auto room = [&] { return m_OutputIndexCount + 3 <= static_cast<UINT>(m_IndexCapacity); };
    for (UINT t = 0; t + 2 < m_SourceIndexCount && room(); t += 3) {
        const uint16_t triangle[3] = {m_SourceIndices[t], m_SourceIndices[t + 1],
                                      m_SourceIndices[t + 2]};
        if (inside(triangle[0]) && inside(triangle[1]) && inside(triangle[2])) {
            std::memcpy(pIndices + m_OutputIndexCount, triangle, 6);
            m_OutputIndexCount += 3;
            continue;
        }
        uint16_t polygon[9];
        const int corners = ClipPolygon(triangle, planes, pVertices, polygon);
        // The polygon is written as a fan around its first corner: five corners give (0,1,2),
        // (0,2,3), (0,3,4). Fewer than three corners give no triangle.
        for (int i = 1; i + 1 < corners && room(); ++i) {
            pIndices[m_OutputIndexCount++] = polygon[0];
            pIndices[m_OutputIndexCount++] = polygon[i];
            pIndices[m_OutputIndexCount++] = polygon[i + 1];
        }
    }
}

int MeshFrustumClipper::ClipPolygon(const uint16_t (&triangle)[3], const D3DXPLANE (&planes)[6],
                                    BYTE* pVertices, uint16_t* pOut)
{
    // Two lists in turn; a triangle cut by six planes has at most nine corners.
    uint16_t lists[2][9];
    int counts[2] = {3, 0};
    std::memcpy(lists[0], triangle, 6);
    int current = 0;
    for (const D3DXPLANE& plane : planes) {
        const uint16_t* pIn = lists[current];
        uint16_t* pNext = lists[1 - current];
        int& outCount = counts[1 - current];
        outCount = 0;
        for (int i = 0; i < counts[current]; ++i) {
            const uint16_t a = pIn[i], b = pIn[(i + 1) % counts[current]];
            const BYTE* pA = pVertices + size_t{a} * m_VertexSize;
            const BYTE* pB = pVertices + size_t{b} * m_VertexSize;
            const float fa = Side(plane, pA), fb = Side(plane, pB);
            const int sa = Sign(fa), sb = Sign(fb);
            // Only a corner strictly inside is kept as it is. One on the plane is replaced by a
            // new vertex at the same place, made on the edge to an inside neighbour.
            if (sa == 1)
                pNext[outCount++] = a;
            // A clip beyond the buffers' room drops the new corner rather than overrun them.
            if ((sa == 1) == (sb == 1) || outCount >= 9 ||
                m_NextFreeVertex >= static_cast<UINT>(m_VertexCapacity))
                continue;
            // The fraction of the way from a to b where the distance is zero: fa = 3 and fb = -1
            // give 1 / (1/3 + 1) = 0.75. With fb = 0 it is 1, which is b itself.
            const float t = 1.0f / (std::fabs(fb / fa) + 1.0f);
            BYTE* pNew = pVertices + size_t{m_NextFreeVertex} * m_VertexSize;
            Interpolate(pNew, pA, pB, 0, 3, t, m_VertexSize);
            Interpolate(pNew, pA, pB, m_Layout.NormalOffset, 3, t, m_VertexSize);
            Interpolate(pNew, pA, pB, m_Layout.TexCoordOffset, 6, t, m_VertexSize);
            pNext[outCount++] = static_cast<uint16_t>(m_NextFreeVertex++);
        }
        current = 1 - current;
    }
    // The lists were swapped after the last plane, so current names the final polygon. It may be
    // empty, when the triangle lies outside.
    std::memcpy(pOut, lists[current], size_t(counts[current]) * 2);
    return counts[current];
}
