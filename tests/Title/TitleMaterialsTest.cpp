// The title's material set-up over scenes built here and effects held in memory: the team's
// materials by name prefix with their bump values and ambient colour, the towns' glowing windows
// and their factor, and the river's cube and controller.
#include "Title/TitleMaterials.h"

#include "Effects/MaterialTestSupport.h"
#include "Graphics/RenderStateManager.h"
#include "Graphics/VideoMemory.h"
#include "Scene/GeomObject.h"
#include "Scene/MeshTestSupport.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/TuningControl.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// PutTeamEffect writes one constant for each of these names into the team's effects. Value looks
// variables up by name in the selected technique, so a name a test reads through it has to be in
// here.
const std::vector<std::string> kBumpVariables = {"SpecularPower", "FresnelPower",  "DiffuseColor",
                                                 "SpecularColor", "SpecularLevel", "DiffuseLevel"};
// The variables of the in-memory "RiverDiffuseBump" effect. The river test reads "SpecularPower"
// and "LightPosition" back through Value, so dropping either would break its lookup.
const std::vector<std::string> kRiverVariables = {
    "LightPosition", "FogDensitySquare", "fvDiffuseColor", "SpecularPower",
    "FresnelPower",  "BumpStrength",     "fvSpecularColor"};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class TitleMaterialsTest : public CMaterialTest {
protected:
    void SetUp() override
    {
        CMaterialTest::SetUp();
        // The team's effects want Diffuse and Bump; a plain Diffuse material finds only Basic.
        for (const char* pName : {"MetalWoodPlasticEffect", "MetalWoodPlasticEffectTransparence",
                                  "MetalWoodPlasticEffectTransparenceWithoutSpecular"})
            PutTeamEffect(pName);
        // Needs only Diffuse, so a material that keeps the "Basic.*" pattern still finds an
        // effect.
        PutEffect("BasicDiffuse", {"Diffuse"}, "T", {});
        PutEffect("IlluminateTexture", {"Diffuse", "Light", "EnvironmentAlpha"}, "T", {});
        // Wants Environment besides Diffuse and Bump. The river's materials are built with the
        // last two only, so this effect fits them once InitRiver has enabled their Environment
        // map.
        PutEffect("RiverDiffuseBump", {"Diffuse", "Bump", "Environment"}, "BumpPass",
                  kRiverVariables);
        // The application looks up effects and "Environment.dds" through the main storage, so the
        // test's files have to be reachable there before a set-up method runs. A test may still
        // put files into m_Storage later, as the river test does.
        GetMainStorage()->AddStorage(&m_Storage, true);
        m_pApp = std::make_unique<CNivorDorvinApp>("");
        // The main scene's pointer carries its own deleter, so the scene and the way to delete it
        // are assigned together. The sleigh scene is a plain unique_ptr.
        m_pApp->m_pMainScene = {new Scene(m_pDevice.Get()), [](Scene* pScene) { delete pScene; }};
        m_pApp->m_pSleighScene = std::make_unique<Scene>(m_pDevice.Get());
    }
    // The application goes first, because it holds the scenes and textures made on the device that
    // the base class tears down last. The storage has to be taken out as well: the main storage
    // was given a pointer into this fixture, and gtest destroys the fixture after each test.
    void TearDown() override
    {
        m_pApp.reset();
        GetMainStorage()->RemoveStorage(&m_Storage);
        DropBufferPools();
        CMaterialTest::TearDown();
    }

    // Stores "<name>.xml" holding an effect with the given condition maps and a single technique.
    // Each variable adds one constant to the technique's text; an empty list leaves it without
    // any.
    void PutEffect(const std::string& name, const std::vector<std::string>& maps,
                   const std::string& technique, const std::vector<std::string>& variables)
    {
        std::string body;
        for (const std::string& variable : variables)
            body += ConstantText(variable);
        m_Storage.Put(name + ".xml", EffectText(name, maps, {TechniqueText(technique, 1, body)}));
    }
    // A meta effect over Diffuse and Bump reading the six bump variables, its technique named
    // after the three coordinate sets the set-up gives it ("1_2_0").
    void PutTeamEffect(const std::string& name)
    {
        // This text ends up inside a single-quoted Lua string below, so a single quote or a line
        // break in what ConstantText returns would break the script.
        std::string body;
        for (const std::string& variable : kBumpVariables)
            body += ConstantText(variable);
        // The Lua part prints the technique when it is run, with the three index variables joined
        // by underscores as its name. Indices 1, 2 and 0 therefore give "1_2_0", which lets a test
        // read from the technique's name what values arrived.
        m_Storage.Put(name + ".xml",
                      "<Effect><Name>" + name +
                          "</Name><Condition><Texture>Diffuse</Texture><Texture>Bump</Texture>"
                          "</Condition><lua>print('<Technique><Name>' .. "
                          "Variable.BumpTexCoordIndex .. '_' .. Variable.LightTexCoordIndex .. "
                          "'_' .. Variable.EnvironmentAlphaTexCoordIndex .. '</Name><Pass>" +
                          body + "</Pass></Technique>')</lua></Effect>");
    }
    // A material of the scene with these maps enabled.
    static Material& AddMaterial(Scene& scene, const std::string& name,
                                 const std::vector<MapId>& maps)
    {
        auto pMaterial = std::make_unique<Material>(name);
        for (MapId id : maps)
            pMaterial->EnableMap(id, true);
        // The reference is taken before the move, since pMaterial is null afterwards. It refers to
        // the material itself, so it holds for as long as the scene keeps that material.
        Material& material = *pMaterial;
        scene.AddMaterial(name, std::move(pMaterial));
        return material;
    }
    // An object with one triangle mesh per material name.
    static GeomObject& AddObject(Scene& scene, const std::string& name,
                                 const std::vector<std::string>& materials)
    {
        // A name listed twice gives two meshes with the same material. The ambient test relies on
        // this to get two handlers from one object.
        std::vector<ScenePack::Mesh> meshes;
        for (const std::string& material : materials)
            meshes.push_back(PackMesh(kStaticFormat, kQuad, {0, 1, 2}, material));
        // Handed over to the scene as a raw pointer; the tests keep only the reference and delete
        // nothing.
        auto* pObject = new GeomObject(PackGeom(name, meshes), &scene);
        scene.AddObject(pObject);
        return *pObject;
    }
    // Writing through the pointer alone tells nobody, so the key's handlers are run afterwards.
    // Called before a set-up method, this merely prepares the value the set-up will find; called
    // after it, it acts as a live edit.
    void Tune(const std::string& key, float value)
    {
        *m_pApp->m_TuningControl.GetValuePtr(key, 0.0f) = value;
        m_pApp->m_TuningControl.InvokeChangeHandlers(key);
    }
    // Reads from the technique the material has at this moment, so the material must have an
    // effect selected and the technique must hold the variable; neither is checked. A single
    // number comes back in all four components, for example 7 as (7, 7, 7, 7).
    static D3DXVECTOR4 Value(Material& material, const char* pName)
    {
        return material.GetTechnique()->GetVariable(pName)->GetVector();
    }

    std::unique_ptr<CNivorDorvinApp> m_pApp;
};

