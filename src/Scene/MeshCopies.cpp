/*
 * Moves vertex and index data out of a mesh and replaces the buffers that hold it. The copy-out
 * path runs from a locked Direct3D buffer through GetVertices or GetIndices, which read the
 * system-memory arrays and cut the copy to the destination's size. Cloning and changing the usage
 * go the other way: they create a managed buffer and fill it from existing bytes. The bone name
 * edits share one flag with the skinning code, which binds bones by name.
 */
#include "Scene/Mesh.h"

#include "Platform/Direct3D/Formats.h"
#include "Scene/FvfLayout.h"

#include <algorithm>
#include <cstring>

// The member-wise copy comes first, then the vertex array and vertex buffer are replaced, so
// writing to the clone's vertices leaves this mesh's alone. The caller owns the returned object.
// m_pVertices must be set, though it may be empty.
Mesh* Mesh::Clone() const
{
    auto* pClone = new Mesh(*this);
    pClone->m_pVertices = std::make_shared<std::vector<BYTE>>(*m_pVertices);
    const std::string name = GetBufferName() + "_clone";
    pClone->m_pVertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        m_VertexSize * m_VertexCount, m_FVF, GetVertexUsage(), D3DPOOL_DEFAULT, false,
        name.c_str());
    // The copy is bounded by both the array and the buffer size. With 100 vertices of 32 bytes the
    // buffer holds 3200 bytes, and a shorter array fills just its own length.
    if (BYTE* pData = pClone->m_pVertexBuffer->GetData(true); pData && !m_pVertices->empty())
        std::memcpy(pData, pClone->m_pVertices->data(),
                    std::min(pClone->m_pVertices->size(), size_t{m_VertexSize} * m_VertexCount));
    return pClone;
}

// The length is in bytes. With fvf 0 or the mesh's own format the bytes go over unchanged, even a
// partial last vertex; any other format is converted vertex by vertex, and what the source lacks
// stays zero.
void Mesh::GetVertices(void* pDestination, UINT length, DWORD fvf) const
{
    auto* pDest = static_cast<BYTE*>(pDestination);
    const std::vector<BYTE>& vertices = *m_pVertices;
    if (fvf == 0 || fvf == m_FVF) {
        const size_t bytes = std::min<size_t>(length, vertices.size());
        if (bytes != 0)
            std::memcpy(pDest, vertices.data(), bytes);
        return;
    }
    // Texture sets are taken as two floats each; no diffuse colour without texture sets.
    const VertexFormatLayout from = VertexFormatLayout::FromFvf(m_FVF);
    const VertexFormatLayout to = VertexFormatLayout::FromFvf(fvf);
    const int sets = std::min({int{from.TexCoordCount}, int{to.TexCoordCount}, 3});
    const size_t stride = D3DXGetFVFVertexSize(fvf);
    if (length != 0)
        std::memset(pDest, 0, length);
    // Every converted vertex begins with a 12-byte position, so a smaller stride has no room for
    // one. The destination has already been zeroed by then.
    if (stride < 12)
        return;
    // Whole vertices only, and none beyond the destination's length.
    const size_t count = std::min<size_t>(m_VertexCount, length / stride);
    // For position plus one texture set the stride is 20, so a length of 50 takes two vertices and
    // leaves the last 10 bytes zero.
    for (size_t i = 0; i < count; ++i) {
        const BYTE* pSource = vertices.data() + i * m_VertexSize;
        BYTE* pVertex = pDest + i * stride;
        std::memcpy(pVertex, pSource, 12);
        if (to.HasNormal && from.HasNormal)
            std::memcpy(pVertex + to.NormalOffset, pSource + from.NormalOffset, 12);
        if (to.HasDiffuse && from.HasDiffuse)
            std::memcpy(pVertex + to.DiffuseOffset, pSource + from.DiffuseOffset, 4);
        // Sets of fewer than two floats would reach past a vertex: only whole pairs inside both.
        for (int set = 0; set < sets; ++set) {
            const size_t toOffset = to.TexCoordOffset + 8u * set;
            const size_t fromOffset = from.TexCoordOffset + 8u * set;
            if (toOffset + 8 <= stride && fromOffset + 8 <= m_VertexSize)
                std::memcpy(pVertex + toOffset, pSource + fromOffset, 8);
        }
    }
}

