/*
 * Poses skinned meshes on the CPU. Bind turns each usable mesh into aligned vertex records in the
 * world space of that moment and stores an inverse bind matrix per bone slot. Apply then refreshes
 * meshes that changed, gives the object an identity world matrix, fills the palette from the
 * bones' current matrices and runs a kernel over each mesh. The kernels write into the locked
 * device buffer where possible, else into the buffer's copy. The palette outlives the pass, so
 * that WriteVertexCopy can repeat the last pose for code that reads a mesh's vertices.
 */
#include "Scene/SkeletalAnimationModifier.h"

#include "Effects/Material.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Formats.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Shared by all modifiers. While it is false, Apply returns before it binds or touches the object,
// so meshes keep the vertices they had.
bool g_bSkinningEnabled = true;

// The only layouts the kernels write: XYZ | NORMAL | TEX1 and XYZ | NORMAL | TEX3.
constexpr DWORD kTwoSetFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3;  // 0x312
// 12 bytes of position, 12 of normal and three texture sets of 8: 12 + 12 + 24 = 48.
constexpr UINT kLargeDestSize = 48;
// The first texture set lies at byte 48 of a record. The large record adds 16 bytes from byte 64
// for the second and third sets, and the kernels take the stride itself as the sign that these are
// there.
constexpr UINT kSmallStride = 64;
constexpr UINT kLargeStride = 80;

// Below this much clock time since the last pass nothing has moved.
constexpr double kMinSkinInterval = 1.1920928955078125e-7;

// Whether the kernels can write over vertices of this layout (with a 0x312 replacement for two
// texture sets): position, normal at 12, no colours, one to three two-float texture sets.
bool IsSkinnableLayout(const FVFLayout& layout)
{
    // The kernels write at fixed offsets and never consult the layout, so any vertex arranged
    // differently has to be refused here.
    if (!layout.bPosition || !layout.bNormal || layout.NormalOffset != 12 || layout.bDiffuse ||
        layout.bSpecular || layout.TexSetCount < 1 || layout.TexSetCount > 3)
        return false;
    // Each set is copied as 8 bytes, which is exactly two floats.
    for (UINT set = 0; set < layout.TexSetCount; ++set)
        if (layout.TexSetSize[set] != 2)
            return false;
    // Position and normal fill bytes 0 to 23. A first set that starts later means something lies
    // between, such as a point size, which the kernels would overwrite.
    return layout.TexSetOffset[0] == 24;
}

// Writes 32 bytes for a small record and 48 for a large one, so the destination stride must be at
// least that.
void StoreVertex(BYTE* pDest, const float* p, const float* n, const BYTE* pRecord, UINT stride)
{
    std::memcpy(pDest, p, 12);
    std::memcpy(pDest + 12, n, 12);
    std::memcpy(pDest + 24, pRecord + 48, 8);
    if (stride == kLargeStride)
        std::memcpy(pDest + 32, pRecord + 64, 16);
}

}  // namespace

// ---- Kernels -------------------------------------------------------------------------------

namespace {

// Row vector v (x, y, z) through the upper 3×3 of row-major m; out[3] takes m's fourth column.
void TransformDirection(const float* v, const float* m, float* out)
{
    // The fourth row of m is not read, so directions turn and scale with the bones but are not
    // moved by their translation.
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c];
}

