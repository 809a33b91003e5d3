/*
 * Builds a drawable mesh from a pack record and keeps a processor-side copy of its vertices and
 * indices next to the pooled device buffers. CheckPackRecord establishes the sizes and index
 * ranges that the constructor then relies on. The constructor splits off blend data, fills and
 * optionally reorders the buffers, lets them share the mesh's bytes, and finally computes bounds
 * and binds the material. Bounds are read from the processor-side copy, so it has to match the
 * format, stride and count held in the mesh.
 */
#include "Scene/Mesh.h"

#include "Effects/Material.h"
#include "Objects/ScenePack.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

namespace {

// Format bits that mark blended positions (XYZRHW, XYZB1..XYZB5, LASTBETA_UBYTE4): such
// vertices are read as XYZB4 with byte indices.
constexpr DWORD kBlendFormatBits = 0x100C;
constexpr UINT kBlendVertexHead = 28;  // position, three weights, four byte indices
constexpr DWORD kVertexColorBit = D3DFVF_DIFFUSE;

bool g_bOptimizeMeshes = true;

// memcpy that accepts the null pointers of empty vectors.
void CopyBytes(void* pDest, const void* pSource, size_t count)
{
    if (count != 0)
        std::memcpy(pDest, pSource, count);
}

const char* OwnerName(const GeomObject* pOwner)
{
    return pOwner ? pOwner->GetName().c_str() : "";
}

}  // namespace

void Mesh::SetOptimizeMeshes(bool bOptimize)
{
    g_bOptimizeMeshes = bOptimize;
}

// Returns an empty string for a usable record, otherwise the reason against it. The constructor
// copies and indexes without checks of its own, so a record has to pass here first.
std::string Mesh::CheckPackRecord(const ScenePack::Mesh& record)
{
    const DWORD format = static_cast<DWORD>(record.vertexformat());
    const UINT size = D3DXGetFVFVertexSize(format);
    // Bounds and picking read a position from the first 12 bytes of every vertex.
    if (size == 0 || (format & D3DFVF_POSITION_MASK) == 0)
        return "unknown vertex format " + std::to_string(format);
    if ((format & kBlendFormatBits) != 0 && size < kBlendVertexHead)
        return "blended vertices of " + std::to_string(size) + " bytes, under 28";
    // The product is taken in 64 bits: 200,000,000 vertices of 32 bytes need 6,400,000,000 bytes,
    // which would wrap in 32 bits and pass for a smaller size.
    if (record.numvertices() < 0 ||
        uint64_t{static_cast<uint32_t>(record.numvertices())} * size > record.vertices().size())
        return "vertex bytes short of " + std::to_string(record.numvertices()) + " vertices";
    const size_t indexCount = record.indices().size() / 2;
    if (record.numindices() < 0 || static_cast<size_t>(record.numindices()) > indexCount)
        return "index count " + std::to_string(record.numindices()) + " beyond the index bytes";
    // Checks all indices in the byte block, including those beyond numindices, because the
    // constructor keeps them all and FillBuffers looks each one up in the vertex remap table.
    for (size_t i = 0; i < indexCount; ++i) {
        uint16_t index;
        std::memcpy(&index, record.indices().data() + 2 * i, 2);
        if (index >= record.numvertices())
            return "index " + std::to_string(index) + " not below the vertex count";
    }
    return {};
}

