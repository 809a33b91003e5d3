// Meta effects compiled per material: static values from map channels and the metadata's mix
// mode, recompiling when a watched channel changes, the shared compiled cache, and texts that
// fail or keep asking for new names.
#include "MaterialTestSupport.h"
#include "Support/HangGuard.h"
#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Utils/LuaScriptState.h"
#include "Utils/StateFolder.h"

#include <fstream>
#include <sstream>

namespace {

// A meta effect whose technique is named after the Lua expression's value.
std::string MetaEffectText(const std::string& name, const std::vector<std::string>& textures,
                           const std::string& expression, const std::string& passBody = "")
{
    std::string text = "<Effect><Name>" + name + "</Name>\n<Condition>";
    for (const std::string& texture : textures)
        text += "<Texture>" + texture + "</Texture>";
    return text + "</Condition>\n<lua>print('<Technique><Name>' .. " + expression +
           " .. '</Name><Pass>" + passBody + "</Pass></Technique>')</lua></Effect>";
}

using MaterialMetaTest = CMaterialTest;

TEST_F(MaterialMetaTest, TheMixModeSelectsAMixEffectWithItsStaticValues)
{
    m_Storage.Put("mix.xml", MetaEffectText("MatDiffMixMeta", {"Diffuse"},
                                            "Variable.MatDiffMixType .. '_' .. "
                                            "Variable.MatDiffMixIndex"));
    m_Storage.Put("basic.xml", EffectText("BasicDiffuse", {"Diffuse"}, {TechniqueText("T", 1)}));
    const struct {
        const char* metadata;
        const char* technique;
        const char* message;
    } cases[] = {
        {R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 2})", "5_2", nullptr},
        {R"({"diffuseMixMode": "HARD", "diffuseMixIndex": true})", "1_1",
         "Error: Unknown color mix mode: HARD in material M.\n"},
        {R"({"diffuseMixMode": "ADD"})", "3_0", nullptr},
        {R"({"diffuseMixMode": "ADD", "diffuseMixIndex": 1e300})", "3_2147483647", nullptr},
        // Values the material cannot use are dropped with a line; the material still draws.
        {R"({"diffuseMixMode": 7})", "T",
         "ERROR: material M, metadata \"diffuseMixMode\" must be a string, but is number; "
         "ignored\n"},
        {R"({"diffuseMixMode": "ADD", "diffuseMixIndex": "x"})", "3_0",
         "ERROR: material M, metadata \"diffuseMixIndex\" must be a number or a boolean, but is "
         "string; ignored\n"},
        {"not json", "T", "ERROR: material M, metadata is not JSON"},
    };
    for (const auto& c : cases) {
        CLogMark log;
        Material& material = MakePackMaterial(PackMaterial({{"Diffuse", 0}}, c.metadata));
        ASSERT_NE(material.GetTechnique(), nullptr) << c.metadata;
        EXPECT_EQ(material.GetTechnique()->GetName(), c.technique) << c.metadata;
        // Compiling again after a pass bound the values to the technique changes nothing.
        ASSERT_EQ(material.ApplyPass(m_pDevice.Get(), 0), S_OK);
        material.MarkDirty();
        EXPECT_EQ(material.GetTechnique()->GetName(), c.technique) << c.metadata;
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        }
    }
}

// The ambient meta effect is compiled on the material's own copy: a material that later selects
// the same file as its main effect expands it with its own channels, not the first material's.
TEST_F(MaterialMetaTest, AnAmbientMetaEffectCompilesOnACopyOfTheLibrarysEffect)
{
    m_Storage.Put("omni.xml", EffectText("BasicOmni", {}, {TechniqueText("OmniPass", 1)}));
    m_Storage.Put("ambient.xml",
                  MetaEffectText("AmbientMeta", {}, "'bump' .. Variable.BumpTexCoordIndex"));
    Material& omni = MakeMaterial("Omni");
    omni.GetEffect().GetMap(kMapBump).SetTexCoordIndex(3);
    omni.SetAmbientEffectPattern("Ambient.*");
    ASSERT_EQ(omni.GetPassCount(), 1);
    ASSERT_NE(omni.GetAmbientTechnique(), nullptr);
    EXPECT_EQ(omni.GetAmbientTechnique()->GetName(), "bump3");

    Material& plain = MakeMaterial("Plain");
    plain.SetEffectPattern("Ambient.*");
    ASSERT_NE(plain.GetTechnique(), nullptr);
    EXPECT_EQ(plain.GetEffect().GetName(), "AmbientMeta");
    EXPECT_EQ(plain.GetTechnique()->GetName(), "bump0");
    EXPECT_EQ(omni.GetAmbientTechnique()->GetName(), "bump3");
}

