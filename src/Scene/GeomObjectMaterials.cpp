/*
 * Applies material queries and changes to an object's meshes, with transparency judged by the
 * first mesh alone. Materials are held by pointer and can be shared, so a new frame rate or alpha
 * reference shows on every mesh using that material.
 */
#include "Effects/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

bool GeomObject::IsTransparent()
{
    const Material* pMaterial = m_Meshes.empty() ? nullptr : m_Meshes.front()->GetMaterial();
    return pMaterial && pMaterial->HasAlpha();
}

void GeomObject::ReplaceMaterial(Material* pNew, const Material* pOld)
{
    for (Mesh* pMesh : m_Meshes)
        if (pMesh->GetMaterial() == pOld)
            pMesh->SetMaterial(pNew);
}

void GeomObject::SetMapFrameRate(unsigned rate, MapId id)
{
    for (Mesh* pMesh : m_Meshes)
        if (Material* pMaterial = pMesh->GetMaterial())
            pMaterial->SetMapFrameRate(rate, id);
}

void GeomObject::SetAlphaRef(std::int32_t value)
{
    for (Mesh* pMesh : m_Meshes)
        if (Material* pMaterial = pMesh->GetMaterial())
            pMaterial->SetAlphaRef(value);
}
