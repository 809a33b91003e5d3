// Two controllers that feed live tuning values into the shader variables of particular
// materials: the river's "RiverDiffuseBump" effect (light position, squared fog density, water
// and specular colours, powers, bump strength, and the fog colour every frame), and one bump
// branch ("Bump.Metal", ...) into six variables of a material's technique. Both find their
// variables again when the effect manager reports a reloaded effect.
// Does not: own the material, the light or the tuning tree; write a variable of a type other
// than a vector (Undefined becomes Vector).
#pragma once

#include "Effects/EffectUpdateObserver.h"

#include <array>
#include <memory>
#include <string>

class EffectVariable;
class Material;
class Object;
class Technique;
class TuningControl;

class CRiverEffectControl : public EffectUpdateObserver {
public:
    CRiverEffectControl() = default;
    ~CRiverEffectControl() override = default;

    void SetMaterial(Material* pMaterial) { m_pMaterial = pMaterial; }
    void SetLight(Object* pLight) { m_pLight = pLight; }
    void SetTuning(TuningControl* pTuning) { m_pTuning = pTuning; }

    // Writes every river variable from the branch's keys and "Fog.Density" (read now, missing
    // keys made with 0), then finds the fog colour variable, so the fog colour follows from the
    // first frame. A material whose effect or technique is another gets an overlay message and
    // nothing written; without a light the other variables are still written.
    void Setup(const std::string& branch);
    // The current technique's "fvFogColor"; none without a technique.
    void FindFogColourVariable();
    // (r, g, b, 1) into the fog colour variable, when there is one.
    void SetFogColour(float r, float g, float b);
    bool HasFogColourVariable() const { return m_pFogColour != nullptr; }
    void OnEffectUpdate(std::shared_ptr<Effect>& effect) override;

private:
    Material* m_pMaterial = nullptr;
    std::shared_ptr<EffectVariable> m_pFogColour;
    Object* m_pLight = nullptr;
    TuningControl* m_pTuning = nullptr;
};

class CBumpEffectVariables : public EffectUpdateObserver {
public:
    // Brings the material's effect up to date, finds the variables and binds the branch.
    CBumpEffectVariables(Material* pMaterial, TuningControl* pTuning, std::string prefix);
    ~CBumpEffectVariables() override;
    CBumpEffectVariables(const CBumpEffectVariables&) = delete;
    CBumpEffectVariables& operator=(const CBumpEffectVariables&) = delete;

    // Each of the six names the technique declares replaces its field; the others keep theirs.
    void FindVariables(Technique* pTechnique);
    // One handler set for each field that holds a variable and has none yet, so a reload adds
    // handlers only for variables that are new; a field without a variable creates no key.
    void BindTuning(TuningControl* pTuning, const std::string& prefix);
    void OnEffectUpdate(std::shared_ptr<Effect>& effect) override;

    const std::shared_ptr<EffectVariable>& GetVariable(size_t field) const
    {
        return m_Variables[field];
    }
    // The fields whose keys have handlers.
    size_t GetBoundCount() const;

private:
    // SpecularPower, FresnelPower, DiffuseColor, SpecularColor, SpecularLevel, DiffuseLevel.
    std::array<std::shared_ptr<EffectVariable>, 6> m_Variables;
    std::array<bool, 6> m_bBound{};
    Material* m_pMaterial;
    TuningControl* m_pTuning;
    std::string m_Prefix;
};
