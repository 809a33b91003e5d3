// The scene's calls on its octree of static objects and its occluders, and the switch to the
// user-steered camera.
#include "Objects/ControlledCamera.h"
#include "Scene/GeomObject.h"
#include "Scene/Octree.h"
#include "Scene/Scene.h"

// Enabling and disabling go straight to the occluder manager and leave the octree's own switch
// alone, so either kind of culling can run without the other.
void Scene::EnableOcclusion()
{
    m_Occluders.Enable();
}

void Scene::DisableOcclusion()
{
    m_Occluders.Disable();
}

void Scene::RebuildOctree()
{
    m_pOctree->RebuildAll();
}

void Scene::RemoveStaticObject(GeomObject* pObject)
{
    m_pOctree->RemoveObject(pObject);
}

void Scene::RemoveStaticObject(Object* pObject)
{
    // The pointer goes on unfiltered; telling geometry from other kinds is left to the octree.
    m_pOctree->RemoveObject(pObject);
}

void Scene::AddExcludedStaticObject(GeomObject* pObject)
{
    m_pOctree->AddExcludedStaticObject(pObject);
}

void Scene::AddExcludedStaticObject(const std::string& name)
{
    m_pOctree->AddExcludedStaticObject(name);
}

void Scene::DrawOctreeDebugInfo()
{
    m_pOctree->DebugDraw();
}

void Scene::SetOctreeEnabled(bool bEnabled)
{
    m_pOctree->SetEnabled(bEnabled);
}

void Scene::CullStaticObjects()
{
    // Nothing here applies a camera, so a caller outside Update gets the frustum applied last.
    m_pOctree->Cull();
}

int Scene::GetCulledStaticObjectCount() const
{
    return m_pOctree->GetCulledCount();
}

void Scene::PrintStaticObjects() const
{
    m_pOctree->PrintStaticObjects();
}

void Scene::UseControlledCamera()
{
    // Only the pointer changes: the camera held before is not deleted here.
    m_pCamera = CControlledCamera::GetInstance(m_pCamera);
}
