#include "Graphics/RenderStateManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

#include <cfloat>

bool GeomObject::IntersectRay(D3DXVECTOR3* pHit, const D3DXVECTOR3& origin,
                              const D3DXVECTOR3& direction) const
{
    float nearest = FLT_MAX;
    bool bHit = false;
    for (const Mesh* pMesh : m_Meshes) {
        D3DXVECTOR3 point;
        if (!pMesh->IntersectRay(&point, nullptr, origin, direction, m_WorldMatrix))
            continue;
        const D3DXVECTOR3 offset = point - origin;
        const float distance = D3DXVec3Length(&offset);
        if (!bHit || distance < nearest) {
            nearest = distance;
            *pHit = point;
            bHit = true;
        }
    }
    return bHit;
}

bool GeomObject::IntersectScreenPoint(float x, float y, float* pDistance) const
{
    RenderStateManager* pStates = GetRenderStateManager();
    IDirect3DDevice9* pDevice = pStates->GetDevice();
    D3DVIEWPORT9 viewport{};
    if (!pDevice || FAILED(pDevice->GetViewport(&viewport)) || viewport.Width == 0 ||
        viewport.Height == 0)
        return false;
    const D3DXMATRIX view = *pStates->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX projection = *pStates->GetTransform(D3DTS_PROJECTION);
    D3DXMATRIX viewProjection, inverseViewProjection, inverseView;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    if (!D3DXMatrixInverse(&inverseViewProjection, nullptr, &viewProjection) ||
        !D3DXMatrixInverse(&inverseView, nullptr, &view))
        return false;
    // Depth 2 lies beyond the far plane, which a perspective projection maps behind the eye:
    // the ray into the scene is the reverse of eye-to-that-point.
    const D3DXVECTOR3 screen(x / static_cast<float>(viewport.Width) * 2.0f - 1.0f,
                             1.0f - y / static_cast<float>(viewport.Height) * 2.0f, 2.0f);
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 farPoint, eye;
    D3DXVec3TransformCoord(&farPoint, &screen, &inverseViewProjection);
    D3DXVec3TransformCoord(&eye, &origin, &inverseView);
    const D3DXVECTOR3 d = farPoint - eye;
    for (const Mesh* pMesh : m_Meshes) {
        D3DXVECTOR3 hit;
        if (!pMesh->IntersectRay(&hit, nullptr, eye, -d, m_WorldMatrix))
            continue;
        if (pDistance) {
            const D3DXVECTOR3 offset = hit - eye;
            const float distance = D3DXVec3Length(&offset);
            *pDistance = D3DXVec3Dot(&offset, &d) < 0.0f ? distance : -distance;
        }
        return true;
    }
    return false;
}
