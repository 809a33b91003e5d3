// A mesh's tangent stream: frames from the cache or the generator, the vertices split as the
// frames need, and the vertex, index and tangent buffers rebuilt for the split list.
#include "Effects/Material.h"
#include "Platform/D3DX/D3DXCore.h"
#include "Scene/FrustumClipping.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/TangentCache.h"
#include "Scene/TangentFrames.h"
#include "Utils/Log.h"

#include <cstring>

namespace {

bool g_bTangentCache = false;

// The tangent stream's layout: tangent (x, y, z, 1) and binormal (x, y, z, 0).
constexpr DWORD kTangentFormat = D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1);

// 16-bit indices reach this many vertices.
constexpr size_t kMaxVertices = 65536;

D3DXVECTOR3 ReadVector(const BYTE* p)
{
    float v[3];
    std::memcpy(v, p, 12);
    return {v[0], v[1], v[2]};
}

}  // namespace

void Mesh::SetTangentCacheEnabled(bool bEnabled)
{
    g_bTangentCache = bEnabled;
}

void Mesh::PrepareTangents()
{
    if (m_pTangentBuffer || !m_pMaterial)
        return;
    if (m_pMaterial->IsDirty())
        m_pMaterial->UpdateEffect();
    if (m_pMaterial->NeedsTangents())
        EnsureTangents();
}

void Mesh::EnsureTangents()
{
    if (m_pTangentBuffer)
        return;
    TangentCacheData frames;
    if (!g_bTangentCache || !LoadTangentCache(&frames))
        frames = MendTangentFrames();
    if (frames.Mapping.size() > kMaxVertices) {
        LogPrint(&g_Log,
                 "Object %s mesh %u: %zu vertices after splitting for tangents, drawn "
                 "without them\n",
                 m_pOwner ? m_pOwner->GetName().c_str() : "", m_OwnerIndex, frames.Mapping.size());
        return;
    }
    ApplyTangentFrames(frames);
}

bool Mesh::LoadTangentCache(TangentCacheData* pOut) const
{
    const std::string name = TangentCacheName(m_pOwner ? m_pOwner->GetName() : "", m_OwnerIndex);
    return ReadTangentCache(GetTangentCacheStorage(), name, m_bSmoothNormals,
                            {m_VertexCount, GetIndexCount()}, pOut);
}

void Mesh::SaveTangentCache() const
{
    if (!m_pTangentBuffer)
        return;
    TangentCacheData data{m_VertexMapping, m_Indices32, {}};
    const BYTE* pFrames = m_pTangentBuffer->GetData(false);
    data.Frames.assign(pFrames, pFrames + size_t{m_VertexCount} * kTangentVertexSize);
    WriteTangentCache(GetTangentCacheFolder(),
                      TangentCacheName(m_pOwner ? m_pOwner->GetName() : "", m_OwnerIndex),
                      m_bSmoothNormals, data);
}

const std::vector<BYTE>& Mesh::GetVariantVertices()
{
    if (!m_bSmoothNormals)
        return *m_pVertices;
    if (!m_bSmoothedBuilt)
        BuildSmoothedCopy();
    return m_SmoothedVertices;
}

