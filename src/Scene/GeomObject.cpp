/*
 * Builds a scene object from its pack record, owns one counted reference to each of its meshes and
 * key-frame meshes, and folds the mesh boxes into bounds. The world and local bounds methods all
 * go through FoldBounds and differ only in the matrix, the comparison and whether children are
 * included.
 */
#include "Scene/GeomObject.h"

#include "Objects/ScenePack.h"
#include "Scene/Mesh.h"
#include "Scene/SoftwareMesh.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>

GeomObject::GeomObject(std::string name) : Object(std::move(name)) {}

GeomObject::GeomObject(const ScenePack::GeomObject& message, Scene* pScene)
    : Object(message.object())
{
    if (message.meshframe_size() > 0) {
        // Several frames animate the meshes; only a single-frame object is cache-optimised.
        const bool bOptimize = message.meshframe_size() == 1;
        const auto& frame = message.meshframe(0);
        for (int i = 0; i < frame.mesh_size(); ++i) {
            const std::string fault = Mesh::CheckPackRecord(frame.mesh(i));
            if (!fault.empty()) {
                LogPrint(&g_Log, "Object %s: mesh %d skipped: %s\n", GetName().c_str(), i,
                         fault.c_str());
                continue;
            }
            // The index is the number of meshes kept so far, not the record's: if record 1 of
            // three is skipped, record 2 becomes mesh 1 and still matches its place in m_Meshes.
            auto* pMesh = new Mesh(frame.mesh(i), pScene, this,
                                   static_cast<unsigned>(m_Meshes.size()), bOptimize);
            pMesh->AddRef();
            m_Meshes.push_back(pMesh);
        }
    }
    ReadKeyFrames(message);
    // Without meshes the stored box stays inverted, with +FLT_MAX as minimum and -FLT_MAX as
    // maximum.
    m_LocalBoxMin = GetLocalBoundsMin();
    m_LocalBoxMax = GetLocalBoundsMax();
}

GeomObject::~GeomObject()
{
    // Clears the record of the object drawn last if it is this one, so that GetCurrentlyDrawn does
    // not return a destroyed object.
    ForgetIfCurrentlyDrawn();
    for (Mesh* pMesh : m_Meshes)
        pMesh->Release();
    for (MeshKeyFrame& frame : m_KeyFrames)
        for (SoftwareMesh* pMesh : frame.Meshes)
            pMesh->Release();
}

void GeomObject::RemoveMesh(Mesh* pMesh)
{
    const auto found = std::find(m_Meshes.begin(), m_Meshes.end(), pMesh);
    if (found == m_Meshes.end())
        return;
    m_Meshes.erase(found);
    // This gives up the object's own reference and may destroy the mesh, so a caller without a
    // reference of its own must not use pMesh afterwards.
    pMesh->Release();
}

UINT GeomObject::GetVertexCount() const
{
    UINT count = 0;
    for (const Mesh* pMesh : m_Meshes)
        count += pMesh->GetVertexCount();
    return count;
}

UINT GeomObject::GetFaceCount() const
{
    UINT count = 0;
    for (const Mesh* pMesh : m_Meshes)
        count += pMesh->GetTriangleCount();
    return count;
}

template <class Pick>
D3DXVECTOR3 GeomObject::FoldBounds(const D3DXMATRIX& matrix, bool bMax, bool bRecursive,
                                   Pick pick) const
{
    // The start value loses against any real box, so an object without meshes does not change the
    // result when it is folded into its parent's bounds.
    const float start = bMax ? -FLT_MAX : FLT_MAX;
    D3DXVECTOR3 result(start, start, start);
    const auto fold = [&](const D3DXVECTOR3& v) {
        result = D3DXVECTOR3(pick(result.x, v.x), pick(result.y, v.y), pick(result.z, v.z));
    };
    for (const Mesh* pMesh : m_Meshes) {
        D3DXVECTOR3 box;
        fold(bMax ? *pMesh->GetBoundsMax(&box, matrix) : *pMesh->GetBoundsMin(&box, matrix));
    }
    // Children answer in world space under their own matrices, so recursion only fits a call made
    // with the world matrix. A child that is not geometry is passed over together with everything
    // below it.
    if (bRecursive)
        for (Object* pChild : m_Children)
            if (pChild->GetObjectType() == kObjectGeometry) {
                const auto* pGeom = static_cast<const GeomObject*>(pChild);
                fold(bMax ? pGeom->GetWorldBoundsMax(true) : pGeom->GetWorldBoundsMin(true));
            }
    return result;
}

D3DXVECTOR3 GeomObject::GetWorldBoundsMin(bool bRecursive) const
{
    return FoldBounds(m_WorldMatrix, false, bRecursive,
                      [](float a, float b) { return std::min(a, b); });
}

D3DXVECTOR3 GeomObject::GetWorldBoundsMax(bool bRecursive) const
{
    return FoldBounds(m_WorldMatrix, true, bRecursive,
                      [](float a, float b) { return std::max(a, b); });
}

// Under the identity matrix the mesh boxes stay in object space. Children are left out, as their
// bounds would be in world space.
D3DXVECTOR3 GeomObject::GetLocalBoundsMin() const
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return FoldBounds(identity, false, false, [](float a, float b) { return std::min(a, b); });
}

D3DXVECTOR3 GeomObject::GetLocalBoundsMax() const
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return FoldBounds(identity, true, false, [](float a, float b) { return std::max(a, b); });
}
