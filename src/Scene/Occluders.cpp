/*
 * Keeps artist-placed quads in object space and, per camera update, turns those in view into
 * world-space volumes that boxes can be tested against. AddOccluder() fills the lasting list,
 * Update() rebuilds the active list from it, and IsHidden() reads only the active list. Its
 * answers therefore belong to the camera and object positions of the last Update() that ran.
 */
#include "Scene/Occluders.h"
#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

namespace {

D3DXPLANE PlaneThrough(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    return plane;
}

float Side(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

}  // namespace

void COccluderManager::AddOccluder(GeomObject* pObject)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 high, low;
    pObject->GetMesh(0)->GetBoundsMax(&high, identity);
    pObject->GetMesh(0)->GetBoundsMin(&low, identity);
    COccluder occluder;
    occluder.Corners[0] = {low.x, low.y, low.z};
    occluder.Corners[1] = {low.x, high.y, high.z};
    occluder.Corners[2] = {high.x, high.y, high.z};
    occluder.Corners[3] = {high.x, low.y, high.z};
    occluder.pObject = pObject;
    m_Occluders.push_back(occluder);
    // Adding an occluder switches the manager on, even after an earlier Disable().
    m_bEnabled = true;
}

void COccluderManager::Update(Camera* pCamera)
{
    if (!m_bEnabled || !pCamera)
        return;
    m_Active.clear();
    m_pCamera = pCamera;
    m_pFrustumPlanes = GetCurrentFrustumPlanes();
    const float* eye = pCamera->GetPosition();
    m_CameraPosition = {eye[0], eye[1], eye[2]};
    const D3DXVECTOR3& c = m_CameraPosition;

    for (const COccluder& source : m_Occluders) {
        COccluder occluder = source;
        const D3DXMATRIX& world = source.pObject->GetWorldMatrix();
        for (int i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&occluder.Corners[i], &source.Corners[i], &world);
        const D3DXVECTOR3* w = occluder.Corners;

        bool bInView = true;
        // A quad is dropped only when all four corners fail the same plane, so one that crosses
        // the view with every corner outside can still be kept.
        for (int plane = 0; plane < 6 && bInView; ++plane) {
            bool bAnyInside = false;
            for (int i = 0; i < 4; ++i)
                bAnyInside = bAnyInside || Side(m_pFrustumPlanes[plane], w[i]) > 0.0f;
            bInView = bAnyInside;
        }
        if (!bInView)
            continue;

        // Wound so that the camera is on the positive side of plane 0 either way.
        if (Side(PlaneThrough(w[0], w[3], w[1]), c) > 0.0f) {
            occluder.Planes[0] = PlaneThrough(w[0], w[3], w[1]);
            occluder.Planes[1] = PlaneThrough(c, w[1], w[0]);
            occluder.Planes[2] = PlaneThrough(c, w[3], w[2]);
            occluder.Planes[3] = PlaneThrough(c, w[2], w[1]);
            occluder.Planes[4] = PlaneThrough(c, w[0], w[3]);
        } else {
            // The order of points is mirrored so that the hidden space stays on the non-positive
            // side. With the camera at the origin and a unit square at z = 1, plane 0 becomes 1 -
            // z: the camera gives 1, a corner at z = 2 gives -1.
            occluder.Planes[0] = PlaneThrough(w[0], w[1], w[3]);
            occluder.Planes[1] = PlaneThrough(c, w[2], w[3]);
            occluder.Planes[2] = PlaneThrough(c, w[0], w[1]);
            occluder.Planes[3] = PlaneThrough(c, w[1], w[2]);
            occluder.Planes[4] = PlaneThrough(c, w[3], w[0]);
        }
        m_Active.push_back(occluder);
    }
}

bool COccluderManager::IsHidden(const D3DXVECTOR3 (&corners)[8]) const
{
    // Two occluders that cover a box only together do not hide it.
    for (const COccluder& occluder : m_Active) {
        bool bHidden = true;
        for (const D3DXPLANE& plane : occluder.Planes)
            for (const D3DXVECTOR3& corner : corners)
                bHidden = bHidden && !(Side(plane, corner) > 0.0f);
        if (bHidden)
            return true;
    }
    return false;
}
