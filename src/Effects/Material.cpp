// Materials: construction from packs, the lazy effect selection, the mix mode read from the
// metadata, named integer values and the material's side of applying a pass.
#include "Effects/Material.h"

#include "Effects/MaterialEffect.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/ScenePack.h"
#include "Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

namespace {

// Shared by all materials. Slots are only added here, so one that has been disabled stays disabled
// for the rest of the run.
std::set<int> g_DisabledMapSlots;
const char* g_pCurrentDrawnObjectName = nullptr;

D3DCOLORVALUE ToColorValue(const PackColor& color)
{
    return {color.r, color.g, color.b, color.a};
}

// Drops a metadata value of a type the material cannot use, with one line: the material is
// built without it.
void DropMistypedValue(nlohmann::json& metadata, const char* key,
                       bool (*accepts)(const nlohmann::json&), const char* expected,
                       const std::string& materialName)
{
    // A key that is absent is as good as an accepted one: both leave the metadata alone. The log
    // line has to precede the erase, because found still points at the rejected value and
    // type_name reads it.
    const auto found = metadata.find(key);
    if (found == metadata.end() || accepts(*found))
        return;
    LogPrint(&g_Log, "ERROR: material %s, metadata \"%s\" must be %s, but is %s; ignored\n",
             materialName.c_str(), key, expected, found->type_name());
    metadata.erase(found);
}

}  // namespace

// Compares the text with the name of each slot in turn, case included, and gives kMapUnknown when
// none is equal.
int ParseMapId(const std::string& text)
{
    for (int id = 0; id < kMapSlotCount; ++id)
        if (text == GetMapIdText(id))
            return id;
    return kMapUnknown;
}

bool IsMapSlotAllowed(int id)
{
    return !g_DisabledMapSlots.contains(id);
}

void DisableMapSlot(int id)
{
    g_DisabledMapSlots.insert(id);
}

void SetCurrentDrawnObjectName(const char* name)
{
    // Only the pointer is kept, so the caller's string has to live until another name, or null, is
    // set.
    g_pCurrentDrawnObjectName = name;
}

const char* GetCurrentDrawnObjectName()
{
    return g_pCurrentDrawnObjectName;
}

// The value-initialised m_Material leaves specular, emissive and power at zero; only diffuse and
// ambient are raised to white.
Material::Material(std::string name)
    : m_Material(), m_Name(std::move(name)), m_pEffect(std::make_unique<MaterialEffect>(this))
{
    m_Material.Diffuse = {1, 1, 1, 1};
    m_Material.Ambient = {1, 1, 1, 1};
}

Material::Material(const ScenePack::Material& pack, const MaterialImages& images,
                   TextureMapScene& scene)
    : m_Material(), m_Name(pack.name()), m_bTwoSided(false),
      m_pEffect(std::make_unique<MaterialEffect>(this))
{
    m_Material.Ambient = ToColorValue(ColorFromPack(pack.ambient()));
    m_Material.Diffuse = ToColorValue(ColorFromPack(pack.diffuse()));
    m_Material.Specular = ToColorValue(ColorFromPack(pack.specular()));
    m_Material.Emissive = ToColorValue(ColorFromPack(pack.emissive()));
    m_Material.Power = pack.power();
    if (pack.has_metadata()) {
        try {
            // Parses with exceptions on and comments refused. When parse throws, the assignment
            // never happens and m_pMetadata stays null, which later code reads as having no
            // metadata.
            m_pMetadata = std::make_unique<nlohmann::json>(
                nlohmann::json::parse(pack.metadata(), nullptr, true, false));
        } catch (const nlohmann::json::exception& error) {
            LogPrint(&g_Log, "ERROR: material %s, metadata is not JSON (%s); ignored\n",
                     m_Name.c_str(), error.what());
        }
        // Valid JSON that is not an object is kept but has no keys to check; ApplyDiffuseMixMode
        // passes over it as well.
        if (m_pMetadata && m_pMetadata->is_object()) {
            DropMistypedValue(
                *m_pMetadata, "diffuseMixMode",
                [](const nlohmann::json& value) { return value.is_string(); }, "a string", m_Name);
            DropMistypedValue(
                *m_pMetadata, "diffuseMixIndex",
                [](const nlohmann::json& value) { return value.is_number() || value.is_boolean(); },
                "a number or a boolean", m_Name);
        }
    }
    m_AlphaRef = pack.has_alpharef() ? pack.alpharef() : 0;
    m_bTwoSided = pack.has_twosided() && pack.twosided();
    m_pEffect->LoadMapsFromPack(pack, images, scene);
}

