// Putting a material effect's passes on the device: ordinary techniques pass by pass, OmniPass
// techniques once per enabled device light after the ambient passes, and the fixed-function pass
// when there is no technique.
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/RenderStateManager.h"
#include "Utils/Log.h"

#include <bit>
#include <cstring>

namespace {

// One value for the whole process, read again on each OmniPass pass, so a change takes effect with
// the next pass applied.
float g_MultipassDepthBias = 0.001f;

int AmbientPassCount(const Technique& ambient)
{
    return ambient.GetPassCount();
}

}  // namespace

void SetMultipassDepthBias(float bias)
{
    g_MultipassDepthBias = bias;
}

float GetMultipassDepthBias()
{
    return g_MultipassDepthBias;
}

// Both the colour and the alpha of stage 0 select the diffuse argument alone, so no texture
// contributes. Disabling stage 1 ends the cascade, which is why the stages after it need no reset.
void SetFixedFunctionDefaults()
{
    RenderStateManager* pManager = GetRenderStateManager();
    pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // A pixel shader left bound by the mesh before would hide the stages.
    if (IDirect3DDevice9* pDevice = pManager->GetDevice())
        pDevice->SetPixelShader(nullptr);
}

// An OmniPass technique runs all its passes once per enabled light: 1 ambient pass, 2 technique
// passes and 3 lights give 2 * 3 + 1 = 7. With no light enabled only the ambient passes remain.
// Without a technique the count is 1, the pass for which ApplyPass sets the fixed-function state.
int MaterialEffect::GetPassCount()
{
    if (!m_pTechnique) {
        m_PassCount = 1;
        return m_PassCount;
    }
    m_PassCount = m_pTechnique->GetPassCount();
    if (m_bOmniPass)
        m_PassCount = m_PassCount * m_pStateManager->GetEnabledLightCount() +
                      AmbientPassCount(m_AmbientTechnique);
    return m_PassCount;
}

void MaterialEffect::ApplyPass(int pass)
{
    if (!m_bFound && m_bReportMissing) {
        const char* pObjectName = GetCurrentDrawnObjectName();
        LogMissingEffect(pObjectName ? pObjectName : "", "effect", m_NamePattern,
                         EnabledSlotNames());
        // Cleared after the first line, so a missing effect is not logged again on every pass.
        m_bReportMissing = false;
    }
    if (!m_pTechnique) {
        SetFixedFunctionDefaults();
        return;
    }
    const int techniquePass = GetTechniquePassIndex(pass);
    CheckTexCoordIndexChanges();
    ApplyMapVariables(GetLightIndexForPass(pass));
    if (m_bOmniPass) {
        ApplyOmniPass(pass);
        return;
    }
    m_pTechnique->ApplyPass(techniquePass);
}

// The watched value is the one the owner's static binding points to, so storing the new index here
// also changes the value the next compilation is keyed by. The compilation itself does not happen
// here; only the flag is raised.
void MaterialEffect::CheckTexCoordIndexChanges()
{
    for (auto& [slot, value] : m_TexCoordWatch) {
        const auto index = static_cast<std::int32_t>(m_Slots[slot].map->GetTexCoordIndex());
        if (index != value) {
            m_bRecompile = true;
            value = index;
        }
    }
}

void MaterialEffect::ApplyMapVariables(int lightIndex)
{
    // Slots and binders are matched by index, and the shorter list ends the loop.
    for (size_t i = 0; i < m_Slots.size() && i < m_Binders.size(); ++i) {
        if (!m_Slots[i].enabled)
            continue;
        m_Slots[i].map->Apply();
        m_Binders[i].Apply(*m_Slots[i].map, false);
    }
    UpdateAutoVariables(lightIndex);
}

// Ambient passes keep their own index, and the rest wrap round the technique's passes: with 1
// ambient and 2 technique passes, pass 4 becomes (4 - 1) % 2 = 1.
int MaterialEffect::GetTechniquePassIndex(int pass) const
{
    if (!m_bOmniPass)
        return pass;
    const int ambientPasses = AmbientPassCount(m_AmbientTechnique);
    if (pass < ambientPasses)
        return pass;
    const int passes = m_pTechnique ? m_pTechnique->GetPassCount() : 0;
    return passes > 0 ? (pass - ambientPasses) % passes : 0;
}