// Covers the choice by prefix, the fallback when the group's effect does not fit, and the
// coordinate sets passed on to the effect. All cases share one scene and one InitMaterials call,
// so the number of bump objects can only be checked as a sum.
TEST_F(TitleMaterialsTest, TheTeamsMaterialsTakeTheirGroupsEffectInPrefixOrder)
{
    Scene& scene = *m_pApp->m_pSleighScene;
    struct Case {
        const char* name;
        std::vector<MapId> maps;
        const char* pattern;  // after the set-up
        const char* effect;   // selected at the next use
        size_t groups;        // bump objects made for it
    };
    // "Metal2Chrome" starts with both "Metal" and "Metal2" and so gets two bump objects.
    // "MetalPlain" gets one as well, although its missing Bump map leaves it on the "Basic.*"
    // pattern: the prefix alone decides the count.
    const std::vector<Case> cases = {
        {"Metal2Chrome",
         {kMapDiffuse, kMapBump},
         "MetalWoodPlasticEffect",
         "MetalWoodPlasticEffect",
         2},
        {"S_glasses_Left",
         {kMapDiffuse, kMapBump},
         "MetalWoodPlasticEffectTransparence",
         "MetalWoodPlasticEffectTransparence",
         1},
        {"D_fur_01",
         {kMapDiffuse, kMapBump},
         "MetalWoodPlasticEffectTransparenceWithoutSpecular",
         "MetalWoodPlasticEffectTransparenceWithoutSpecular",
         1},
        {"Wood", {kMapDiffuse, kMapBump}, "MetalWoodPlasticEffect", "MetalWoodPlasticEffect", 1},
        // No group's effect fits a lone Diffuse map.
        {"MetalPlain", {kMapDiffuse}, "Basic.*", "BasicDiffuse", 1},
        // Case-sensitive, and only at the start of the name.
        {"metalLower", {kMapDiffuse}, "Basic.*", "BasicDiffuse", 0},
        {"OldMetal", {kMapDiffuse}, "Basic.*", "BasicDiffuse", 0},
    };
    for (const Case& c : cases)
        AddMaterial(scene, c.name, c.maps);
    // Set before InitMaterials, which copies the indices into the material's overrides. The Light
    // map is not enabled here, yet its index is passed on too; the EnvironmentAlpha index is left
    // alone and arrives as 0.
    scene.FindMaterial("Metal2Chrome")->GetEffect().GetMap(kMapBump).SetTexCoordIndex(1);
    scene.FindMaterial("Metal2Chrome")->GetEffect().GetMap(kMapLight).SetTexCoordIndex(2);

    m_pApp->InitMaterials();
    size_t groups = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material& material = *scene.FindMaterial(c.name);
        EXPECT_EQ(material.GetEffectPattern(), c.pattern);
        // The set-up is checked by its pattern first; this call then brings the selected effect in
        // line with that pattern and the enabled maps.
        material.UpdateEffect();
        EXPECT_EQ(material.GetEffect().GetName(), c.effect);
        groups += c.groups;
    }
    // The cases add up to 2 + 1 + 1 + 1 + 1 + 0 + 0 = 6 objects.
    EXPECT_EQ(m_pApp->m_BumpVariables.size(), groups);
    // The three coordinate sets reach the team's meta effect.
    Material& chrome = *scene.FindMaterial("Metal2Chrome");
    EXPECT_EQ(chrome.GetTechnique()->GetName(), "1_2_0");
    const auto& overrides = chrome.GetDwordOverrides();
    ASSERT_EQ(overrides.size(), 3u);
    EXPECT_EQ(overrides.at("BumpTexCoordIndex").value, 1);
    EXPECT_EQ(overrides.at("LightTexCoordIndex").value, 2);
    EXPECT_EQ(overrides.at("EnvironmentAlphaTexCoordIndex").value, 0);
}

