/*
 * Draws the scene's parts in an order set by two keys, a group number and a distance.
 * RenderQueue::Render has every part refresh its keys, then sorts the list, then draws it. A mesh
 * part sets its blend states on each draw; a far object also changes the projection and puts it
 * back for the parts after it. The vertex buffer numbers are process-wide, so all queues share
 * them.
 */
#include "Scene/RenderQueue.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace {

// Each vertex buffer an opaque part meets gets the number of buffers met before it; never
// cleared, so a group stays where it was first put.
int VertexBufferGroup(IDirect3DVertexBuffer9* pBuffer)
{
    static std::map<IDirect3DVertexBuffer9*, int> s_Groups;
    // The size is read before the insertion, so the first buffer gets 0 and the next new one 1.
    // For a known buffer try_emplace inserts nothing and returns the old number.
    return s_Groups.try_emplace(pBuffer, static_cast<int>(s_Groups.size())).first->second;
}

RenderStateManager* Manager()
{
    static RenderStateManager* s_pManager = GetRenderStateManager();
    return s_pManager;
}

// Keeps the meshes of one object in mesh order at equal distance.
constexpr float kMeshIndexStep = 0.0001f;

// The projection's z row replaced so that every vertex lands just inside the far plane.
constexpr float kFarDepth = std::bit_cast<float>(0x3f7fffefu);

}  // namespace

void RenderQueue::AddObject(RenderQueueObject* pObject)
{
    for (int i = 0; i < pObject->GetPartCount(); ++i)
        m_Parts.push_back(pObject->GetPart(i));
}

void RenderQueue::RemoveObject(RenderQueueObject* pObject)
{
    for (int i = 0; i < pObject->GetPartCount(); ++i) {
        const auto found = std::find(m_Parts.begin(), m_Parts.end(), pObject->GetPart(i));
        if (found != m_Parts.end())
            m_Parts.erase(found);
    }
}

bool RenderQueue::CompareParts(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    if (a->GetGroupKey() != b->GetGroupKey())
        return a->GetGroupKey() < b->GetGroupKey();
    return a->GetDistanceKey() < b->GetDistanceKey();
}

void RenderQueue::Render()
{
    for (RenderQueueObjectPart* pPart : m_Parts)
        pPart->ComputeSortKey();
    // std::sort needs a strict ordering, which a NaN distance would break; ComputeSortKey turns
    // NaN into 0. Parts with equal keys come out in no fixed order.
    std::sort(m_Parts.begin(), m_Parts.end(), CompareParts);
    for (RenderQueueObjectPart* pPart : m_Parts)
        pPart->Render();
}

GeomObjectPart::GeomObjectPart(GeomObject* pOwner, int meshIndex)
    : m_pOwner(pOwner), m_MeshIndex(meshIndex),
      m_bTransparent(pOwner->GetMesh(static_cast<size_t>(meshIndex))->IsTransparent())
{
    m_GroupKey = m_bTransparent ? kTransparentGroup : kOpaqueGroup;
}

void GeomObjectPart::ComputeSortKey()
{
    float distance = 0.0f;
    if (Camera* pCamera = GetLastAppliedCamera()) {
        const float* eye = pCamera->GetPosition();
        const float* here = m_pOwner->GetPosition();
        const D3DXVECTOR3 offset(here[0] - eye[0], here[1] - eye[1], here[2] - eye[2]);
        distance = D3DXVec3Length(&offset);
        if (std::isnan(distance))
            distance = 0.0f;
    }
    distance += static_cast<float>(m_MeshIndex) * kMeshIndexStep;
    // The sort is ascending, so distances 30 and 10 become -30 and -10 and the far one draws
    // first. The mesh step is negated too: at equal distance the higher index draws first.
    m_DistanceKey = m_bTransparent ? -distance : distance;
    if (!m_bTransparent && !m_bGrouped) {
        m_bGrouped = true;
        Mesh* pMesh = m_pOwner->GetMesh(static_cast<size_t>(m_MeshIndex));
        // Looked up once per part and then kept: the fourth buffer met gives 100003. Past 50000
        // buffers the key would reach kBackdropGroup.
        m_GroupKey = kOpaqueGroup + VertexBufferGroup(pMesh->GetVertexBuffer());
    }
}

void GeomObjectPart::Render()
{
    RenderStateManager* pManager = Manager();
    if (m_bTransparent) {
        pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        pManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        pManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        pManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    } else {
        // Set outright, because no states are pushed here and an earlier transparent part leaves
        // both on.
        pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        pManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    m_pOwner->RenderMesh(pManager->GetDevice(), m_MeshIndex);
}

FarObject::FarObject(GeomObject* pOwner, bool bDisableClipPlanes)
    : m_pOwner(pOwner), m_bDisableClipPlanes(bDisableClipPlanes)
{
}

void FarObject::ComputeSortKey()
{
    m_DistanceKey = 0.0f;
    // Order 5 gives 99005, or 150005 for a backdrop. Orders must stay below 1000 for a far object
    // and below 50000 for a backdrop, or they run into the next group.
    m_GroupKey = (m_bOpaqueBackdrop ? kBackdropGroup : kFarGroup) + m_Order;
}

void FarObject::Render()
{
    RenderStateManager* pManager = Manager();
    pManager->PushStates();
    pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bOpaqueBackdrop ? FALSE : TRUE);
    pManager->SetRenderState(D3DRS_ZENABLE, m_bOpaqueBackdrop ? TRUE : FALSE);
    if (m_bOpaqueBackdrop)
        pManager->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    if (m_bDisableClipPlanes)
        pManager->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    const D3DMATRIX saved = *pManager->GetTransform(D3DTS_PROJECTION);
    D3DMATRIX projection = saved;
    // A far object's clip-space z is kFarDepth; a backdrop's is kFarDepth times w, so that after
    // the division its depth is kFarDepth everywhere and its test passes only where nothing
    // was drawn.
    projection._33 = m_bOpaqueBackdrop ? kFarDepth * saved._34 : 0.0f;
    // With _34 at 1, a backdrop vertex at view depth 500 gets z 499.9995 and w 500, so its depth
    // is just under 1.
    projection._43 = m_bOpaqueBackdrop ? 0.0f : kFarDepth;
    pManager->SetTransformCached(D3DTS_PROJECTION, &projection);
    for (size_t i = 0; i < m_pOwner->GetMeshCount(); ++i)
        m_pOwner->RenderMesh(pManager->GetDevice(), static_cast<int>(i));
    pManager->SetTransformCached(D3DTS_PROJECTION, &saved);
    pManager->PopStates();
}
