// Effect selection for one material and the binding of the chosen technique's variables.
#include "Effects/MaterialEffect.h"

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/TextureMapScene.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Light.h"
#include "Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

namespace {

// Picks the effect that fits a material's enabled maps and readies it for drawing. SelectEffect
// searches by slot names and copies the library's effect into this object; SelectTechnique then
// takes its first technique, binds the map and automatic variables, and for an omni pass also
// binds light variables and selects a separate ambient effect. Bindings point into the techniques,
// so they are dropped whenever the techniques are replaced. m_bUsable turns true only once all of
// that has succeeded. The slots are indexed by map id and point at map members of the same object.
struct MapSlotTexts {
    const char* idText;
    const char* slotName;
};
// Indexed by map id, so the order has to match the array in BuildMapSlots. The slot name serves
// both as search key and as variable prefix: a diffuse-alpha map goes by "Diffuse", so effects
// treat it like a plain diffuse map.
constexpr MapSlotTexts kMapSlotTexts[kMapSlotCount] = {
    {"Diffuse", "Diffuse"},
    {"Diffuse2", "Diffuse2"},
    {"Diffuse3", "Diffuse3"},
    {"Bump", "Bump"},
    {"Environment", "Environment"},
    {"Alpha", "Alpha"},
    {"Light", "Light"},
    {"DiffuseAlpha", "Diffuse"},
    {"EnvAlpha", "EnvironmentAlpha"},
    {"Projection", "Projection"},
    {"Specular", "Specular"},
};

EffectManager* Manager()
{
    return GetEffectManager(GetMainStorage());
}

}  // namespace

// An id outside the table gives an empty string, not null. This covers the 11 that ParseMapId
// returns for an unknown type name.
const char* GetMapIdText(int id)
{
    return id >= 0 && id < kMapSlotCount ? kMapSlotTexts[id].idText : "";
}

const char* GetMapSlotName(int id)
{
    return id >= 0 && id < kMapSlotCount ? kMapSlotTexts[id].slotName : "";
}

// The owner is kept as a plain pointer and asked for its name when a search fails, so it has to
// outlive this object.
MaterialEffect::MaterialEffect(Material* pOwner)
    : m_pStateManager(GetRenderStateManager()), m_pOwner(pOwner),
      m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    BuildMapSlots();
}

MaterialEffect::~MaterialEffect() = default;

// Copies the maps, the enabled flags and the patterns but none of the bindings, which would refer
// to the other object's techniques. The owner stays unchanged. The result is not usable until
// SelectTechnique has run on it.
MaterialEffect& MaterialEffect::operator=(const MaterialEffect& other)
{
    if (this == &other)
        return *this;
    // Replaces the techniques, so the bindings into the old ones are cleared straight after.
    Effect::operator=(other);
    ClearBindings();
    m_bFound = other.m_bFound;
    m_bNewlySelected = other.m_bNewlySelected;
    m_bReportMissing = other.m_bReportMissing;
    m_NamePattern = other.m_NamePattern;
    m_pDevice = other.m_pDevice;
    m_Timer = other.m_Timer;
    m_DiffuseMap = other.m_DiffuseMap;
    m_Diffuse2Map = other.m_Diffuse2Map;
    m_Diffuse3Map = other.m_Diffuse3Map;
    m_AlphaMap = other.m_AlphaMap;
    m_LightMap = other.m_LightMap;
    m_EnvironmentMap = other.m_EnvironmentMap;
    m_DiffuseAlphaMap = other.m_DiffuseAlphaMap;
    m_EnvAlphaMap = other.m_EnvAlphaMap;
    m_ProjectionMap = other.m_ProjectionMap;
    m_BumpMap = other.m_BumpMap;
    m_SpecularMap = other.m_SpecularMap;
    // Only the flag is copied. Assigning whole slots would make this object's map pointers refer
    // to the maps of the other one.
    for (int i = 0; i < kMapSlotCount; ++i)
        m_Slots[i].enabled = other.m_Slots[i].enabled;
    m_AmbientNamePattern = other.m_AmbientNamePattern;
    m_PassCount = 0;
    m_bUsable = false;
    m_bRecompile = false;
    m_TexCoordWatch = other.m_TexCoordWatch;
    m_TechniqueName.clear();
    return *this;
}

