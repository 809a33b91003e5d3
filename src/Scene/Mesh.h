// A drawable mesh built from a pack's mesh record: its vertices and 16-bit triangle list in the
// pooled vertex and index buffers, its object-space bounds, and for a skinned record the blend
// record (three weights, four bone indices) split off every vertex. Static meshes are reordered
// for the vertex cache at load time. The mesh binds the scene's material of its record's material
// name, or a default material of that name that the scene makes for it.
// The pooled buffers read the mesh's own vertex and index copies until they are written (so
// those copies change only through new vectors, or after the buffer was written). A skinned
// mesh's vertex buffer and tangent stream, which CPU skinning writes straight into every frame,
// each have a Direct3D buffer of their own.
// Picking tests the triangles of the buffers' system-memory copies one by one, or those of the
// triangle tree once it is built. Drawing, tangent frames, the frustum and occluder tests and
// the hardware-skinning uploads are in MeshRendering.cpp, MeshTangents.cpp and MeshSkinning.cpp.
// Does not: skin on the CPU (the skinning modifier does).
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/RefCounter.h"
#include "Platform/D3DX/D3DX9.h"
#include "Scene/TriangleTree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class COccluderManager;
class EffectVariable;
class GeomObject;
class Object;
class Material;
class Scene;
class SoftwareMesh;
struct TangentCacheData;

namespace ScenePack {
class Mesh;
}

// What the blend split takes off one skinned vertex.
struct BlendRecord {
    float Weights[3];
    uint8_t BoneIndices[4];
};
static_assert(sizeof(BlendRecord) == 16);

struct MeshBone {
    std::string Name;
    uint8_t Index = 0;
};

class Mesh : public RefCounter {
public:
    // Why the record cannot be built, or empty when it can: the sizes, format and indices are
    // checked against the bytes present before anything is read or allocated.
    static std::string CheckPackRecord(const ScenePack::Mesh& record);

    // The record must have passed CheckPackRecord.
    Mesh(const ScenePack::Mesh& record, Scene* pScene, GeomObject* pOwner, unsigned index,
         bool bOptimize);
    Mesh(const Mesh&) = default;
    Mesh& operator=(const Mesh&) = default;

    // Process-wide: whether static meshes are reordered for the vertex cache.
    static void SetOptimizeMeshes(bool bOptimize);

    D3DXVECTOR3* GetBoundsMin(D3DXVECTOR3* pOut, const D3DXMATRIX& matrix) const;
    D3DXVECTOR3* GetBoundsMax(D3DXVECTOR3* pOut, const D3DXMATRIX& matrix) const;
    const D3DXVECTOR3* GetCorners() const { return m_Corners; }
    const D3DXVECTOR3& GetLocalMin() const { return m_BoundsMin; }
    const D3DXVECTOR3& GetLocalMax() const { return m_BoundsMax; }

    // The whole count: a mesh over 65,535 vertices draws with it, its 16-bit indices reaching
    // the first 65,536 (the rest are never drawn).
    UINT GetVertexCount() const { return m_VertexCount; }
    UINT GetVertexSize() const { return m_VertexSize; }
    UINT GetIndexSize() const { return 2; }
    UINT GetTriangleCount() const { return m_TriangleCount; }
    UINT GetIndexCount() const { return m_TriangleCount * 3; }
    uint16_t GetIndex(UINT i) const { return (*m_pIndices)[i]; }
    DWORD GetFVF() const { return m_FVF; }
    bool IsSkinned() const { return !m_BlendRecords.empty(); }
    const std::vector<BlendRecord>& GetBlendRecords() const { return m_BlendRecords; }
    // Whether the graphics hardware skins the mesh: CPU skinning then leaves it alone. Switching
    // it on gives a skinned mesh its bone-info stream, binds the bones again at the next draw and
    // ends the frustum test (the bind-pose box no longer bounds what is drawn).
    void SetHardwareSkinning(bool bHardware);
    bool IsHardwareSkinning() const { return m_bHardwareSkinning; }
    const std::shared_ptr<CManagedVertexBuffer>& GetBoneInfoBuffer() const
    {
        return m_pBoneInfoBuffer;
    }
    const std::vector<BYTE>& GetVertexData() const { return *m_pVertices; }
    const std::vector<uint16_t>& GetIndexData() const { return *m_pIndices; }
    const std::shared_ptr<CManagedVertexBuffer>& GetManagedVertexBuffer() const
    {
        return m_pVertexBuffer;
    }
    const std::shared_ptr<CManagedIndexBuffer>& GetManagedIndexBuffer() const
    {
        return m_pIndexBuffer;
    }

