// What the animation controller and the unit ask of and set on a geometry object they skin.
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

// Skinned vertices leave the bind-pose bounds: while the CPU skins them no frustum or occlusion
// test may hide the meshes.
inline void SetMeshVisibilityTests(GeomObject& object, bool bTest)
{
    for (size_t i = 0; i < object.GetMeshCount(); ++i)
        object.GetMesh(i)->SetVisibilityTest(bTest);
}