// Drops whatever depends on a technique, main or ambient, and leaves maps, slots and patterns
// alone. SelectTechnique has to run again before the next use.
void MaterialEffect::ClearBindings()
{
    m_pTechnique = nullptr;
    m_Binders.clear();
    m_AutoVariables.clear();
    m_LightVariables = {};
    m_AmbientDiffuseBinder = m_AmbientLightBinder = MapVariableBinder();
    m_AmbientEnvironmentBinder = m_AmbientBumpBinder = m_AmbientEnvAlphaBinder =
        MapVariableBinder();
    m_pAmbientTextureFactor = nullptr;
    m_pAmbientEffect = nullptr;
    m_AmbientTechnique.Clear();
    m_bOmniPass = false;
}

// Ties each map id to its map member. The pointers refer into this very object, which is why
// assignment leaves them in place.
void MaterialEffect::BuildMapSlots()
{
    m_Slots.resize(kMapSlotCount);
    Map* const maps[kMapSlotCount] = {&m_DiffuseMap,    &m_Diffuse2Map,     &m_Diffuse3Map,
                                      &m_BumpMap,       &m_EnvironmentMap,  &m_AlphaMap,
                                      &m_LightMap,      &m_DiffuseAlphaMap, &m_EnvAlphaMap,
                                      &m_ProjectionMap, &m_SpecularMap};
    for (int i = 0; i < kMapSlotCount; ++i) {
        m_Slots[i].name = GetMapSlotName(i);
        m_Slots[i].map = maps[i];
    }
}

// Each record fills the map its type name selects, and a slot is enabled only if something was
// loaded, so that a failed map does not influence the effect search. The order of the records
// matters for alpha maps.
void MaterialEffect::LoadMapsFromPack(const ScenePack::Material& pack, const EmbeddedImages& images,
                                      TextureMapScene& scene)
{
    // Textures need a device; a scene made without one builds its materials without maps.
    if (!scene.GetDevice() && pack.texturemap_size() > 0) {
        LogPrint(&g_Log, "ERROR: material %s, no device to load its maps\n", pack.name().c_str());
        return;
    }
    for (const ScenePack::TextureMap& record : pack.texturemap()) {
        const int id = ParseMapId(record.typename_());
        if (!IsMapSlotAllowed(id))
            continue;
        switch (id) {
        case kMapDiffuse:
        case kMapDiffuse2:
        case kMapDiffuse3:
        case kMapBump:
        case kMapLight:
        case kMapEnvironmentAlpha: {
            Map& map = *m_Slots[id].map;
            map.InitFromPack(record, images, scene, std::string());
            m_Slots[id].enabled = map.GetFrameCount() > 0;
            break;
        }
        case kMapEnvironment:
            m_EnvironmentMap.InitFromPack(record, images, scene, std::string());
            // An environment map may also count through its texture alone, without any frame.
            m_Slots[id].enabled =
                m_EnvironmentMap.GetFrameCount() > 0 || m_EnvironmentMap.GetTexture() != nullptr;
            break;
        // Merging needs a diffuse map that is already loaded, so it happens only when the diffuse
        // record comes first. An alpha record that precedes it takes the separate alpha slot.
        case kMapAlpha:
            // An alpha image beside a diffuse map flagged for it is merged into that map.
            if (m_Slots[kMapDiffuse].enabled && (m_DiffuseMap.GetFlags() & 2) != 0) {
                m_DiffuseAlphaMap.InitFromPackWithBase(record, images, scene, &m_DiffuseMap);
                if (m_DiffuseAlphaMap.GetFrameCount() > 0) {
                    // The merged map takes over from the plain one. Both slots are named
                    // "Diffuse", so leaving both enabled would put that name into the search
                    // twice. If merging yields no frame, the diffuse map stays enabled by itself.
                    m_Slots[kMapDiffuse].enabled = false;
                    m_Slots[kMapDiffuseAlpha].enabled = true;
                }
            } else {
                m_AlphaMap.InitFromPack(record, images, scene, std::string());
                m_Slots[id].enabled = m_AlphaMap.GetFrameCount() > 0;
            }
            break;
        case kMapDiffuseAlpha:
            m_DiffuseAlphaMap.InitFromPackWithBase(record, images, scene, nullptr);
            m_Slots[id].enabled = m_DiffuseAlphaMap.GetFrameCount() > 0;
            break;
        // A type name that ParseMapId does not know arrives here as id 11, unless that id has been
        // disabled.
        default:
            LogPrint(&g_Log, "ERROR: material %s, unknown map id %s\n", pack.name().c_str(),
                     record.typename_().c_str());
            break;
        }
    }
}