    const std::string& GetMaterialName() const { return m_MaterialName; }
    Material* GetMaterial() const { return m_pMaterial; }
    // With a material, transparency follows its alpha maps.
    void SetMaterial(Material* pMaterial);
    bool IsTransparent() const { return m_bTransparent; }
    void SetTransparent(bool bTransparent) { m_bTransparent = bTransparent; }

    GeomObject* GetOwner() const { return m_pOwner; }
    unsigned GetOwnerIndex() const { return m_OwnerIndex; }
    void SetOwner(GeomObject* pOwner, unsigned index)
    {
        m_pOwner = pOwner;
        m_OwnerIndex = index;
    }
    size_t GetBoneCount() const { return m_Bones.size(); }
    const MeshBone& GetBone(size_t i) const { return m_Bones[i]; }
    // The skinning modifier's converted buffer takes the place of the vertex buffer: format,
    // vertex size and vertex data follow it.
    void ReplaceVertexBuffer(const std::shared_ptr<CManagedVertexBuffer>& pBuffer);
    // A skinner that writes its vertices straight into the Direct3D buffer leaves the vertex
    // buffer's copy at what it last uploaded; the readers of that copy (picking, the triangle
    // sort, a change of usage) have it brought up to date through this first. Nothing without
    // one; a copy of the mesh has none.
    void SetVertexCopyWriter(std::function<void(const Mesh&)> writer)
    {
        m_VertexCopyWriter.Writer = std::move(writer);
    }

    // ---- Copies, picking and key-frame blending ----
    // A copy with its own vertex data and its own vertex buffer; the rest stays shared.
    Mesh* Clone() const;
    // Where the line through the world-space ray crosses the triangles under the world matrix,
    // nearest to the origin (equal distances keep the earlier face, whose number goes to pFace
    // when given). Triangles behind the origin count.
    // Once the triangle tree is built it answers instead: the first hit it finds in the cubes
    // the ray enters in front of the origin, pFace untouched. The query takes the direction
    // into object space with the transpose of the world matrix, which is only right for
    // world matrices without scale.
    bool IntersectRay(D3DXVECTOR3* pPoint, UINT* pFace, const D3DXVECTOR3& origin,
                      const D3DXVECTOR3& direction, const D3DXMATRIX& world) const;
    // Writes (1 − t)·a + t·b of the positions and normals (not renormalised) into the vertex
    // buffer's data.
    void BlendFrames(float t, const SoftwareMesh& a, const SoftwareMesh& b);
    // Builds the triangle tree over the current vertex data in a cube about the object origin
    // that holds the bounds; replaces any earlier tree.
    void BuildTriangleTree();
    const TriangleTreeNode& GetTriangleTree() const { return m_TreeRoot; }

    // ---- Vertex and index copies, buffers, bones, smoothed normals ----
    // Into the mesh's own format (or fvf 0): the first `length` bytes. Into another: whole
    // vertices of that format, zeroed, with the position and whatever normal, diffuse colour and
    // texture-coordinate sets (0 to 2) both formats have; never beyond `length` bytes.
    void GetVertices(void* pDestination, UINT length, DWORD fvf) const;
    // At most `length` bytes of the indices.
    void GetIndices(void* pDestination, UINT length) const;
    // Lock the whole buffer and fill it: the Lock result on failure, else the Unlock result.
    HRESULT CopyVerticesTo(IDirect3DVertexBuffer9* pBuffer) const;
    HRESULT CopyIndicesTo(IDirect3DIndexBuffer9* pBuffer) const;
    // Moves the vertices to a buffer of that usage when it differs; buffers made later (clones)
    // use it too.
    void SetVertexBufferUsage(DWORD usage);
    DWORD GetVertexBufferUsage() const;
    void ReleaseBuffers();
    void AppendBoneNameSuffix(const std::string& suffix);
    // The first bone of the old name gets the new one.
    void RenameBone(const std::string& oldName, const std::string& newName);
    // Meshes of objects whose names match the scene's patterns draw with normals averaged over
    // every triangle that meets at a position (positions equal to 1e-4).
    bool HasSmoothNormals() const { return m_bSmoothNormals; }
    const std::vector<BYTE>& GetSmoothedVertexData() const { return m_SmoothedVertices; }
    void BuildSmoothedCopy();
    // Copies the smoothed vertices (a smooth-normal mesh) or the plain ones into the vertex
    // buffer when the mode changes.
    void UploadNormals(bool bSmoothed);