// Copies under a new name. The metadata is cloned, so neither material sees later changes to the
// other's, and an effect is selected at once instead of on first use.
Material::Material(const Material& source, const std::string& name)
    : m_Material(source.m_Material), m_Name(name), m_bTwoSided(source.m_bTwoSided),
      m_pEffect(std::make_unique<MaterialEffect>(this)), m_AlphaRef(source.m_AlphaRef)
{
    if (source.m_pMetadata)
        m_pMetadata = std::make_unique<nlohmann::json>(*source.m_pMetadata);
    *m_pEffect = *source.m_pEffect;
    // Has to follow the assignment above, so that the effect ends up owned by this material
    // whatever the assignment copied.
    m_pEffect->SetOwner(this);
    m_pEffect->BuildMapSlots();
    // The values are copied; their bindings belong to the source's technique and are made
    // again by this material's own selection.
    for (const auto& [key, entry] : source.m_DwordOverrides)
        m_DwordOverrides[key] = {nullptr, entry.isStatic, entry.value};
    if (!m_pEffect->GetDevice())
        m_pEffect->SetDevice(GetRenderStateManager()->GetDevice());
    m_pEffect->SelectEffect();
}

Material::~Material()
{
    // Change handlers registered for this material would otherwise outlive it and be called on a
    // destroyed object.
    if (m_pTuning)
        m_pTuning->RemoveChangeHandlersOf(this);
}

// Reacts only when the updated effect is the one in use here or its ambient effect. The bindings
// are dropped because they belong to the old technique; ApplyDwordVariables looks them up again
// after the rebuild.
void Material::OnEffectUpdate(std::shared_ptr<Effect>& effect)
{
    const std::string& name = effect->GetName();
    const std::shared_ptr<Effect>& ambient = m_pEffect->GetAmbientEffect();
    if (name != m_pEffect->GetName() && name != (ambient ? ambient->GetName() : std::string()))
        return;
    m_bDirty = true;
    for (auto& [key, entry] : m_DwordOverrides)
        entry.variable = nullptr;
}

// The order matters: the mix mode may replace the name pattern and reselect, so it runs before the
// meta effect is compiled, and the technique is chosen last from the result.
void Material::UpdateEffect()
{
    m_pEffect->Reselect();
    ApplyDiffuseMixMode();
    CompileMetaEffect();
    m_pEffect->SelectTechnique();
    // Cleared at the end because ApplyDiffuseMixMode can set the flag itself through
    // SetDwordVariable, which would otherwise cause another rebuild on the next call.
    m_bDirty = false;
}

int Material::GetPassCount()
{
    if (m_bDirty)
        UpdateEffect();
    // One pass is reported without a usable effect, so that a caller looping over passes still
    // reaches the fixed-function pass in ApplyPass.
    return m_pEffect->IsUsable() ? m_pEffect->GetPassCount() : 1;
}

HRESULT Material::ApplyPass(IDirect3DDevice9* pDevice, int pass)
{
    if (m_bDirty)
        UpdateEffect();
    pDevice->SetMaterial(&m_Material);
    RenderStateManager* pManager = GetRenderStateManager();
    pManager->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(m_AlphaRef));
    pManager->SetRenderState(D3DRS_CULLMODE, m_bTwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    if (!m_pEffect->IsUsable()) {
        // Without a usable effect the effect draws its fixed-function pass (and reports the
        // missing effect once).
        m_pEffect->ApplyPass(pass);
        return S_OK;
    }
    // The variables must hold this material's values before the commands of the pass read them.
    ApplyDwordVariables();
    m_pEffect->ApplyPass(pass);
    // The pass just applied keeps the old expansion. Clearing the text and setting the flag puts
    // the rebuild off until the next call that checks it, such as GetPassCount.
    if (m_pEffect->TakeRecompile()) {
        m_pEffect->GetMetaText().ClearResult();
        m_bDirty = true;
    }
    return S_OK;
}

Technique* Material::GetTechnique()
{
    if (m_bDirty)
        UpdateEffect();
    return m_pEffect->IsUsable() ? m_pEffect->GetCurrentTechnique() : nullptr;
}

Technique* Material::GetAmbientTechnique()
{
    if (m_bDirty)
        UpdateEffect();
    return m_pEffect->IsUsable() ? &m_pEffect->GetAmbientTechnique() : nullptr;
}

bool Material::NeedsTangents() const
{
    return m_pEffect->NeedsTangents();
}

DWORD Material::GetBumpTexCoordIndex() const
{
    return m_pEffect->GetSlots()[kMapBump].map->GetTexCoordIndex();
}

bool Material::HasAlpha() const
{
    return m_pEffect->HasAlpha();
}

bool Material::IsOmniPass() const
{
    return m_pEffect->IsOmniPass();
}

// Works on the effect as it stands, without the dirty check; a rebuild still pending will choose a
// technique again.
bool Material::SelectTechniqueByName(const char* name)
{
    return m_pEffect->SelectTechniqueByName(name);
}

