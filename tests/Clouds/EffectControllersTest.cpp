// The river and bump controllers on materials whose effects are held in memory: the values they
// write, the variables they leave alone, a wrong effect, the fog colour from the first frame and
// an effect reload.
#include "Clouds/EffectControllers.h"
#include "Effects/MaterialTestSupport.h"
#include "Graphics/DebugInfo.h"
#include "Objects/Object.h"
#include "Support/LogMark.h"
#include "Utils/TuningControl.h"

#include <string>

namespace {

// A technique whose pass reads each named variable as a float4 constant.
std::string ReadingTechnique(const std::string& name, const std::vector<std::string>& variables)
{
    std::string body;
    for (const std::string& variable : variables)
        body += ConstantText(variable);
    return TechniqueText(name, 1, body);
}

const std::vector<std::string> kRiverVariables = {
    "LightPosition", "FogDensitySquare", "fvDiffuseColor",  "SpecularPower",
    "FresnelPower",  "BumpStrength",     "fvSpecularColor", "fvFogColor"};

class EffectControllersTest : public CMaterialTest {
protected:
    void SetUp() override
    {
        CMaterialTest::SetUp();
        m_FirstOwnMessage = CDebugInfo::GetInstance()->GetTimedMessages().size();
    }
    void TearDown() override
    {
        CDebugInfo::GetInstance()->Clear();
        CMaterialTest::TearDown();
    }
    Material& RiverMaterial(const std::string& effect, const std::string& technique,
                            const std::vector<std::string>& variables = kRiverVariables)
    {
        m_Storage.Put("river.xml",
                      EffectText(effect, {}, {ReadingTechnique(technique, variables)}));
        Material& material = MakeMaterial("River");
        material.SetEffectPattern(effect.c_str());
        return material;
    }
    static D3DXVECTOR4 Value(Material& material, const char* pName)
    {
        return material.GetTechnique()->GetVariable(pName)->GetVector();
    }
    // Whether this test put the text on the overlay: the overlay is the process's, and earlier
    // tests' messages stay on it until they time out in a drawn frame.
    bool OverlayShows(const std::string& text) const
    {
        const std::vector<TimedMessage>& messages = CDebugInfo::GetInstance()->GetTimedMessages();
        for (size_t i = m_FirstOwnMessage; i < messages.size(); ++i)
            if (messages[i].Text.find(text) != std::string::npos)
                return true;
        return false;
    }

    void ExpectNothingWritten(const std::string& effect, const std::string& technique)
    {
        Material& material = RiverMaterial(effect, technique);
        *m_Tuning.GetValuePtr("River.SpecularPower", 0.0f) = 15;
        CRiverEffectControl river;
        river.SetMaterial(&material);
        river.SetTuning(&m_Tuning);
        river.Setup("River");
        EXPECT_TRUE(OverlayShows("FAILED to setup river shader effect and technique."));
        ASSERT_NE(material.GetTechnique(), nullptr);
        EXPECT_EQ(material.GetTechnique()->GetVariable("SpecularPower")->GetType(), TVUndefined);
        EXPECT_FALSE(river.HasFogColourVariable());
    }

