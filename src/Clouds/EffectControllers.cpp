/*
 * Carries tuning values into the shader variables of materials in two ways. The river control
 * reads its keys and writes them in one pass, and keeps just the fog colour variable for later
 * calls. The bump class instead registers change handlers that write a variable whenever its key
 * changes. Both hold raw pointers to the material and the tuning tree, which must outlive their
 * use, and both look their variables up again on an effect update.
 */
#include "Clouds/EffectControllers.h"

#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Engine/Effect.h"
#include "Graphics/DebugInfo.h"
#include "Objects/Object.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <utility>

namespace {

// How long the set-up failures stay on the overlay, seconds.
constexpr float kMessageSeconds = 5.0f;

// How a bump field's keys make its value.
enum class BumpShape { Splat, Colour, Level };

struct BumpField {
    const char* pVariable;
    const char* pKey;  // after the prefix; a colour's keys add ".r", ".g", ".b"
    BumpShape shape;
};

// A row's position is the field number that m_Variables, m_bBound and GetVariable use, so
// reordering rows changes what a caller's index means.
constexpr std::array<BumpField, 6> kBumpFields = {{
    {"SpecularPower", ".SpecularPower", BumpShape::Splat},
    {"FresnelPower", ".FresnelPower", BumpShape::Splat},
    {"DiffuseColor", ".DiffuseColor", BumpShape::Colour},
    {"SpecularColor", ".SpecularColor", BumpShape::Colour},
    {"SpecularLevel", ".SpecularLevel", BumpShape::Level},
    {"DiffuseLevel", ".DiffuseLevel", BumpShape::Level},
}};

D3DXVECTOR4 Splat(float v)
{
    return D3DXVECTOR4(v, v, v, v);
}

}  // namespace

void CRiverEffectControl::Setup(const std::string& branch)
{
    if (!m_pMaterial)
        return;
    // Brings a dirty material's effect up to date first.
    Technique* pTechnique = m_pMaterial->GetTechnique();
    // The null test stands before GetName, so a material without a technique takes the message
    // path too.
    if (m_pMaterial->GetEffect().GetName() != "RiverDiffuseBump" || !pTechnique ||
        pTechnique->GetName() != "BumpPass") {
        CDebugInfo::GetInstance()->AddTimedMessage(
            kMessageSeconds, "FAILED to setup river shader effect and technique.");
        return;
    }
    // The position is copied into the shader once, so a light that moves later has no effect until
    // Setup runs again.
    if (m_pLight) {
        const float* pPosition = m_pLight->GetPosition();
        pTechnique->SetVector("LightPosition",
                              D3DXVECTOR4(pPosition[0], pPosition[1], pPosition[2], 1.0f));
    } else {
        CDebugInfo::GetInstance()->AddTimedMessage(
            kMessageSeconds, "FAILED to find light source Omni01 for water shader.");
    }
    if (m_pTuning) {
        TuningControl& tuning = *m_pTuning;
        // Values are read once and no handler is left behind; a key changed afterwards reaches the
        // river at the next Setup.
        const auto value = [&](const std::string& key) { return *tuning.GetValuePtr(key, 0.0f); };
        // The shader variable takes the square, so a density of 0.02 is written as 0.0004 in all
        // four components.
        const float density = value("Fog.Density");
        pTechnique->SetVector("FogDensitySquare", Splat(density * density));
        pTechnique->SetVector("fvDiffuseColor", D3DXVECTOR4(value(branch + ".WaterColor.R"),
                                                            value(branch + ".WaterColor.G"),
                                                            value(branch + ".WaterColor.B"), 1.0f));
        pTechnique->SetVector("SpecularPower", Splat(value(branch + ".SpecularPower")));
        pTechnique->SetVector("FresnelPower", Splat(value(branch + ".FresnelPower")));
        pTechnique->SetVector("BumpStrength", Splat(value(branch + ".BumpStrength")));
        pTechnique->SetVector("fvSpecularColor",
                              D3DXVECTOR4(value(branch + ".SpecularColor.R"),
                                          value(branch + ".SpecularColor.G"),
                                          value(branch + ".SpecularColor.B"), 1.0f));
    }
    FindFogColourVariable();
}

// Keeps the variable so that SetFogColour needs no lookup by name on each call. Without a material
// the one held before stays.
void CRiverEffectControl::FindFogColourVariable()
{
    if (!m_pMaterial)
        return;
    Technique* pTechnique = m_pMaterial->GetTechnique();
    m_pFogColour = pTechnique ? pTechnique->GetVariable("fvFogColor") : nullptr;
}

