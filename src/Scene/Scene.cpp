/*
 * Keeps the scene's objects by name, owns them, and passes each new one to the parts of the engine
 * that need it. AddObject hangs an object without a parent under the root, queues the meshes of
 * geometry for drawing and puts lights into the light list. Light indices depend on the whole list
 * and on which lights are enabled, so the methods here that change either renumber it afterwards.
 * Materials and load hooks sit in maps of their own, and the pattern lookups match whole names.
 */
#include "Scene/Scene.h"

#include "Objects/Camera.h"
#include "Objects/Light.h"
#include "Objects/ScenePack.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Octree.h"
#include "Utils/Log.h"

#include <iterator>

Scene::Scene(IDirect3DDevice9* pDevice)
    : m_pRoot(std::make_unique<GeomObject>("SceneRoot")), m_pDevice(pDevice),
      m_pLightList(new SceneLightList), m_pOctree(std::make_unique<COctreeManager>(this))
{
}

Scene::~Scene()
{
    WithdrawPublishedCamera();
    UnbindTuning();
    // Only objects still in the map are deleted; one taken out by RemoveObject belongs to the
    // caller. The root is not in the map and goes with its unique_ptr.
    for (auto& [name, pObject] : m_Objects)
        delete pObject;
    if (m_bOwnsLightList)
        delete m_pLightList;
}