TangentCacheData Mesh::MendTangentFrames()
{
    // The frames follow the set the material's bump map reads; a missing normal or set reads as
    // zero.
    const VertexFormatLayout layout = VertexFormatLayout::FromFvf(m_FVF);
    const DWORD set = m_pMaterial ? m_pMaterial->GetBumpTexCoordIndex() : 0;
    const bool hasSet = set < layout.TexCoordCount;
    // The sets before it, each as wide as the format says, lie between set 0 and it.
    const auto withSets = [&](DWORD count) {
        return D3DXGetFVFVertexSize((m_FVF & ~D3DFVF_TEXCOUNT_MASK) |
                                    (count << D3DFVF_TEXCOUNT_SHIFT));
    };
    const UINT setOffset = hasSet ? layout.TexCoordOffset + withSets(set) - withSets(0) : 0;
    const std::vector<BYTE>& source = GetVariantVertices();
    std::vector<TangentFrameVertex> vertices(m_VertexCount);
    for (UINT v = 0; v < m_VertexCount; ++v) {
        const BYTE* pVertex = source.data() + size_t{v} * m_VertexSize;
        vertices[v].Position = ReadVector(pVertex);
        if (layout.HasNormal)
            vertices[v].Normal = ReadVector(pVertex + layout.NormalOffset);
        if (hasSet)
            std::memcpy(&vertices[v].TexCoord, pVertex + setOffset, 8);
    }
    const std::vector<uint32_t> indices(m_pIndices->begin(), m_pIndices->end());
    const TangentFrames frames = ComputeTangentFrames(vertices, indices);

    TangentCacheData data{frames.SourceVertex, frames.Indices, {}};
    data.Frames.resize(frames.Vertices.size() * kTangentVertexSize);
    for (size_t v = 0; v < frames.Vertices.size(); ++v) {
        const D3DXVECTOR3& t = frames.Vertices[v].Tangent;
        const D3DXVECTOR3& b = frames.Vertices[v].Binormal;
        const float record[8] = {t.x, t.y, t.z, 1.0f, b.x, b.y, b.z, 0.0f};
        std::memcpy(data.Frames.data() + v * kTangentVertexSize, record, sizeof(record));
    }
    return data;
}

void Mesh::ApplyTangentFrames(const TangentCacheData& frames)
{
    const auto count = static_cast<UINT>(frames.Mapping.size());
    const auto remap = [&](const std::vector<BYTE>& source) {
        std::vector<BYTE> split(size_t{count} * m_VertexSize);
        for (UINT v = 0; v < count; ++v)
            std::memcpy(split.data() + size_t{v} * m_VertexSize,
                        source.data() + size_t{frames.Mapping[v]} * m_VertexSize, m_VertexSize);
        return split;
    };
    // A new vector: copies of this mesh share the old one and keep it.
    auto pVertices = std::make_shared<std::vector<BYTE>>(remap(*m_pVertices));
    if (!m_SmoothedVertices.empty())
        m_SmoothedVertices = remap(m_SmoothedVertices);
    if (IsSkinned()) {
        std::vector<BlendRecord> blend(count);
        for (UINT v = 0; v < count; ++v)
            blend[v] = m_BlendRecords[frames.Mapping[v]];
        m_BlendRecords = std::move(blend);
    }
    auto pIndices =
        std::make_shared<std::vector<uint16_t>>(frames.Indices.begin(), frames.Indices.end());
    const std::string name = GetBufferName();
    const DWORD usage = GetVertexUsage();
    m_pVertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        count * m_VertexSize, m_FVF, usage, D3DPOOL_DEFAULT, IsSkinned(), name.c_str());
    const std::vector<BYTE>& uploaded = m_bSmoothNormals ? m_SmoothedVertices : *pVertices;
    std::memcpy(m_pVertexBuffer->GetData(true), uploaded.data(), uploaded.size());
    m_bUploadedNormals = m_bSmoothNormals;
    m_pIndexBuffer = CIndexBufferManager::GetInstance()->CreateBuffer(
        static_cast<UINT>(pIndices->size() * 2), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
        D3DPOOL_DEFAULT, false, name.c_str());
    if (!pIndices->empty())
        std::memcpy(m_pIndexBuffer->GetData(true), pIndices->data(), pIndices->size() * 2);
    m_pTangentBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        count * kTangentVertexSize, kTangentFormat, usage, D3DPOOL_DEFAULT, IsSkinned(),
        name.c_str());
    std::memcpy(m_pTangentBuffer->GetData(true), frames.Frames.data(), frames.Frames.size());

    m_pVertices = std::move(pVertices);
    m_pIndices = std::move(pIndices);
    m_VertexCount = count;
    m_TriangleCount = static_cast<UINT>(frames.Indices.size() / 3);
    m_VertexMapping = frames.Mapping;
    m_Indices32 = frames.Indices;
    // Split vertices take their blend records onto the hardware-skinning stream as well.
    if (m_pBoneInfoBuffer) {
        BuildBoneInfoStream();
        m_bBonesBound = false;
    }
}
