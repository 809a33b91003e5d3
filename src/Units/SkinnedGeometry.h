// Two questions the animation controller and the unit ask of a geometry object they skin.
#pragma once

#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

// True also without meshes: then nothing is left for CPU skinning either.
inline bool AllMeshesSkinOnHardware(const GeomObject& object)
{
    for (size_t i = 0; i < object.GetMeshCount(); ++i)
        if (!object.GetMesh(i)->IsHardwareSkinning())
            return false;
    return true;
}

// The object and its geometry children, and theirs in turn.
inline void SetVisibleRecursively(GeomObject& object, bool bVisible)
{
    object.SetVisible(bVisible);
    for (Object* pChild : object.GetChildren())
        if (pChild->GetObjectType() == kObjectGeometry)
            SetVisibleRecursively(static_cast<GeomObject&>(*pChild), bVisible);
}
