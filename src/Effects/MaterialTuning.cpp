// Live tuning of effect variables: a technique's variable components that name tuning parameters
// follow those parameters, through handlers bound to a material (which may select a new effect
// meanwhile) or to a technique alone.
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <cmath>

namespace {

// Registers, for every named component in the variable map's order, a handler under prefix +
// parameter name that hands the value to target->OnTuningVariableChanged (owner: the target).
template <class Target>
void RegisterNamedComponents(const Technique& technique, TuningControl& tuning,
                             const std::string& prefix, Target* target)
{
    for (const auto& [name, entry] : technique.GetVariables())
        for (int component = 0; component < 4; ++component)
            if (!entry.paramNames[component].empty())
                tuning.AddChangeHandler(
                    prefix + entry.paramNames[component],
                    [target, variable = name, component](float value) {
                        target->OnTuningVariableChanged(variable, component, value);
                    },
                    target);
}

}  // namespace

// Registering again (a reloaded effect) replaces the handlers registered before.
void Technique::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    if (m_pTuning)
        m_pTuning->RemoveChangeHandlersOf(this);
    m_pTuning = &tuning;
    RegisterNamedComponents(*this, tuning, prefix, this);
}

void Technique::OnTuningVariableChanged(const std::string& name, int component, float value)
{
    if (!IsVariableDeclared(name))
        return;
    if (!std::isfinite(value)) {
        LogPrint(&g_Log, "Tuning: value of %s[%d] in %s is not finite; ignored\n", name.c_str(),
                 component, m_EffectName.c_str());
        return;
    }
    EffectVariable& variable = *GetVariable(name);
    D3DXVECTOR4 vector = variable.GetVector();
    float* const components[4] = {&vector.x, &vector.y, &vector.z, &vector.w};
    *components[component] = value;
    variable.SetVector(vector);
}

void Material::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    if (m_pTuning)
        m_pTuning->RemoveChangeHandlersOf(this);
    Technique* pTechnique = GetTechnique();
    if (!pTechnique)
        return;
    m_pTuning = &tuning;
    RegisterNamedComponents(*pTechnique, tuning, prefix, this);
}

void Material::OnTuningVariableChanged(const std::string& name, int component, float value)
{
    // The technique current now, which may belong to an effect selected after registration.
    if (Technique* pTechnique = GetTechnique())
        pTechnique->OnTuningVariableChanged(name, component, value);
}