// Finds the device slot by counting enabled lights, since the enabled slots may have gaps. With 1
// ambient pass, 2 technique passes and slots 0 and 3 enabled, pass 3 gives n = (3 - 1) / 2 = 1, so
// slot 3. The result is -1 when the lights run out before n reaches zero.
int MaterialEffect::GetLightIndexForPass(int pass) const
{
    const int passes = m_pTechnique ? m_pTechnique->GetPassCount() : 0;
    const int ambientPasses = AmbientPassCount(m_AmbientTechnique);
    int n = passes > 0 ? (pass - ambientPasses) / passes : 0;
    for (DWORD slot = 0; slot < kCachedLights; ++slot) {
        if (!m_pStateManager->IsLightEnabled(slot))
            continue;
        if (n == 0)
            return static_cast<int>(slot);
        --n;
    }
    return -1;
}

void MaterialEffect::ApplyOmniPass(int pass)
{
    if (pass < AmbientPassCount(m_AmbientTechnique)) {
        ApplyAmbientPass(*m_pStateManager, pass);
    } else {
        const int slot = GetLightIndexForPass(pass);
        if (slot == -1)
            LogPrint(&g_Log,
                     "FAILED to setup advanced lighting technique: can't find any light source for "
                     "material %s.\n",
                     m_pOwner->GetName().c_str());
        else
            SetLightVariables(slot);
        m_pTechnique->ApplyPass(GetTechniquePassIndex(pass));
    }
    // Only the first pass writes depth; later ones add their light on top of it.
    m_pStateManager->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    // The render state takes a DWORD, so the float's bits are passed unchanged; a numeric
    // conversion would turn 0.001 into 0.
    m_pStateManager->SetRenderState(D3DRS_DEPTHBIAS,
                                    pass == 0 ? 0 : std::bit_cast<DWORD>(g_MultipassDepthBias));
}

// The bindings are forced because the ambient technique has variables of its own, which must be
// written even when a map has not changed. The diffuse texture comes from the first of the two
// maps that has frames, whatever its slot's enabled flag says; the bump and environment alpha maps
// count only along with the environment map.
void MaterialEffect::ApplyAmbientPass(RenderStateManager& manager, int pass)
{
    if (m_DiffuseAlphaMap.GetFrameCount() > 0)
        m_AmbientDiffuseBinder.Apply(m_DiffuseAlphaMap, true);
    else if (m_DiffuseMap.GetFrameCount() > 0)
        m_AmbientDiffuseBinder.Apply(m_DiffuseMap, true);
    if (m_Slots[kMapLight].enabled)
        m_AmbientLightBinder.Apply(m_LightMap, true);
    if (m_Slots[kMapEnvironment].enabled) {
        m_AmbientEnvironmentBinder.Apply(m_EnvironmentMap, true);
        if (m_Slots[kMapBump].enabled)
            m_AmbientBumpBinder.Apply(m_BumpMap, true);
        if (m_Slots[kMapEnvironmentAlpha].enabled)
            m_AmbientEnvAlphaBinder.Apply(m_EnvAlphaMap, true);
    }
    if (m_pAmbientTextureFactor)
        m_pAmbientTextureFactor->SetDWORD(
            static_cast<std::int32_t>(manager.GetRenderState(D3DRS_AMBIENT)));
    m_AmbientTechnique.ApplyPass(pass);
    // Set after the technique's pass, so that these two values stand over whatever the pass chose.
    manager.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    manager.SetRenderState(D3DRS_LIGHTING, FALSE);
}

void MaterialEffect::SetLightVariables(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(kCachedLights))
        return;
    D3DLIGHT9 light;
    m_pStateManager->GetLight(static_cast<DWORD>(slot), &light);
    // Zeroed so that without a device the three colour products come out as zero.
    D3DMATERIAL9 material = {};
    if (m_pDevice)
        m_pDevice->GetMaterial(&material);
    const auto product = [](const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) {
        return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
    };
    // A variable the technique did not bind is null and is skipped.
    const auto write = [this](int which, const D3DXVECTOR4& value) {
        if (const auto& pVariable = m_LightVariables[which])
            pVariable->SetVector(value);
    };
    write(kLightPosition, D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0));
    write(kLightMaterialAmbient, product(material.Ambient, light.Ambient));
    write(kLightMaterialDiffuse, product(material.Diffuse, light.Diffuse));
    write(kLightMaterialSpecular, product(material.Specular, light.Specular));
    // The fourth component is derived from the linear attenuation: 0.02 gives 0.04 / 0.02 = 2.
    write(kLightRangeValues,
          D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                      static_cast<float>(0.04 / static_cast<double>(light.Attenuation1))));
    write(kLightAttenuations,
          D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0));
}