// Two bump objects write to the same technique here, one for each matching prefix. After the
// set-up the "Metal2" values must stand, and from then on whichever branch was edited last.
TEST_F(TitleMaterialsTest, AMetal2MaterialHoldsTheMetal2ValuesAndFollowsBothBranches)
{
    Tune("Bump.Metal.SpecularPower", 45);
    Tune("Bump.Metal2.SpecularPower", 7);
    Tune("Bump.Metal.DiffuseColor.g", 0.7f);
    Tune("Bump.Metal2.DiffuseColor.g", 1);
    Material& chrome =
        AddMaterial(*m_pApp->m_pSleighScene, "Metal2Chrome", {kMapDiffuse, kMapBump});
    m_pApp->InitMaterials();
    ASSERT_EQ(m_pApp->m_BumpVariables.size(), 2u);
    // 7 from "Bump.Metal2" stands, not 45 from "Bump.Metal". In the colour below, red and blue
    // were not tuned and are 0, and alpha is 1.
    EXPECT_EQ(Value(chrome, "SpecularPower"), D3DXVECTOR4(7, 7, 7, 7));
    EXPECT_EQ(Value(chrome, "DiffuseColor"), D3DXVECTOR4(0, 1, 0, 1));
    // Either branch's later edit reaches the technique that is drawn.
    Tune("Bump.Metal.SpecularPower", 3);
    // Both branches write the same variable, so the later edit of "Bump.Metal" replaces the 7 from
    // "Bump.Metal2".
    EXPECT_EQ(Value(chrome, "SpecularPower"), D3DXVECTOR4(3, 3, 3, 3));
    Tune("Bump.Metal2.DiffuseColor.g", 0.5f);
    EXPECT_EQ(Value(chrome, "DiffuseColor"), D3DXVECTOR4(0, 0.5f, 0, 1));
}

