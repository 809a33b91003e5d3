// Materials on the recording device: maps from packs, the mix mode from metadata, effect
// selection and the names it asks for, technique binding, pass counts, OmniPass pass layout and
// the fixed-function pass of a material without effect.
#include "Graphics/RenderStateManager.h"
#include "MaterialTestSupport.h"
#include "Support/LogMark.h"

#include <bit>
#include <cmath>

namespace {

using MaterialTest = CMaterialTest;

// The mask shows which slots ended up enabled. A merge replaces the two separate bits with the
// DiffuseAlpha bit, and it needs the flagged diffuse map to come before the alpha map: the third
// case has the flag but the wrong order, and keeps both slots. HasAlpha is true either way. In the
// last case -1 has all bits set, bit 1 among them, so it merges too.
TEST_F(MaterialTest, PackMapsFillTheirSlotsAndMergeAlphaIntoAFlaggedDiffuseMap)
{
    const struct {
        std::vector<std::pair<std::string, int>> maps;
        std::uint32_t mask;
        bool hasAlpha;
        const char* message;
    } cases[] = {
        // Bit 1 of the diffuse map's address modes asks for the merge.
        {{{"Diffuse", 2}, {"Alpha", 0}}, 1u << kMapDiffuseAlpha, true, nullptr},
        {{{"Diffuse", 0}, {"Alpha", 0}}, 1u << kMapDiffuse | 1u << kMapAlpha, true, nullptr},
        {{{"Alpha", 0}, {"Diffuse", 2}}, 1u << kMapDiffuse | 1u << kMapAlpha, true, nullptr},
        {{{"Light", 0}, {"Bump", 0}}, 1u << kMapLight | 1u << kMapBump, false, nullptr},
        {{{"Specular", 0}}, 0, false, "ERROR: material M, unknown map id Specular\n"},
        {{{"Projection", 0}}, 0, false, "ERROR: material M, unknown map id Projection\n"},
        {{{"diffuse", 0}}, 0, false, "ERROR: material M, unknown map id diffuse\n"},
        // A repeated id loads again into its slot; address bits beyond the known ones are kept.
        {{{"Diffuse", 0}, {"Diffuse", 0}}, 1u << kMapDiffuse, false, nullptr},
        {{{"Diffuse", -1}, {"Alpha", 0x7FFF}}, 1u << kMapDiffuseAlpha, true, nullptr},
    };
    // Each case gets its own log mark, set before the material is built, because the messages come
    // from loading the maps.
    for (const auto& c : cases) {
        CLogMark log;
        Material& material = MakePackMaterial(PackMaterial(c.maps));
        EXPECT_EQ(material.GetEnabledMapMask(), c.mask) << c.maps.front().first;
        EXPECT_EQ(material.HasAlpha(), c.hasAlpha) << c.maps.front().first;
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        }
    }
    // A scene without a device builds the material without maps.
    StandInScene noDevice(nullptr);
    CLogMark log;
    const ScenePack::Material pack = PackMaterial({{"Diffuse", 0}});
    EXPECT_EQ(Material(pack, m_Images.ByName(), noDevice).GetEnabledMapMask(), 0u);
    EXPECT_TRUE(log.Contains("ERROR: material M, no device to load its maps\n"));
    // An image the pack lacks leaves its slot off.
    EXPECT_EQ(MakePackMaterial(PackMaterial({{"Diffuse", 0}}, nullptr, "missing.tga"))
                  .GetEnabledMapMask(),
              0u);
}