// The reference form of the blend: sum the weighted palette matrices, then send position, normal
// and, if asked, the tangent frame through the result. Tangents is a compile-time choice, so the
// two tangent pointers may be null when it is false.
template <bool Tangents>
void SkinScalar(size_t count, const BYTE* pRecords, UINT recordStride, BYTE* pDest, UINT destStride,
                const float* pTangentRecords, BYTE* pTangentDest, const float* pPalette)
{
    for (size_t i = 0; i < count; ++i) {
        const BYTE* pRecord = pRecords + i * recordStride;
        SkinVertexRecord record;
        // Copying the record out means this version needs no particular alignment of its input.
        std::memcpy(&record, pRecord, sizeof(record));
        float m[16] = {};
        // An empty influence adds nothing, not even to m[15], and the division below makes up for
        // it. With affine bones, if 0.25 of the weight belongs to kNoBone, m is 0.75 of the other
        // bones' sum and m[15] is 0.75; dividing the position by 0.75 gives the full transform
        // again.
        for (int j = 0; j < 4; ++j) {
            if (record.BoneIndices[j] == kNoBone)
                continue;
            const float* pBone = pPalette + 16 * record.BoneIndices[j];
            for (int k = 0; k < 16; ++k)
                m[k] = m[k] + record.Weights[j] * pBone[k];
        }
        float p[4];
        float n[4];
        float frame[8];
        const float* v = record.Position;
        const float* u = record.Normal;
        // Eight floats per vertex: four for the tangent, then four for the binormal.
        const float* pFrame = Tangents ? pTangentRecords + 8 * i : nullptr;
        // m[15] is 0 when no influence was added, and dividing by it would ruin the vertex. Such a
        // vertex, or one whose m[15] is not a number, is copied as it stands in the record, in its
        // bind pose.
        if (std::fabs(m[15]) > 0.0f) {
            for (int c = 0; c < 4; ++c)
                p[c] = (v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c]) / m[15];
            TransformDirection(u, m, n);
            if constexpr (Tangents) {
                TransformDirection(pFrame, m, frame);
                TransformDirection(pFrame + 4, m, frame + 4);
            }
        } else {
            std::memcpy(p, v, sizeof(p));
            std::memcpy(n, u, sizeof(n));
            if constexpr (Tangents)
                std::memcpy(frame, pFrame, sizeof(frame));
        }
        StoreVertex(pDest + i * destStride, p, n, pRecord, recordStride);
        if constexpr (Tangents)
            std::memcpy(pTangentDest + i * sizeof(frame), frame, sizeof(frame));
    }
}

}  // namespace

void SkinVerticesScalar(size_t count, const BYTE* pRecords, UINT recordStride, BYTE* pDest,
                        UINT destStride, const float* pPalette)
{
    SkinScalar<false>(count, pRecords, recordStride, pDest, destStride, nullptr, nullptr, pPalette);
}

void SkinVerticesWithTangentsScalar(size_t count, const BYTE* pRecords, UINT recordStride,
                                    BYTE* pDest, UINT destStride, const float* pTangentRecords,
                                    BYTE* pTangentDest, const float* pPalette)
{
    SkinScalar<true>(count, pRecords, recordStride, pDest, destStride, pTangentRecords,
                     pTangentDest, pPalette);
}

#if defined(__SSE2__)

namespace {

// The rows are written out rather than looped over: the compiler then keeps the blended matrix
// in registers instead of a stack array it reloads and stores for every row of every influence.
template <int J>
inline void AddInfluence(const SkinVertexRecord& record, __m128 weights, const float* pPalette,
                         __m128& m0, __m128& m1, __m128& m2, __m128& m3)
{
    // J is a template argument because the shuffle below needs its lane numbers at compile time.
    const uint8_t index = record.BoneIndices[J];
    if (index == kNoBone)
        return;
    const __m128 w = _mm_shuffle_ps(weights, weights, _MM_SHUFFLE(J, J, J, J));
    const float* pBone = pPalette + 16 * index;
    // These loads fault on an address that is not a multiple of 16, so the palette must be aligned
    // to 16 bytes.
    m0 = _mm_add_ps(m0, _mm_mul_ps(w, _mm_load_ps(pBone)));
    m1 = _mm_add_ps(m1, _mm_mul_ps(w, _mm_load_ps(pBone + 4)));
    m2 = _mm_add_ps(m2, _mm_mul_ps(w, _mm_load_ps(pBone + 8)));
    m3 = _mm_add_ps(m3, _mm_mul_ps(w, _mm_load_ps(pBone + 12)));
}

template <int L>
inline __m128 Lane(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(L, L, L, L));
}

