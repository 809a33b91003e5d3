// A material: how the surface of a mesh is drawn. It holds the device material colours, the
// alpha-test reference, two-sidedness, eleven texture-map slots, the pack's JSON metadata, named
// integer values for its effect, and its own copy of the effect chosen for its enabled maps (the
// MaterialEffect). The choice is lazy: whatever can change it marks the material dirty, and the
// next use selects again. A mesh asks for the pass count and applies each pass before drawing.
// A material whose effect was never found, or has no technique, draws one fixed-function pass
// that shows the vertex colour, so that the world shows without a matching effect.
// Does not: draw geometry, or own the scene's textures (its maps borrow the scene's cache).
// This header stays light (the scene includes it): the effect lives behind a pointer.
#pragma once

#include "Effects/EffectUpdateObserver.h"
#include "Platform/Direct3D/D3D9.h"

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

class Effect;
class EffectVariable;
class MaterialEffect;
class Technique;
class TextureMapScene;
class TuningControl;
namespace ScenePack {
class Material;
class TextureImage;
}  // namespace ScenePack
enum MapId : int;

// Pack images by name, as the texture maps take them.
using MaterialImages = std::map<std::string, const ScenePack::TextureImage*>;

// A named integer written into the current technique with every pass; a static one is also a
// compile-time value of a meta effect.
struct DwordOverride {
    std::shared_ptr<EffectVariable> variable;
    bool isStatic = false;
    std::int32_t value = 0;
};

class Material : public EffectUpdateObserver {
public:
    // The default material: white, two-sided, "Basic.*" effects, no map.
    explicit Material(std::string name = {});
    Material(const ScenePack::Material& pack, const MaterialImages& images, TextureMapScene& scene);
    // A copy under a new name; it selects its effect anew and shares nothing with the source.
    Material(const Material& source, const std::string& name);
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    ~Material() override;

    void OnEffectUpdate(std::shared_ptr<Effect>& effect) override;

    // ---- Effect and drawing ----
    void UpdateEffect();
    // The effect's pass count; 1 (the fixed-function pass) without a usable effect.
    int GetPassCount();
    // Puts pass `pass` on the device; S_OK, also for the fixed-function pass.
    HRESULT ApplyPass(IDirect3DDevice9* pDevice, int pass);
    // Null without a usable effect.
    Technique* GetTechnique();
    Technique* GetAmbientTechnique();
    // Looks at the current technique as it is (no new selection).
    bool NeedsTangents() const;
    // The texture-coordinate set the bump map reads: the set tangent frames follow.
    DWORD GetBumpTexCoordIndex() const;
    bool HasAlpha() const;
    bool IsOmniPass() const;
    bool SelectTechniqueByName(const char* name);
    MaterialEffect& GetEffect() { return *m_pEffect; }

    // ---- Values and options ----
    void SetDwordVariable(const std::string& name, std::int32_t value);
    void ApplyDwordVariables();
    const std::map<std::string, DwordOverride>& GetDwordOverrides() const
    {
        return m_DwordOverrides;
    }
    void ApplyDiffuseMixMode();
    // Expands and compiles a selected meta effect with this material's static values.
    void CompileMetaEffect();
    void ResetStaticBindings();
    void SetAlphaRef(std::int32_t value) { m_AlphaRef = value; }
    std::int32_t GetAlphaRef() const { return m_AlphaRef; }
    void SetEffectPattern(const char* pattern);
    const std::string& GetEffectPattern() const;
    void SetAmbientEffectPattern(const char* pattern);

    // ---- Live tuning ----
    // Every component of the current technique's variables that names a tuning parameter
    // follows the parameter prefix + name. The handlers are removed with the material, so the
    // tuning control must outlive it.
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    void OnTuningVariableChanged(const std::string& name, int component, float value);

    // ---- Maps ----
    void EnableMap(MapId id, bool enable);
    bool IsMapEnabled(MapId id) const;
    std::uint32_t GetEnabledMapMask() const;
    void SetMapFrameRate(unsigned rate, MapId id);
    // A mesh with one texture-coordinate set reads an enabled light map from set 0 (for every
    // user of this material).
    void AdaptLightMapToTexCoordSets(unsigned sets);
    void LogMaps() const;

    const std::string& GetName() const { return m_Name; }
    const nlohmann::json* GetMetadata() const { return m_pMetadata.get(); }
    const D3DMATERIAL9& GetD3DMaterial() const { return m_Material; }
    bool IsTwoSided() const { return m_bTwoSided; }
    bool IsDirty() const { return m_bDirty; }
    void MarkDirty() { m_bDirty = true; }

private:
    D3DMATERIAL9 m_Material;
    std::string m_Name;
    bool m_bTwoSided = true;
    std::unique_ptr<MaterialEffect> m_pEffect;
    std::int32_t m_AlphaRef = 0;
    std::map<std::string, DwordOverride> m_DwordOverrides;
    std::map<std::string, const std::int32_t*> m_StaticBindings;
    bool m_bDirty = true;
    // Null when the pack gave none (or none that parsed).
    std::unique_ptr<nlohmann::json> m_pMetadata;
    TuningControl* m_pTuning = nullptr;
};

// The map id of a pack map's type name (exact, case-sensitive); 11 for none of them.
int ParseMapId(const std::string& text);
// Map ids the pack loader skips; every id is allowed until disabled.
bool IsMapSlotAllowed(int id);
void DisableMapSlot(int id);

// Whether compiled meta effects are written to the state folder (off in the player).
void SetDumpCompiledMetaEffects(bool dump);

// The geometry object being drawn, named in the missing-effect message; the drawing code sets it
// around each object (null: none).
void SetCurrentDrawnObjectName(const char* name);
const char* GetCurrentDrawnObjectName();