// The colour belongs to the object, not to the material: one mesh with a group's material is
// enough for the whole object to get it. "Rein01" wears only "Leather", which has no group's
// prefix, and stays without.
TEST_F(TitleMaterialsTest, AmbientColourFollowsTheKeysOnEveryObjectWearingAGroupMaterial)
{
    Scene& scene = *m_pApp->m_pSleighScene;
    Material& fur = AddMaterial(scene, "D_fur_01", {kMapDiffuse, kMapBump});
    AddMaterial(scene, "Leather", {kMapDiffuse});
    GeomObject& deer = AddObject(scene, "Deer01mesh01", {"D_fur_01", "Leather", "D_fur_01"});
    GeomObject& reins = AddObject(scene, "Rein01", {"Leather"});
    Tune("Ambient.r", 0.34f);
    Tune("Ambient.g", 0.46f);
    Tune("Ambient.b", 0.6f);
    m_pApp->InitMaterials();
    EXPECT_TRUE(deer.HasAmbientColor());
    // Each channel is scaled by 255 and rounded to the nearest: 0.34 gives 86.7 and so 0x57, 0.46
    // gives 117.3 and so 0x75, 0.6 gives 0x99. Alpha is full.
    EXPECT_EQ(deer.GetAmbientColor(), 0xFF577599u);
    EXPECT_FALSE(reins.HasAmbientColor()) << "no group's material";

    // One handler per mesh wearing the material.
    TuningControl spare;
    // Two of the deer's three meshes wear the fur. A separate TuningControl takes these handlers,
    // so the application's own bindings stay as InitMaterials made them.
    EXPECT_EQ(BindAmbientColour(spare, deer, &fur, nullptr), 2);
    EXPECT_EQ(BindAmbientColour(spare, reins, &fur, nullptr), 0);

    struct Case {
        float r, g, b;
        D3DCOLOR colour;
    };
    // The order matters. Finite values are clamped, so 1.2 becomes 0xFF and -1 becomes 0x00, while
    // 0.5 gives 127.5 and rounds to 0x80. A NaN or an infinity in one channel drops the whole
    // edit, so the last two cases expect the second case's colour again.
    for (const Case& c : {Case{1.2f, 0.5f, 0, 0xFFFF8000u}, Case{-1, 1, 0.5f, 0xFF00FF80u},
                          Case{kNaN, 0, 0, 0xFF00FF80u}, Case{0, 0, INFINITY, 0xFF00FF80u}}) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
        TuningControl& tuning = m_pApp->m_TuningControl;
        *tuning.GetValuePtr("Ambient.r", 0) = c.r;
        *tuning.GetValuePtr("Ambient.g", 0) = c.g;
        *tuning.GetValuePtr("Ambient.b", 0) = c.b;
        // Only the green key's handlers run, yet red and blue must change too: a handler reads all
        // three keys. The values are written directly, not with Tune, so that the handlers first
        // run once all three are in place.
        tuning.InvokeChangeHandlers("Ambient.g");
        EXPECT_EQ(deer.GetAmbientColor(), c.colour);
    }
}