// Follows the same steps as SkinScalar, so a change to one belongs in the other too. Records,
// tangent records and palette must be aligned to 16 bytes, and the record stride must be a
// multiple of 16; the destinations may lie anywhere.
template <bool Tangents>
void SkinSSE(size_t count, const BYTE* pRecords, UINT recordStride, BYTE* pDest, UINT destStride,
             const float* pTangentRecords, BYTE* pTangentDest, const float* pPalette)
{
    // The upper 3×3 of the blended matrix (rows m0, m1, m2) applied to the x, y, z of v.
    const auto direction = [](__m128 v, __m128 m0, __m128 m1, __m128 m2) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(Lane<0>(v), m0), _mm_mul_ps(Lane<1>(v), m1)),
                          _mm_mul_ps(Lane<2>(v), m2));
    };
    for (size_t i = 0; i < count; ++i) {
        // The prefetch below reaches four records ahead, 256 or 320 bytes. For the last records
        // that address lies past the array, which a prefetch accepts without a fault.
        const BYTE* pRecord = pRecords + i * recordStride;
        // Records stream through once per frame: keep them out of the cache.
        _mm_prefetch(reinterpret_cast<const char*>(pRecord + 4 * recordStride), _MM_HINT_NTA);
        const auto& record = *reinterpret_cast<const SkinVertexRecord*>(pRecord);
        const __m128 position = _mm_load_ps(record.Position);
        const __m128 normal = _mm_load_ps(record.Normal);
        const __m128 weights = _mm_load_ps(record.Weights);
        __m128 m0 = _mm_setzero_ps();
        __m128 m1 = _mm_setzero_ps();
        __m128 m2 = _mm_setzero_ps();
        __m128 m3 = _mm_setzero_ps();
        AddInfluence<0>(record, weights, pPalette, m0, m1, m2, m3);
        AddInfluence<1>(record, weights, pPalette, m0, m1, m2, m3);
        AddInfluence<2>(record, weights, pPalette, m0, m1, m2, m3);
        AddInfluence<3>(record, weights, pPalette, m0, m1, m2, m3);
        // The scalar version's m[15], spread over all lanes so that one division serves the whole
        // position.
        const __m128 m44 = Lane<3>(m3);
        // The results start as the bind pose and are replaced only if the blended matrix is
        // usable.
        __m128 p = position;
        __m128 n = normal;
        __m128 tangent = _mm_setzero_ps();
        __m128 binormal = _mm_setzero_ps();
        if constexpr (Tangents) {
            tangent = _mm_load_ps(pTangentRecords + 8 * i);
            binormal = _mm_load_ps(pTangentRecords + 8 * i + 4);
        }
        if (std::fabs(_mm_cvtss_f32(m44)) > 0.0f) {
            p = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(Lane<0>(position), m0),
                                                 _mm_mul_ps(Lane<1>(position), m1)),
                                      _mm_mul_ps(Lane<2>(position), m2)),
                           _mm_mul_ps(Lane<3>(position), m3));
            p = _mm_div_ps(p, m44);
            n = direction(normal, m0, m1, m2);
            if constexpr (Tangents) {
                tangent = direction(tangent, m0, m1, m2);
                binormal = direction(binormal, m0, m1, m2);
            }
        }
        // Overlapping unaligned stores: each later one overwrites the earlier one's fourth lane.
        BYTE* pVertex = pDest + i * destStride;
        // The position covers bytes 0 to 15, the normal 12 to 27 and the texture set 24 to 31. In
        // this order each stray fourth lane is overwritten and nothing passes byte 31; in another
        // order the position's fourth lane would end up as the normal's x.
        _mm_storeu_ps(reinterpret_cast<float*>(pVertex), p);
        _mm_storeu_ps(reinterpret_cast<float*>(pVertex + 12), n);
        // Only 8 bytes are written: a full 16-byte store would run into the next vertex when the
        // stride is 32.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pVertex + 24),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pRecord + 48)));
        if (recordStride == kLargeStride)
            _mm_storeu_ps(reinterpret_cast<float*>(pVertex + 32),
                          _mm_load_ps(reinterpret_cast<const float*>(pRecord + 64)));
        if constexpr (Tangents) {
            // The tangent stream has 32 bytes per vertex, so both stores keep their fourth lane
            // and nothing overlaps.
            _mm_storeu_ps(reinterpret_cast<float*>(pTangentDest + 32 * i), tangent);
            _mm_storeu_ps(reinterpret_cast<float*>(pTangentDest + 32 * i + 16), binormal);
        }
    }
}

}  // namespace

void SkinVerticesSSE(size_t count, const BYTE* pRecords, UINT recordStride, BYTE* pDest,
                     UINT destStride, const float* pPalette)
{
    SkinSSE<false>(count, pRecords, recordStride, pDest, destStride, nullptr, nullptr, pPalette);
}

void SkinVerticesWithTangentsSSE(size_t count, const BYTE* pRecords, UINT recordStride, BYTE* pDest,
                                 UINT destStride, const float* pTangentRecords, BYTE* pTangentDest,
                                 const float* pPalette)
{
    SkinSSE<true>(count, pRecords, recordStride, pDest, destStride, pTangentRecords, pTangentDest,
                  pPalette);
}

#else

// Without SSE2 the same names lead to the scalar kernels, so the modifier calls one pair of
// functions on every platform.
void SkinVerticesSSE(size_t count, const BYTE* pRecords, UINT recordStride, BYTE* pDest,
                     UINT destStride, const float* pPalette)
{
    SkinVerticesScalar(count, pRecords, recordStride, pDest, destStride, pPalette);
}

