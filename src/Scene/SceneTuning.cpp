// The scene's live tuning values: each light's attenuations, range, shader smoothness, enable
// switch and colour, every material's tunable effect values, and the key rule that groups the
// values of bump materials.
#include "Effects/EffectManager.h"
#include "Objects/Light.h"
#include "Platform/System/Regex.h"
#include "Scene/Scene.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl.h"

namespace {

// Created with the default when missing, and marked as defined either way.
void DefineValue(TuningControl& tuning, const std::string& key, float defaultValue)
{
    tuning.GetValue(key, defaultValue)->MarkDefined();
}

std::string LightBase(const std::string& prefix, const Light& light)
{
    return prefix + MakeTuningName(light.GetName()) + ".";
}

}  // namespace

std::string MakeTuningName(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        if (c == ' ' || c == '.')
            c = '_';
    return key;
}

void Scene::BindTuning(TuningControl* pTuning, const std::string& prefix)
{
    if (!pTuning)
        return;
    UnbindTuning();
    // Behind every material created by the loads, so that a reloaded effect reaches the
    // materials before the scene registers their values again.
    EffectManager* pManager = GetEffectManager(GetMainStorage());
    pManager->RemoveObserver(this);
    pManager->AddObserver(this);
    m_pTuning = pTuning;
    m_TuningPrefix = prefix;
    BindLightTuning(prefix, *pTuning);
    BindMaterialTuning(prefix, *pTuning);
}

void Scene::BindLightTuning(const std::string& prefix, TuningControl& tuning)
{
    for (Light* pLight : m_Lights) {
        const std::string base = LightBase(prefix, *pLight);
        const D3DLIGHT9 light = pLight->GetLight();
        DefineValue(tuning, base + "AttenuationConst", light.Attenuation0);
        DefineValue(tuning, base + "AttenuationLinear", light.Attenuation1);
        DefineValue(tuning, base + "AttenuationQuadratic", light.Attenuation2);
        DefineValue(tuning, base + "Range", pLight->GetRangeValue());
        DefineValue(tuning, base + "Enable", 1.0f);
        tuning.AddChangeHandler3(
            base + "AttenuationConst", base + "AttenuationLinear", base + "AttenuationQuadratic",
            [pLight](float a, float b, float c) { pLight->SetAttenuation(a, b, c); });
        tuning.AddChangeHandler(base + "Range",
                                [pLight](float range) { pLight->SetRangeValue(range); });
        tuning.AddChangeHandler(base + "ShaderAttenuationSmooth",
                                [pLight](float value) { pLight->SetSecondRangeValue(value); });
        tuning.AddChangeHandler(base + "Enable", [pLight](float value) {
            value > 0.5f ? pLight->Enable() : pLight->Disable();
        });
        DefineValue(tuning, base + "Color.r", light.Diffuse.r);
        DefineValue(tuning, base + "Color.g", light.Diffuse.g);
        DefineValue(tuning, base + "Color.b", light.Diffuse.b);
        tuning.AddChangeHandler3(base + "Color.r", base + "Color.g", base + "Color.b",
                                 [pLight](float r, float g, float b) {
                                     pLight->SetDiffuse(r, g, b);
                                     pLight->SetSpecular(r, g, b);
                                 });
    }
}

void Scene::BindMaterialTuning(const std::string& prefix, TuningControl& tuning)
{
    for (const auto& [name, pMaterial] : m_Materials) {
        if (pMaterial->IsDirty())
            pMaterial->UpdateEffect();
        pMaterial->RegisterTuning(tuning, prefix + "Materials." + MakeTuningName(name) + ".");
    }
    // Every bump material of one group ("Bump_<group>_...") shares one set of values.
    tuning.AddKeyRewriteRule(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::OnEffectUpdate(std::shared_ptr<Effect>&)
{
    if (!m_pTuning)
        return;
    m_pTuning->InvokeAllChangeHandlers();
    BindMaterialTuning("Scene.", *m_pTuning);
}

void Scene::UnbindTuning()
{
    if (!m_pTuning)
        return;
    for (Light* pLight : m_Lights)
        m_pTuning->RemoveChangeHandlers(Platform::QuoteRegex(LightBase(m_TuningPrefix, *pLight)) +
                                        ".*");
    m_pTuning = nullptr;
}
