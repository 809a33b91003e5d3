/*
 * Keeps the position and normal of packed key-frame vertices in system memory and blends two such
 * frames linearly into a mesh's vertex buffer. A record has to pass the check before construction,
 * because the constructor copies without testing format, count or size.
 */
#include "Scene/SoftwareMesh.h"

#include "Objects/ScenePack.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kPositionNormal = D3DFVF_XYZ | D3DFVF_NORMAL;

}  // namespace

std::string SoftwareMesh::CheckPackRecord(const ScenePack::Mesh& record)
{
    const DWORD format = static_cast<DWORD>(record.vertexformat());
    // The whole position field is compared, so transformed or bone-weighted positions fail, while
    // added texture coordinates pass.
    if ((format & (D3DFVF_POSITION_MASK | D3DFVF_NORMAL)) != kPositionNormal)
        return "key-frame vertices of format " + std::to_string(format) +
               " do not begin with a position and a normal";
    const uint64_t stride = D3DXGetFVFVertexSize(format);
    // The negative test precedes the unsigned cast, and the 64-bit product cannot wrap: 3 vertices
    // of 32 bytes need 96 bytes.
    if (record.numvertices() < 0 ||
        uint64_t{static_cast<uint32_t>(record.numvertices())} * stride > record.vertices().size())
        return "vertex bytes short of " + std::to_string(record.numvertices()) + " vertices";
    return {};
}

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& record)
    : m_Vertices(static_cast<size_t>(record.numvertices()))
{
    const size_t stride = D3DXGetFVFVertexSize(static_cast<DWORD>(record.vertexformat()));
    for (size_t i = 0; i < m_Vertices.size(); ++i)
        std::memcpy(&m_Vertices[i], record.vertices().data() + i * stride, sizeof(Vertex));
}

void Mesh::BlendFrames(float t, const SoftwareMesh& a, const SoftwareMesh& b)
{
    if (!m_pVertexBuffer || m_VertexSize < sizeof(SoftwareMesh::Vertex))
        return;
    BYTE* pData = m_pVertexBuffer->GetData(true);
    if (!pData)
        return;
    // The smallest count bounds all three arrays; vertices beyond it keep their contents.
    const size_t count = std::min({size_t{m_VertexCount}, a.GetVertexCount(), b.GetVertexCount()});
    for (size_t i = 0; i < count; ++i) {
        const SoftwareMesh::Vertex& from = a.GetVertices()[i];
        const SoftwareMesh::Vertex& to = b.GetVertices()[i];
        const SoftwareMesh::Vertex blended = {(1.0f - t) * from.Position + t * to.Position,
                                              (1.0f - t) * from.Normal + t * to.Normal};
        // Stepping by the mesh's own vertex size leaves later fields, such as texture coordinates,
        // untouched.
        std::memcpy(pData + i * m_VertexSize, &blended, sizeof(blended));
    }
}