// The length is in bytes and an index takes two: 10 indices offer 20 bytes, and a length of 12
// receives the first six.
void Mesh::GetIndices(void* pDestination, UINT length) const
{
    const size_t bytes = std::min<size_t>(length, m_pIndices->size() * 2);
    if (bytes != 0)
        std::memcpy(pDestination, m_pIndices->data(), bytes);
}

namespace {

// Locks the whole buffer and hands its memory and description to fill: the Lock result on
// failure, else the Unlock result.
template <class Desc, class Buffer, class Fill>
HRESULT FillLockedBuffer(Buffer* pBuffer, Fill fill)
{
    void* pData = nullptr;
    if (const HRESULT hr = pBuffer->Lock(0, 0, &pData, 0); FAILED(hr))
        return hr;
    // The description starts zeroed, and a Size of 0 makes both fills below copy nothing.
    Desc desc{};
    pBuffer->GetDesc(&desc);
    fill(pData, desc);
    return pBuffer->Unlock();
}

}  // namespace

// The buffer's own description picks the format. One created without an FVF reports 0, which
// GetVertices treats as a request for the mesh's own layout.
HRESULT Mesh::CopyVerticesTo(IDirect3DVertexBuffer9* pBuffer) const
{
    return FillLockedBuffer<D3DVERTEXBUFFER_DESC>(
        pBuffer, [&](void* pData, const D3DVERTEXBUFFER_DESC& desc) {
            GetVertices(pData, desc.Size, desc.FVF);
        });
}

HRESULT Mesh::CopyIndicesTo(IDirect3DIndexBuffer9* pBuffer) const
{
    // A smaller buffer takes what fits.
    return FillLockedBuffer<D3DINDEXBUFFER_DESC>(
        pBuffer,
        [&](void* pData, const D3DINDEXBUFFER_DESC& desc) { GetIndices(pData, desc.Size); });
}

// Both vertex streams move to the new usage. The override is recorded even when neither buffer had
// to be recreated.
void Mesh::SetVertexBufferUsage(DWORD usage)
{
    UpdateVertexCopy();
    // The same bytes in a new pooled buffer of the usage, when it differs.
    const auto recreate = [&](std::shared_ptr<CManagedVertexBuffer>& pBuffer) {
        if (!pBuffer || pBuffer->GetUsage() == usage)
            return;
        const CManagedVertexBuffer& old = *pBuffer;
        auto pNew = CVertexBufferManager::GetInstance()->CreateBuffer(
            old.GetSize(), old.GetFormat(), usage, old.GetPool(), old.IsExclusive(),
            GetBufferName().c_str());
        // The old bytes must be read before pBuffer is reassigned, because that assignment may
        // release the last reference to the old buffer, and with it the object that old refers to.
        const BYTE* pOld = pBuffer->GetData(false);
        if (BYTE* pData = pNew->GetData(true); pData && pOld)
            std::memcpy(pData, pOld, old.GetSize());
        pBuffer = std::move(pNew);
    };
    recreate(m_pVertexBuffer);
    recreate(m_pTangentBuffer);
    m_bUsageOverride = true;
    m_UsageOverride = usage;
}

DWORD Mesh::GetVertexBufferUsage() const
{
    return m_pVertexBuffer ? m_pVertexBuffer->GetUsage() : 0;
}

// The tangent and bone-info buffers are kept. Render and SortTriangles dereference the two buffers
// released here, so they need new ones first.
void Mesh::ReleaseBuffers()
{
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
}

void Mesh::AppendBoneNameSuffix(const std::string& suffix)
{
    for (MeshBone& bone : m_Bones)
        bone.Name += suffix;
    // Bones are found in the scene by name, so the cleared flag makes the next bone upload run
    // BindBones with the new names.
    m_bBonesBound = false;
}

// Changes the first bone with the old name; later duplicates keep theirs. The binding is dropped
// even when no name matched, which costs one extra lookup.
void Mesh::RenameBone(const std::string& oldName, const std::string& newName)
{
    const auto found = std::find_if(m_Bones.begin(), m_Bones.end(),
                                    [&](const MeshBone& bone) { return bone.Name == oldName; });
    if (found != m_Bones.end())
        found->Name = newName;
    m_bBonesBound = false;
}