void CRiverEffectControl::SetFogColour(float r, float g, float b)
{
    if (m_pFogColour)
        m_pFogColour->SetVector(D3DXVECTOR4(r, g, b, 1.0f));
}

void CRiverEffectControl::OnEffectUpdate(std::shared_ptr<Effect>& /*effect*/)
{
    // A reload reads the "River" branch, whichever branch an earlier Setup was given.
    Setup("River");
    // Setup returns early when the effect or technique name does not match, so this second search
    // still replaces the variable held from before the reload.
    FindFogColourVariable();
}

CBumpEffectVariables::CBumpEffectVariables(Material* pMaterial, TuningControl* pTuning,
                                           std::string prefix)
    : m_pMaterial(pMaterial), m_pTuning(pTuning), m_Prefix(std::move(prefix))
{
    // The variables must be found before binding, because BindTuning skips a field that has none.
    FindVariables(m_pMaterial ? m_pMaterial->GetTechnique() : nullptr);
    BindTuning(m_pTuning, m_Prefix);
}

CBumpEffectVariables::~CBumpEffectVariables()
{
    // The handlers capture this object's address, so they have to leave the tree before the object
    // is gone.
    if (m_pTuning)
        m_pTuning->RemoveChangeHandlersOf(this);
}

void CBumpEffectVariables::FindVariables(Technique* pTechnique)
{
    if (!pTechnique)
        return;
    // Asking contains first means GetVariable is called just for names the technique declares, and
    // a held variable is not overwritten for a missing name.
    for (size_t i = 0; i < kBumpFields.size(); ++i)
        if (pTechnique->GetVariables().contains(kBumpFields[i].pVariable))
            m_Variables[i] = pTechnique->GetVariable(kBumpFields[i].pVariable);
}

void CBumpEffectVariables::BindTuning(TuningControl* pTuning, const std::string& prefix)
{
    if (!pTuning)
        return;
    for (size_t i = 0; i < kBumpFields.size(); ++i) {
        // A bound field needs no second handler after a reload: the handlers look up
        // m_Variables[i] when they run, so they write to the replacement variable.
        if (!m_Variables[i] || m_bBound[i])
            continue;
        m_bBound[i] = true;
        const std::string key = prefix + kBumpFields[i].pKey;
        switch (kBumpFields[i].shape) {
        case BumpShape::Splat:
            pTuning->AddChangeHandler(
                key, [this, i](float v) { m_Variables[i]->SetVector(Splat(v)); }, this);
            break;
        case BumpShape::Level:
            // A level goes into x alone, unlike a splat: 0.5 is written as (0.5, 0, 0, 0).
            pTuning->AddChangeHandler(
                key, [this, i](float v) { m_Variables[i]->SetVector(D3DXVECTOR4(v, 0, 0, 0)); },
                this);
            break;
        case BumpShape::Colour:
            // One-key handlers (removed with this object), each writing the whole colour.
            for (const char* pChannel : {".r", ".g", ".b"}) {
                // The handler ignores its own argument and reads all three channels, because
                // SetVector replaces the whole vector. With r 0.2, g 0.5 and b 0.1 in the tree it
                // writes (0.2, 0.5, 0.1, 1), whichever channel changed. The key is captured by
                // value since the local string ends with this loop pass.
                pTuning->AddChangeHandler(
                    key + pChannel,
                    [this, i, pTuning, key](float) {
                        m_Variables[i]->SetVector(
                            D3DXVECTOR4(*pTuning->GetValuePtr(key + ".r", 0.0f),
                                        *pTuning->GetValuePtr(key + ".g", 0.0f),
                                        *pTuning->GetValuePtr(key + ".b", 0.0f), 1.0f));
                    },
                    this);
            }
            break;
        }
    }
}

void CBumpEffectVariables::OnEffectUpdate(std::shared_ptr<Effect>& /*effect*/)
{
    FindVariables(m_pMaterial ? m_pMaterial->GetTechnique() : nullptr);
    BindTuning(m_pTuning, m_Prefix);
}

// A colour counts as one field although it has three handlers, so the result is at most 6.
size_t CBumpEffectVariables::GetBoundCount() const
{
    return static_cast<size_t>(std::count(m_bBound.begin(), m_bBound.end(), true));
}