TEST_F(MaterialMetaTest, APlainEffectEmptiesTheDwordOverrides)
{
    m_Storage.Put("mix.xml", EffectText("MatDiffMixPlain", {"Diffuse"}, {TechniqueText("T", 1)}));
    Material& material =
        MakePackMaterial(PackMaterial({{"Diffuse", 0}}, R"({"diffuseMixMode": "SCREEN"})"));
    material.UpdateEffect();
    EXPECT_EQ(material.GetEffect().GetName(), "MatDiffMixPlain");
    EXPECT_TRUE(material.GetDwordOverrides().empty());
}

TEST_F(MaterialMetaTest, AChangedChannelRecompilesAtTheNextUse)
{
    m_Storage.Put("meta.xml",
                  MetaEffectText("BasicMeta", {"Diffuse"}, "Variable.DiffuseTexCoordIndex"));
    ScenePack::Material pack = PackMaterial({{"Diffuse", 0}});
    pack.mutable_texturemap(0)->set_texcoordchannel(1);
    Material& material = MakePackMaterial(pack);
    EXPECT_EQ(material.GetTechnique()->GetName(), "1");
    material.GetEffect().GetMap(kMapDiffuse).SetTexCoordIndex(0);
    ASSERT_EQ(material.ApplyPass(m_pDevice.Get(), 0), S_OK);
    EXPECT_TRUE(material.IsDirty());
    EXPECT_EQ(material.GetTechnique()->GetName(), "0");
}

TEST_F(MaterialMetaTest, EqualValuesCompileOnceAndUnboundValuesReadZero)
{
    // The pass's unknown state makes every compilation leave its message.
    m_Storage.Put("meta.xml", MetaEffectText("BasicMeta", {}, "Variable.Unset",
                                             "<RenderState State=\"Bogus\" Value=\"1\"/>"));
    CLogMark log;
    Material& first = MakeMaterial("First");
    Material& second = MakeMaterial("Second");
    EXPECT_EQ(first.GetTechnique()->GetName(), "0");
    EXPECT_EQ(second.GetTechnique()->GetName(), "0");
    EXPECT_EQ(log.Count("Messages on load meta effect BasicMeta:"), 1);
    EXPECT_TRUE(first.GetDwordOverrides().at("Unset").isStatic);
}

TEST_F(MaterialMetaTest, TheDumpWritesTheExpansionUnderAFileSafeName)
{
    CTempFolder state;
    CScopedEnv env("XDG_STATE_HOME", state.Path().string());
    m_Storage.Put("meta.xml", MetaEffectText("Basic/../Meta", {}, "'T'"));
    SetDumpCompiledMetaEffects(true);
    Material& material = MakeMaterial();
    ASSERT_NE(material.GetTechnique(), nullptr);
    SetDumpCompiledMetaEffects(false);
    std::ifstream file(GetStateFilePath("CompiledMetaEffects/Basic_.._Meta.xml").value_or(""));
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("<Technique><Name>T</Name>"), std::string::npos) << text.str();
}

TEST_F(MaterialMetaTest, ATextAskingForNewNamesOnEveryExpansionIsCutShort)
{
    // Each expansion reads a name made from the processor time, which only grows.
    m_Storage.Put("meta.xml",
                  MetaEffectText("BasicMeta", {},
                                 "(function() local t = os.clock() while os.clock() == t do end "
                                 "return Variable['T' .. os.clock()] end)()"));
    CLogMark log;
    Material& material = MakeMaterial();
    EXPECT_NE(material.GetTechnique(), nullptr);
    EXPECT_TRUE(log.Contains("ERROR: material M, meta effect BasicMeta still asks for new values "
                             "after 16 expansions; compiled as it stands\n"))
        << log.Text();
}

// The rounds of one compilation share one budget, and the names the material keeps from them
// one memory allowance: a text that floods new names on every round ends with a bounded set.
TEST_F(MaterialMetaTest, NamesFloodedOverTheRoundsCountAgainstOneAllowance)
{
    m_Storage.Put("meta.xml",
                  MetaEffectText("BasicMeta", {},
                                 "(function() for i = 1, 1e7 do "
                                 "local _ = Variable['r' .. os.clock() .. '_' .. i] end "
                                 "return 'T' end)()"));
    CLogMark log;
    Material& material = MakeMaterial();
    {
        const CHangGuard guard("a meta effect flooding names on every round");
        material.GetTechnique();
    }
    EXPECT_LT(material.GetDwordOverrides().size(), kLuaMemoryLimit / 1024);
    EXPECT_TRUE(log.Contains("Error CLuaMetaText::Update in block:")) << log.Text().substr(0, 300);
}

}  // namespace