Mesh::Mesh(const ScenePack::Mesh& record, Scene* pScene, GeomObject* pOwner, unsigned index,
           bool bOptimize)
    : m_pScene(pScene), m_pVertices(std::make_shared<std::vector<BYTE>>()),
      m_pIndices(std::make_shared<std::vector<uint16_t>>()), m_MaterialName(record.materialname()),
      m_pOwner(pOwner), m_OwnerIndex(index),
      m_bSmoothNormals(pScene && pOwner && pScene->NameMatchesAnyPattern(pOwner->GetName()))
{
    m_FVF = static_cast<DWORD>(record.vertexformat());
    if (m_FVF & kVertexColorBit)
        LogPrint(&g_Log, "Object %s[%u] have vertex color.\n", OwnerName(pOwner), index);
    m_VertexSize = D3DXGetFVFVertexSize(m_FVF);
    if (record.numvertices() > 65535)
        LogPrint(&g_Log, "ERROR: Object %s contain more than 65535 vertices\n", OwnerName(pOwner));
    m_VertexCount = static_cast<UINT>(record.numvertices());
    m_pVertices->assign(record.vertices().begin(), record.vertices().end());
    // Has to come before the buffers are filled and shared: it changes the format and stride and
    // replaces the vertex bytes.
    if (m_FVF & kBlendFormatBits)
        SplitBlendRecords();

    // Whole triangles only: 7 indices make 2 triangles, yet the index array keeps all the indices
    // in the record.
    m_TriangleCount = static_cast<UINT>(record.numindices()) / 3;
    m_pIndices->resize(record.indices().size() / 2);
    CopyBytes(m_pIndices->data(), record.indices().data(), m_pIndices->size() * 2);

    FillBuffers(bOptimize && !IsSkinned() && g_bOptimizeMeshes, GetBufferName());
    // The shared pointers handed over below point at the vector's data but own the whole vector,
    // so the bytes outlive this mesh if the buffer does. The vectors must not be resized from here
    // on, or the buffers would read freed memory.
    UploadNormals(m_bSmoothNormals);
    // The pooled buffers hold what the mesh's copies hold (plain normals): they read those.
    // A skinned mesh's vertex buffer is rewritten every frame, so it keeps a copy of its own.
    if (!m_bUploadedNormals && !(m_pVertexBuffer->GetUsage() & D3DUSAGE_DYNAMIC))
        m_pVertexBuffer->ShareBytes(std::shared_ptr<const BYTE>(m_pVertices, m_pVertices->data()),
                                    m_pVertices->size());
    m_pIndexBuffer->ShareBytes(
        std::shared_ptr<const BYTE>(m_pIndices, reinterpret_cast<const BYTE*>(m_pIndices->data())),
        m_pIndices->size() * sizeof(uint16_t));

    if (IsSkinned())
        for (const auto& bone : record.bone())
            m_Bones.push_back({bone.name(), static_cast<uint8_t>(bone.index())});
    ComputeBounds();
    if (pScene)
        BindMaterial(*pScene);
}

// Looks the material up by the name from the record and falls back to the scene's default, which
// must exist because its alpha is read at once. Only a material found by name is adapted to the
// texture coordinate sets; a format with D3DFVF_TEX2 passes 2.
void Mesh::BindMaterial(Scene& scene)
{
    m_pMaterial = scene.FindMaterial(m_MaterialName);
    if (m_pMaterial)
        m_pMaterial->AdaptLightMapToTexCoordSets((m_FVF & D3DFVF_TEXCOUNT_MASK) >>
                                                 D3DFVF_TEXCOUNT_SHIFT);
    else
        m_pMaterial = scene.GetDefaultMaterial();
    m_bTransparent = m_pMaterial->HasAlpha();
}

// With null the transparency flag keeps its previous value.
void Mesh::SetMaterial(Material* pMaterial)
{
    m_pMaterial = pMaterial;
    if (pMaterial)
        m_bTransparent = pMaterial->HasAlpha();
}

// Owner "Door" with index 3 gives "Door_mesh03"; without an owner the name is just "_mesh03".
std::string Mesh::GetBufferName() const
{
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "_mesh%02u", m_OwnerIndex);
    return OwnerName(m_pOwner) + std::string(suffix);
}

// An override replaces the dynamic flag chosen for skinned meshes, but write-only is added either
// way.
DWORD Mesh::GetVertexUsage() const
{
    if (m_bUsageOverride)
        return m_UsageOverride | D3DUSAGE_WRITEONLY;
    return (IsSkinned() ? D3DUSAGE_DYNAMIC : 0) | D3DUSAGE_WRITEONLY;
}