// Lists the names in map-id order, whatever the order of the pack's records.
std::vector<std::string> MaterialEffect::EnabledSlotNames() const
{
    std::vector<std::string> names;
    for (const MapSlot& slot : m_Slots)
        if (slot.enabled)
            names.push_back(slot.name);
    return names;
}

void MaterialEffect::LogMissingEffect(const char* who, const char* what, const std::string& pattern,
                                      const std::vector<std::string>& names) const
{
    std::string line =
        std::string(who) + ": FAILED to find suitable " + what + " \"" + pattern + "\" with maps:";
    for (const std::string& name : names)
        line += " " + name;
    LogPrint(&g_Log, "%s\n", line.c_str());
}

// Looks up an effect by the enabled slots and the name pattern. If none matches, the miss is
// logged and the previous effect and its bindings stay in place, but m_bUsable is false in either
// case until SelectTechnique completes.
void MaterialEffect::SelectEffect()
{
    m_bOmniPass = false;
    const std::vector<std::string> names = EnabledSlotNames();
    if (const Effect* pFound = Manager()->FindEffect(names, m_NamePattern)) {
        // The techniques are replaced: nothing may keep pointing into the old ones.
        ClearBindings();
        m_bFound = true;
        m_bNewlySelected = true;
        // Works on a copy, so a meta effect can be expanded with this material's values without
        // changing the library's effect.
        Effect::operator=(*pFound);
        if (IsMetaEffect())
            GetMetaText().Parse();
        m_TechniqueName.clear();
    } else {
        LogMissingEffect(m_pOwner->GetName().c_str(), "effect", m_NamePattern, names);
    }
    m_bUsable = false;
}

void MaterialEffect::Reselect()
{
    if (!m_pDevice)
        m_pDevice = m_pStateManager->GetDevice();
    SelectEffect();
}

// Returns with m_bUsable still false if no effect was found or the effect has no technique.
void MaterialEffect::SelectTechnique()
{
    if (!m_bFound)
        return;
    // Everything below may change device state, so each return from here on needs the matching
    // PopStates.
    m_pStateManager->PushStates();
    if (GetTechniqueCount() == 0) {
        LogPrint(&g_Log, "Can't find valid technique in selected effect %s\n%s", GetName().c_str(),
                 "");
        m_pStateManager->PopStates();
        return;
    }
    m_pTechnique = &GetTechnique(0);
    BindMapVariables();
    // BindAutoVariables appends, so entries of a former technique have to go first.
    m_AutoVariables.clear();
    BindAutoVariables(*m_pTechnique);
    m_bOmniPass = m_pTechnique->GetName() == "OmniPass";
    if (m_bOmniPass) {
        BindLightVariables();
        // Must come after the main technique's automatic variables are bound and before
        // UpdateAutoVariables: it adds the ambient technique's entries to the same list, and the
        // one update then fills both.
        SelectAmbientEffect();
        SceneLightList* pLights = m_pStateManager->GetActiveLights();
        if (pLights && !pLights->GetLights().empty())
            SetLightVariables(0);
    } else {
        m_AmbientTechnique.Clear();
    }
    UpdateAutoVariables(0);
    GetPassCount();
    ApplyMapVariables(0);
    // Warm-up: every pass once, so that shaders and textures are resident before the first
    // frame; one save level undoes all of their states.
    const int techniquePasses = m_pTechnique->GetPassCount();
    // The pass count can exceed the technique's own passes, and the surplus is applied as pass -1.
    // With two technique passes and m_PassCount 4 the calls are 0, 1, -1, -1.
    for (int i = 0; i < m_PassCount; ++i)
        m_pTechnique->ApplyPass(i < techniquePasses ? i : -1);
    m_bUsable = true;
    m_pStateManager->PopStates();
}

