// A material's own effect: a copy of the library effect chosen by a name pattern and the names of
// the material's enabled maps, with the eleven map objects and their slots, the current technique
// and the bindings of its variables to the maps, to the per-frame automatic values and, for a
// multi-light ("OmniPass") technique, to the light values and an ambient technique whose passes
// come first. It applies the passes: ordinary ones in order, OmniPass ones once per enabled
// device light after the ambient passes, or the fixed-function pass without a technique.
// Does not: decide when to select again (its Material does), or own the library's effects.
#pragma once

#include "Effects/TextureMap.h"
#include "Engine/Effect.h"
#include "Utils/Timer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Material;
class RenderStateManager;
namespace ScenePack {
class Material;
}

inline constexpr int kMapSlotCount = 11;
// The map id that stands for a type name of none of the slots.
inline constexpr int kMapUnknown = 11;

// The id text of a pack's map type (DiffuseAlpha is "DiffuseAlpha", EnvAlpha "EnvAlpha").
const char* GetMapIdText(int id);
// The name a slot offers to effect matching ("Diffuse" for both Diffuse and DiffuseAlpha).
const char* GetMapSlotName(int id);

struct MapSlot {
    std::string name;
    Map* map = nullptr;
    bool enabled = false;
};

// The variables a technique declares for one map: the texture and its channel, transform and
// address modes. The pointers borrow the technique's variables.
struct MapVariableBinder {
    enum Field {
        kTexture,
        kTexCoordIndex,
        kTransformMatrix,
        kTransformFlags,
        kAddressU,
        kAddressV,
        kFieldCount
    };
    std::array<bool, kFieldCount> bound{};
    std::array<EffectVariable*, kFieldCount> variables{};

    void Bind(Technique& technique, const std::string& prefix);
    // Writes the map's values; a map that neither animates nor changed only with force.
    void Apply(Map& map, bool force);
};

enum AutoVariableKind : std::int32_t {
    kAutoWorldViewProjection = 0,
    kAutoViewProjection = 1,
    kAutoWorldView = 2,
    kAutoWorld = 3,
    kAutoInverseWorld = 4,
    kAutoEyePosition = 5,
    kAutoTextureFactor = 6,
    kAutoInverseTransposeWorld = 7,
    kAutoNormalizationCubeMap = 8,
    kAutoLightPosition = 9,
    kAutoLightRangeValues = 10,
    kAutoLightMaterialAmbient = 11,
    kAutoLightMaterialDiffuse = 12,
    kAutoLightMaterialSpecular = 13,
    kAutoMaterialDiffuse = 14,
    kAutoEnvironmentType = 15,
    kAutoInverseTransposeWorldView = 16,
    kAutoSpecularType = 17,
    kAutoInverseTransposeView = 18,
    kAutoNone = 19,
    kAutoFogColor = 20,
    kAutoFogDensity = 21,
    kAutoFogLinearParameters = 22,
    kAutoAmbient = 23,
    kAutoAmbientColor = 24,
    kAutoLightRange = 25,
    kAutoLightDirection = 26,
    kAutoShaderLightParameters = 27,
    kAutoTime = 28,
    kAutoProjection = 29,
    kAutoView = 30,
    kAutoDepthBias = 31,
    kAutoClipPlane = 32,
};

struct AutoVariable {
    std::shared_ptr<EffectVariable> variable;
    AutoVariableKind kind;
};

// The per-light variables of an OmniPass technique, in this order.
enum LightVariable {
    kLightPosition,
    kLightMaterialDiffuse,
    kLightMaterialAmbient,
    kLightMaterialSpecular,
    kLightRangeValues,
    kLightAttenuations,
    kLightRange,
    kShaderLightParameters,
    kLightVariableCount
};

// Storage the array forms of the automatic light variables point into, in this order.
enum LightArray {
    kArrayLightRange,
    kArrayLightDirection,
    kArrayShaderLightParameters,
    kArrayLightPosition,
    kArrayLightMaterialDiffuse,
    kArrayLightMaterialSpecular,
    kArrayLightMaterialAmbient,
    kArrayLightRangeValues,
    kLightArrayCount
};

class MaterialEffect : public Effect {
public:
    explicit MaterialEffect(Material* pOwner);
    MaterialEffect(const MaterialEffect&) = delete;
    // Takes the other's maps, slots, patterns and values, but no binding into its technique:
    // the copy is empty until its own selection.
    MaterialEffect& operator=(const MaterialEffect& other);
    ~MaterialEffect();

    void BuildMapSlots();
    void LoadMapsFromPack(const ScenePack::Material& pack, const EmbeddedImages& images,
                          TextureMapScene& scene);

    // ---- Selection and binding ----
    void SelectEffect();
    void SelectTechnique();
    void Reselect();
    bool SelectTechniqueByName(const char* name);
    void BindMapVariables();
    void BindLightVariables();
    void SelectAmbientEffect();
    void BindAmbientVariables();

    // ---- Automatic variables ----
    void BindAutoVariables(Technique& technique);
    void UpdateAutoVariables(int lightIndex);
    const std::vector<AutoVariable>& GetAutoVariables() const { return m_AutoVariables; }

    // ---- Passes ----
    int GetPassCount();
    void ApplyPass(int pass);
    void ApplyMapVariables(int lightIndex);
    void ApplyOmniPass(int pass);
    void ApplyAmbientPass(RenderStateManager& manager, int pass);
    int GetLightIndexForPass(int pass) const;
    int GetTechniquePassIndex(int pass) const;
    void SetLightVariables(int slot);