void SkinVerticesWithTangentsSSE(size_t count, const BYTE* pRecords, UINT recordStride, BYTE* pDest,
                                 UINT destStride, const float* pTangentRecords, BYTE* pTangentDest,
                                 const float* pPalette)
{
    SkinVerticesWithTangentsScalar(count, pRecords, recordStride, pDest, destStride,
                                   pTangentRecords, pTangentDest, pPalette);
}

#endif

// ---- Modifier ------------------------------------------------------------------------------

void SkeletalAnimationModifierSSE::SetSkinningEnabled(bool bEnabled)
{
    g_bSkinningEnabled = bEnabled;
}

SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(Scene* pScene)
    : m_Slots(kBoneSlotCount), m_Palette(kBoneSlotCount), m_pScene(pScene),
      m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    // Slots that no bone binds blend as the identity, so a stray index leaves the bind pose.
    const D3DXMATRIX identity = IdentityMatrix();
    for (PaletteEntry& entry : m_Palette)
        std::memcpy(entry.m, &identity, sizeof(entry.m));
}

// The bone's world matrix at this moment becomes its bind pose, so the bone must stand in that
// pose when it is added. A later Bind empties all slots, this one included.
void SkeletalAnimationModifierSSE::AddBone(Object* pBone, uint8_t index)
{
    BindSlot(pBone, index);
}

// The slot becomes free for another bone, but its palette matrix stays. Apply skips empty slots,
// so vertices that use this index hold the bone's last pose.
void SkeletalAnimationModifierSSE::RemoveBone(uint8_t index)
{
    if (index < kBoneSlotCount)
        m_Slots[index].pBone = nullptr;
}

void SkeletalAnimationModifierSSE::BindSlot(Object* pBone, int index)
{
    if (index >= kBoneSlotCount) {
        LogPrint(&g_Log, "Error: bone %s has index %i, beyond the last slot %i\n",
                 pBone->GetName().c_str(), index, kBoneSlotCount - 1);
        return;
    }
    BoneSlot& slot = m_Slots[static_cast<size_t>(index)];
    // The first bone keeps the slot; replacing it would swap the inverse bind matrix under records
    // that are already bound to it.
    if (slot.pBone != nullptr) {
        LogPrint(&g_Log, "Error: bone %s with index %i is already present!\n",
                 pBone->GetName().c_str(), index);
        return;
    }
    // One past the highest index bound, not a count of bones: binding 7 and then 3 leaves 8. Apply
    // walks the slots below it and skips the gaps.
    m_UsedSlotCount = std::max(m_UsedSlotCount, static_cast<UINT>(index) + 1);
    // This matrix takes a world-space vertex of the bind pose into the bone's own space.
    D3DXMatrixInverse(&slot.InverseBind, nullptr, &pBone->GetWorldMatrix());
    slot.pBone = pBone;
}

// Starts over from the object's present state. Meshes that cannot be skinned are logged and left
// out while the others are still bound.
void SkeletalAnimationModifierSSE::Bind(GeomObject& object)
{
    m_Slots.assign(kBoneSlotCount, BoneSlot{});
    m_UsedSlotCount = 0;
    // Set before the work, so an object whose meshes or bones fail is not bound and logged again
    // at every Apply.
    m_bBound = true;
    m_Entries.clear();

    // Kept as a member because Apply later sets the object's world matrix to identity, while
    // RefreshMeshes still has to build records in the original bind space.
    m_BindWorld = object.GetWorldMatrix();
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m_BindWorld);
    // The inverse transpose keeps normals at right angles to their surface under uneven scaling:
    // where positions are scaled by 2 along x, normals are scaled by 0.5.
    D3DXMatrixTranspose(&m_BindNormalMatrix, &inverse);
    for (size_t k = 0; k < object.GetMeshCount(); ++k) {
        Mesh& mesh = *object.GetMesh(k);
        const auto index = static_cast<unsigned>(k);
        if (mesh.GetBoneCount() == 0) {
            LogPrint(&g_Log, "Error: mesh %u of object %s doesn't contain bones!\n", index,
                     object.GetName().c_str());
            continue;
        }
        if (!mesh.IsSkinned()) {
            LogPrint(&g_Log, "Error: mesh %u of object %s doesn't contain bone weights!\n", index,
                     object.GetName().c_str());
            continue;
        }
        // Tangent frames may split vertices: they come before the records.
        mesh.PrepareTangents();
        SkinnedMeshData entry;
        if (BindMesh(object, k, entry))
            m_Entries.push_back(std::move(entry));
    }
    // The report after this call looks at the slots, so bones must be bound first, or every
    // influence would count as unbound.
    BindBones(object);
    ReportUnboundInfluences(object);
}

