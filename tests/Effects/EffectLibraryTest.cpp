// The effect library the program embeds: every effect file is indexed, parses and expands
// without a message, every technique draws on llvmpipe (its shaders link) for the static values
// our packs give it, the effects the title names by pattern have what its controllers look up
// (and the highlight and glow they promise), with pixel shaders 2.0 refused every effect still
// has a technique, and every mesh of our packs carries the coordinate sets its maps use.
#include "../Graphics/GlPictureSupport.h"
#include "EffectLibrarySupport.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Scene/ScenePack.h"
#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <strings.h>

namespace {

// A library effect as a material uses it, expanded without a name left unbound.
Effect Compiled(Effect& library, const StaticValues& values)
{
    std::set<std::string> missing;
    Effect effect = CompiledEffect(library, values, &missing);
    EXPECT_EQ(missing, std::set<std::string>{}) << effect.GetName();
    return effect;
}

class EffectLibraryTest : public CGlPictureTest {
protected:
    static constexpr UINT kSize = 32;

    void SetUp() override { DestroyEffectManager(); }
    void TearDown() override
    {
        m_Drawing = CEffectDrawing();
        DestroyEffectManager();
        CGlPictureTest::TearDown();
    }

    static EffectManager* Manager() { return GetEffectManager(GetMainStorage()); }

    // Every effect of the index, loaded (meta effects up to their header).
    static std::vector<Effect*> LibraryEffects()
    {
        std::vector<Effect*> effects;
        for (const EffectIndexEntry& entry : Manager()->GetEntries()) {
            Effect* effect = Manager()->FindEffectByName(entry.GetName());
            EXPECT_NE(effect, nullptr) << entry.GetFileName();
            if (effect)
                effects.push_back(effect);
        }
        return effects;
    }

    void CreateDrawingObjects()
    {
        ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
        const std::vector<MeshVertex> quad = {{{-1, -1, 0.5f}, {0, 0, -1}, {0, 1}, {0, 1}},
                                              {{-1, 1, 0.5f}, {0, 0, -1}, {0, 0}, {0, 0}},
                                              {{1, -1, 0.5f}, {0, 0, -1}, {1, 1}, {1, 1}},
                                              {{1, 1, 0.5f}, {0, 0, -1}, {1, 0}, {1, 0}}};
        const std::vector<TangentVertex> frames(4, TangentVertex{{1, 0, 0, 1}, {0, 1, 0, 0}});
        ASSERT_TRUE(m_Drawing.Create(m_pDevice.Get(), quad, frames, {0, 1, 2, 2, 1, 3}));
    }
    void FeedVariables(Technique& technique, const StaticValues& values)
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        m_Drawing.FeedVariables(technique, values, identity);
    }
    std::vector<HRESULT> DrawPasses(Technique& technique)
    {
        EXPECT_EQ(m_pDevice->BeginScene(), D3D_OK);
        std::vector<HRESULT> results = m_Drawing.DrawPasses(technique);
        EXPECT_EQ(m_pDevice->EndScene(), D3D_OK);
        return results;
    }

    CEffectDrawing m_Drawing;
};

TEST_F(EffectLibraryTest, EveryEmbeddedXmlResourceIsIndexedAndNothingElse)
{
    auto endsInXml = [](const std::string& name) {
        return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".xml") == 0;
    };
    std::vector<std::string> resources;
    ASSERT_TRUE(GetMainStorage()->FindFiles(".*", &resources));
    std::vector<std::string> xml;
    std::copy_if(resources.begin(), resources.end(), std::back_inserter(xml), endsInXml);
    std::vector<std::string> indexed;
    for (const EffectIndexEntry& entry : Manager()->GetEntries()) {
        indexed.push_back(entry.GetFileName());
        // The localisation table would come without an effect name.
        EXPECT_FALSE(entry.GetName().empty()) << entry.GetFileName();
    }
    std::sort(xml.begin(), xml.end());
    std::sort(indexed.begin(), indexed.end());
    EXPECT_EQ(indexed, xml);

    // Every file of the library is among them, and the localisation table is embedded, under
    // its numbers only.
    for (const auto& file : std::filesystem::directory_iterator(ND_EFFECTS_DIR)) {
        const std::string name = file.path().filename().string();
        if (endsInXml(name)) {
            EXPECT_EQ(std::count(indexed.begin(), indexed.end(), name), 1) << name;
        }
    }
    for (const char* number : {"#111", "#11"}) {
        Storage::IStorageFile* file = GetMainStorage()->OpenFile(number);
        ASSERT_NE(file, nullptr) << number;
        GetMainStorage()->CloseFile(file);
    }
    EXPECT_EQ(std::count_if(resources.begin(), resources.end(),
                            [](const std::string& name) { return name.starts_with("#"); }),
              0);
}