// Returns true only when the technique was switched. Asking again for the name last chosen here
// returns false without rebinding, and an unknown name keeps the current technique. SelectEffect
// clears the remembered name, so the first request after a new selection binds again.
bool MaterialEffect::SelectTechniqueByName(const char* name)
{
    if (!m_bFound || m_TechniqueName == name)
        return false;
    for (int i = 0; i < GetTechniqueCount(); ++i) {
        Technique& technique = GetTechnique(i);
        if (technique.GetName() != name)
            continue;
        m_pTechnique = &technique;
        BindMapVariables();
        m_AutoVariables.clear();
        BindAutoVariables(technique);
        m_TechniqueName = name;
        return true;
    }
    return false;
}

void MaterialEffect::BindMapVariables()
{
    m_Binders.resize(m_Slots.size());
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        // Disabled slots are bound too, but only enabled maps are written. This matters for the
        // diffuse and diffuse-alpha slots, whose shared prefix leads both binders to the same
        // variables.
        m_Binders[i].Bind(*m_pTechnique, m_Slots[i].name);
        if (m_Slots[i].enabled) {
            m_Slots[i].map->Apply();
            // Forced, because a newly chosen technique has not received these values even if the
            // map itself is unchanged.
            m_Binders[i].Apply(*m_Slots[i].map, true);
        }
    }
}

// Looks up the prefix itself and five suffixed names, such as "Bump" and "BumpTexCoordIndex", in
// the order of the field indices that Apply uses. The stored pointers are plain ones, so the
// binder must be cleared or bound again when the technique is replaced.
void MapVariableBinder::Bind(Technique& technique, const std::string& prefix)
{
    const std::string names[kFieldCount] = {prefix,
                                            prefix + "TexCoordIndex",
                                            prefix + "TransformMatrix",
                                            prefix + "TransformFlags",
                                            prefix + "AddressU",
                                            prefix + "AddressV"};
    for (int i = 0; i < kFieldCount; ++i) {
        bound[i] = technique.IsVariableDeclared(names[i]);
        variables[i] = bound[i] ? technique.GetVariable(names[i]).get() : nullptr;
    }
}

void MapVariableBinder::Apply(Map& map, bool force)
{
    // A moving map always reports a change.
    if (!map.TakeChanged() && !force)
        return;
    if (bound[kTexture])
        variables[kTexture]->SetTexture(map.GetTexture());
    if (bound[kTexCoordIndex])
        variables[kTexCoordIndex]->SetDWORD(static_cast<std::int32_t>(map.GetTexCoordIndex()));
    if (bound[kTransformMatrix])
        variables[kTransformMatrix]->SetMatrix(map.GetTextureTransform());
    if (bound[kTransformFlags])
        variables[kTransformFlags]->SetDWORD(
            static_cast<std::int32_t>(map.GetTextureTransformFlags()));
    if (bound[kAddressU])
        variables[kAddressU]->SetDWORD(static_cast<std::int32_t>(map.GetAddressU()));
    if (bound[kAddressV])
        variables[kAddressV]->SetDWORD(static_cast<std::int32_t>(map.GetAddressV()));
}

// The names must stay in the order of the indices into m_LightVariables.
void MaterialEffect::BindLightVariables()
{
    static const char* const kNames[kLightVariableCount] = {
        "LightPosition",        "LightMaterialDiffuse",
        "LightMaterialAmbient", "LightMaterialSpecular",
        "LightRangeValues",     "LightAttenuations",
        "LightRange",           "ShaderLightParameters"};
    for (int i = 0; i < kLightVariableCount; ++i)
        m_LightVariables[i] = m_pTechnique->GetVariable(kNames[i]);
}