// A material glows when its object's whole name fits and its maps are Diffuse, Light and
// EnvironmentAlpha with none missing and none extra. "TownNoMask" lacks one and "TownBump" has a
// fourth, so both keep their pattern although they are on "Towns01".
TEST_F(TitleMaterialsTest, TownsAndTreesGlowOnlyWithExactlyTheirThreeMaps)
{
    Scene& scene = *m_pApp->m_pMainScene;
    const std::vector<MapId> glow = {kMapDiffuse, kMapLight, kMapEnvironmentAlpha};
    Material& town = AddMaterial(scene, "Town", glow);
    Material& tree = AddMaterial(scene, "Tree", glow);
    AddMaterial(scene, "TownNoMask", {kMapDiffuse, kMapLight});
    AddMaterial(scene, "TownBump", {kMapDiffuse, kMapLight, kMapEnvironmentAlpha, kMapBump});
    AddMaterial(scene, "Elsewhere", glow);
    AddObject(scene, "Towns01", {"Town", "TownNoMask", "TownBump"});
    AddObject(scene, "Christmas_Tree_Forest_01_02", {"Tree"});
    // Whole names only.
    AddObject(scene, "OldChristmas_Tree01", {"Elsewhere"});
    AddObject(scene, "Towns012", {"Elsewhere"});

    m_pApp->InitTowns();
    // The 0 passed here would be the value of a key that did not exist yet, so reading 255 shows
    // that InitTowns had already made it.
    EXPECT_EQ(*m_pApp->m_TuningControl.GetValuePtr("IlluminateTexture.Factor", 0), 255)
        << "made with its default";
    for (const char* pName : {"Town", "Tree"})
        EXPECT_EQ(scene.FindMaterial(pName)->GetEffectPattern(), "IlluminateTexture") << pName;
    for (const char* pName : {"TownNoMask", "TownBump", "Elsewhere"})
        EXPECT_EQ(scene.FindMaterial(pName)->GetEffectPattern(), "Basic.*") << pName;

    struct Case {
        float value;
        int factor;
    };
    // The order matters, as some values change nothing. 300 wraps to its low eight bits, 300 - 256
    // = 44, and NaN leaves that 44 standing. 255.9 loses its fraction, and -1 wraps to 255. The
    // second 0 clears that 255, so the 255 after 1e20 must come from a new write.
    for (const Case& c : {Case{300, 44}, Case{kNaN, 44}, Case{255.9f, 255}, Case{0, 0},
                          Case{-INFINITY, 0}, Case{-1, 255}, Case{0, 0}, Case{1e20f, 255}}) {
        Tune("IlluminateTexture.Factor", c.value);
        EXPECT_EQ(town.GetEffect().GetDiffuseMap().GetTextureFactor(), c.factor) << c.value;
        EXPECT_EQ(tree.GetEffect().GetDiffuseMap().GetTextureFactor(), c.factor) << c.value;
    }
    EXPECT_EQ(scene.FindMaterial("Elsewhere")->GetEffect().GetDiffuseMap().GetTextureFactor(), 255);
}

// What "Environment.dds" holds: a cube, nothing, or bytes that are no cube.
struct RiverCase {
    // Doubles as the test's name suffix. The field "present" says whether the file is put into the
    // storage, and "made" whether a cube texture is expected from it.
    const char* what;
    bool present;
    bool made;
};

class TitleRiverTest : public TitleMaterialsTest, public testing::WithParamInterface<RiverCase> {};