TEST_F(EffectLibraryTest, EveryEffectParsesAndExpandsWithoutAMessage)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
    CLogMark log;
    std::set<std::string> names;
    for (Effect* effect : LibraryEffects()) {
        EXPECT_TRUE(names.insert(effect->GetName()).second) << "twice: " << effect->GetName();
        for (const StaticValues& values : kPackStaticValues) {
            Effect compiled = Compiled(*effect, values);
            EXPECT_GE(compiled.GetTechniqueCount(), 1) << compiled.GetName();
        }
    }
    EXPECT_EQ(log.Text(), "");
}

TEST_F(EffectLibraryTest, EveryTechniqueDrawsOnLlvmpipe)
{
    ASSERT_NO_FATAL_FAILURE(CreateDrawingObjects());
    CLogMark log;
    for (Effect* effect : LibraryEffects()) {
        for (const StaticValues& values : kPackStaticValues) {
            Effect compiled = Compiled(*effect, values);
            for (int index = 0; index < compiled.GetTechniqueCount(); ++index) {
                Technique& technique = compiled.GetTechnique(index);
                SCOPED_TRACE(compiled.GetName() + " / " + technique.GetName() + " with light set " +
                             std::to_string(values.light));
                EXPECT_GE(technique.GetPassCount(), 1);
                FeedVariables(technique, values);
                for (HRESULT result : DrawPasses(technique))
                    EXPECT_EQ(result, D3D_OK);
            }
        }
    }
    EXPECT_FALSE(log.Contains("does not link")) << log.Text();
    EXPECT_EQ(log.Text(), "");
}

// Every technique that uses a shader is followed by one that does not.
TEST_F(EffectLibraryTest, EveryShaderTechniqueIsFollowedByAFixedFunctionOne)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
    auto usesShaders = [](Technique& technique) {
        for (int pass = 0; pass < technique.GetPassCount(); ++pass)
            if (!technique.GetPass(pass).GetPixelShaders().empty() ||
                !technique.GetPass(pass).GetVertexShaders().empty())
                return true;
        return false;
    };
    for (Effect* effect : LibraryEffects()) {
        Effect compiled = Compiled(*effect, kPackStaticValues[0]);
        const int count = compiled.GetTechniqueCount();
        ASSERT_GE(count, 1) << compiled.GetName();
        EXPECT_FALSE(usesShaders(compiled.GetTechnique(count - 1))) << compiled.GetName();
    }
}

TEST_F(EffectLibraryTest, WithPixelShaders2RefusedEveryEffectKeepsATechnique)
{
    ASSERT_NO_FATAL_FAILURE(CreateDrawingObjects());
    auto* pGlD3D = dynamic_cast<CGlDirect3D*>(m_pD3D.Get());
    ASSERT_NE(pGlD3D, nullptr);
    pGlD3D->RefuseShaderModels(Platform::Shader::kPS20);
    for (Effect* effect : LibraryEffects()) {
        Effect compiled = Compiled(*effect, kPackStaticValues[0]);
        ASSERT_GE(compiled.GetTechniqueCount(), 1) << compiled.GetName();
        Technique& technique = compiled.GetTechnique(0);
        FeedVariables(technique, kPackStaticValues[0]);
        for (HRESULT result : DrawPasses(technique))
            EXPECT_EQ(result, D3D_OK) << compiled.GetName();
    }
}

struct TitleEffect {
    const char* pattern;
    std::vector<std::string> maps;
    const char* firstTechnique;
    std::vector<std::string> variables;
    bool blends;  // without depth writes
};

