// Skinning on the graphics hardware: the bone-info stream beside the vertices, the bones bound
// by name with their bind-pose offsets, the bone matrices uploaded as vertex-shader rows, and the
// bones' debug boxes.
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/DebugInfo.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cstring>

namespace {

// The format serves as a container: the position's 12 bytes carry three weights and the colour's
// four bytes carry four bone indices, 16 bytes in all.
constexpr DWORD kBoneInfoFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr UINT kBoneInfoSize = 16;
// Marks an unused bone slot in a blend record.
constexpr uint8_t kNoBone = 255;

// The first keys of the object and of each ancestor up to the root, multiplied in that order.
D3DXMATRIX BindPose(const Object& object)
{
    // Row-vector order: the object's own key applies first, then its parent's, so a hand under an
    // arm under a root gives hand * arm * root.
    D3DXMATRIX pose = object.GetFirstKeyFrame().Matrix;
    for (const Object* pAncestor = object.GetParent(); pAncestor;
         pAncestor = pAncestor->GetParent()) {
        const D3DXMATRIX key = pAncestor->GetFirstKeyFrame().Matrix;
        D3DXMatrixMultiply(&pose, &pose, &key);
    }
    return pose;
}

}  // namespace

// Switching on builds the stream once for a skinned mesh and forces the bones to be bound again.
// Switching off keeps the stream for later and does not restore m_bVisibilityTest.
void Mesh::SetHardwareSkinning(bool bHardware)
{
    m_bHardwareSkinning = bHardware;
    if (!bHardware)
        return;
    if (IsSkinned() && !m_pBoneInfoBuffer)
        BuildBoneInfoStream();
    m_bBonesBound = false;
    m_bVisibilityTest = false;
}

// Packs one blend record per vertex. A record with bone 5 in its first slot at weight 1 and the
// rest unused becomes weights 1, 0, 0 and indices 5, 0, 0, 0.
void Mesh::BuildBoneInfoStream()
{
    m_pBoneInfoBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        kBoneInfoSize * GetVertexCount(), kBoneInfoFormat, 0, D3DPOOL_DEFAULT, false, "BoneInfo");
    BYTE* pOut = m_pBoneInfoBuffer->GetData(true);
    for (UINT v = 0; v < GetVertexCount() && v < m_BlendRecords.size(); ++v) {
        const BlendRecord& record = m_BlendRecords[v];
        float weights[3];
        uint8_t indices[4];
        for (int j = 0; j < 4; ++j) {
            const bool bAbsent = record.BoneIndices[j] == kNoBone;
            // Index 255 would point far past the uploaded rows, so an unused slot names bone 0
            // instead; in the first three slots a zero weight goes with it. The fourth weight has
            // no room in the stream.
            indices[j] = bAbsent ? 0 : record.BoneIndices[j];
            if (j < 3)
                weights[j] = bAbsent ? 0.0f : record.Weights[j];
        }
        std::memcpy(pOut + size_t{v} * kBoneInfoSize, weights, 12);
        std::memcpy(pOut + size_t{v} * kBoneInfoSize + 12, indices, 4);
    }
}