// The storage holds no effect here, so each selection fails and its message lists the names that
// were asked for. The expected text runs from the colon to the line end, so an extra name or
// another order fails the test.
TEST_F(MaterialTest, EffectSelectionAsksForTheEnabledSlotNamesInSlotOrder)
{
    const struct {
        std::vector<MapId> maps;
        const char* names;
    } cases[] = {
        {{kMapDiffuse, kMapLight}, " Diffuse Light\n"},
        // DiffuseAlpha offers "Diffuse" at its own position, after Light.
        {{kMapDiffuseAlpha, kMapLight}, " Light Diffuse\n"},
        {{kMapEnvironmentAlpha}, " EnvironmentAlpha\n"},
    };
    for (const auto& c : cases) {
        Material& material = MakeMaterial();
        for (MapId id : c.maps)
            material.EnableMap(id, true);
        CLogMark log;
        material.UpdateEffect();
        EXPECT_TRUE(log.Contains(std::string("M: FAILED to find suitable effect \"Basic.*\" with "
                                             "maps:") +
                                 c.names))
            << log.Text();
        // There was no earlier effect to fall back on, unlike in the next test.
        EXPECT_EQ(material.GetTechnique(), nullptr);
    }
}

TEST_F(MaterialTest, AFailedSelectionKeepsTheEarlierEffect)
{
    m_Storage.Put("a.xml", EffectText("BasicA", {}, {TechniqueText("T", 1)}));
    Material& material = MakeMaterial();
    // Selects BasicA through the default pattern, so that the later failure has an effect to keep.
    ASSERT_NE(material.GetTechnique(), nullptr);
    material.SetEffectPattern("Other.*");
    CLogMark log;
    // The changed pattern makes this call select again. No effect matches and no map is enabled,
    // so the message ends right after "maps:", yet the technique of BasicA is returned.
    Technique* pTechnique = material.GetTechnique();
    EXPECT_TRUE(log.Contains("M: FAILED to find suitable effect \"Other.*\" with maps:\n"));
    ASSERT_NE(pTechnique, nullptr);
    EXPECT_EQ(material.GetEffect().GetName(), "BasicA");
    EXPECT_EQ(material.GetPassCount(), 1);
}

TEST_F(MaterialTest, DirtyMarksFollowChangesOnly)
{
    m_Storage.Put("a.xml", EffectText("BasicA", {}, {TechniqueText("T", 1)}));
    Material& material = MakeMaterial();
    // Nothing selected yet: no technique to ask.
    EXPECT_FALSE(material.NeedsTangents());
    // Selecting clears the mark left by construction, so the checks below see just the changes
    // made after it.
    material.UpdateEffect();
    material.SetDwordVariable("Plain", 0);
    EXPECT_FALSE(material.IsDirty()) << "a new entry holds 0 already";
    // The slot was off already, so this call changes nothing, while enabling it in the next step
    // can alter which effect fits.
    material.EnableMap(kMapLight, false);
    EXPECT_FALSE(material.IsDirty());
    material.EnableMap(kMapLight, true);
    EXPECT_TRUE(material.IsDirty());
}

// The copy takes over the enabled maps and the alpha reference but gets a technique of its own.
// The pointers are compared while both materials are alive, since a freed address could be used
// again. After that the source is destroyed and the copy must still count and apply its passes.
TEST_F(MaterialTest, ACopySelectsItsOwnEffectAndOutlivesItsSource)
{
    m_Storage.Put("a.xml", EffectText("BasicLight", {"Light"}, {TechniqueText("T", 2)}));
    auto pSource = std::make_unique<Material>("Source");
    pSource->EnableMap(kMapLight, true);
    pSource->SetAlphaRef(9);
    ASSERT_NE(pSource->GetTechnique(), nullptr);
    Material copy(*pSource, "Copy");
    EXPECT_NE(copy.GetTechnique(), pSource->GetTechnique());
    pSource.reset();
    EXPECT_EQ(copy.GetName(), "Copy");
    EXPECT_TRUE(copy.IsMapEnabled(kMapLight));
    EXPECT_EQ(copy.GetPassCount(), 2);
    EXPECT_EQ(copy.ApplyPass(m_pDevice.Get(), 1), S_OK);
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 9u);
}

// A technique with zero passes differs from having no technique: the count is 0 here, while a
// material without a technique reports the one fallback pass. Applying a pass beyond the count
// still returns S_OK.
TEST_F(MaterialTest, ATechniqueWithoutPassesDrawsNothing)
{
    m_Storage.Put("a.xml", EffectText("BasicA", {}, {TechniqueText("T", 0)}));
    Material& material = MakeMaterial();
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_EQ(material.ApplyPass(m_pDevice.Get(), 0), S_OK);
}

