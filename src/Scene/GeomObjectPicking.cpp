/*
 * Answers where an object lies relative to a ray, a screen point, the view frustum and the screen.
 * The ray and cursor tests hand each mesh a ray along with the object's world matrix, and the
 * cursor test first builds that ray from the current view and projection. The screen rectangle is
 * computed from the world bounding box instead, by projecting its visible corners and the points
 * where its edges cross the frustum sides.
 */
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Scene/FrustumClipping.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Every mesh is tested and the hit closest to the origin wins. Without a hit, *pHit is left
// untouched.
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

// Returns at the first mesh hit in list order, which need not be the nearest one; *pDistance
// belongs to that mesh and is written only on a hit.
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
    // A matrix without an inverse gives no ray, which counts as a miss.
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
    for (Mesh* pMesh : m_Meshes) {
        // What the last frame culled is not under the cursor.
        if (pMesh->GetVisibilityTest() && !pMesh->IsInFrustum(false))
            continue;
        D3DXVECTOR3 hit;
        if (!pMesh->IntersectRay(&hit, nullptr, eye, -d, m_WorldMatrix))
            continue;
        // The ray runs along -d, so a hit in front of the eye has a negative dot product with d
        // and gets a positive distance; one behind the eye gets a negative distance.
        if (pDistance) {
            const D3DXVECTOR3 offset = hit - eye;
            const float distance = D3DXVec3Length(&offset);
            *pDistance = D3DXVec3Dot(&offset, &d) < 0.0f ? distance : -distance;
        }
        return true;
    }
    return false;
}

void GeomObject::BuildTriangleTrees()
{
    for (Mesh* pMesh : m_Meshes)
        pMesh->BuildTriangleTree();
}

bool GeomObject::IsAnyMeshInFrustum(bool bRecompute)
{
    GetRenderStateManager()->SetTransformCached(D3DTS_WORLD, &GetWorldMatrix());
    bool bInside = false;
    // The mesh call stands left of the ||, so each mesh runs its test even after an earlier one
    // was found inside. Swapping the operands would leave later meshes without a recomputed
    // result.
    for (Mesh* pMesh : m_Meshes)
        bInside = pMesh->IsInFrustum(bRecompute) || bInside;
    return bInside;
}

namespace {

// Where the segment a-b crosses the plane, when it does within its ends.
bool CutSegment(const D3DXPLANE& plane, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                D3DXVECTOR3* pCut)
{
    const float da = D3DXPlaneDotCoord(&plane, &a);
    const D3DXVECTOR3 ab = b - a;
    const float denominator = D3DXPlaneDotNormal(&plane, &ab);
    if (std::fabs(denominator) < 1.0f / 8388608.0f)  // 2^-23: parallel
        return false;
    // The plane value along the segment is da + t * denominator, which is zero at the cut. With da
    // = 2 at a and -6 at b, the denominator is -8 and t = 0.25.
    const float t = -da / denominator;
    if (t < 0.0f || t > 1.0f)
        return false;
    *pCut = a + t * ab;
    return true;
}

}  // namespace

void GeomObject::GetScreenRect(Camera* pCamera, float* pMinX, float* pMinY, float* pMaxX,
                               float* pMaxY) const
{
    // An object wholly outside the view leaves an empty rectangle: minimum above maximum.
    *pMinX = *pMinY = FLT_MAX;
    *pMaxX = *pMaxY = -FLT_MAX;
    IDirect3DDevice9* pDevice = GetRenderStateManager()->GetDevice();
    D3DVIEWPORT9 viewport{};
    if (!pCamera || !pDevice || FAILED(pDevice->GetViewport(&viewport)))
        return;
    const auto width = static_cast<float>(viewport.Width);
    const auto height = static_cast<float>(viewport.Height);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &pCamera->GetViewMatrix(), &pCamera->GetProjectionMatrix());
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, viewProjection);
    // Projects a world point to pixels and widens the rectangle by it. In an 800 by 600 viewport,
    // clip x = 1, y = 1, w = 2 gives x = 600 and y = 150, since y runs downwards on screen. The
    // division needs w other than zero, hence only corners inside the frustum and cuts in front of
    // the near plane come here.
    const auto fold = [&](const D3DXVECTOR3& point, bool bClamp) {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &viewProjection);
        float x = (clip.x / clip.w * 0.5f + 0.5f) * width;
        float y = (0.5f - clip.y / clip.w * 0.5f) * height;
        if (bClamp) {
            x = std::clamp(x, 0.0f, width);
            y = std::clamp(y, 0.0f, height);
        }
        *pMinX = std::min(*pMinX, x);
        *pMinY = std::min(*pMinY, y);
        *pMaxX = std::max(*pMaxX, x);
        *pMaxY = std::max(*pMaxY, y);
    };

    // Corner i takes the maximum on x, y, z where bits 0, 1, 2 are set.
    const D3DXVECTOR3 low = GetWorldBoundsMin(false);
    const D3DXVECTOR3 high = GetWorldBoundsMax(false);
    D3DXVECTOR3 corners[8];
    bool inside[8];
    for (int i = 0; i < 8; ++i) {
        corners[i] = {(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
        inside[i] = std::all_of(std::begin(planes), std::end(planes), [&](const D3DXPLANE& p) {
            return D3DXPlaneDotCoord(&p, &corners[i]) >= 0.0f;
        });
        if (inside[i])
            fold(corners[i], false);
    }
    // Each edge once: from a corner to the corners one set bit above it. An edge leaving the
    // frustum adds where it crosses the four sides, when that lies in front of the near plane.
    const D3DXPLANE& nearPlane = planes[4];
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1) {
            const int j = i | bit;
            // For i = 1, bit 1 is already set and skipped, leaving the edges to 3 and 5. An edge
            // with both ends outside is still cut, because its middle may cross the view.
            if ((i & bit) || (inside[i] && inside[j]))
                continue;
            for (int side = 0; side < 4; ++side) {
                D3DXVECTOR3 cut;
                if (CutSegment(planes[side], corners[i], corners[j], &cut) &&
                    D3DXPlaneDotCoord(&nearPlane, &cut) > 0.0f)
                    fold(cut, true);
            }
        }
}
