// One loaded scene: every object under a unique name, hung below the root geometry object
// "SceneRoot"; the lights and the light list the device is set from; the scene camera; the
// textures its texture maps share. Lookups are by exact name and kind. The scene owns the
// objects it holds, the root, the cached textures and its light list while it made it.
// Scene packs load in two calls: ParseSceneFile parses a pack into the scene's pack cache and
// counts its items (so a caller can size a progress display over several packs), Load builds
// it. Loose textures of a pack may lie in a folder named like the pack with ".textures" in place
// of its last four characters; it is searched only while its pack loads.
// Materials are kept by name; a mesh naming a material the scene lacks gets a default material of
// its own, which the scene owns as well.
// Each frame Update applies the camera, culls the octree, updates the occluders and lights and
// draws the render queue. A bound scene registers its materials' tuning values again whenever an
// effect file is read again.
#pragma once

#include "Effects/EffectUpdateObserver.h"
#include "Effects/Material.h"
#include "Effects/TextureMapScene.h"
#include "Platform/Direct3D/D3D9.h"
#include "Platform/System/Regex.h"
#include "Scene/Occluders.h"
#include "Scene/RenderQueue.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Camera;
class COctreeManager;
class GeomObject;
class Light;
class Object;
class SceneLightList;
class TuningControl;

namespace ScenePack {
class Scene;
}

// The deepest a pack's object may hang below the scene root: the walks over the hierarchy
// recurse once a level. Skeletons are a few dozen levels deep; a deeper object hangs below the
// root with one log line for the pack.
inline constexpr size_t kMaxObjectDepth = 256;

class Scene : public TextureMapScene, public EffectUpdateObserver {
public:
    explicit Scene(IDirect3DDevice9* pDevice);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    class CLoadingProgressHandler {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnLoadingProgress(int index, int total) = 0;
    };

    // Parses the pack into the pack cache, replacing an earlier parse of that name; the pack's
    // item count (texture images, materials, geometry objects, cameras, lights), 0 when the
    // file does not open.
    int ParseSceneFile(const std::string& fileName);
    // Builds the pack (parsing it first unless cached) into the scene and frees the parse.
    void Load(const std::string& fileName, CLoadingProgressHandler* pHandler);
    const std::string& GetSceneName() const { return m_SceneName; }

    // Takes the object over, or, when its name is taken, logs and leaves it the caller's.
    void AddObject(Object* pObject);
    // Gives the object back to the caller; its links stay as they are. Null does nothing.
    void RemoveObject(Object* pObject);

    // The object of exactly this name when its kind matches (kObjectPlain matches any kind).
    Object* FindObject(const std::string& name, int kind) const;
    GeomObject* FindGeomObject(const std::string& name) const;
    Light* FindLight(const std::string& name) const;
    Camera* FindCamera(const std::string& name) const;
    // Calls back for every object, in name order, whose whole name matches the pattern.
    void ForEachObject(const std::string& pattern, const std::function<void(Object*)>& callback);
    size_t GetObjectCount() const { return m_Objects.size(); }
    GeomObject* GetRoot() const { return m_pRoot.get(); }

    // Numbers the list's lights in order: enabled ones 0, 1, 2 ..., disabled ones -1.
    static void AssignLightIndices(SceneLightList& list);
    // Shares another light list: this scene's lights join it and the list is numbered again.
    void SetLightList(SceneLightList* pList);
    SceneLightList* GetLightList() const { return m_pLightList; }
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    void EnableAllLights();
    void DisableAllLights();

    // ---- Materials (owned) ----
    Material* FindMaterial(const std::string& name) const;
    // Takes the material over, replacing (and deleting) an entry of that name.
    void AddMaterial(const std::string& name, std::unique_ptr<Material> pMaterial);
    // The i-th material in name order; i must be below GetMaterialCount.
    Material* GetMaterialByIndex(size_t i) const;
    size_t GetMaterialCount() const { return m_Materials.size(); }
    // Calls back for every material, in name order, whose whole name matches the pattern.
    void ForEachMaterial(const std::string& pattern,
                         const std::function<void(Material*)>& callback);
    // The one default material ("Default") of every mesh whose material the scene does not
    // hold: made on first use, not entered in the map. Shared, so that a pack of thousands of
    // meshes naming missing materials costs one material, not thousands.
    Material* GetDefaultMaterial();

    Camera* GetCamera() const { return m_pCamera; }
    void SetCamera(Camera* pCamera) { m_pCamera = pCamera; }
    D3DCOLOR GetAmbient() const { return m_Ambient; }
    void SetAmbient(D3DCOLOR ambient) { m_Ambient = ambient; }