TEST_F(MaterialTest, MaterialsHoldTheirOwnTechniqueCopies)
{
    m_Storage.Put("a.xml", EffectText("BasicA", {}, {TechniqueText("T", 1, ConstantText("X"))}));
    Material& first = MakeMaterial("First");
    Material& second = MakeMaterial("Second");
    first.GetTechnique()->GetVariable("X")->SetVector(D3DXVECTOR4(1, 2, 3, 4));
    // The variable of the second material was never written, so its type is still undefined. A
    // shared technique would show the vector set through the first.
    EXPECT_EQ(second.GetTechnique()->GetVariable("X")->GetType(), TVUndefined);
}

TEST_F(MaterialTest, TechniquesAreChosenByExactNames)
{
    m_Storage.Put("a.xml",
                  EffectText("BasicA", {}, {TechniqueText("omnipass", 2), TechniqueText("B", 3)}));
    Material& material = MakeMaterial();
    // Only the exact name marks a multi-light technique.
    EXPECT_FALSE(material.IsOmniPass());
    EXPECT_EQ(material.GetPassCount(), 2);
    // The result tells whether the selection changed: true for a switch to B, then false because B
    // is already current, and false again for a name the effect lacks.
    EXPECT_TRUE(material.SelectTechniqueByName("B"));
    EXPECT_EQ(material.GetTechnique()->GetName(), "B");
    EXPECT_FALSE(material.SelectTechniqueByName("B"));
    EXPECT_FALSE(material.SelectTechniqueByName("Missing"));
    // A new selection forgets the name and starts at the first technique again.
    material.MarkDirty();
    EXPECT_EQ(material.GetTechnique()->GetName(), "omnipass");
    // True shows that B was really forgotten, as choosing the current technique returns false.
    EXPECT_TRUE(material.SelectTechniqueByName("B"));
}

TEST_F(MaterialTest, BindersWriteAnUnchangedStillMapOnlyWithForce)
{
    m_Storage.Put(
        "a.xml",
        EffectText("BasicA", {}, {TechniqueText("T", 1, ConstantText("DiffuseTexCoordIndex"))}));
    Material& material = MakeMaterial();
    Technique& technique = *material.GetTechnique();
    MapVariableBinder binder;
    // The variable names are built from the prefix, so "Diffuse" finds DiffuseTexCoordIndex, the
    // one constant this technique declares.
    binder.Bind(technique, "Diffuse");
    // Declares the channel but not the texture.
    EXPECT_FALSE(binder.bound[MapVariableBinder::kTexture]);
    EXPECT_TRUE(binder.bound[MapVariableBinder::kTexCoordIndex]);
    EffectVariable& channel = *technique.GetVariable("DiffuseTexCoordIndex");

    DiffuseMap map;
    map.SetTexCoordIndex(1);
    // The value 9 is a marker that differs from the map's 1, so reading the variable after Apply
    // shows whether it was written. The first call writes 1 and takes the change, the second
    // leaves the 9, and the forced one writes 1 again.
    channel.SetDWORD(9);
    binder.Apply(map, false);  // changed: written, and the change is taken
    EXPECT_EQ(channel.GetDWORD(), 1);
    channel.SetDWORD(9);
    binder.Apply(map, false);
    EXPECT_EQ(channel.GetDWORD(), 9);
    binder.Apply(map, true);
    EXPECT_EQ(channel.GetDWORD(), 1);
}

// OmniPass with 2 passes and an ambient technique of 1 pass.
class OmniPassTest : public MaterialTest {
protected:
    // The technique declares both light constants so that the tests can read back what a light
    // pass put there. AmbientOnly does not match the default pattern "Basic.*", so it is reached
    // through the ambient pattern alone.
    void SetUp() override
    {
        MaterialTest::SetUp();
        m_Storage.Put("omni.xml",
                      EffectText("BasicOmni", {},
                                 {TechniqueText("OmniPass", 2,
                                                ConstantText("LightPosition") +
                                                    ConstantText("LightRangeValues"))}));
        m_Storage.Put("ambient.xml", EffectText("AmbientOnly", {}, {TechniqueText("A", 1)}));
    }
    Material& OmniMaterial()
    {
        Material& material = MakeMaterial();
        material.SetAmbientEffectPattern("Ambient.*");
        return material;
    }
};

