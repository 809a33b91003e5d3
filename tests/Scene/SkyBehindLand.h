// A sky scene drawn behind a land scene as the title draws its sky box: each of the sky's
// geometry objects in the land's render queue as an opaque backdrop, taken out of the queue again
// on destruction (so it goes before either scene), and the sky centred on the land's camera.
#pragma once

#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"

#include <memory>
#include <vector>

class CSkyBehindLand {
public:
    CSkyBehindLand(Scene& land, Scene& sky) : m_Land(land), m_Sky(sky)
    {
        m_Sky.ForEachObject(".*", [&](Object* pObject) {
            if (pObject->GetObjectType() != kObjectGeometry)
                return;
            auto* pGeom = static_cast<GeomObject*>(pObject);
            if (pGeom->GetMeshCount() == 0)
                return;
            m_Far.push_back(std::make_unique<FarObject>(pGeom));
            m_Far.back()->SetOpaqueBackdrop(true);
            m_Land.GetRenderQueue().AddObject(m_Far.back().get());
        });
    }
    ~CSkyBehindLand()
    {
        for (const auto& pFar : m_Far)
            m_Land.GetRenderQueue().RemoveObject(pFar.get());
    }
    CSkyBehindLand(const CSkyBehindLand&) = delete;
    CSkyBehindLand& operator=(const CSkyBehindLand&) = delete;

    // Moves the sky onto the eye, after the land's camera has taken its place for the frame.
    void FollowEye(const float* eye)
    {
        D3DXMATRIX at;
        D3DXMatrixTranslation(&at, eye[0], eye[1], eye[2]);
        m_Sky.GetRoot()->SetLocalMatrix(at);
        m_Sky.GetRoot()->UpdateHierarchy();
    }
    size_t FarObjectCount() const { return m_Far.size(); }

private:
    Scene& m_Land;
    Scene& m_Sky;
    std::vector<std::unique_ptr<FarObject>> m_Far;
};

// Plays the camera's whole key track from its start, looping.
inline void PlayWholeTrack(Camera& camera)
{
    camera.PlayAnimation(camera.GetAnimationTimeStart(), camera.GetAnimationTimeEnd(), 0.0f, 1.0f,
                         -1, true, false);
}
