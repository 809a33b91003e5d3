// The scene's materials: one per pack material, kept by name; meshes bound by name, a mesh naming
// a missing material getting a default one of its own; all released with the scene; their tuning
// values under the scene's key, registered again after an effect reload.
#include "../Objects/SceneObjectTestSupport.h"
#include "MaterialTestSupport.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"

#include <cstring>

namespace {

// One triangle of the format (position first, the rest zero) using the material.
ScenePack::Mesh Triangle(const std::string& material, DWORD format)
{
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(static_cast<int>(format));
    mesh.set_numvertices(3);
    std::string vertices(3 * D3DXGetFVFVertexSize(format), '\0');
    const float x = 1.0f;
    std::memcpy(vertices.data(), &x, 4);
    mesh.set_vertices(vertices);
    const uint16_t indices[] = {0, 1, 2};
    mesh.set_numindices(3);
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof indices));
    return mesh;
}

// The pack is served by the main storage from the fixture storage.
class MaterialSceneTest : public CMaterialTest {
protected:
    void SetUp() override
    {
        CMaterialTest::SetUp();
        GetMainStorage()->AddStorage(&m_Packs, false);
    }
    void TearDown() override
    {
        GetMainStorage()->RemoveStorage(&m_Packs);
        DropBufferPools();
        CMaterialTest::TearDown();
    }

    CFixtureStorage m_Packs;
};

TEST_F(MaterialSceneTest, MeshesBindTheScenesMaterialsByNameAndMissingOnesShareTheDefault)
{
    ScenePack::Scene pack;
    auto* pImage = pack.add_textureimage();
    pImage->set_name("grey.tga");
    const std::vector<BYTE> tga = TextureFixtures::MakeTga(4, 4, std::vector<BYTE>(48, 0x80));
    pImage->set_data(std::string(tga.begin(), tga.end()));
    // The light map reads texture-coordinate set 1.
    ScenePack::Material lit = PackMaterial({{"Light", 0}});
    lit.set_name("Lit");
    lit.mutable_texturemap(0)->set_texcoordchannel(1);
    *pack.add_material() = lit;
    ScenePack::Material plain = PackMaterial();
    plain.set_name("Plain");
    *pack.add_material() = plain;
    auto* pGeom = pack.add_geomobject();
    *pGeom->mutable_object() = PackObject("G");
    auto* pFrame = pGeom->add_meshframe();
    pFrame->set_time(0);
    *pFrame->add_mesh() = Triangle("Lit", D3DFVF_XYZ | D3DFVF_TEX1);
    *pFrame->add_mesh() = Triangle("Gone", D3DFVF_XYZ);
    *pFrame->add_mesh() = Triangle("Gone", D3DFVF_XYZ);
    *pFrame->add_mesh() = Triangle("Plain", D3DFVF_XYZ);
    const std::string bytes = pack.SerializePartialAsString();
    m_Packs.Put("m.sss", bytes);

    auto pScene = std::make_unique<Scene>(m_pDevice.Get());
    pScene->Load("m.sss", nullptr);
    ASSERT_EQ(pScene->GetMaterialCount(), 2u);
    EXPECT_EQ(pScene->GetMaterialByIndex(0)->GetName(), "Lit");
    EXPECT_EQ(pScene->FindMaterial("Gone"), nullptr);
    Material* pLit = pScene->FindMaterial("Lit");
    ASSERT_NE(pLit, nullptr);
    GeomObject* pObject = pScene->FindGeomObject("G");
    ASSERT_NE(pObject, nullptr);
    ASSERT_EQ(pObject->GetMeshCount(), 4u);
    EXPECT_EQ(pObject->GetMesh(0)->GetMaterial(), pLit);
    EXPECT_EQ(pObject->GetMesh(3)->GetMaterial(), pScene->FindMaterial("Plain"));
    Material* pGone1 = pObject->GetMesh(1)->GetMaterial();
    Material* pGone2 = pObject->GetMesh(2)->GetMaterial();
    ASSERT_TRUE(pGone1 && pGone2);
    // Missing materials share the scene's one default material.
    EXPECT_EQ(pGone1, pGone2);
    EXPECT_EQ(pGone1, pScene->GetDefaultMaterial());
    EXPECT_EQ(pGone1->GetName(), "Default");
    EXPECT_TRUE(pGone1->IsTwoSided());
    // A mesh with one texture-coordinate set reads the light map from set 0.
    ASSERT_TRUE(pLit->IsMapEnabled(kMapLight));
    EXPECT_EQ(pLit->GetEffect().GetMap(kMapLight).GetTexCoordIndex(), 0u);
    std::vector<std::string> names;
    pScene->ForEachMaterial("P.*",
                            [&](Material* pMaterial) { names.push_back(pMaterial->GetName()); });
    EXPECT_EQ(names, std::vector<std::string>{"Plain"});
    // Under AddressSanitizer this also proves that the scene frees every material once.
    pScene.reset();
}

// A material's tunable value is reached under the scene's material key, a bump material's under
// its group's key; a reloaded effect reaches a bound scene only, which selects it again and hands
// it the current values.
TEST_F(MaterialSceneTest, MaterialsAreTunedUnderTheSceneAndRegisteredAgainAfterAReload)
{
    m_Storage.Put(
        "a.xml",
        EffectText("BasicTuned", {},
                   {TechniqueText("T", 1, ConstantText("C", "Float4", "ParamX=\"Factor\""))}));
    ScenePack::Scene pack;
    for (const char* name : {"Bump_Ice_02", "Snow 1.a"}) {
        ScenePack::Material material = PackMaterial();
        material.set_name(name);
        *pack.add_material() = material;
    }
    m_Packs.Put("m.sss", pack.SerializePartialAsString());
    TuningControl tuning;
    auto pScene = std::make_unique<Scene>(m_pDevice.Get());
    pScene->Load("m.sss", nullptr);
    Material* pBump = pScene->FindMaterial("Bump_Ice_02");
    Material* pSnow = pScene->FindMaterial("Snow 1.a");
    ASSERT_TRUE(pBump && pSnow);
    const auto factor = [](Material* pMaterial) {
        return pMaterial->GetTechnique()->GetVariable("C")->GetVector().x;
    };
    const auto reload = [&] {
        auto effect =
            std::make_shared<Effect>(*GetEffectManager(&m_Storage)->FindEffectByName("BasicTuned"));
        GetEffectManager(&m_Storage)->NotifyObservers(effect);
    };
    const std::string snowKey = "Scene.Materials.Snow_1_a.Factor";
    // Unbound: the material is marked for selection, the tuning tree stays empty.
    reload();
    EXPECT_TRUE(pSnow->IsDirty());
    EXPECT_FALSE(tuning.HasLeaf(snowKey));

    pScene->BindTuning(&tuning, "Scene.");
    EXPECT_FALSE(pSnow->IsDirty());
    tuning.NotifyValueChanged(snowKey, 0.5f);
    EXPECT_EQ(factor(pSnow), 0.5f);
    tuning.NotifyValueChanged("BumpMaterials.Ice.Factor", 0.25f);
    EXPECT_EQ(factor(pBump), 0.25f);
    EXPECT_EQ(factor(pSnow), 0.5f);

    tuning.GetValue(snowKey, 0.0f)->Set(2.0f);
    reload();
    EXPECT_FALSE(pSnow->IsDirty());
    EXPECT_EQ(factor(pSnow), 2.0f);
    pScene.reset();
    // Under AddressSanitizer a handler left with the scene's material would write freed memory.
    tuning.InvokeAllChangeHandlers();
}

}  // namespace