TEST_F(EffectLibraryTest, TheEffectsTheTitleNamesHaveWhatItsControllersLookUp)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
    const std::vector<std::string> surface = {"SpecularPower", "FresnelPower",  "DiffuseColor",
                                              "SpecularColor", "SpecularLevel", "DiffuseLevel"};
    const std::vector<std::string> fourMaps = {"Diffuse", "Light", "Bump", "EnvironmentAlpha"};
    const TitleEffect cases[] = {
        {"MetalWoodPlasticEffect", fourMaps, "Complex", surface, false},
        {"MetalWoodPlasticEffectTransparence", fourMaps, "Complex", surface, true},
        {"MetalWoodPlasticEffectTransparenceWithoutSpecular",
         {"Diffuse", "Light", "Bump"},
         "Complex",
         {"FresnelPower", "DiffuseColor", "DiffuseLevel"},
         true},
        {"RiverDiffuseBump",
         {"Diffuse", "Bump", "Environment"},
         "BumpPass",
         {"LightPosition", "FogDensitySquare", "fvDiffuseColor", "SpecularPower", "FresnelPower",
          "BumpStrength", "fvSpecularColor", "fvFogColor"},
         false},
        {"IlluminateTexture",
         {"Diffuse", "Light", "EnvironmentAlpha"},
         "First",
         {"TextureFactor", "Diffuse", "Light", "EnvironmentAlpha"},
         false},
        {"Basic.*",
         {"Diffuse", "Bump"},
         "OmniPass",
         {"LightPosition", "LightMaterialDiffuse"},
         true},
        {"Basic.*", {"Diffuse"}, "Simple", {"TextureFactor", "Diffuse"}, false},
        {"Basic.*", {}, "Simple", {}, false},
    };
    for (const TitleEffect& wanted : cases) {
        SCOPED_TRACE(wanted.pattern);
        Effect* library = Manager()->FindEffect(wanted.maps, wanted.pattern);
        ASSERT_NE(library, nullptr);
        Effect effect = Compiled(*library, kPackStaticValues[0]);
        ASSERT_GE(effect.GetTechniqueCount(), 1);
        Technique& technique = effect.GetTechnique(0);
        EXPECT_EQ(technique.GetName(), wanted.firstTechnique);
        for (const std::string& name : wanted.variables)
            EXPECT_TRUE(technique.IsVariableDeclared(name)) << name;
        if (wanted.variables.size() == 3) {  // the specular three stay out without a highlight
            for (const char* name : {"SpecularPower", "SpecularColor", "SpecularLevel"})
                EXPECT_FALSE(technique.IsVariableDeclared(name)) << name;
        }
        bool blends = false;
        bool writesDepth = true;
        for (const RenderStateCommand& command : technique.GetPass(0).GetRenderStates()) {
            if (command.state == D3DRS_ALPHABLENDENABLE)
                blends = command.variable->GetDWORD() != 0;
            if (command.state == D3DRS_ZWRITEENABLE)
                writesDepth = command.variable->GetDWORD() != 0;
        }
        EXPECT_EQ(blends, wanted.blends);
        if (std::string(wanted.pattern).starts_with("MetalWood")) {
            EXPECT_EQ(writesDepth, !wanted.blends);
        }
    }
    // The ambient pass of an OmniPass material points ColorArg2 of stage 0 at the texture
    // factor: the ambient effect must modulate its texture with that argument.
    Effect* ambient = Manager()->FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(ambient, nullptr);
    const Pass& pass = ambient->GetTechnique(0).GetPass(0);
    std::map<D3DTEXTURESTAGESTATETYPE, std::int32_t> stage0;
    for (const TextureStageStateCommand& command : pass.GetTextureStageStates())
        if (command.stage == 0)
            stage0[command.type] = command.variable->GetDWORD();
    EXPECT_EQ(stage0[D3DTSS_COLOROP], D3DTOP_MODULATE);
    EXPECT_EQ(stage0[D3DTSS_COLORARG1], D3DTA_TEXTURE);
}

