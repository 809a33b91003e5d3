// The scene container: adding, lookups by name and kind, the light numbering and the name
// patterns, on the recording device.
#include "Scene/Scene.h"
#include "../Graphics/GraphicsTestSupport.h"
#include "../Objects/SceneObjectTestSupport.h"
#include "Objects/Camera.h"
#include "Objects/Light.h"
#include "Scene/GeomObject.h"
#include "Scene/NoiseModifiers.h"

namespace {

// Fills scenes by hand, without loading a pack, and checks what adding, removing, updating and
// destroying do to lookups, the root's children, light numbers and the published camera and
// lights. A scene takes over an object that AddObject accepts; a refused or removed one is left to
// the caller, which is why some tests delete objects and others do not. Publishing happens in
// UpdateWithoutDrawing, so the scene updated last is the one that global getters return.
Light* NewLight(const std::string& name)
{
    ScenePack::Light message;
    *message.mutable_object() = PackObject(name);
    message.set_type(ScenePack::Light::POINT);
    return new Light(message);
}

class SceneTest : public CRecordingDeviceTest {};

TEST_F(SceneTest, ARefusedDuplicateChangesNothingAndStaysTheCallers)
{
    Scene scene(m_pDevice.Get());
    auto* pFirst = new GeomObject("Hut");
    scene.AddObject(pFirst);
    // Null is ignored by both calls; the object count below stays at one.
    scene.AddObject(nullptr);
    scene.RemoveObject(nullptr);
    // A light with the name of a geometry object: names must be unique across kinds.
    Light* pSecond = NewLight("Hut");
    const CLogMark mark;
    scene.AddObject(pSecond);
    const std::string line = "ERROR: object \"Hut\" already exists in the scene!\n";
    ASSERT_NE(mark.Text().find(line), std::string::npos);
    // Searches again from one character past the first hit, so a second copy of the line would be
    // found.
    EXPECT_EQ(mark.Text().find(line, mark.Text().find(line) + 1), std::string::npos);
    EXPECT_EQ(scene.GetObjectCount(), 1u);
    EXPECT_EQ(scene.FindObject("Hut", kObjectPlain), pFirst);
    EXPECT_EQ(scene.GetRoot()->GetChildren(), std::vector<Object*>{pFirst});
    EXPECT_EQ(pSecond->GetParent(), nullptr);
    EXPECT_TRUE(scene.GetLights().empty());
    EXPECT_FALSE(pSecond->IsEnabled());
    // The refused light was never linked or listed, so nothing else holds it.
    delete pSecond;
}

TEST_F(SceneTest, AGoneScenesCameraAndLightsAreNoLongerPublishedAndAnotherScenesStay)
{
    auto pFirst = std::make_unique<Scene>(m_pDevice.Get());
    auto* pFirstCamera = new Camera("Camera01");
    pFirst->AddObject(pFirstCamera);
    pFirst->SetCamera(pFirstCamera);
    Scene second(m_pDevice.Get());
    // Same name as the first scene's camera, so only the pointers can tell the two apart.
    auto* pSecondCamera = new Camera("Camera01");
    second.AddObject(pSecondCamera);
    second.SetCamera(pSecondCamera);

    second.UpdateWithoutDrawing();
    // Updated last, so the first scene's camera and lights replace those of the second.
    pFirst->UpdateWithoutDrawing();
    RenderStateManager& manager = *GetRenderStateManager();
    ASSERT_EQ(GetSceneCamera(), pFirstCamera);
    ASSERT_EQ(manager.GetActiveLights(), pFirst->GetLightList());
    pFirst.reset();
    // Cleared to null; the surviving scene is not published again until its own next update.
    EXPECT_EQ(GetSceneCamera(), nullptr);
    EXPECT_EQ(GetNoiseModifierCamera(), nullptr);
    EXPECT_EQ(manager.GetActiveLights(), nullptr);

    // A scene that published nothing takes nothing away.
    second.UpdateWithoutDrawing();
    {
        Scene other(m_pDevice.Get());
    }
    EXPECT_EQ(GetSceneCamera(), pSecondCamera);
    EXPECT_EQ(manager.GetActiveLights(), second.GetLightList());
}

TEST_F(SceneTest, LookupsNeedTheExactNameAndKindAndBillboardPrefixesApply)
{
    Scene scene(m_pDevice.Get());
    scene.AddObject(NewLight("Lamp"));
    auto* pTree = new GeomObject("bb_Tree");
    auto* pBush = new GeomObject("bb2_Bush");
    auto* pChild = new GeomObject("Leaf");
    // Joined before either is added, so the leaf already has a parent when AddObject sees it and
    // is not moved below the root.
    pTree->AddChild(pChild);
    for (GeomObject* pObject : {pTree, pBush, pChild})
        scene.AddObject(pObject);

    EXPECT_EQ(scene.FindGeomObject("Lamp"), nullptr);
    EXPECT_EQ(scene.FindCamera("Lamp"), nullptr);
    ASSERT_NE(scene.FindLight("Lamp"), nullptr);
    EXPECT_EQ(scene.FindObject("Lamp", kObjectPlain), scene.FindLight("Lamp"));
    EXPECT_EQ(scene.FindGeomObject("lamp"), nullptr);
    EXPECT_EQ(scene.FindGeomObject("Leaf"), pChild);

    EXPECT_TRUE(pTree->IsBillboard());
    EXPECT_FALSE(pTree->GetBillboardFacesCameraPosition());
    EXPECT_TRUE(pBush->IsBillboard());
    EXPECT_TRUE(pBush->GetBillboardFacesCameraPosition());
    EXPECT_FALSE(pChild->IsBillboard());
    // Only parentless objects hang below the root.
    EXPECT_EQ(pChild->GetParent(), pTree);
    // Lamp, bb_Tree and bb2_Bush; the leaf stays below its tree.
    EXPECT_EQ(scene.GetRoot()->GetChildren().size(), 3u);

    std::vector<std::string> visited;
    scene.ForEachObject("bb.*", [&](Object* pObject) { visited.push_back(pObject->GetName()); });
    // Visited in name order, not adding order: the character 2 sorts before the underscore.
    EXPECT_EQ(visited, (std::vector<std::string>{"bb2_Bush", "bb_Tree"}));

    scene.RemoveObject(pChild);
    EXPECT_EQ(scene.FindGeomObject("Leaf"), nullptr);
    EXPECT_EQ(pChild->GetParent(), pTree);
    // RemoveObject ended only the lookup by name. The tree still points to the leaf and must let
    // go before the delete.
    pTree->RemoveChild(pChild);
    delete pChild;
}

TEST_F(SceneTest, LightsAreEnabledAndNumberedInAddingOrderAndSharedListsNumberTogether)
{
    Scene scene(m_pDevice.Get());
    std::vector<Light*> lights;
    // Names out of alphabetical order, so numbering by name would show up as wrong indices.
    for (const char* name : {"C", "A", "B"}) {
        lights.push_back(NewLight(name));
        scene.AddObject(lights.back());
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lights[i]->GetIndex(), i);
        EXPECT_TRUE(lights[i]->IsEnabled());
        EXPECT_EQ(lights[i]->GetDevice(), m_pDevice.Get());
    }
    scene.DisableAllLights();
    for (Light* pLight : lights)
        EXPECT_EQ(pLight->GetIndex(), -1);
    scene.EnableAllLights();
    lights[1]->Disable();
    Scene::AssignLightIndices(*scene.GetLightList());
    // With A disabled, C keeps 0 and B moves up from 2 to 1, leaving no gap.
    EXPECT_EQ(lights[2]->GetIndex(), 1);

    Scene joining(m_pDevice.Get());
    Light* pJoiner = NewLight("D");
    joining.AddObject(pJoiner);
    joining.SetLightList(scene.GetLightList());
    // The joiner goes to the end of the shared list: C is 0, B is 1, D is 2. The disabled A takes
    // no number but still counts among the four lights.
    EXPECT_EQ(pJoiner->GetIndex(), 2);
    EXPECT_EQ(scene.GetLightList()->GetLights().size(), 4u);
}

TEST_F(SceneTest, NamePatternsMatchWholeNamesOnly)
{
    Scene scene(m_pDevice.Get());
    EXPECT_FALSE(scene.NameMatchesAnyPattern("Tree"));
    scene.AddNamePattern("Sn.w");
    scene.AddNamePattern("Tr.*");
    EXPECT_TRUE(scene.NameMatchesAnyPattern("Tree"));
    EXPECT_TRUE(scene.NameMatchesAnyPattern("Snow"));
    // Sn.w matches the first four letters, which is not enough.
    EXPECT_FALSE(scene.NameMatchesAnyPattern("Snowdrift"));
    EXPECT_EQ(static_cast<TextureMapScene&>(scene).GetDevice(), m_pDevice.Get());
}

}  // namespace