    // Whole-name regular expressions; meshes of matching objects get smoothed normals.
    void AddNamePattern(const std::string& pattern)
    {
        m_NamePatterns.emplace_back(pattern, "Scene name pattern");
    }
    // Called with 1 before and 0 after the loader builds each material, light, geometry object
    // and camera whose name the pattern matches whole; a later hook of one pattern replaces the
    // earlier one.
    void AddLoadHook(const std::string& pattern, std::function<void(int)> callback);
    bool NameMatchesAnyPattern(const std::string& name) const;

    // ---- The frame (SceneUpdate.cpp) ----
    // Hierarchy, camera, octree culling, occluders, lights, then the render queue.
    void Update();
    // The same preparation without drawing.
    void UpdateWithoutDrawing();
    RenderQueue& GetRenderQueue() { return m_RenderQueue; }

    // ---- Tuning (SceneTuning.cpp): the lights' values under prefix + light name + "."; the
    // materials' tunable effect values under prefix + "Materials." + material name + "." ----
    void BindTuning(TuningControl* pTuning, const std::string& prefix);
    void BindLightTuning(const std::string& prefix, TuningControl& tuning);
    void BindMaterialTuning(const std::string& prefix, TuningControl& tuning);
    // A reloaded effect: a bound scene runs every handler and registers its materials again,
    // always under "Scene.".
    void OnEffectUpdate(std::shared_ptr<Effect>& effect) override;
    COctreeManager& GetOctreeManager() { return *m_pOctree; }
    COccluderManager& GetOccluderManager() { return m_Occluders; }

    // ---- The octree of static objects and the occluders (SceneOcclusion.cpp) ----
    void EnableOcclusion();
    void DisableOcclusion();
    // Gathers the static objects afresh, measures their boxes and builds the tree.
    void RebuildOctree();
    void RemoveStaticObject(GeomObject* pObject);
    // Only geometry objects are in the octree; anything else is ignored.
    void RemoveStaticObject(Object* pObject);
    // Keeps the object out of the static ones at the next rebuild.
    void AddExcludedStaticObject(GeomObject* pObject);
    // The same by name; logs when the scene has no geometry object of that name.
    void AddExcludedStaticObject(const std::string& name);
    void DrawOctreeDebugInfo();
    // Switching off clears every culled flag.
    void SetOctreeEnabled(bool bEnabled);
    // The frame's culling step on its own.
    void CullStaticObjects();
    int GetCulledStaticObjectCount() const;
    void PrintStaticObjects() const;
    // The scene camera becomes the process-wide user-steered camera, made from the current one
    // the first time.
    void UseControlledCamera();

    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    TextureCache& GetTextureCache() override { return m_Textures; }

private:
    // Publishes no camera when the one the last frame published is this scene's: the effects'
    // maps and the noise read it after the scene is gone.
    void WithdrawPublishedCamera();
    void SetAllLightsEnabled(bool bEnabled);
    void AddGeomObjectParts(GeomObject* pObject);
    // Takes the light handlers out of the tuning tree: they point at this scene's lights.
    void UnbindTuning();
    void BuildPack(const ScenePack::Scene& pack, CLoadingProgressHandler* pHandler);
    // Hangs the pack's objects in name order below their parents (see kMaxObjectDepth).
    void LinkLoadedObjects(const std::map<std::string, Object*>& loaded);
    void RunLoadHooks(const std::string& name, int begin) const;

    std::string m_FileName;
    std::string m_SceneName;
    // Parsed packs by file name; a null entry marks a pack that failed to open.
    std::map<std::string, std::unique_ptr<ScenePack::Scene>> m_PackCache;
    int m_ItemCount = 0;

    std::map<std::string, Object*> m_Objects;  // owned
    // Declared before the objects' owners are deleted in the destructor, destroyed after them.
    std::map<std::string, std::unique_ptr<Material>> m_Materials;
    std::unique_ptr<Material> m_pDefaultMaterial;
    std::unique_ptr<GeomObject> m_pRoot;
    std::vector<Light*> m_Lights;  // also in m_Objects
    Camera* m_pCamera = nullptr;
    TextureCache m_Textures;
    IDirect3DDevice9* m_pDevice;
    bool m_bOwnsLightList = true;
    SceneLightList* m_pLightList;
    D3DCOLOR m_Ambient = 0;
    std::vector<Platform::CRegex> m_NamePatterns;
    struct LoadHook {
        Platform::CRegex pattern;
        std::function<void(int)> callback;
    };
    std::map<std::string, LoadHook> m_LoadHooks;  // by pattern text
    RenderQueue m_RenderQueue;
    std::unique_ptr<COctreeManager> m_pOctree;
    COccluderManager m_Occluders;
    TuningControl* m_pTuning = nullptr;  // not owned
    std::string m_TuningPrefix;
};

// The object name as a tuning key part: spaces and full stops become underscores.
std::string MakeTuningName(const std::string& name);