// Builds a reduced list of map names for the ambient search: bump and environment alpha count only
// together with an environment map. With diffuse and bump enabled but no environment map, the
// search uses "Diffuse" alone. If nothing matches, the miss is logged and no ambient variables are
// bound.
void MaterialEffect::SelectAmbientEffect()
{
    std::vector<std::string> names;
    if (m_Slots[kMapDiffuse].enabled || m_Slots[kMapDiffuseAlpha].enabled)
        names.emplace_back("Diffuse");
    if (m_Slots[kMapLight].enabled)
        names.emplace_back("Light");
    if (m_Slots[kMapEnvironment].enabled) {
        names.emplace_back("Environment");
        if (m_Slots[kMapBump].enabled)
            names.emplace_back("Bump");
        if (m_Slots[kMapEnvironmentAlpha].enabled)
            names.emplace_back("EnvironmentAlpha");
    }
    m_pAmbientEffect = Manager()->FindSharedEffect(names, m_AmbientNamePattern);
    if (!m_pAmbientEffect) {
        LogMissingEffect(m_pOwner->GetName().c_str(), "ambient effect", m_AmbientNamePattern,
                         names);
        return;
    }
    if (m_pAmbientEffect->IsMetaEffect()) {
        // Compiled on a copy with this material's channels: compiled in the library, it would
        // pass for expanded to a material that later selects the same file as its main effect.
        m_pAmbientEffect = std::make_shared<Effect>(*m_pAmbientEffect);
        const auto bump = static_cast<std::int32_t>(m_BumpMap.GetTexCoordIndex());
        const auto light = static_cast<std::int32_t>(m_LightMap.GetTexCoordIndex());
        const auto envAlpha = static_cast<std::int32_t>(m_EnvAlphaMap.GetTexCoordIndex());
        // The map holds addresses and not values, so the three locals have to stay in scope while
        // Update reads them.
        const MetaVariableValues values = {{"BumpTexCoordIndex", &bump},
                                           {"LightTexCoordIndex", &light},
                                           {"EnvironmentAlphaTexCoordIndex", &envAlpha}};
        CLuaMetaText& text = m_pAmbientEffect->GetMetaText();
        text.Parse();
        text.Update(values);
        // Compiles the text as it stands, so it has to follow Parse and Update; the technique
        // count is read only after it.
        m_pAmbientEffect->LoadMetaEffect();
    }
    if (m_pAmbientEffect->GetTechniqueCount() > 0)
        m_AmbientTechnique = m_pAmbientEffect->GetTechnique(0);
    else
        m_AmbientTechnique.Clear();
    BindAmbientVariables();
}

// Repeats the conditions of SelectAmbientEffect, so a binder is bound only for maps that took part
// in the search. Both kinds of diffuse map use the prefix "Diffuse".
void MaterialEffect::BindAmbientVariables()
{
    if (m_Slots[kMapDiffuseAlpha].enabled || m_Slots[kMapDiffuse].enabled)
        m_AmbientDiffuseBinder.Bind(m_AmbientTechnique, "Diffuse");
    if (m_Slots[kMapLight].enabled)
        m_AmbientLightBinder.Bind(m_AmbientTechnique, "Light");
    if (m_AmbientTechnique.IsVariableDeclared("TextureFactor"))
        m_pAmbientTextureFactor = m_AmbientTechnique.GetVariable("TextureFactor");
    if (m_Slots[kMapEnvironment].enabled) {
        m_AmbientEnvironmentBinder.Bind(m_AmbientTechnique, "Environment");
        if (m_Slots[kMapBump].enabled)
            m_AmbientBumpBinder.Bind(m_AmbientTechnique, "Bump");
        if (m_Slots[kMapEnvironmentAlpha].enabled)
            m_AmbientEnvAlphaBinder.Bind(m_AmbientTechnique, "EnvironmentAlpha");
    }
    // Adds to the entries of the main technique; clearing the list after this point would lose
    // both.
    BindAutoVariables(m_AmbientTechnique);
}

// Reading clears the flag, so one request is answered with true once.
bool MaterialEffect::TakeRecompile()
{
    const bool recompile = m_bRecompile;
    m_bRecompile = false;
    return recompile;
}

// Reports a selection made by SelectEffect once, then resets until the next one.
bool MaterialEffect::TakeNewlySelected()
{
    const bool newlySelected = m_bNewlySelected;
    m_bNewlySelected = false;
    return newlySelected;
}

// Bit i stands for map id i: with Diffuse (0) and Bump (3) enabled the mask is 1 + 8 = 9.
std::uint32_t MaterialEffect::GetEnabledMapMask() const
{
    std::uint32_t mask = 0;
    for (int i = 0; i < kMapSlotCount; ++i)
        if (m_Slots[i].enabled)
            mask |= 1u << i;
    return mask;
}

// Looks only at the two alpha slots; the flags of a plain diffuse map do not count.
bool MaterialEffect::HasAlpha() const
{
    return m_Slots[kMapAlpha].enabled || m_Slots[kMapDiffuseAlpha].enabled;
}

// False as long as no technique has been chosen.
bool MaterialEffect::NeedsTangents() const
{
    return m_pTechnique && m_pTechnique->NeedsTangents();
}