// Turns each vertex into a plain position plus the rest. Bytes 0 to 11 stay the position, the
// blend record is taken from byte 12 on, and what follows byte 28 moves up to byte 12. A 60-byte
// vertex thus has a tail of 32 bytes and shrinks to 44. The vertex size must be at least 28, or
// the tail length would wrap around.
void Mesh::SplitBlendRecords()
{
    const DWORD newFormat = (m_FVF & ~kBlendFormatBits) | D3DFVF_XYZ;
    const UINT newSize = D3DXGetFVFVertexSize(newFormat);
    const UINT tail = m_VertexSize - kBlendVertexHead;
    std::vector<BYTE> vertices(size_t{m_VertexCount} * newSize);
    m_BlendRecords.resize(m_VertexCount);
    for (UINT i = 0; i < m_VertexCount; ++i) {
        const BYTE* pSource = m_pVertices->data() + size_t{i} * m_VertexSize;
        BYTE* pDest = vertices.data() + size_t{i} * newSize;
        std::memcpy(pDest, pSource, 12);
        std::memcpy(&m_BlendRecords[i], pSource + 12, sizeof(BlendRecord));
        std::memcpy(pDest + 12, pSource + kBlendVertexHead, tail);
    }
    *m_pVertices = std::move(vertices);
    m_FVF = newFormat;
    m_VertexSize = newSize;
}

void Mesh::FillBuffers(bool bOptimize, const std::string& name)
{
    std::vector<uint16_t>& indices = *m_pIndices;
    const UINT indexBytes = static_cast<UINT>(indices.size() * 2);
    m_pIndexBuffer = CIndexBufferManager::GetInstance()->CreateBuffer(
        indexBytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name.c_str());
    auto* pIndexData = reinterpret_cast<uint16_t*>(m_pIndexBuffer->GetData(true));

    bool bFacesOptimized = false;
    if (bOptimize) {
        std::vector<DWORD> faceRemap(m_TriangleCount);
        const HRESULT hr = D3DXOptimizeFaces(indices.data(), m_TriangleCount, m_VertexCount, FALSE,
                                             faceRemap.data());
        if (FAILED(hr)) {
            LogPrint(&g_Log, "FAILED to optimize mesh (parent object %s) index buffer: %s\n",
                     OwnerName(m_pOwner), DXGetErrorString(hr));
        } else {
            // The full copy comes first because the loop writes whole triangles only; leftover
            // indices would otherwise be lost when the result is copied back.
            CopyBytes(pIndexData, indices.data(), indexBytes);
            // Entry i names the old triangle that moves to place i: a table starting with 2 puts
            // old triangle 2 first. Each triangle is three 16-bit indices, hence 6 bytes.
            for (UINT i = 0; i < m_TriangleCount; ++i)
                std::memcpy(pIndexData + 3 * i, indices.data() + 3 * faceRemap[i], 6);
            CopyBytes(indices.data(), pIndexData, indexBytes);
            bFacesOptimized = true;
        }
    }
    if (!bFacesOptimized)
        CopyBytes(pIndexData, indices.data(), indexBytes);

    m_pVertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        m_VertexSize * m_VertexCount, m_FVF, GetVertexUsage(), D3DPOOL_DEFAULT, IsSkinned(),
        name.c_str());
    BYTE* pVertexData = m_pVertexBuffer->GetData(true);
    std::vector<BYTE>& vertices = *m_pVertices;
    const size_t vertexBytes = size_t{m_VertexSize} * m_VertexCount;

    if (bFacesOptimized) {
        std::vector<DWORD> vertexRemap(m_VertexCount);
        const HRESULT hr = D3DXOptimizeVertices(indices.data(), m_TriangleCount, m_VertexCount,
                                                FALSE, vertexRemap.data());
        if (FAILED(hr)) {
            LogPrint(&g_Log, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n",
                     OwnerName(m_pOwner), DXGetErrorString(hr));
        } else {
            // This table is used the other way round: entry i is the new place of old vertex i. If
            // entry 0 is 2, vertex 0 moves to slot 2 and each index 0 becomes 2.
            for (UINT i = 0; i < m_VertexCount; ++i)
                std::memcpy(pVertexData + size_t{vertexRemap[i]} * m_VertexSize,
                            vertices.data() + size_t{i} * m_VertexSize, m_VertexSize);
            for (uint16_t& index : indices)
                index = static_cast<uint16_t>(vertexRemap[index]);
            // The index buffer already held the reordered triangles, but with old vertex numbers,
            // so it is written again. The vertices are copied back too, so that the mesh's arrays
            // equal the buffers that will share them.
            CopyBytes(pIndexData, indices.data(), indexBytes);
            CopyBytes(vertices.data(), pVertexData, vertexBytes);
            return;
        }
    }
    // Reached without optimisation or after either step failed. The vertices keep their order,
    // which still fits the indices, since these are renumbered only when the vertex step succeeds.
    CopyBytes(pVertexData, vertices.data(), vertexBytes);
}