// No tuning branch sets "FresnelPower", so the metal-wood-plastic highlight is drawn with 0: the
// Fresnel term must then be 1 (no term) where the surface faces the eye, its base near 0 (the
// program keeps the base above 0, as a power of 0 taken of 0 is undefined on some hardware).
// With the power 1 the term darkens the facing highlight.
TEST_F(EffectLibraryTest, FresnelPowerZeroLeavesTheHighlightWhole)
{
    ASSERT_NO_FATAL_FAILURE(CreateDrawingObjects());
    Effect* library = Manager()->FindEffect({"Diffuse", "Light", "Bump", "EnvironmentAlpha"},
                                            "MetalWoodPlasticEffect");
    ASSERT_NE(library, nullptr);
    Effect effect = Compiled(*library, kPackStaticValues[0]);
    Technique& technique = effect.GetTechnique(0);
    ASSERT_EQ(technique.GetName(), "Complex");
    auto highlight = [&](float fresnelPower) {
        FeedVariables(technique, kPackStaticValues[0]);
        // Eye and light straight in front of the quad, along its normal.
        technique.SetVector("EyePosition", D3DXVECTOR4(0, 0, -10, 0));
        technique.SetVector("LightPosition", D3DXVECTOR4(0, 0, -10, 0));
        technique.SetVector("DiffuseColor", D3DXVECTOR4(0, 0, 0, 1));
        technique.SetVector("SpecularColor", D3DXVECTOR4(1, 0, 0, 1));
        technique.SetVector("SpecularPower", D3DXVECTOR4(8, 8, 8, 8));
        technique.SetVector("SpecularLevel", D3DXVECTOR4(1, 0, 0, 0));
        technique.SetVector("FresnelPower",
                            D3DXVECTOR4(fresnelPower, fresnelPower, fresnelPower, fresnelPower));
        Clear(D3DCOLOR_XRGB(0, 0, 255));
        for (HRESULT result : DrawPasses(technique))
            EXPECT_EQ(result, D3D_OK);
        return ReadBack().At(kSize / 2, kSize / 2);
    };
    // The mask (the EnvironmentAlpha map's red, 200) times the whole highlight.
    EXPECT_LE(ChannelDistance(highlight(0.0f), D3DCOLOR_XRGB(200, 0, 0)), 6)
        << std::hex << highlight(0.0f);
    EXPECT_LE(ChannelDistance(highlight(1.0f), D3DCOLOR_XRGB(0, 0, 0)), 6)
        << std::hex << highlight(1.0f);
}

// The towns' windows: the glow of the light map, masked by the EnvironmentAlpha map, is scaled
// by the alpha of the texture factor ("IlluminateTexture.Factor" 255 lit, 0 dark). Unlit
// vertices (black) leave only the glow.
TEST_F(EffectLibraryTest, IlluminateTextureGlowsByTheFactorsAlpha)
{
    ASSERT_NO_FATAL_FAILURE(CreateDrawingObjects());
    Effect* library =
        Manager()->FindEffect({"Diffuse", "Light", "EnvironmentAlpha"}, "IlluminateTexture");
    ASSERT_NE(library, nullptr);
    Effect effect = *library;
    Technique& technique = effect.GetTechnique(0);
    auto centre = [&](std::uint32_t factor) {
        FeedVariables(technique, kPackStaticValues[0]);
        technique.SetDWORD("TextureFactor", static_cast<std::int32_t>(factor));
        Clear(D3DCOLOR_XRGB(0, 0, 255));
        for (HRESULT result : DrawPasses(technique))
            EXPECT_EQ(result, D3D_OK);
        return ReadBack().At(kSize / 2, kSize / 2);
    };
    // Light map times mask: (200, 180, 160) squared over 255.
    EXPECT_LE(ChannelDistance(centre(0xFF000000u), D3DCOLOR_XRGB(157, 127, 100)), 4)
        << std::hex << centre(0xFF000000u);
    EXPECT_LE(ChannelDistance(centre(0x00000000u), D3DCOLOR_XRGB(0, 0, 0)), 4)
        << std::hex << centre(0x00000000u);
}