    // ---- Drawing (MeshRendering.cpp) and tangent frames (MeshTangents.cpp) ----
    // Commits the vertex buffer and returns its Direct3D buffer.
    IDirect3DVertexBuffer9* GetVertexBuffer();
    // The box under the owner's world matrix against the last applied camera's planes; cached
    // while neither changed. Without bUpdate the last result.
    bool IsInFrustum(bool bUpdate);
    bool IsBoxInFrustum(const D3DXPLANE* pPlanes) const;
    void TestOcclusion(IDirect3DDevice9* pDevice);
    bool IsOccluded();
    void SetOccluderManager(COccluderManager* pManager) { m_pOccluderManager = pManager; }
    void Render(IDirect3DDevice9* pDevice);
    void SetCullModeOverride(DWORD cullMode) { m_CullModeOverride = cullMode; }
    DWORD GetCullModeOverride() const { return m_CullModeOverride; }
    void SetVisibilityTest(bool bTest) { m_bVisibilityTest = bTest; }
    bool GetVisibilityTest() const { return m_bVisibilityTest; }
    void SetUseEffectDeclaration(bool bUse) { m_bFixedFunctionFormat = !bUse; }
    void SetUseMaterial(bool bUse) { m_bUseMaterial = bUse; }
    void SetDumpRenderInfo(bool bDump) { m_bDumpRenderInfo = bDump; }
    // Frame statistics over every mesh drawn since the last reset.
    static UINT GetDrawnTriangleCount();
    static void ResetDrawnTriangleCount();
    static UINT GetDrawCallCount();
    static void ResetDrawCallCount();
    void DrawVectors();
    // The length of the debug normal, tangent and binormal lines, one for the process.
    static void SetVectorsLength(float length);
    static float GetVectorsLength();
    // Reorders the drawn triangles by the mean distance of their corners (under the world
    // matrix) from the position: farthest first for transparent layers, else nearest first.
    void SortTriangles(const D3DXVECTOR3& position, const D3DXMATRIX& world, bool bFarFirst);

    // ---- Hardware skinning (MeshSkinning.cpp) ----
    // Per vertex 16 bytes: three weights, then the four bone indices as bytes; absent bones
    // (index 255) give weight 0 and index 0.
    void BuildBoneInfoStream();
    // Each bone's scene object (none when the scene has no object of its name) and its offset:
    // the owner's bind pose times the inverse of the bone's, bind poses taken from first keys.
    void BindBones();
    Object* GetBoneObject(size_t index) const
    {
        return index < m_BoneObjects.size() ? m_BoneObjects[index] : nullptr;
    }
    // Looks "BoneMatrices" up in the material's current technique (again when the material
    // changed) and uploads through UploadBoneRows; without the variable nothing is bound and
    // `stream` is returned.
    UINT UploadBoneMatrices(IDirect3DDevice9* pDevice, UINT stream);
    // Three float4 rows per bone, the transposed offset times the bone's world matrix, into the
    // variable (which cuts them to its capacity); the bone-info stream on `stream`. Returns the
    // next free stream.
    UINT UploadBoneRows(IDirect3DDevice9* pDevice, UINT stream, EffectVariable& variable);
    const std::vector<D3DXVECTOR4>& GetBoneRows() const { return m_BoneRows; }
    // A white box under each bound bone's world matrix reaching its children.
    void DrawBoneBoxes() const;

    // Makes the tangent stream once: from the cache when the process allows it and the files
    // fit, else computed; the vertices are split as the frames need and the buffers rebuilt.
    void EnsureTangents();
    // The frames made ahead of drawing when the material's passes will need them.
    void PrepareTangents();
    bool LoadTangentCache(TangentCacheData* pOut) const;
    // Writes the mesh's frames into the cache folder; nothing before they exist.
    void SaveTangentCache() const;
    uint32_t GetSourceVertex(uint32_t i) const
    {
        return m_VertexMapping.empty() ? i : m_VertexMapping[i];
    }
    const std::shared_ptr<CManagedVertexBuffer>& GetTangentBuffer() const
    {
        return m_pTangentBuffer;
    }
    // Process-wide: whether tangent frames may come from the cache folder (off by default).
    static void SetTangentCacheEnabled(bool bEnabled);

private:
    // The device state and MeshInfo.txt into "<owner>_MeshNN_PassNN" of the state folder.
    void DumpRenderInfo(int pass) const;
    void WriteMeshInfo(const std::string& folder) const;
    // The vertex data the variant draws: the smoothed copy for a smooth-normal mesh.
    const std::vector<BYTE>& GetVariantVertices();
    TangentCacheData MendTangentFrames();
    void ApplyTangentFrames(const TangentCacheData& frames);