void Scene::AddObject(Object* pObject)
{
    if (!pObject)
        return;
    const std::string& name = pObject->GetName();
    // On a duplicate name the first object stays. The new one is left before any parent, queue or
    // light list knows it, and remains the caller's to delete.
    if (!m_Objects.emplace(name, pObject).second) {
        LogPrint(&g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        return;
    }
    if (name.starts_with("bb_")) {
        pObject->SetBillboard(true);
    } else if (name.starts_with("bb2_")) {
        // The two prefixes exclude each other: "bb2_tree" does not start with "bb_", so it needs
        // its own branch to become a billboard at all.
        pObject->SetBillboard(true);
        pObject->SetBillboardFacesCameraPosition(true);
    }
    if (!pObject->GetParent())
        m_pRoot->AddChild(pObject);
    if (pObject->GetObjectType() == kObjectGeometry)
        AddGeomObjectParts(static_cast<GeomObject*>(pObject));
    if (pObject->GetObjectType() == kObjectLight) {
        auto* pLight = static_cast<Light*>(pObject);
        pLight->SetDevice(m_pDevice);
        pLight->Enable();
        m_pLightList->GetLights().push_back(pLight);
        AssignLightIndices(*m_pLightList);
        // Kept besides the light list so that SetLightList can carry the scene's lights over to
        // another list.
        m_Lights.push_back(pLight);
    }
}

void Scene::AddGeomObjectParts(GeomObject* pObject)
{
    // An object without meshes stops here, so it never becomes an occluder, whatever its name.
    if (pObject->GetMeshCount() == 0)
        return;
    m_RenderQueue.AddObject(pObject);
    for (size_t i = 0; i < pObject->GetMeshCount(); ++i)
        pObject->GetMesh(i)->SetOccluderManager(&m_Occluders);
    // An occluder hides others; it is neither drawn nor tested itself.
    if (pObject->GetName().find("Occluder") != std::string::npos) {
        m_Occluders.AddOccluder(pObject);
        pObject->SetOcclusionTest(false);
        pObject->SetVisible(false);
    }
}

void Scene::RemoveObject(Object* pObject)
{
    if (!pObject)
        return;
    if (pObject->GetObjectType() == kObjectGeometry)
        m_RenderQueue.RemoveObject(static_cast<GeomObject*>(pObject));
    // Searched by pointer, not by name, so that a refused duplicate cannot take out the object
    // that holds its name.
    for (auto it = m_Objects.begin(); it != m_Objects.end(); ++it)
        if (it->second == pObject) {
            m_Objects.erase(it);
            return;
        }
}

Object* Scene::FindObject(const std::string& name, int kind) const
{
    const auto found = m_Objects.find(name);
    if (found == m_Objects.end())
        return nullptr;
    Object* pObject = found->second;
    // kObjectPlain accepts any type. Other kinds must match exactly, which the static_casts in the
    // typed finders rely on.
    return kind == kObjectPlain || pObject->GetObjectType() == kind ? pObject : nullptr;
}

GeomObject* Scene::FindGeomObject(const std::string& name) const
{
    return static_cast<GeomObject*>(FindObject(name, kObjectGeometry));
}

Light* Scene::FindLight(const std::string& name) const
{
    return static_cast<Light*>(FindObject(name, kObjectLight));
}

Camera* Scene::FindCamera(const std::string& name) const
{
    return static_cast<Camera*>(FindObject(name, kObjectCamera));
}

void Scene::ForEachObject(const std::string& pattern, const std::function<void(Object*)>& callback)
{
    const Platform::CRegex expression(pattern, "Scene object name pattern");
    // The callback runs inside the loop over the map, so it must not remove the object it is
    // given.
    for (auto& [name, pObject] : m_Objects)
        if (expression.FullMatch(name))
            callback(pObject);
}

Material* Scene::FindMaterial(const std::string& name) const
{
    const auto found = m_Materials.find(name);
    return found == m_Materials.end() ? nullptr : found->second.get();
}

void Scene::AddMaterial(const std::string& name, std::unique_ptr<Material> pMaterial)
{
    // An existing material of that name is destroyed here, so pointers to it from FindMaterial or
    // GetMaterialByIndex become invalid.
    m_Materials[name] = std::move(pMaterial);
}

Material* Scene::GetMaterialByIndex(size_t i) const
{
    // The index must be below the number of materials, as stepping past the end is undefined.
    return std::next(m_Materials.begin(), static_cast<std::ptrdiff_t>(i))->second.get();
}

void Scene::ForEachMaterial(const std::string& pattern,
                            const std::function<void(Material*)>& callback)
{
    const Platform::CRegex expression(pattern, "Scene material name pattern");
    for (auto& [name, pMaterial] : m_Materials)
        if (expression.FullMatch(name))
            callback(pMaterial.get());
}

Material* Scene::GetDefaultMaterial()
{
    if (!m_pDefaultMaterial)
        m_pDefaultMaterial = std::make_unique<Material>("Default");
    // Made on the first call and held outside the material map, so lookups by name, index or
    // pattern do not return it.
    return m_pDefaultMaterial.get();
}

void Scene::AssignLightIndices(SceneLightList& list)
{
    int32_t next = 0;
    // Enabled lights are numbered without gaps: on, off, on gives 0, -1, 1.
    for (Light* pLight : list.GetLights())
        pLight->SetIndex(pLight->IsEnabled() ? next++ : -1);
}

void Scene::SetLightList(SceneLightList* pList)
{
    if (m_bOwnsLightList)
        delete m_pLightList;
    m_bOwnsLightList = false;
    m_pLightList = pList;
    // The new list is borrowed, not owned, and must outlive its use here. Lights already in it
    // stay in front and so take the lower indices.
    for (Light* pLight : m_Lights)
        m_pLightList->GetLights().push_back(pLight);
    AssignLightIndices(*m_pLightList);
}

void Scene::SetAllLightsEnabled(bool bEnabled)
{
    for (Light* pLight : m_Lights)
        bEnabled ? pLight->Enable() : pLight->Disable();
    // Only this scene's lights are switched, but the numbering runs over the whole list, including
    // lights others put there.
    AssignLightIndices(*m_pLightList);
}

void Scene::EnableAllLights()
{
    SetAllLightsEnabled(true);
}

void Scene::DisableAllLights()
{
    SetAllLightsEnabled(false);
}

void Scene::AddLoadHook(const std::string& pattern, std::function<void(int)> callback)
{
    // A second hook with the same pattern text replaces the first.
    m_LoadHooks[pattern] = {Platform::CRegex(pattern, "Scene load hook pattern"),
                            std::move(callback)};
}

void Scene::RunLoadHooks(const std::string& name, int begin) const
{
    // Each matching hook runs, not just the first, and gets the begin value unchanged.
    for (const auto& [text, hook] : m_LoadHooks)
        if (hook.pattern.FullMatch(name))
            hook.callback(begin);
}

bool Scene::NameMatchesAnyPattern(const std::string& name) const
{
    for (const Platform::CRegex& pattern : m_NamePatterns)
        if (pattern.FullMatch(name))
            return true;
    return false;
}