// Every generated pack the program embeds, parsed.
std::vector<std::pair<std::string, ScenePack::Scene>> EmbeddedPacks()
{
    std::vector<std::string> names;
    GetMainStorage()->FindFiles(".*", &names);
    std::vector<std::pair<std::string, ScenePack::Scene>> packs;
    for (const std::string& name : names) {
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".sss") != 0)
            continue;
        Storage::IStorageFile* file = GetMainStorage()->OpenFile(name.c_str());
        if (!file)
            continue;
        const std::uint32_t size = file->GetSize();
        ScenePack::Scene scene;
        const bool parsed = ParseScenePack(scene, file->MapBytes(size), size);
        GetMainStorage()->CloseFile(file);
        EXPECT_TRUE(parsed) << name;
        packs.emplace_back(name, std::move(scene));
    }
    return packs;
}

// Every material of every generated pack, under the patterns the title gives it, finds its
// effect (and an OmniPass effect its ambient effect) and a technique.
TEST_F(EffectLibraryTest, EveryMaterialOfOurPacksFindsItsEffect)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
    std::set<std::string> effectsUsed;
    for (const auto& [packName, pack] : EmbeddedPacks()) {
        Scene scene(m_pDevice.Get());
        scene.Load(packName, nullptr);
        GiveTitlePatterns(scene);
        CLogMark log;
        int materials = 0;
        scene.ForEachMaterial(".*", [&](Material* pMaterial) {
            ++materials;
            pMaterial->UpdateEffect();
            EXPECT_NE(pMaterial->GetTechnique(), nullptr)
                << packName << ": " << pMaterial->GetName();
            effectsUsed.insert(pMaterial->GetEffect().GetName());
        });
        EXPECT_EQ(materials, pack.material_size()) << packName;
        // Neither "FAILED to find suitable effect" nor any other line (Lua, reader, shaders).
        EXPECT_EQ(log.Text(), "") << packName;
    }
    // The title's effects are among those used.
    for (const char* name : {"MetalWoodPlasticEffect", "RiverDiffuseBump", "IlluminateTexture"})
        EXPECT_TRUE(effectsUsed.contains(name)) << name;
}

// A mesh's vertex holds one coordinate pair per set up to the highest set its material's maps
// use, and the bump-mapped materials use the sets the library's meta effects are checked with.
TEST_F(EffectLibraryTest, EveryMeshCarriesTheCoordinateSetsItsMapsUse)
{
    const auto packs = EmbeddedPacks();
    EXPECT_GE(packs.size(), 4u);  // the landscape, the skyboxes, the team's two
    for (const auto& [packName, scene] : packs) {
        std::map<std::string, int> highestSet;
        for (const ScenePack::Material& material : scene.material()) {
            int highest = -1;
            std::map<std::string, int> sets;
            for (const ScenePack::TextureMap& map : material.texturemap()) {
                highest = std::max(highest, map.texcoordchannel());
                sets[map.typename_()] = map.texcoordchannel();
            }
            highestSet[material.name()] = highest;
            if (!sets.contains("Bump"))
                continue;
            const StaticValues values{sets["Bump"], sets["Light"], sets["EnvAlpha"]};
            EXPECT_TRUE(std::any_of(std::begin(kPackStaticValues), std::end(kPackStaticValues),
                                    [&](const StaticValues& tested) {
                                        return tested.bump == values.bump &&
                                               tested.light == values.light &&
                                               tested.environmentAlpha == values.environmentAlpha;
                                    }))
                << packName << ": " << material.name();
        }
        for (const ScenePack::GeomObject& object : scene.geomobject())
            for (const ScenePack::MeshFrame& frame : object.meshframe())
                for (const ScenePack::Mesh& mesh : frame.mesh()) {
                    const auto found = highestSet.find(mesh.materialname());
                    if (found == highestSet.end())
                        continue;
                    const int sets = static_cast<int>(
                        (static_cast<DWORD>(mesh.vertexformat()) & D3DFVF_TEXCOUNT_MASK) >>
                        D3DFVF_TEXCOUNT_SHIFT);
                    EXPECT_GT(sets, found->second) << packName << ": " << object.object().name()
                                                   << " with " << mesh.materialname();
                }
    }
}

}  // namespace