// Builds the records of one mesh into entry and leaves m_Entries alone, so Bind can append the
// result and RefreshMeshes can swap it in. On false, entry is untouched.
bool SkeletalAnimationModifierSSE::BindMesh(GeomObject& object, size_t meshIndex,
                                            SkinnedMeshData& entry)
{
    const D3DXMATRIX& world = m_BindWorld;
    const D3DXMATRIX& normalMatrix = m_BindNormalMatrix;
    Mesh& mesh = *object.GetMesh(meshIndex);
    FVFLayout layout(mesh.GetFVF());
    if (!IsSkinnableLayout(layout)) {
        LogPrint(&g_Log,
                 "Error: mesh %u of object %s has vertex format 0x%x, which skinning cannot "
                 "write\n",
                 static_cast<unsigned>(meshIndex), object.GetName().c_str(),
                 static_cast<unsigned>(mesh.GetFVF()));
        return false;
    }
    // The smaller count keeps the loop inside both arrays when the mesh has fewer blend records
    // than vertices, or the reverse.
    const size_t count = std::min<size_t>(mesh.GetVertexCount(), mesh.GetBlendRecords().size());
    layout.pBase = mesh.GetVertexData().data();

    entry = SkinnedMeshData{};
    entry.MeshIndex = meshIndex;
    entry.Stride = layout.TexSetCount < 2 ? kSmallStride : kLargeStride;
    // SkinSSE reads this storage with aligned loads, so Block has to provide 16-byte alignment.
    entry.Records.resize(count * entry.Stride / sizeof(Block));
    if (const auto& pTangents = mesh.GetTangentBuffer()) {
        // Two elements per vertex, tangent and binormal, matching the eight floats the kernels
        // step by.
        entry.Tangents.resize(count * 2);
        const auto* pFrames = reinterpret_cast<const float*>(pTangents->GetData(false));
        auto* pOut = reinterpret_cast<float*>(entry.Tangents.data());
        for (size_t j = 0; j < count * 2; ++j) {
            D3DXVECTOR3 direction(pFrames[4 * j], pFrames[4 * j + 1], pFrames[4 * j + 2]);
            D3DXVECTOR3 transformed;
            D3DXVec3TransformNormal(&transformed, &direction, &normalMatrix);
            // The fourth float is not part of the direction and is carried over as it was.
            const float out[4] = {transformed.x, transformed.y, transformed.z, pFrames[4 * j + 3]};
            std::memcpy(pOut + 4 * j, out, sizeof(out));
        }
    }

    std::shared_ptr<CManagedVertexBuffer> pReplacement;
    // For a large record the kernels write 16 bytes of texture data at byte 32, up to byte 48. A
    // vertex with two sets has only 40 bytes, so the mesh moves to a 48-byte format with a third
    // set.
    if (layout.TexSetCount == 2) {
        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), "mesh%02u_skeletal",
                      static_cast<unsigned>(meshIndex));
        pReplacement = CVertexBufferManager::GetInstance()->CreateBuffer(
            static_cast<UINT>(kLargeDestSize * count), kTwoSetFormat,
            D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
            (object.GetName() + suffix).c_str());
    }
    BYTE* pReplacementData = pReplacement ? pReplacement->GetData(true) : nullptr;
    size_t badWeights = 0;
    for (size_t j = 0; j < count; ++j) {
        const BYTE* pVertex = layout.pBase + j * layout.VertexSize;
        const BlendRecord& blend = mesh.GetBlendRecords()[j];
        SkinVertexRecord record = {};
        D3DXVECTOR3 position;
        D3DXVECTOR3 normal;
        std::memcpy(&position, pVertex, 12);
        std::memcpy(&normal, pVertex + layout.NormalOffset, 12);
        D3DXVECTOR3 transformed;
        D3DXVec3TransformCoord(&transformed, &position, &world);
        record.Position[0] = transformed.x;
        record.Position[1] = transformed.y;
        record.Position[2] = transformed.z;
        // With w at 1 the blended matrix's fourth row, its translation, is added in full.
        record.Position[3] = 1.0f;
        D3DXVec3TransformNormal(&transformed, &normal, &normalMatrix);
        record.Normal[0] = transformed.x;
        record.Normal[1] = transformed.y;
        record.Normal[2] = transformed.z;

        const float* w = blend.Weights;
        // Only three weights are stored and the fourth is what they leave of 1: 0.5, 0.3 and 0.1
        // give 0.1. The sum is then 1 but for rounding, unless a weight is not finite or is too
        // large for a float to keep the remainder.
        float weights[4] = {w[0], w[1], w[2], 1.0f - (w[1] + w[0] + w[2])};
        const float sum = weights[0] + weights[1] + weights[2] + weights[3];
        std::memcpy(record.BoneIndices, blend.BoneIndices, 4);
        if (!std::isfinite(sum) || sum == 0.0f) {
            // No usable influence: the kernels keep this vertex in its bind pose.
            ++badWeights;
            std::memset(record.BoneIndices, kNoBone, 4);
        } else {
            for (float& weight : weights)
                weight *= 1.0f / sum;
            for (int i = 0; i < 4; ++i)
                record.Weights[i] = weights[i];
        }
        // Counted after the check above, so a vertex with unusable weights gets 0.
        for (uint8_t boneIndex : record.BoneIndices)
            record.InfluenceCount += boneIndex != kNoBone ? 1u : 0u;
        std::memcpy(record.Tex0, pVertex + layout.TexSetOffset[0], 8);

        BYTE* pRecord = reinterpret_cast<BYTE*>(entry.Records.data()) + j * entry.Stride;
        std::memcpy(pRecord, &record, sizeof(record));
        // Set 1 goes to byte 64 and set 2 to byte 72, where the kernels pick both up as one
        // 16-byte block.
        for (UINT set = 1; set < layout.TexSetCount; ++set)
            std::memcpy(pRecord + 64 + 8 * (set - 1), pVertex + layout.TexSetOffset[set], 8);

        if (pReplacementData != nullptr) {
            BYTE* pOut = pReplacementData + j * kLargeDestSize;
            // The replacement receives the mesh's own untransformed vertices, not the world-space
            // ones of the record.
            std::memcpy(pOut, &position, 12);
            std::memcpy(pOut + 12, &normal, 12);
            std::memcpy(pOut + 24, pVertex + layout.TexSetOffset[0], 8);
            std::memcpy(pOut + 32, pVertex + layout.TexSetOffset[1], 8);
        }
    }
    if (badWeights > 0)
        LogPrint(&g_Log,
                 "Error: mesh %u of object %s: %zu vertices with weights that are not numbers or "
                 "sum to 0 keep their bind pose\n",
                 static_cast<unsigned>(meshIndex), object.GetName().c_str(), badWeights);
    // Swapped in only once it is filled, since the loop above still reads the mesh's old vertices.
    if (pReplacement)
        mesh.ReplaceVertexBuffer(pReplacement);
    return true;
}