// Runs once for each state of the file. The materials and the controller must be set up in all
// three; only the texture and its counted memory depend on the cube.
TEST_P(TitleRiverTest, TheRiverReflectsTheCubeAndHandsItsLastMaterialToTheController)
{
    const RiverCase& c = GetParam();
    if (c.present) {
        // The good file holds six faces of 4 by 4 texels at four bytes each, 384 bytes of data.
        // The broken one is 200 bytes of the letter D, so it is found but cannot be read as a
        // cube.
        const std::vector<BYTE> file =
            c.made ? TextureFixtures::MakeDds(4, 4, 1, D3DFMT_A8R8G8B8, true,
                                              std::vector<BYTE>(6 * 4 * 4 * 4, 0x40))
                   : std::vector<BYTE>(200, 'D');
        m_Storage.Put("Environment.dds", std::string(file.begin(), file.end()));
    }
    Scene& scene = *m_pApp->m_pMainScene;
    const std::vector<MapId> water = {kMapDiffuse, kMapBump};
    Material& upstream = AddMaterial(scene, "WaterA", water);
    Material& downstream = AddMaterial(scene, "WaterB", water);
    AddObject(scene, "River01", {"WaterA", "WaterB"});
    auto* pLight = new Object("Omni01");
    pLight->SetPosition(1, 2, 3);
    scene.AddObject(pLight);
    Tune("River.SpecularPower", 15);
    // Taken just before InitRiver, so the difference is what the river added: the cube's size, or
    // 0 when no cube was made.
    const int memoryBefore = GetRenderStateManager()->GetVideoMemoryUsed();

    m_pApp->InitRiver();
    EXPECT_EQ(m_pApp->m_pRiverMaterial, &downstream);
    EXPECT_EQ(m_pApp->m_pRiverEnvironmentTexture.Get() != nullptr, c.made);
    const UINT counted =
        c.made ? GetCubeTextureMemorySize(m_pApp->m_pRiverEnvironmentTexture.Get()) : 0;
    EXPECT_EQ(GetRenderStateManager()->GetVideoMemoryUsed() - memoryBefore,
              static_cast<int>(counted));
    EXPECT_EQ(counted > 0, c.made);
    // Holds without a cube too: the Environment map is enabled and marked complete, with a null
    // texture in it, so the river's effect is chosen all the same.
    for (Material* pMaterial : {&upstream, &downstream}) {
        EXPECT_TRUE(pMaterial->IsMapEnabled(kMapEnvironment));
        const EnvironmentMap& map = pMaterial->GetEffect().GetEnvironmentMap();
        EXPECT_TRUE(map.IsCubeComplete()) << "loads no file of its own";
        EXPECT_EQ(map.GetCubeTexture(), m_pApp->m_pRiverEnvironmentTexture.Get());
        EXPECT_EQ(pMaterial->GetEffectPattern(), "RiverDiffuseBump");
    }
    // The controller wrote its values into the last material's technique, and follows edits.
    EXPECT_EQ(Value(downstream, "SpecularPower"), D3DXVECTOR4(15, 15, 15, 15));
    // The position of "Omni01", with 1 as the fourth component.
    EXPECT_EQ(Value(downstream, "LightPosition"), D3DXVECTOR4(1, 2, 3, 1));
    *m_pApp->m_TuningControl.GetValuePtr("River.SpecularPower", 0) = 9;
    // The river's controller is reached through the application's OnTuningChanged here, not
    // through the key's change handlers. The stored value and the argument are both 9, so they
    // agree.
    m_pApp->OnTuningChanged("River.SpecularPower", 9);
    EXPECT_EQ(Value(downstream, "SpecularPower"), D3DXVECTOR4(9, 9, 9, 9));
}

INSTANTIATE_TEST_SUITE_P(EnvironmentFiles, TitleRiverTest,
                         testing::Values(RiverCase{"Cube", true, true},
                                         RiverCase{"Missing", false, false},
                                         RiverCase{"Broken", true, false}),
                         [](const testing::TestParamInfo<RiverCase>& param) {
                             // gtest builds the test's name from this, so each text must be unique
                             // and made of letters and digits.
                             return std::string(param.param.what);
                         });

// "River02" is not the river's object, so its material must stay untouched even though its maps
// would do. The final edit has no check of its own; it must simply return with no river material
// set.
TEST_F(TitleMaterialsTest, WithoutRiverNothingIsMadeOrWritten)
{
    AddMaterial(*m_pApp->m_pMainScene, "WaterA", {kMapDiffuse, kMapBump});
    AddObject(*m_pApp->m_pMainScene, "River02", {"WaterA"});
    m_pApp->InitRiver();
    EXPECT_EQ(m_pApp->m_pRiverMaterial, nullptr);
    EXPECT_FALSE(m_pApp->m_pRiverEnvironmentTexture);
    EXPECT_FALSE(m_pApp->m_pMainScene->FindMaterial("WaterA")->IsMapEnabled(kMapEnvironment));
    m_pApp->OnTuningChanged("River.SpecularPower", 9);
}

}  // namespace
