// The title's scene rigging: the sky as far objects of the landscape's render queue, the
// harness's skins and physics, the reindeer's ambient colour, and the team's physics step in
// the frame.
#include "Effects/TextureMap.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/SkeletalAnimationModifier.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <cmath>

namespace {

// Calls back for every geometry object of the scene whose whole name matches, in name order.
void ForEachGeomObject(Scene& scene, const std::string& pattern,
                       const std::function<void(GeomObject&)>& callback)
{
    scene.ForEachObject(pattern, [&callback](Object* pObject) {
        if (pObject->GetObjectType() == kObjectGeometry)
            callback(*static_cast<GeomObject*>(pObject));
    });
}

}  // namespace

void CNivorDorvinApp::InitSkybox(const char* pack, Scene::CLoadingProgressHandler* pProgress)
{
    // The sky is seen whole and close to the eye: it loads at its stored size with one level,
    // whatever the settings make of the other textures.
    UINT diffuse = 0;
    UINT diffuseAlpha = 0;
    UINT light = 0;
    UINT alpha = 0;
    Map::GetMipLevels(&diffuse, &diffuseAlpha, &light, &alpha);
    Map::SetMipLevels(1, 1, light, alpha);
    Map::SetTextureSizeModifier(nullptr);
    m_pSkyboxScene->Load(pack, pProgress);
    LogPrint(&g_Log, "Skybox scene %s loaded.\n", pack);
    Map::SetMipLevels(diffuse, diffuseAlpha, light, alpha);
    Map::SetTextureSizeModifier(this);

    ForEachGeomObject(*m_pSkyboxScene, ".*", [this](GeomObject& object) {
        auto pFar = std::make_shared<FarObject>(&object);
        pFar->SetOrder(0);
        // The sky's faces are opaque: only the pixels the land leaves free are shaded.
        pFar->SetOpaqueBackdrop(true);
        m_SkyboxObjects.push_back(pFar);
        m_pMainScene->GetRenderQueue().AddObject(pFar.get());
        object.GetRenderStates().DisableFog();
    });
}

void CNivorDorvinApp::InitHarness()
{
    for (const char* name : {"Shape03", "Rein01"}) {
        GeomObject* pObject = m_pSleighScene->FindGeomObject(name);
        if (!pObject) {
            LogPrint(&g_Log, "Init harness: the sleigh scene has no %s; it is not skinned\n", name);
            continue;
        }
        auto pSkin = std::make_unique<SkeletalAnimationModifierSSE>(m_pSleighScene.get());
        pObject->AddModifier(pSkin.get());
        m_HarnessSkins.push_back(std::move(pSkin));
        // The skin reaches wherever its bones go: neither its bind-pose box nor the octree
        // knows where that is.
        pObject->SetOctreeCullable(false);
        for (size_t i = 0; i < pObject->GetMeshCount(); ++i)
            pObject->GetMesh(i)->SetVisibilityTest(false);
        pObject->ClearAmbientColor();
    }
    m_pSleighScene->GetRoot()->UpdateHierarchy();
    ForEachGeomObject(*m_pSleighScene, "Sbruya_box.*",
                      [](GeomObject& object) { object.ClearAmbientColor(); });
}

void CNivorDorvinApp::InitPhysics()
{
    // The bodies start from the current transforms, without skinning.
    SetModifiersEnabled(false);
    m_pSleighScene->GetRoot()->UpdateHierarchy();
    SetModifiersEnabled(true);
    m_Physics.RegisterTuning(m_TuningControl);
    Object* pReference = m_pSleighScene->FindObject("PathMoveDummy03", kObjectPlain);
    if (pReference)
        m_Physics.SetReferenceObject(pReference);
    else
        LogPrint(&g_Log, "Init physics: the sleigh scene has no PathMoveDummy03; the harness is "
                         "simulated in world space\n");
    m_Physics.Init(*m_pSleighScene);
    ForEachGeomObject(*m_pSleighScene, "GeoSphere.*",
                      [this](GeomObject& object) { m_Physics.AddSphereBody(&object); });
}

void CNivorDorvinApp::InitDeerMeshes()
{
    const std::string stem = "Ambient.";
    bool first = true;
    for (const char* pattern : {R"(Deer(\d+)mesh(\d+))", R"(Deer(\d+)boroda(\d+))"}) {
        ForEachGeomObject(*m_pSleighScene, pattern, [&](GeomObject& object) {
            GeomObject* pObject = &object;
            // One line an edit, from the first object's handler.
            const bool bReport = first;
            first = false;
            m_TuningControl.AddChangeHandler3(
                stem + "r", stem + "g", stem + "b",
                [pObject, bReport](float r, float g, float b) {
                    // A value that is no number keeps the colour the objects had.
                    if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) {
                        if (bReport)
                            LogPrint(&g_Log,
                                     "Ambient colour of the reindeer: %s is not finite; "
                                     "the colour is kept\n",
                                     !std::isfinite(r)   ? "r"
                                     : !std::isfinite(g) ? "g"
                                                         : "b");
                        return;
                    }
                    pObject->SetAmbientColor(FloatsToD3DColor(r, g, b, 1.0f));
                },
                m_SceneTuningOwner.GetKey());
        });
    }
}

void CNivorDorvinApp::UpdateTeamPhysics(float elapsedSeconds)
{
    // The skins deform in the team pass, after the physics has moved their bones.
    SkeletalAnimationModifierSSE::SetSkinningEnabled(false);
    m_pSleighScene->GetRoot()->UpdateHierarchy();
    m_Physics.Update(elapsedSeconds);
    SkeletalAnimationModifierSSE::SetSkinningEnabled(true);
}