void SkeletalAnimationModifierSSE::BindBones(GeomObject& object)
{
    // All meshes of an object share one bone numbering; the first skinned mesh carries it.
    const Mesh* pNamer = nullptr;
    // The search goes by bones alone, so a mesh that Bind left out for lack of weights can still
    // supply the names.
    for (size_t k = 0; k < object.GetMeshCount() && pNamer == nullptr; ++k)
        if (object.GetMesh(k)->GetBoneCount() > 0)
            pNamer = object.GetMesh(k);
    if (pNamer == nullptr)
        return;
    for (size_t b = 0; b < pNamer->GetBoneCount(); ++b) {
        const MeshBone& bone = pNamer->GetBone(b);
        // Without a scene no bone can be found, and each one is logged as missing. kObjectPlain
        // accepts an object of any kind as a bone.
        Object* pBone = m_pScene ? m_pScene->FindObject(bone.Name, kObjectPlain) : nullptr;
        if (pBone == nullptr) {
            LogPrint(&g_Log, "Error: can't find bone object %s\n", bone.Name.c_str());
            continue;
        }
        // A bone that is itself geometry is hidden, as it serves only for its matrix.
        if (pBone->GetObjectType() == kObjectGeometry)
            static_cast<GeomObject*>(pBone)->SetVisible(false);
        BindSlot(pBone, bone.Index);
    }
}

void SkeletalAnimationModifierSSE::ReportUnboundInfluences(const GeomObject& object) const
{
    for (const SkinnedMeshData& entry : m_Entries) {
        size_t unbound = 0;
        const BYTE* pRecords = reinterpret_cast<const BYTE*>(entry.Records.data());
        for (size_t j = 0; j < entry.Count(); ++j) {
            SkinVertexRecord record;
            std::memcpy(&record, pRecords + j * entry.Stride, sizeof(record));
            for (uint8_t index : record.BoneIndices)
                if (index != kNoBone && m_Slots[index].pBone == nullptr) {
                    // Vertices are counted, not influences: one with three unbound bones adds 1.
                    ++unbound;
                    break;
                }
        }
        if (unbound > 0)
            LogPrint(&g_Log,
                     "Error: mesh %u of object %s: %zu vertices name bones that are not bound; "
                     "those bones stay in place\n",
                     static_cast<unsigned>(entry.MeshIndex), object.GetName().c_str(), unbound);
    }
}

