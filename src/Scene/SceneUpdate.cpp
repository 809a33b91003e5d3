// The scene's frame: publish the camera, update the hierarchy, apply the camera, cull, update
// the occluders and lights, draw the queue.
#include "Effects/TextureMap.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Objects/Light.h"
#include "Scene/GeomObject.h"
#include "Scene/NoiseModifiers.h"
#include "Scene/Octree.h"
#include "Scene/Scene.h"

namespace {

void PublishCamera(Camera* pCamera)
{
    SetSceneCamera(pCamera);
    Map::SetEnvironmentCamera(pCamera);
    Map::SetProjectionCamera(pCamera);
    SetNoiseModifierCamera(pCamera);
}

}  // namespace

void Scene::WithdrawPublishedCamera()
{
    // Every reader takes the published camera at once; the scene camera stands for them all.
    const Camera* pPublished = GetSceneCamera();
    for (const auto& [name, pObject] : m_Objects)
        if (pObject == pPublished) {
            PublishCamera(nullptr);
            return;
        }
}

void Scene::Update()
{
    if (m_pCamera)
        PublishCamera(m_pCamera);
    m_pRoot->UpdateHierarchy();
    if (m_pCamera)
        m_pCamera->Apply();
    // Without a camera the octree culls against the frustum applied last.
    m_pOctree->Cull();
    m_Occluders.Update(m_pCamera);
    m_pLightList->Apply();
    m_RenderQueue.Render();
}

void Scene::UpdateWithoutDrawing()
{
    PublishCamera(m_pCamera);
    m_pRoot->UpdateHierarchy();
    if (m_pCamera) {
        m_pCamera->Apply();
        m_pOctree->Cull();
    }
    m_pLightList->Apply();
    m_Occluders.Update(m_pCamera);
}