    D3DXPLANE m_VisiblePlanes[6] = {};
    D3DMATRIX m_VisibleWorld{};
    bool m_bInView = true;
    bool m_bVisibilityTest = true;
    bool m_bFixedFunctionFormat = true;
    bool m_bUseMaterial = true;
    bool m_bDumpRenderInfo = false;
    bool m_bOccluded = false;
    bool m_bOmniPass = false;  // the technique drawn last is "OmniPass"
    DWORD m_CullModeOverride = 0;
    COccluderManager* m_pOccluderManager = nullptr;  // not owned
    std::shared_ptr<CManagedVertexBuffer> m_pTangentBuffer;
    std::vector<uint32_t> m_VertexMapping;
    std::vector<uint32_t> m_Indices32;
    Scene* m_pScene = nullptr;  // not owned: where bones are looked up by name
    std::shared_ptr<CManagedVertexBuffer> m_pBoneInfoBuffer;
    std::vector<Object*> m_BoneObjects;  // not owned, by bone index
    std::vector<D3DXMATRIX> m_BoneOffsets;
    std::vector<D3DXVECTOR4> m_BoneRows;
    Material* m_pBoneMaterial = nullptr;  // the material "BoneMatrices" was looked up in
    std::weak_ptr<EffectVariable> m_pBoneVariable;
    bool m_bBonesBound = false;

private:
    // The pooled buffers' debug name: the owner's name and "_meshNN".
    std::string GetBufferName() const;
    // The usage the vertex buffer is created with.
    DWORD GetVertexUsage() const;
    void CopyVerticesToBuffer(CManagedVertexBuffer& buffer, const std::vector<BYTE>& source);
    void SplitBlendRecords();
    void FillBuffers(bool bOptimize, const std::string& name);
    void ComputeBounds();
    void BindMaterial(Scene& scene);

    DWORD m_FVF = 0;
    UINT m_VertexSize = 0;
    UINT m_VertexCount = 0;
    UINT m_TriangleCount = 0;
    std::shared_ptr<std::vector<BYTE>> m_pVertices;
    std::shared_ptr<std::vector<uint16_t>> m_pIndices;
    std::vector<BlendRecord> m_BlendRecords;
    bool m_bHardwareSkinning = false;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    D3DXVECTOR3 m_BoundsMin;
    D3DXVECTOR3 m_BoundsMax;
    D3DXVECTOR3 m_Corners[8];
    std::vector<MeshBone> m_Bones;
    std::string m_MaterialName;
    Material* m_pMaterial = nullptr;  // not owned: the scene's
    bool m_bTransparent = false;
    GeomObject* m_pOwner = nullptr;  // not owned
    unsigned m_OwnerIndex = 0;
    bool m_bUsageOverride = false;
    DWORD m_UsageOverride = 0;
    std::vector<D3DXVECTOR3> m_TreePositions;  // the positions the tree was built over
    TriangleTreeNode m_TreeRoot;
    bool m_bSmoothNormals = false;
    std::vector<BYTE> m_SmoothedVertices;
    bool m_bSmoothedBuilt = false;
    // Copies start without a writer: it wrote the buffer the original had.
    struct VertexCopyWriter {
        VertexCopyWriter() = default;
        VertexCopyWriter(const VertexCopyWriter&) {}
        VertexCopyWriter& operator=(const VertexCopyWriter&) { return *this; }
        std::function<void(const Mesh&)> Writer;
    };
    // Brings the vertex buffer's copy up to date for a reader.
    void UpdateVertexCopy() const
    {
        if (m_VertexCopyWriter.Writer)
            m_VertexCopyWriter.Writer(*this);
    }
    VertexCopyWriter m_VertexCopyWriter;
    bool m_bUploadedNormals = false;
};
