// Occluders: invisible flat quads placed by the artist (objects named "...Occluder...") that
// hide what lies behind them. Each frame every occluder in the view frustum becomes five planes
// (its own, facing the camera, and four through the camera and its edges); a box whose corners
// are all on the non-positive side of every plane of one active occluder is hidden.
// Does not: draw the occluders, or remove one once added.
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <vector>

class Camera;
class GeomObject;

struct COccluder {
    D3DXVECTOR3 Corners[4];
    GeomObject* pObject = nullptr;  // not owned
    D3DXPLANE Planes[5] = {};
};

class COccluderManager {
public:
    // The quad spans the first mesh's box: corner 0 at its minimum z, the others at its maximum.
    void AddOccluder(GeomObject* pObject);
    // The active occluders for the camera; without a camera (or while disabled) nothing changes.
    void Update(Camera* pCamera);
    const std::vector<COccluder>& GetActiveOccluders() const { return m_Active; }
    // Whether the eight world-space corners lie wholly behind one active occluder.
    bool IsHidden(const D3DXVECTOR3 (&corners)[8]) const;

    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsActive() const { return m_bEnabled && m_pCamera; }
    Camera* GetCamera() const { return m_pCamera; }

private:
    std::vector<COccluder> m_Occluders;  // object-space corners
    std::vector<COccluder> m_Active;     // world-space corners and planes
    bool m_bEnabled = false;
    const D3DXPLANE* m_pFrustumPlanes = nullptr;
    D3DXVECTOR3 m_CameraPosition;
    Camera* m_pCamera = nullptr;
};
