// Live tuning of effect variables: named components follow their parameters, other types and
// undeclared names are left alone, and handlers go with their material or technique.
#include "MaterialTestSupport.h"
#include "Support/LogMark.h"
#include "Utils/TuningControl.h"

#include <cmath>

namespace {

using MaterialTuningTest = CMaterialTest;

const std::string kTunedConstants = ConstantText("C", "Float4", "ParamX=\"A\" ParamW=\"B\"") +
                                    ConstantText("D", "Float4", "Params=\"All\"") +
                                    ConstantText("K", "Float4", "ParamX=\"KX\"");

TEST_F(MaterialTuningTest, NamedComponentsFollowTheirParameters)
{
    m_Storage.Put("a.xml", EffectText("BasicTuned", {}, {TechniqueText("T", 1, kTunedConstants)}));
    m_Storage.Put("b.xml", EffectText("OtherPlain", {}, {TechniqueText("T", 1)}));
    TuningControl tuning;  // outlives the material, as the shell's does
    Material& material = MakeMaterial();
    Technique& technique = *material.GetTechnique();
    EffectVariable& k = *technique.GetVariable("K");
    k.SetDWORD(3);
    material.RegisterTuning(tuning, "Mat.");
    EffectVariable& c = *technique.GetVariable("C");
    c.SetVector(D3DXVECTOR4(1, 2, 3, 4));

    tuning.NotifyValueChanged("Mat.B", 0.5f);
    EXPECT_EQ(c.GetVector(), D3DXVECTOR4(1, 2, 3, 0.5f));
    tuning.NotifyValueChanged("Mat.A", 7);
    EXPECT_EQ(c.GetVector(), D3DXVECTOR4(7, 2, 3, 0.5f));
    // One name for all four components drives all of them.
    tuning.NotifyValueChanged("Mat.All", 2);
    EXPECT_EQ(technique.GetVariable("D")->GetVector(), D3DXVECTOR4(2, 2, 2, 2));
    // A DWORD variable ignores its handlers.
    tuning.NotifyValueChanged("Mat.KX", 9);
    EXPECT_EQ(k.GetType(), TVDWORD);
    EXPECT_EQ(k.GetDWORD(), 3);
    CLogMark log;
    tuning.NotifyValueChanged("Mat.A", NAN);
    EXPECT_EQ(c.GetVector(), D3DXVECTOR4(7, 2, 3, 0.5f));
    EXPECT_TRUE(log.Contains("Tuning: value of C[0] in BasicTuned is not finite; ignored\n"));

    // After a switch to an effect that does not declare the name, nothing is written or made.
    material.SetEffectPattern("Other.*");
    tuning.NotifyValueChanged("Mat.A", 5);
    EXPECT_EQ(material.GetEffect().GetName(), "OtherPlain");
    EXPECT_EQ(material.GetTechnique()->GetVariables().count("C"), 0u);
    m_Materials.clear();
}

TEST_F(MaterialTuningTest, HandlersAreRemovedWithTheirMaterialOrTechnique)
{
    m_Storage.Put("a.xml", EffectText("BasicTuned", {}, {TechniqueText("T", 1, kTunedConstants)}));
    TuningControl tuning;
    MakeMaterial().RegisterTuning(tuning, "Mat.");
    auto pTechnique = std::make_unique<Technique>(*MakeMaterial("Other").GetTechnique());
    pTechnique->RegisterTuning(tuning, "Tech.");
    const Technique copy(*pTechnique);
    const D3DXVECTOR4 copied = copy.GetVariables().at("C").variable->GetVector();
    m_Materials.clear();
    pTechnique.reset();
    // Under AddressSanitizer a handler left behind would write into freed memory here.
    tuning.NotifyValueChanged("Mat.A", 1);
    tuning.NotifyValueChanged("Tech.A", 1);
    tuning.InvokeAllChangeHandlers();
    // The copy registered nothing.
    EXPECT_EQ(copy.GetVariables().at("C").variable->GetVector(), copied);
}

}  // namespace