// The other methods index the object's meshes by MeshIndex without checking, so Apply asks this
// first and binds afresh if an index has fallen off the end.
bool SkeletalAnimationModifierSSE::MeshesGone(const GeomObject& object) const
{
    for (const SkinnedMeshData& entry : m_Entries)
        if (entry.MeshIndex >= object.GetMeshCount())
            return true;
    return false;
}

// Rebuilds the records of meshes that gained tangents or changed their vertex count since they
// were bound. The bone slots keep their inverse bind matrices, as the new records use the same
// bind space.
bool SkeletalAnimationModifierSSE::RefreshMeshes(GeomObject& object)
{
    bool bRefreshed = false;
    for (SkinnedMeshData& entry : m_Entries) {
        Mesh& mesh = *object.GetMesh(entry.MeshIndex);
        mesh.PrepareTangents();
        const bool bNewTangents = entry.Tangents.empty() && mesh.GetTangentBuffer();
        if (!bNewTangents && entry.Count() == mesh.GetVertexCount())
            continue;
        SkinnedMeshData refreshed;
        // Built aside, so a mesh that can no longer be bound keeps its old entry.
        if (BindMesh(object, entry.MeshIndex, refreshed)) {
            entry = std::move(refreshed);
            bRefreshed = true;
        }
    }
    return bRefreshed;
}

void SkeletalAnimationModifierSSE::Apply(Object* object)
{
    // The kind is checked before the cast to GeomObject below, which does no check of its own.
    if (!g_bSkinningEnabled || object->GetObjectType() != kObjectGeometry)
        return;
    auto& geometry = static_cast<GeomObject&>(*object);
    if (!m_bBound || MeshesGone(geometry))
        Bind(geometry);
    const bool bRefreshed = RefreshMeshes(geometry);
    // An inactive modifier has still bound and refreshed by now, so its bind pose dates from the
    // first Apply rather than from its activation.
    if (!m_bActive)
        return;
    // The skinned vertices are already in world space; the object's former matrix would move them
    // a second time.
    object->SetWorldMatrix(IdentityMatrix());
    if (object->IsStatic())
        object->MakeDynamic();
    // Refreshed buffers hold the bind pose: they are skinned before they are drawn.
    if (!bRefreshed && !DeviceVerticesLost(geometry) && m_Timer.GetTime() < kMinSkinInterval)
        return;
    // The clock restarts only when a pass runs. A second Apply at the same clock time therefore
    // reads 0 and returns above, unless buffers were refreshed or lost.
    m_Timer.SetTime(0.0f);

    for (UINT i = 0; i < m_UsedSlotCount; ++i) {
        const BoneSlot& slot = m_Slots[i];
        if (slot.pBone == nullptr)
            continue;
        // Out of the bone's bind pose, then into its present one. For a bone bound at x = 10 and
        // now at x = 12, a vertex at 11 goes to 1 in bone space and comes out at 13.
        const D3DXMATRIX skin = slot.InverseBind * slot.pBone->GetWorldMatrix();
        std::memcpy(m_Palette[i].m, &skin, sizeof(m_Palette[i].m));
    }
    for (SkinnedMeshData& entry : m_Entries)
        SkinMesh(entry, *geometry.GetMesh(entry.MeshIndex));
}

// A pass written straight into a device buffer has to be repeated once that buffer is no longer
// uploaded, even if the clock has stood still. Buffers filled through their copy are not asked
// about.
bool SkeletalAnimationModifierSSE::DeviceVerticesLost(const GeomObject& object) const
{
    for (const SkinnedMeshData& entry : m_Entries) {
        const Mesh& mesh = *object.GetMesh(entry.MeshIndex);
        if ((entry.bWroteDevice && !mesh.GetManagedVertexBuffer()->IsUploaded()) ||
            (entry.bWroteTangentDevice && mesh.GetTangentBuffer() &&
             !mesh.GetTangentBuffer()->IsUploaded()))
            return true;
    }
    return false;
}

