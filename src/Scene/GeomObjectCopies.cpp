#include "Effects/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Scene/SoftwareMesh.h"
#include "Utils/Log.h"

GeomObject::GeomObject(const GeomObject& source, std::string name, bool bCopyMeshes)
    : Object(source.GetName())
{
    *this = source;
    BecomeClone(std::move(name));
    // The octree holds the source, not the copy: a copy marked static or culled would never be
    // drawn, since no cull clears a flag of an object outside the tree. It joins the tree at
    // the next rebuild.
    SetStatic(false);
    m_bOctreeCulled = false;
    // The assignment copied the source's pointers without counting them, and its render-queue
    // parts, which draw the source.
    m_Parts.clear();
    m_Meshes.clear();
    for (const Mesh* pSource : source.m_Meshes) {
        Mesh* pMesh = bCopyMeshes ? pSource->Clone() : new Mesh(*pSource);
        pMesh->SetOwner(this, static_cast<unsigned>(m_Meshes.size()));
        pMesh->AddRef();
        m_Meshes.push_back(pMesh);
    }
    for (MeshKeyFrame& frame : m_KeyFrames)
        for (SoftwareMesh* pMesh : frame.Meshes)
            pMesh->AddRef();
}

// The scene's material named after the source's with the suffix, made as a copy the first time,
// so that every clone with one suffix shares it.
static Material* CopyMaterial(const Material* pSource, const std::string& suffix, Scene& scene)
{
    if (!pSource)
        return nullptr;
    const std::string name = pSource->GetName() + suffix;
    if (Material* pExisting = scene.FindMaterial(name))
        return pExisting;
    scene.AddMaterial(name, std::make_unique<Material>(*pSource, name));
    return scene.FindMaterial(name);
}

GeomObject* GeomObject::Clone(const std::string& suffix, Scene* pScene, Object* pParent,
                              bool bCopyMeshes, bool bAttach, bool bRecursive)
{
    if (!m_Meshes.empty() && !pScene) {
        LogPrint(&g_Log, "Object %s: cannot be cloned without a scene for its materials\n",
                 GetName().c_str());
        return nullptr;
    }
    auto* pCopy = new GeomObject(*this, GetName() + suffix, bCopyMeshes);
    for (Mesh* pMesh : pCopy->m_Meshes)
        pMesh->SetMaterial(CopyMaterial(pMesh->GetMaterial(), suffix, *pScene));
    // Read before attaching: the copy may be hung below this very object.
    const std::vector<Object*> children = m_Children;
    if (bAttach)
        if (Object* pTarget = pParent ? pParent : m_pParent)
            pTarget->AddChild(pCopy);
    if (bRecursive)
        for (Object* pChild : children)
            if (pChild->GetObjectType() == kObjectGeometry)
                static_cast<GeomObject*>(pChild)->Clone(suffix, pScene, pCopy, bCopyMeshes, bAttach,
                                                        bRecursive);
    if (pScene && bAttach)
        pScene->AddObject(pCopy);
    return pCopy;
}