// Makes a new vector instead of overwriting the old one, which other holders may share. The vertex
// count is not changed, so the buffer must hold at least that many vertices, and the stored bounds
// stay as they were until ComputeBounds runs.
void Mesh::ReplaceVertexBuffer(const std::shared_ptr<CManagedVertexBuffer>& pBuffer)
{
    m_pVertexBuffer = pBuffer;
    m_FVF = pBuffer->GetFormat();
    m_VertexSize = pBuffer->GetElementSize();
    const BYTE* pData = pBuffer->GetData(false);
    m_pVertices = std::make_shared<std::vector<BYTE>>(pData, pData + pBuffer->GetSize());
}

namespace {

// Folds every vertex position, transformed by the matrix, into the start value with pick.
template <class Pick>
D3DXVECTOR3* FoldPositions(D3DXVECTOR3* pOut, float start, const std::vector<BYTE>& vertices,
                           UINT count, UINT stride, const D3DXMATRIX& matrix, Pick pick)
{
    *pOut = D3DXVECTOR3(start, start, start);
    // Without vertices the start value remains, so the minimum is FLT_MAX and the maximum
    // -FLT_MAX, an inverted box.
    for (UINT i = 0; i < count; ++i) {
        D3DXVECTOR3 position;
        std::memcpy(&position, vertices.data() + size_t{i} * stride, 12);
        D3DXVec3TransformCoord(&position, &position, &matrix);
        pOut->x = pick(pOut->x, position.x);
        pOut->y = pick(pOut->y, position.y);
        pOut->z = pick(pOut->z, position.z);
    }
    return pOut;
}

}  // namespace

// Transforms each vertex rather than the corners of the stored box, which gives a tight box under
// rotation but costs a pass over the whole mesh per call.
D3DXVECTOR3* Mesh::GetBoundsMin(D3DXVECTOR3* pOut, const D3DXMATRIX& matrix) const
{
    return FoldPositions(pOut, FLT_MAX, *m_pVertices, m_VertexCount, m_VertexSize, matrix,
                         [](float a, float b) { return std::min(a, b); });
}

D3DXVECTOR3* Mesh::GetBoundsMax(D3DXVECTOR3* pOut, const D3DXMATRIX& matrix) const
{
    return FoldPositions(pOut, -FLT_MAX, *m_pVertices, m_VertexCount, m_VertexSize, matrix,
                         [](float a, float b) { return std::max(a, b); });
}

// The identity matrix makes these the bounds in the mesh's own space.
void Mesh::ComputeBounds()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    GetBoundsMin(&m_BoundsMin, identity);
    GetBoundsMax(&m_BoundsMax, identity);
    const D3DXVECTOR3& a = m_BoundsMin;
    const D3DXVECTOR3& b = m_BoundsMax;
    // The corner order the clipping and screen-rectangle code walks.
    const D3DXVECTOR3 corners[8] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {a.x, a.y, b.z},
                                    {a.x, b.y, b.z}, {b.x, a.y, b.z}, {b.x, a.y, a.z},
                                    {b.x, b.y, a.z}, {a.x, b.y, a.z}};
    std::copy(std::begin(corners), std::end(corners), m_Corners);
}