namespace {

// Where a pass writes one of a mesh's buffers: straight into its locked place in the Direct3D
// buffer, or else into the copy the pool uploads. A buffer that lends the mesh's own bytes, or
// shares its Direct3D buffer (rebuilt since the bind), takes the copy; so does one with no device
// yet to place it on.
class CPassDestination {
public:
    explicit CPassDestination(CManagedVertexBuffer* pBuffer) : m_pBuffer(pBuffer)
    {
        // A null buffer is allowed and gives null Data, which is how SkinMesh passes a mesh
        // without tangents.
        if (!pBuffer)
            return;
        if (pBuffer->IsExclusive() && !pBuffer->IsSharingBytes() &&
            GetRenderStateManager()->GetDevice() != nullptr)
            m_pData = pBuffer->LockForWriting(pBuffer->GetSize());
        // A lock that fails returns null and falls through to the copy, just like a buffer that
        // may not be locked.
        m_bLocked = m_pData != nullptr;
        if (!m_bLocked)
            m_pData = pBuffer->GetData(true);
    }
    ~CPassDestination()
    {
        if (m_bLocked)
            m_pBuffer->UnlockWritten();
    }
    // A copy would unlock the same buffer twice.
    CPassDestination(const CPassDestination&) = delete;
    CPassDestination& operator=(const CPassDestination&) = delete;

    BYTE* Data() const { return m_pData; }
    bool IsLocked() const { return m_bLocked; }

private:
    // Not owned: the mesh must hold the buffer until the destructor has unlocked it.
    CManagedVertexBuffer* m_pBuffer;
    BYTE* m_pData = nullptr;
    bool m_bLocked = false;
};

}  // namespace

void SkeletalAnimationModifierSSE::SkinMesh(SkinnedMeshData& entry, Mesh& mesh)
{
    const CPassDestination vertices(mesh.GetManagedVertexBuffer().get());
    if (vertices.Data() == nullptr)
        return;
    // Writing to the device bypasses the copy, so a reader of the copy needs it filled on demand.
    // The writer is installed at the first such pass and holds a weak reference to m_pAlive,
    // because the mesh may outlive this modifier and call it afterwards.
    if (vertices.IsLocked() && !entry.bWroteDevice)
        mesh.SetVertexCopyWriter([this, alive = std::weak_ptr<bool>(m_pAlive)](const Mesh& reader) {
            if (!alive.expired())
                WriteVertexCopy(reader);
        });
    // Updated after the test above, which needs the previous pass's value to see that this one is
    // the first.
    entry.bWroteDevice = vertices.IsLocked();
    // The tangent stream's copy keeps the frames as they were made (what a new bind reads).
    const CPassDestination tangents(entry.Tangents.empty() ? nullptr
                                                           : mesh.GetTangentBuffer().get());
    entry.bWroteTangentDevice = tangents.IsLocked();
    const auto* pRecords = reinterpret_cast<const BYTE*>(entry.Records.data());
    // The kernels step through the palette 16 floats per slot from its first matrix, so a palette
    // entry must hold its matrix and nothing else.
    if (tangents.Data() != nullptr)
        SkinVerticesWithTangentsSSE(
            entry.Count(), pRecords, entry.Stride, vertices.Data(), mesh.GetVertexSize(),
            reinterpret_cast<const float*>(entry.Tangents.data()), tangents.Data(), m_Palette[0].m);
    else
        SkinVerticesSSE(entry.Count(), pRecords, entry.Stride, vertices.Data(),
                        mesh.GetVertexSize(), m_Palette[0].m);
}

// Runs the kernel again with the palette of the last pass, so the copy shows the pose that was
// drawn. Only the vertices are written; the tangent copy keeps its original frames.
void SkeletalAnimationModifierSSE::WriteVertexCopy(const Mesh& mesh) const
{
    const CManagedVertexBuffer& buffer = *mesh.GetManagedVertexBuffer();
    for (const SkinnedMeshData& entry : m_Entries) {
        // Only the buffer this entry's records fit, as the last pass wrote it.
        if (mesh.GetOwner() == nullptr || entry.MeshIndex >= mesh.GetOwner()->GetMeshCount() ||
            mesh.GetOwner()->GetMesh(entry.MeshIndex) != &mesh || !entry.bWroteDevice ||
            entry.Count() * mesh.GetVertexSize() > buffer.GetSize())
            continue;
        BYTE* pCopy = mesh.GetManagedVertexBuffer()->GetData(false);
        if (pCopy != nullptr)
            SkinVerticesSSE(entry.Count(), reinterpret_cast<const BYTE*>(entry.Records.data()),
                            entry.Stride, pCopy, mesh.GetVertexSize(), m_Palette[0].m);
    }
}