    TuningControl m_Tuning;
    size_t m_FirstOwnMessage = 0;
};

TEST_F(EffectControllersTest, TheRiverGetsItsValuesAndTheFogColourFromTheFirstFrame)
{
    Material& material = RiverMaterial("RiverDiffuseBump", "BumpPass");
    const std::pair<const char*, float> values[] = {
        {"Fog.Density", 0.00014f},   {"River.WaterColor.R", 1}, {"River.SpecularColor.G", 0.7f},
        {"River.SpecularPower", 15}, {"River.FresnelPower", 3}, {"River.BumpStrength", 0.25f}};
    for (const auto& [pKey, value] : values)
        *m_Tuning.GetValuePtr(pKey, 0.0f) = value;
    Object light("Omni01");
    light.SetPosition(1, 2, 3);
    CRiverEffectControl river;
    river.SetMaterial(&material);
    river.SetLight(&light);
    river.SetTuning(&m_Tuning);
    river.Setup("River");
    const float squared = 0.00014f * 0.00014f;
    EXPECT_NEAR(squared, 1.96e-8f, 1e-12f);
    EXPECT_EQ(Value(material, "FogDensitySquare"), D3DXVECTOR4(squared, squared, squared, squared));
    EXPECT_EQ(Value(material, "LightPosition"), D3DXVECTOR4(1, 2, 3, 1));
    EXPECT_EQ(Value(material, "fvDiffuseColor"), D3DXVECTOR4(1, 0, 0, 1));
    EXPECT_EQ(Value(material, "fvSpecularColor"), D3DXVECTOR4(0, 0.7f, 0, 1));
    EXPECT_EQ(Value(material, "SpecularPower"), D3DXVECTOR4(15, 15, 15, 15));
    EXPECT_EQ(Value(material, "BumpStrength"), D3DXVECTOR4(0.25f, 0.25f, 0.25f, 0.25f));
    // The set-up already found the fog colour: the first frame's colour lands.
    ASSERT_TRUE(river.HasFogColourVariable());
    river.SetFogColour(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(Value(material, "fvFogColor"), D3DXVECTOR4(0.1f, 0.2f, 0.3f, 1));
    EXPECT_FALSE(OverlayShows("FAILED"));
    // No light: the message, and the rest is still written.
    river.SetLight(nullptr);
    *m_Tuning.GetValuePtr("River.FresnelPower", 0.0f) = 4;
    river.Setup("River");
    EXPECT_TRUE(OverlayShows("FAILED to find light source Omni01 for water shader."));
    EXPECT_EQ(Value(material, "FresnelPower"), D3DXVECTOR4(4, 4, 4, 4));
}

// The effect index is read once per test: one river effect each.
TEST_F(EffectControllersTest, ARiverOfAnotherEffectGetsNothing)
{
    ExpectNothingWritten("RiverOther", "BumpPass");
}

TEST_F(EffectControllersTest, ARiverOfAnotherTechniqueGetsNothing)
{
    ExpectNothingWritten("RiverDiffuseBump", "Other");
}

TEST_F(EffectControllersTest, AMissingRiverVariableIsLoggedAndTheOthersWritten)
{
    Material& material =
        RiverMaterial("RiverDiffuseBump", "BumpPass", {"FogDensitySquare", "fvFogColor"});
    CRiverEffectControl river;
    river.SetMaterial(&material);
    river.SetTuning(&m_Tuning);
    CLogMark log;
    river.Setup("River");
    EXPECT_TRUE(log.Contains("Error: Can't find variable \"BumpStrength\" in effect"));
    EXPECT_EQ(material.GetTechnique()->GetVariable("FogDensitySquare")->GetType(), TVVector);
}

TEST_F(EffectControllersTest, BumpHandlersOnlyForFoundVectorVariables)
{
    m_Storage.Put(
        "bump.xml",
        EffectText("Bump", {},
                   {ReadingTechnique("T", {"DiffuseColor", "SpecularLevel", "FresnelPower"})}));
    Material& material = MakeMaterial("Metal");
    material.SetEffectPattern("Bump");
    // FresnelPower holds a matrix: never overwritten.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    material.GetTechnique()->GetVariable("FresnelPower")->SetMatrix(identity);
    const std::pair<const char*, float> values[] = {{"Bump.Metal.DiffuseColor.r", 0.5f},
                                                    {"Bump.Metal.DiffuseColor.b", 0.25f},
                                                    {"Bump.Metal.SpecularLevel", 2},
                                                    {"Bump.Metal.FresnelPower", 9}};
    for (const auto& [pKey, value] : values)
        *m_Tuning.GetValuePtr(pKey, 0.0f) = value;
    {
        CBumpEffectVariables bump(&material, &m_Tuning, "Bump.Metal");
        Technique& technique = *material.GetTechnique();
        EXPECT_EQ(technique.GetVariable("DiffuseColor")->GetVector(),
                  D3DXVECTOR4(0.5f, 0, 0.25f, 1));
        EXPECT_EQ(technique.GetVariable("SpecularLevel")->GetVector(), D3DXVECTOR4(2, 0, 0, 0));
        EXPECT_EQ(technique.GetVariable("FresnelPower")->GetType(), TVMatrix);
        EXPECT_EQ(technique.GetVariable("FresnelPower")->GetMatrix(), identity);
        // The missing variables get no handler and no key.
        EXPECT_FALSE(m_Tuning.HasLeaf("Bump.Metal.SpecularPower"));
        EXPECT_FALSE(m_Tuning.HasLeaf("Bump.Metal.DiffuseLevel"));
        EXPECT_EQ(bump.GetBoundCount(), 3u);
        // An edit writes at once; a reload re-finds the variables and adds no handler.
        *m_Tuning.GetValuePtr("Bump.Metal.DiffuseColor.g", 0.0f) = 0.75f;
        m_Tuning.InvokeChangeHandlers("Bump.Metal.DiffuseColor.g");
        EXPECT_EQ(technique.GetVariable("DiffuseColor")->GetVector(),
                  D3DXVECTOR4(0.5f, 0.75f, 0.25f, 1));
        std::shared_ptr<Effect> reloaded;
        bump.OnEffectUpdate(reloaded);
        bump.OnEffectUpdate(reloaded);
        EXPECT_EQ(bump.GetBoundCount(), 3u);
    }
    // Its handlers went with it: an edit now writes nothing.
    material.GetTechnique()->GetVariable("SpecularLevel")->SetVector(D3DXVECTOR4(7, 7, 7, 7));
    m_Tuning.InvokeChangeHandlers("Bump.Metal.SpecularLevel");
    EXPECT_EQ(material.GetTechnique()->GetVariable("SpecularLevel")->GetVector(),
              D3DXVECTOR4(7, 7, 7, 7));
}

}  // namespace