    // ---- Meta-effect compilation ----
    bool BindTexCoordIndexVariable(const std::string& name, const std::int32_t*& binding);
    void CheckTexCoordIndexChanges();
    // Takes the compiled effect of these values from the manager's cache, or compiles the
    // current expansion and adds it there.
    void LoadCompiledMetaEffect(const std::map<std::string, std::int32_t>& values);

    // ---- State ----
    Technique* GetCurrentTechnique() const { return m_pTechnique; }
    bool IsFound() const { return m_bFound; }
    bool IsUsable() const { return m_bUsable; }
    void ClearUsable() { m_bUsable = false; }
    bool TakeRecompile();
    bool TakeNewlySelected();
    bool IsOmniPass() const { return m_bOmniPass; }
    const std::shared_ptr<Effect>& GetAmbientEffect() const { return m_pAmbientEffect; }
    Technique& GetAmbientTechnique() { return m_AmbientTechnique; }
    void SetNamePattern(const std::string& pattern) { m_NamePattern = pattern; }
    const std::string& GetNamePattern() const { return m_NamePattern; }
    void SetAmbientNamePattern(const std::string& pattern) { m_AmbientNamePattern = pattern; }
    void SetOwner(Material* pOwner) { m_pOwner = pOwner; }
    void SetDevice(IDirect3DDevice9* pDevice) { m_pDevice = pDevice; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    CLocalTimer& GetTimer() { return m_Timer; }
    Map& GetMap(int id) { return *m_Slots[id].map; }
    DiffuseMap& GetDiffuseMap() { return m_DiffuseMap; }
    DiffuseAlphaMap& GetDiffuseAlphaMap() { return m_DiffuseAlphaMap; }
    EnvironmentMap& GetEnvironmentMap() { return m_EnvironmentMap; }
    EnvironmentMap& GetSpecularMap() { return m_SpecularMap; }
    ProjectionMap& GetProjectionMap() { return m_ProjectionMap; }
    // Sets the flag without marking the owner dirty.
    void SetSlotEnabled(int id, bool enabled) { m_Slots[id].enabled = enabled; }
    bool IsSlotEnabled(int id) const { return m_Slots[id].enabled; }
    const std::vector<MapSlot>& GetSlots() const { return m_Slots; }
    std::uint32_t GetEnabledMapMask() const;
    bool HasAlpha() const;
    bool NeedsTangents() const;
    const std::map<int, std::int32_t>& GetTexCoordWatch() const { return m_TexCoordWatch; }

private:
    // The names of the enabled slots in slot order, as effect matching takes them.
    std::vector<std::string> EnabledSlotNames() const;
    void LogMissingEffect(const char* who, const char* what, const std::string& pattern,
                          const std::vector<std::string>& names) const;
    // Drops every binding into the current technique (before the techniques are replaced).
    void ClearBindings();

    bool m_bFound = false;
    bool m_bNewlySelected = false;
    bool m_bReportMissing = true;
    std::string m_NamePattern = "Basic.*";
    Technique* m_pTechnique = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    RenderStateManager* m_pStateManager;
    Material* m_pOwner;
    CLocalTimer m_Timer;
    std::vector<MapSlot> m_Slots;
    DiffuseMap m_DiffuseMap, m_Diffuse2Map, m_Diffuse3Map;
    AlphaMap m_AlphaMap;
    LightMap m_LightMap;
    EnvironmentMap m_EnvironmentMap;
    DiffuseAlphaMap m_DiffuseAlphaMap;
    AlphaMap m_EnvAlphaMap;
    ProjectionMap m_ProjectionMap;
    DiffuseMap m_BumpMap;
    EnvironmentMap m_SpecularMap;
    std::vector<MapVariableBinder> m_Binders;
    std::vector<AutoVariable> m_AutoVariables;
    bool m_bOmniPass = false;
    std::shared_ptr<Effect> m_pAmbientEffect;
    Technique m_AmbientTechnique;
    std::array<std::shared_ptr<EffectVariable>, kLightVariableCount> m_LightVariables;
    MapVariableBinder m_AmbientDiffuseBinder, m_AmbientLightBinder;
    std::shared_ptr<EffectVariable> m_pAmbientTextureFactor;
    MapVariableBinder m_AmbientEnvironmentBinder, m_AmbientBumpBinder, m_AmbientEnvAlphaBinder;
    std::string m_AmbientNamePattern = "Basic.*";
    std::array<std::vector<D3DXVECTOR4>, kLightArrayCount> m_LightArrays;
    int m_PassCount = 0;
    bool m_bUsable = false;
    bool m_bRecompile = false;
    std::map<int, std::int32_t> m_TexCoordWatch;
    std::string m_TechniqueName;
};

// The process-wide normalization cube texture (256 texels a face; each texel holds the unit vector
// through it, x in red, y in green, z in blue, mapped from [-1, 1] to bytes), made on first use.
IDirect3DCubeTexture9* GetNormalizationCubeMap();
bool CreateNormalizationCubeMap();
bool FillNormalizationCubeMap();
// Drops the texture and forgets an earlier failure (device release, tests with a new device).
void ReleaseNormalizationCubeMap();
// The first enabled entry of the manager's light table; false when none is enabled.
bool GetFirstEnabledLight(const RenderStateManager& manager, D3DLIGHT9* pLight);

// The fixed-function state that shows the vertex colour, through the render-state manager.
void SetFixedFunctionDefaults();
// The depth bias of every OmniPass pass after the first; the shell's tuning sets it.
void SetMultipassDepthBias(float bias);
float GetMultipassDepthBias();