void Material::ApplyDiffuseMixMode()
{
    if (!m_pMetadata || !m_pMetadata->is_object() || !m_pMetadata->contains("diffuseMixMode"))
        return;
    // An effect already of this family keeps its pattern, which spares a second selection on every
    // rebuild.
    if (m_pEffect->GetName().find("MatDiffMix") == std::string::npos) {
        m_pEffect->SetNamePattern("MatDiffMix.*");
        m_pEffect->Reselect();
    }
    // Marked static before the values are set, so that SetDwordVariable sees the mark and a
    // changed value requests a rebuild.
    m_DwordOverrides["MatDiffMixType"].isStatic = true;
    m_DwordOverrides["MatDiffMixIndex"].isStatic = true;
    static const std::map<std::string, std::int32_t> kModes = {
        {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5}};
    // The pack constructor has removed any value that is not a string, so get does not throw here.
    const std::string mode = (*m_pMetadata)["diffuseMixMode"].get<std::string>();
    // An unknown mode is logged and drawn as MULTIPLY.
    std::int32_t type = 1;
    if (const auto found = kModes.find(mode); found != kModes.end())
        type = found->second;
    else
        LogPrint(&g_Log, "Error: Unknown color mix mode: %s in material %s.\n", mode.c_str(),
                 m_Name.c_str());
    SetDwordVariable("MatDiffMixType", type);
    std::int32_t index = 0;
    if (const auto found = m_pMetadata->find("diffuseMixIndex"); found != m_pMetadata->end()) {
        // A number beyond the 32-bit range ends at its limits.
        const double value =
            found->is_boolean() ? (found->get<bool>() ? 1.0 : 0.0) : found->get<double>();
        // The clamp is done in double because converting an out-of-range double to an integer is
        // undefined. Fractions are cut towards zero: 2.7 gives 2, and 3000000000 gives 2147483647.
        index = static_cast<std::int32_t>(
            std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
    }
    SetDwordVariable("MatDiffMixIndex", index);
}

// Creates the entry on first use. A static value that changes, say from 1 to 3, marks the material
// dirty; setting 3 again does not. Other values merely wait for the next ApplyDwordVariables.
void Material::SetDwordVariable(const std::string& name, std::int32_t value)
{
    DwordOverride& entry = m_DwordOverrides[name];
    const std::int32_t old = std::exchange(entry.value, value);
    if (entry.isStatic && old != value)
        m_bDirty = true;
}

void Material::ApplyDwordVariables()
{
    for (auto& [name, entry] : m_DwordOverrides) {
        // Bindings are made on first need and kept until OnEffectUpdate drops them. A name the
        // technique does not yield stays unbound, keeps its value and is looked up again on the
        // next pass.
        if (!entry.variable) {
            if (m_bDirty)
                UpdateEffect();
            Technique* pTechnique = m_pEffect->GetCurrentTechnique();
            if (m_pEffect->IsUsable() && pTechnique)
                entry.variable = pTechnique->GetVariable(name);
        }
        if (entry.variable)
            entry.variable->SetDWORD(entry.value);
    }
}

void Material::SetEffectPattern(const char* pattern)
{
    m_pEffect->SetNamePattern(pattern);
    m_bDirty = true;
}

const std::string& Material::GetEffectPattern() const
{
    return m_pEffect->GetNamePattern();
}

void Material::SetAmbientEffectPattern(const char* pattern)
{
    m_pEffect->SetAmbientNamePattern(pattern);
    m_bDirty = true;
}

void Material::EnableMap(MapId id, bool enable)
{
    // Setting the state a slot already has must not cost a rebuild.
    if (m_pEffect->IsSlotEnabled(id) == enable)
        return;
    m_pEffect->SetSlotEnabled(id, enable);
    m_bDirty = true;
}

bool Material::IsMapEnabled(MapId id) const
{
    return m_pEffect->IsSlotEnabled(id);
}

std::uint32_t Material::GetEnabledMapMask() const
{
    return m_pEffect->GetEnabledMapMask();
}

void Material::SetMapFrameRate(unsigned rate, MapId id)
{
    m_pEffect->GetMap(id).SetFrameRate(static_cast<float>(rate));
}

// With a single set of texture coordinates only index 0 exists, so the light map is moved to it.
// Any other count leaves the index alone.
void Material::AdaptLightMapToTexCoordSets(unsigned sets)
{
    if (sets == 1 && m_pEffect->IsSlotEnabled(kMapLight))
        m_pEffect->GetMap(kMapLight).SetTexCoordIndex(0);
}

void Material::LogMaps() const
{
    std::vector<std::string> texts;
    for (int id = 0; id < kMapSlotCount; ++id)
        if (m_pEffect->IsSlotEnabled(id))
            texts.emplace_back(GetMapIdText(id));
    // Listed alphabetically, not in slot order.
    std::sort(texts.begin(), texts.end());
    std::string line;
    for (const std::string& text : texts)
        line += (line.empty() ? "" : ", ") + text;
    LogPrint(&g_Log, "Material: %s\n", m_Name.c_str());
    LogPrint(&g_Log, "Maps: %s\n", line.c_str());
}
