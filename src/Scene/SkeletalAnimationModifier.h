// CPU skinning of one geometry object's meshes. On its first application the modifier binds:
// every vertex becomes a skin record in world space (position, normal, normalised weights of up
// to four bones, texture coordinates), and the bone objects the first skinned mesh names are
// found in the scene, with their inverse world matrices at bind time. Afterwards, at most once
// per advance of its clock, it blends the bone matrices per vertex and writes positions, normals
// and texture coordinates into the meshes' dynamic vertex buffers, and the tangent frames of a
// mesh whose material needs them into its tangent stream (made before binding, so that vertex
// splitting happens first). The vertices come out in world space, so the object's own world
// matrix becomes the identity.
// The vertices and tangent frames go straight into the locked Direct3D buffers, which each
// skinned mesh has to itself (in a shared one a neighbour's upload would put the pooled copy back
// over them); the vertices' pooled copy is skinned only when a reader of it asks
// (Mesh::SetVertexCopyWriter), the frames' copy keeps the frames as made, and everything is
// skinned again when a lost device has had a copy uploaded. Without a Direct3D buffer to lock
// they go into the copies, which the pool uploads.
// Also here: the skinning kernels (SSE2, and the scalar ones other architectures use and tests
// compare with); the vertex format is read through FVFLayout (FvfLayout.h).
// Does not: update bounds.
#pragma once

#include "Graphics/BufferManager.h"
#include "Scene/FvfLayout.h"
#include "Utils/ObjectModifier.h"
#include "Utils/Timer.h"

#include "Platform/D3DX/D3DX9.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Mesh;
class Scene;

// One vertex as the kernels read it; 80-byte records carry texture sets 1 and 2 after it.
struct alignas(16) SkinVertexRecord {
    float Position[4];  // world space at bind time, w = 1
    float Normal[4];    // world space at bind time, w = 0
    float Weights[4];   // normalised; weights of unused slots still count in the sum
    float Tex0[2];
    uint32_t InfluenceCount;
    uint8_t BoneIndices[4];  // 255: no influence
};
static_assert(sizeof(SkinVertexRecord) == 64);

inline constexpr int kBoneSlotCount = 255;  // bone indices 0 to 254
inline constexpr uint8_t kNoBone = 255;

// Per vertex: M = Σ weight × palette[index] over the slots whose index is not 255; position =
// (position × M) / M44, normal = normal × M's upper 3×3. A blended M44 of 0 (no influence) keeps
// the bind pose. Destination: position, normal, texture set 0 (32 bytes), and with 80-byte
// records sets 1 and 2 (48 bytes). The palette is 255 16-byte-aligned row-major 4×4 matrices.
void SkinVerticesSSE(size_t count, const BYTE* pRecords, UINT recordStride, BYTE* pDest,
                     UINT destStride, const float* pPalette);
void SkinVerticesScalar(size_t count, const BYTE* pRecords, UINT recordStride, BYTE* pDest,
                        UINT destStride, const float* pPalette);
// The same, and per vertex the tangent and binormal of the 32-byte tangent record (world space at
// bind time) through M's upper 3×3 like the normal, into the 32-byte tangent-stream entry.
void SkinVerticesWithTangentsSSE(size_t count, const BYTE* pRecords, UINT recordStride, BYTE* pDest,
                                 UINT destStride, const float* pTangentRecords, BYTE* pTangentDest,
                                 const float* pPalette);
void SkinVerticesWithTangentsScalar(size_t count, const BYTE* pRecords, UINT recordStride,
                                    BYTE* pDest, UINT destStride, const float* pTangentRecords,
                                    BYTE* pTangentDest, const float* pPalette);

class SkeletalAnimationModifierSSE : public ObjectModifier {
public:
    explicit SkeletalAnimationModifierSSE(Scene* pScene);
    // The meshes' copy writers point at this modifier.
    SkeletalAnimationModifierSSE(const SkeletalAnimationModifierSSE&) = delete;
    SkeletalAnimationModifierSSE& operator=(const SkeletalAnimationModifierSSE&) = delete;

    void Apply(Object* object) override;
    std::string GetTypeName() override { return "SkeletalAnimationModifierSSE"; }

    void Bind(GeomObject& object);
    // As a bone of the scene would be bound, without hiding it.
    void AddBone(Object* pBone, uint8_t index);
    void RemoveBone(uint8_t index);
    void SetActive(bool bActive) { m_bActive = bActive; }
    // Process-wide: off, no modifier touches its object or buffers.
    static void SetSkinningEnabled(bool bEnabled);

    size_t GetEntryCount() const { return m_Entries.size(); }
    UINT GetUsedSlotCount() const { return m_UsedSlotCount; }
    Object* GetBone(uint8_t index) const { return m_Slots[index].pBone; }

private:
    struct alignas(16) Block {
        BYTE Bytes[16];
    };
    struct SkinnedMeshData {
        size_t MeshIndex = 0;
        std::vector<Block> Records;
        std::vector<Block> Tangents;  // two blocks a vertex; empty without a tangent stream
        UINT Stride = 0;
        // The last pass went past the pooled copy of the vertices, of the tangent frames.
        bool bWroteDevice = false;
        bool bWroteTangentDevice = false;
        size_t Count() const { return Records.size() * sizeof(Block) / Stride; }
    };
    struct BoneSlot {
        D3DXMATRIX InverseBind;
        Object* pBone = nullptr;  // not owned; null: a free slot
    };
    struct alignas(16) PaletteEntry {
        float m[16];
    };

    // The mesh's records in the bind pose of the last Bind; false for a format skinning cannot
    // write.
    bool BindMesh(GeomObject& object, size_t meshIndex, SkinnedMeshData& entry);
    void BindBones(GeomObject& object);
    void BindSlot(Object* pBone, int index);
    bool MeshesGone(const GeomObject& object) const;
    // Tangents its material asks for are made now, before skinning (the draw would make them
    // after it and show the unskinned vertices for a frame); a mesh whose vertices or tangent
    // stream changed since it was bound gets its records again, in the same bind pose. True
    // when one did.
    bool RefreshMeshes(GeomObject& object);
    void ReportUnboundInfluences(const GeomObject& object) const;
    // Whether a buffer the last pass locked has had its stale copy uploaded since (a lost
    // device) or was written by someone else.
    bool DeviceVerticesLost(const GeomObject& object) const;
    void SkinMesh(SkinnedMeshData& entry, Mesh& mesh);
    // Into the pooled copy of the mesh's buffer with the palette of the last pass.
    void WriteVertexCopy(const Mesh& mesh) const;

    std::vector<SkinnedMeshData> m_Entries;
    // The object's world matrix at the bind and the matrix its normals and tangents take.
    D3DXMATRIX m_BindWorld;
    D3DXMATRIX m_BindNormalMatrix;
    std::vector<BoneSlot> m_Slots;
    std::vector<PaletteEntry> m_Palette;
    UINT m_UsedSlotCount = 0;
    bool m_bBound = false;
    Scene* m_pScene;  // not owned
    bool m_bActive = true;
    CLocalTimer m_Timer;
    // The meshes' copy writers do nothing once the modifier is gone.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};