// The count follows the lights enabled at the time of the call, without marking the material
// dirty: 1 + 2 * 0 = 1 at first, then 1 + 2 * 3 = 7.
TEST_F(OmniPassTest, PassCountIsAmbientPassesPlusTechniquePassesPerEnabledLight)
{
    Material& material = OmniMaterial();
    EXPECT_EQ(material.GetPassCount(), 1);
    for (DWORD slot : {0u, 3u, 5u})
        EnableLight(slot);
    EXPECT_EQ(material.GetPassCount(), 7);
    EXPECT_TRUE(material.IsOmniPass());
}

TEST_F(OmniPassTest, LightPassesFollowTheEnabledSlotsWithOneDepthWriteAndTheBias)
{
    SetMultipassDepthBias(-0.00001f);
    EnableLight(1, 10, 0, 0);
    EnableLight(4, 40, 0, 0);
    Material& material = OmniMaterial();
    ASSERT_EQ(material.GetPassCount(), 5);
    // Pass 0 is the ambient pass, and its row is never compared. From pass 1 on, the light is the
    // one at position (i - 1) / 2 among the enabled slots and the technique pass is (i - 1) % 2,
    // so pass 3 is slot 4 with technique pass 0.
    const struct {
        int slot;
        int techniquePass;
        float lightX;
    } passes[] = {{1, 0, 0}, {1, 0, 10}, {1, 1, 10}, {4, 0, 40}, {4, 1, 40}};
    MaterialEffect& effect = material.GetEffect();
    // The reference is taken before the loop and stays usable because applying passes to a
    // material that is not dirty selects no new technique.
    EffectVariable& position = *material.GetTechnique()->GetVariable("LightPosition");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(material.ApplyPass(m_pDevice.Get(), i), S_OK);
        if (i > 0) {
            EXPECT_EQ(effect.GetLightIndexForPass(i), passes[i].slot) << i;
            EXPECT_EQ(effect.GetTechniquePassIndex(i), passes[i].techniquePass) << i;
            EXPECT_EQ(position.GetVector().x, passes[i].lightX) << i;
            // Technique pass j sets TextureFactor j + 1.
            EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), DWORD(passes[i].techniquePass + 1)) << i;
        }
        // Just the ambient pass writes depth and has no bias. The light passes draw the same
        // geometry over it with the bias. That render state takes the bits of a float, hence the
        // bit_cast.
        EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(i == 0)) << i;
        EXPECT_EQ(RenderState(D3DRS_DEPTHBIAS), i == 0 ? 0 : std::bit_cast<DWORD>(-0.00001f)) << i;
    }
    // The bias is set through a free function and does not belong to the material, so the test
    // does not leave its own value behind for later ones.
    SetMultipassDepthBias(0.001f);
}

// Pass 1 would be the first light pass, but no slot is enabled. The call logs the missing light
// and still returns S_OK.
TEST_F(OmniPassTest, WithoutLightsOnlyTheAmbientPassIsDrawnAndALightPassIsReported)
{
    Material& material = OmniMaterial();
    EXPECT_EQ(material.GetPassCount(), 1);
    CLogMark log;
    EXPECT_EQ(material.ApplyPass(m_pDevice.Get(), 1), S_OK);
    EXPECT_TRUE(log.Contains("FAILED to setup advanced lighting technique: can't find any light "
                             "source for material M.\n"));
}

TEST_F(OmniPassTest, AReloadedAmbientEffectMarksTheMaterialDirty)
{
    m_Storage.Put("ambient.xml", EffectText("AmbientOnly", {}, {TechniqueText("A", 1)}), 1);
    Material& material = OmniMaterial();
    ASSERT_EQ(material.GetPassCount(), 1);
    // The reload drops the library's copy; the material still holds it while it is told.
    m_Storage.Put("ambient.xml", EffectText("AmbientOnly", {}, {TechniqueText("A", 2)}), 2);
    GetEffectManager(&m_Storage)->ReloadEffectFile();
    EXPECT_TRUE(material.IsDirty());
    // Asking for the count selects again and picks up the new text: two ambient passes and no
    // lights.
    EXPECT_EQ(material.GetPassCount(), 2);
}