// Fills two lists indexed by bone index, not by position in m_Bones. Three bones with indices 0, 1
// and 7 give eight slots, and the five unused ones keep a null object and an identity offset. The
// object pointers stay as found until m_bBonesBound is cleared.
void Mesh::BindBones()
{
    // Bone indices reach past the bone count in broken records: the lists cover every index.
    size_t count = m_Bones.size();
    for (const MeshBone& bone : m_Bones)
        count = std::max(count, size_t{bone.Index} + 1);
    m_BoneObjects.assign(count, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_BoneOffsets.assign(count, identity);
    const D3DXMATRIX ownerPose = m_pOwner ? BindPose(*m_pOwner) : identity;
    for (const MeshBone& bone : m_Bones) {
        Object* pObject = m_pScene ? m_pScene->FindObject(bone.Name, kObjectPlain) : nullptr;
        m_BoneObjects[bone.Index] = pObject;
        if (!pObject)
            continue;
        D3DXMATRIX inverse;
        const D3DXMATRIX bonePose = BindPose(*pObject);
        D3DXMatrixInverse(&inverse, nullptr, &bonePose);
        // Takes a vertex from mesh space through the owner's bind pose into the bone's space. With
        // the owner at x = 2 and the bone at x = 5 the offset is -3; once the bone moves to x = 6,
        // a vertex at the mesh origin lands at 3, moved by 1 like the bone.
        D3DXMatrixMultiply(&m_BoneOffsets[bone.Index], &ownerPose, &inverse);
    }
    m_bBonesBound = true;
}

// Returns the next free stream, or the same one when the material has no bone variable and nothing
// was bound.
UINT Mesh::UploadBoneMatrices(IDirect3DDevice9* pDevice, UINT stream)
{
    if (!m_bBonesBound)
        BindBones();
    // The variable is looked up by name again when the material changes or the variable no longer
    // exists. One that was not found counts as expired, so the search repeats on each call.
    if (m_pBoneMaterial != m_pMaterial || m_pBoneVariable.expired()) {
        m_pBoneMaterial = m_pMaterial;
        Technique* pTechnique = m_pMaterial ? m_pMaterial->GetTechnique() : nullptr;
        m_pBoneVariable.reset();
        if (pTechnique)
            m_pBoneVariable = pTechnique->GetVariable("BoneMatrices");
    }
    // Locking keeps the variable alive for the length of the upload.
    const std::shared_ptr<EffectVariable> pVariable = m_pBoneVariable.lock();
    return pVariable ? UploadBoneRows(pDevice, stream, *pVariable) : stream;
}

UINT Mesh::UploadBoneRows(IDirect3DDevice9* pDevice, UINT stream, EffectVariable& variable)
{
    // Checked here too, because this method can be called without going through
    // UploadBoneMatrices.
    if (!m_bBonesBound)
        BindBones();
    m_BoneRows.resize(3 * m_BoneObjects.size());
    for (size_t i = 0; i < m_BoneObjects.size(); ++i) {
        // A slot without an object sends its offset alone, which is the identity, so its vertices
        // stay in mesh space.
        D3DXMATRIX m = m_BoneOffsets[i];
        if (m_BoneObjects[i])
            D3DXMatrixMultiply(&m, &m, &m_BoneObjects[i]->GetWorldMatrix());
        // Each row sent is a column of the matrix, so the translation ends up in the fourth
        // components: moving by (4,5,6) gives rows ending in 4, 5 and 6. The last column is
        // (0,0,0,1) for an affine matrix and is dropped. Bone 5 occupies rows 15 to 17.
        for (int row = 0; row < 3; ++row)
            m_BoneRows[3 * i + row] =
                D3DXVECTOR4(m.m[0][row], m.m[1][row], m.m[2][row], m.m[3][row]);
    }
    variable.SetVectorArray(m_BoneRows.data(), static_cast<unsigned>(m_BoneRows.size()));
    if (!m_pBoneInfoBuffer)
        BuildBoneInfoStream();
    m_pBoneInfoBuffer->Commit();
    pDevice->SetStreamSource(stream, m_pBoneInfoBuffer->GetBuffer(), m_pBoneInfoBuffer->GetOffset(),
                             kBoneInfoSize);
    return stream + 1;
}

// Works from the objects found by BindBones, so it draws nothing until the bones have been bound
// once.
void Mesh::DrawBoneBoxes() const
{
    const D3DXVECTOR3 extent = m_BoundsMax - m_BoundsMin;
    // Bounds of 2 by 4 by 10 give 0.1, so a bone without children shows as a cube of side 0.2.
    const float half = 0.05f * std::min({extent.x, extent.y, extent.z});
    CDebugInfo* pDebug = CDebugInfo::GetInstance();
    for (const Object* pBone : m_BoneObjects) {
        if (!pBone)
            continue;
        // In the bone's space: a small cube at its origin grown to reach each child's origin.
        float low[3] = {-half, -half, -half};
        float high[3] = {half, half, half};
        for (const Object* pChild : pBone->GetChildren()) {
            const D3DXMATRIX& local = pChild->GetLocalMatrix();
            for (int axis = 0; axis < 3; ++axis) {
                // Row 3 of the local matrix is the child's origin in the bone's space. With half
                // at 0.1, a child at (0,3,0) stretches y to -0.1 through 3: a height of 3.1,
                // centred at 1.45.
                low[axis] = std::min(low[axis], local.m[3][axis]);
                high[axis] = std::max(high[axis], local.m[3][axis]);
            }
        }
        D3DXVECTOR3 centre(0.5f * (low[0] + high[0]), 0.5f * (low[1] + high[1]),
                           0.5f * (low[2] + high[2]));
        D3DXVec3TransformCoord(&centre, &centre, &pBone->GetWorldMatrix());
        pDebug->AddBox(centre, {high[0] - low[0], high[1] - low[1], high[2] - low[2]},
                       pBone->GetWorldMatrix(), {1.0f, 1.0f, 1.0f, 1.0f});
    }
}