TEST_F(OmniPassTest, AZeroLinearAttenuationGivesAnInfiniteRangeValue)
{
    EnableLight(0, 0, 0, 0, 0.0f);
    Material& material = OmniMaterial();
    // Pass 0 is the ambient pass, so the light constants are first filled by pass 1.
    ASSERT_EQ(material.ApplyPass(m_pDevice.Get(), 1), S_OK);
    const D3DXVECTOR4 values =
        material.GetTechnique()->GetVariable("LightRangeValues")->GetVector();
    // A division by zero gives infinity in w. Both checks would also fail on a NaN.
    EXPECT_TRUE(std::isinf(values.w));
    EXPECT_EQ(values.y, 0.0f);
}

TEST_F(MaterialTest, OrdinaryPassesApplyInOrderWithTheMaterialStates)
{
    m_Storage.Put("a.xml", EffectText("BasicA", {}, {TechniqueText("T", 3)}));
    Material& material = MakeMaterial();
    material.SetAlphaRef(77);
    ASSERT_EQ(material.GetPassCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(material.ApplyPass(m_pDevice.Get(), i), S_OK);
        EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), DWORD(i + 1));
        EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 77u);
        // A default material draws both faces.
        EXPECT_EQ(RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    }
    // The warm-up of the selection left no state behind.
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);
    // A pack material culls back faces by default, unlike one made by name. ApplyPass is its first
    // use, so the selection happens inside that call.
    Material& pack = MakePackMaterial(PackMaterial());
    ASSERT_EQ(pack.ApplyPass(m_pDevice.Get(), 0), S_OK);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
}

// The message names the object being drawn instead of the material, and three draws leave it once.
TEST_F(MaterialTest, AMaterialWithoutEffectDrawsTheFixedFunctionPassAndReportsItOnce)
{
    Material& material = MakeMaterial();
    material.EnableMap(kMapDiffuse, true);
    EXPECT_EQ(material.GetPassCount(), 1);
    SetCurrentDrawnObjectName("Sleigh");
    CLogMark log;
    for (int i = 0; i < 3; ++i) {
        // Both stages are set to other values before each pass, so the values read afterwards can
        // come from that pass alone. Stage 0 then shows the vertex colour, and disabling stage 1
        // ends the texture stages there.
        m_pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        EXPECT_EQ(material.ApplyPass(m_pDevice.Get(), 0), S_OK);
        EXPECT_EQ(m_pManager->GetTextureStageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG1));
        EXPECT_EQ(m_pManager->GetTextureStageState(0, D3DTSS_COLORARG1), DWORD(D3DTA_DIFFUSE));
        EXPECT_EQ(m_pManager->GetTextureStageState(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
    }
    EXPECT_EQ(log.Count("Sleigh: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse\n"),
              1);
    EXPECT_FALSE(material.NeedsTangents());
}

// The effect is found but offers nothing to draw with, which is reported with its own message. The
// material then behaves as if it had no effect: one pass, no technique, and stage 0 selecting its
// first argument.
TEST_F(MaterialTest, AnEffectWithoutTechniquesIsReportedAndDrawnByTheFallback)
{
    m_Storage.Put("a.xml", EffectText("BasicEmpty", {}, {}));
    Material& material = MakeMaterial();
    CLogMark log;
    EXPECT_EQ(material.GetPassCount(), 1);
    EXPECT_TRUE(log.Contains("Can't find valid technique in selected effect BasicEmpty\n"));
    EXPECT_EQ(material.GetTechnique(), nullptr);
    EXPECT_EQ(material.ApplyPass(m_pDevice.Get(), 0), S_OK);
    EXPECT_EQ(m_pManager->GetTextureStageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG1));
}

}  // namespace
