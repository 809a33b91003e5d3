// Loading scene packs into a scene.
#include "Objects/Camera.h"
#include "Objects/Light.h"
#include "Objects/ScenePack.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scene/StorageFileInputStream.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <unordered_map>

namespace {

// The environment's ambient colour and the objects that keep none of their own. A pack whose
// environment has no ambient colour counts as one without an environment.
struct SceneEnvironment {
    bool bHasAmbient = false;
    D3DCOLOR Color = 0;
    std::vector<std::string> ExcludedNames;

    bool IsExcluded(const std::string& name) const
    {
        return bHasAmbient &&
               std::find(ExcludedNames.begin(), ExcludedNames.end(), name) != ExcludedNames.end();
    }
};

DWORD ColorComponent(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<DWORD>(static_cast<int>(c * 255.0f + 0.5f));
}

SceneEnvironment EnvironmentFromPack(const ScenePack::Scene& pack)
{
    SceneEnvironment environment;
    if (!pack.has_environment() || !pack.environment().has_ambient())
        return environment;
    const PackColor color = ColorFromPack(pack.environment().ambient());
    environment.bHasAmbient = true;
    environment.Color = 0xFF000000u | ColorComponent(color.r) << 16 | ColorComponent(color.g) << 8 |
                        ColorComponent(color.b);
    for (const std::string& name : pack.environment().ambientexcludedobject())
        environment.ExcludedNames.push_back(name);
    return environment;
}

// The pack's loose-texture folder, searched behind the resources while the pack loads.
class TextureFolderMount {
public:
    explicit TextureFolderMount(const std::string& fileName)
    {
        const std::string folder =
            fileName.substr(0, fileName.size() - std::min<size_t>(4, fileName.size())) +
            ".textures";
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            return;
        m_pFolder = std::make_unique<Storage::CDiskStorage>();
        m_pFolder->SetDirectory(folder.c_str());
        GetMainStorage()->AddStorage(m_pFolder.get(), false);
    }
    ~TextureFolderMount()
    {
        if (m_pFolder)
            GetMainStorage()->RemoveStorage(m_pFolder.get());
    }
    TextureFolderMount(const TextureFolderMount&) = delete;
    TextureFolderMount& operator=(const TextureFolderMount&) = delete;

private:
    std::unique_ptr<Storage::CDiskStorage> m_pFolder;
};

constexpr size_t kNoPackParent = SIZE_MAX;

// Where one object of a pack hangs. Every link of a pack is planned at once, in linear time: a
// pack may hold a parent chain a hundred thousand long.
struct PlannedLink {
    Object* pObject = nullptr;
    Object* pParent = nullptr;
    size_t PackParent = kNoPackParent;  // the parent's place in name order, when in the pack
    size_t Depth = 0;                   // levels below the scene root
    bool bClosesCycle = false;
    bool bTooDeep = false;
};

// Levels below the scene root of an object the scene holds already.
size_t DepthInScene(const Object* pObject)
{
    size_t depth = 0;
    for (const Object* p = pObject->GetParent(); p; p = p->GetParent())
        ++depth;
    return depth;
}

// Linked one by one in name order, a cycle of pack parents closes at its last member in that
// order: that member is marked, and hangs below the root.
void BreakCycles(std::vector<PlannedLink>& links, Object* pRoot)
{
    enum : uint8_t { kUnseen, kOnWalk, kDone };
    std::vector<uint8_t> state(links.size(), kUnseen);
    std::vector<size_t> walk;
    for (size_t start = 0; start < links.size(); ++start) {
        size_t at = start;
        for (; at != kNoPackParent && state[at] == kUnseen; at = links[at].PackParent) {
            state[at] = kOnWalk;
            walk.push_back(at);
        }
        if (at != kNoPackParent && state[at] == kOnWalk) {
            const auto cycle = std::find(walk.begin(), walk.end(), at);
            PlannedLink& closer = links[*std::max_element(cycle, walk.end())];
            closer.bClosesCycle = true;
            closer.pParent = pRoot;
            closer.PackParent = kNoPackParent;
            closer.Depth = 1;
        }
        for (const size_t i : walk)
            state[i] = kDone;
        walk.clear();
    }
}

// Depths from the parents down (the links are free of cycles by now); an object that would lie
// deeper than kMaxObjectDepth hangs below the root and starts again at depth 1.
void AssignDepths(std::vector<PlannedLink>& links, Object* pRoot)
{
    std::vector<bool> known(links.size(), false);
    std::vector<size_t> walk;
    for (size_t start = 0; start < links.size(); ++start) {
        for (size_t at = start; at != kNoPackParent && !known[at]; at = links[at].PackParent)
            walk.push_back(at);
        for (; !walk.empty(); walk.pop_back()) {
            PlannedLink& link = links[walk.back()];
            if (link.PackParent != kNoPackParent)
                link.Depth = links[link.PackParent].Depth + 1;
            if (link.Depth > kMaxObjectDepth) {
                link.bTooDeep = true;
                link.pParent = pRoot;
                link.PackParent = kNoPackParent;
                link.Depth = 1;
            }
            known[walk.back()] = true;
        }
    }
}

// In name order: below the pack's object of the parent name, else the scene's, else the root.
std::vector<PlannedLink> PlanLinks(const std::map<std::string, Object*>& loaded, const Scene& scene)
{
    std::vector<PlannedLink> links;
    links.reserve(loaded.size());
    std::unordered_map<const Object*, size_t> places;
    for (const auto& entry : loaded) {
        places.emplace(entry.second, links.size());
        links.push_back({entry.second});
    }
    std::unordered_map<const Object*, size_t> sceneDepths;
    for (PlannedLink& link : links) {
        const std::string& parentName = link.pObject->GetParentName();
        if (const auto inPack = loaded.find(parentName); inPack != loaded.end()) {
            link.pParent = inPack->second;
            link.PackParent = places.at(inPack->second);
            continue;
        }
        Object* pInScene = scene.FindObject(parentName, kObjectPlain);
        link.pParent = pInScene ? pInScene : scene.GetRoot();
        const auto known = sceneDepths.try_emplace(link.pParent, 0);
        if (known.second)
            known.first->second = DepthInScene(link.pParent);
        link.Depth = known.first->second + 1;
    }
    BreakCycles(links, scene.GetRoot());
    AssignDepths(links, scene.GetRoot());
    return links;
}

}  // namespace

int Scene::ParseSceneFile(const std::string& fileName)
{
    m_ItemCount = 0;
    Storage::CMainStorage* pStorage = GetMainStorage();
    Storage::IStorageFile* pFile = pStorage->OpenFile(fileName.c_str());
    if (!pFile)
        return 0;
    auto pPack = std::make_unique<ScenePack::Scene>();
    {
        StorageFileInputStream stream(pFile);
        if (!ParseScenePack(*pPack, stream))
            LogPrint(&g_Log, "FAILED to parse scene file: %s\n", fileName.c_str());
    }
    pStorage->CloseFile(pFile);
    m_ItemCount = pPack->textureimage_size() + pPack->material_size() + pPack->geomobject_size() +
                  pPack->camera_size() + pPack->light_size();
    m_PackCache[fileName] = std::move(pPack);
    return m_ItemCount;
}

void Scene::Load(const std::string& fileName, CLoadingProgressHandler* pHandler)
{
    m_FileName = fileName;
    if (m_SceneName.empty())
        m_SceneName = fileName;
    const TextureFolderMount textureFolder(fileName);
    if (!m_PackCache.contains(fileName))
        ParseSceneFile(fileName);
    const auto entry = m_PackCache.try_emplace(fileName).first;
    if (!entry->second) {
        LogPrint(&g_Log, "FAILED to load scene file: %s\n", fileName.c_str());
        return;
    }
    const std::unique_ptr<ScenePack::Scene> pPack = std::move(entry->second);
    m_PackCache.erase(entry);
    BuildPack(*pPack, pHandler);
    m_pRoot->UpdateHierarchy();
}

void Scene::BuildPack(const ScenePack::Scene& pack, CLoadingProgressHandler* pHandler)
{
    int progress = 0;
    const auto report = [&] {
        if (pHandler)
            pHandler->OnLoadingProgress(progress, m_ItemCount);
        ++progress;
    };
    // Texture images are read by the materials' maps as these load.
    MaterialImages images;
    for (const ScenePack::TextureImage& image : pack.textureimage()) {
        images[image.name()] = &image;
        report();
    }
    for (const ScenePack::Material& message : pack.material()) {
        RunLoadHooks(message.name(), 1);
        AddMaterial(message.name(), std::make_unique<Material>(message, images, *this));
        RunLoadHooks(message.name(), 0);
        report();
    }

    const SceneEnvironment environment = EnvironmentFromPack(pack);
    if (environment.bHasAmbient)
        m_Ambient = environment.Color;

    // A name the scene holds already, or one an earlier item of the pack took, is refused
    // before anything refers to the object.
    std::map<std::string, Object*> loaded;
    const auto admit = [&](Object* pObject) {
        const std::string& name = pObject->GetName();
        if (m_Objects.contains(name) || loaded.contains(name)) {
            LogPrint(&g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
            delete pObject;
            return false;
        }
        loaded.emplace(name, pObject);
        return true;
    };
    std::vector<Light*> packLights;
    for (const auto& message : pack.light()) {
        RunLoadHooks(message.object().name(), 1);
        auto* pLight = new Light(message);
        RunLoadHooks(message.object().name(), 0);
        if (admit(pLight))
            packLights.push_back(pLight);
        report();
    }
    for (const auto& message : pack.geomobject()) {
        RunLoadHooks(message.object().name(), 1);
        auto* pObject = new GeomObject(message, this);
        const std::string name = pObject->GetName();
        RunLoadHooks(name, 0);
        if (admit(pObject)) {
            if (environment.bHasAmbient && !environment.IsExcluded(name))
                pObject->SetAmbientColor(environment.Color);
            for (Light* pLight : packLights)
                if (pLight->IsExcluded(name))
                    pObject->AddExcludedLight(pLight);
        }
        report();
    }
    for (const auto& message : pack.camera()) {
        RunLoadHooks(message.object().name(), 1);
        auto* pCamera = new Camera(message);
        RunLoadHooks(message.object().name(), 0);
        if (admit(pCamera) && !m_pCamera)
            m_pCamera = pCamera;
        report();
    }
    LinkLoadedObjects(loaded);
}

void Scene::LinkLoadedObjects(const std::map<std::string, Object*>& loaded)
{
    size_t tooDeep = 0;
    for (const PlannedLink& link : PlanLinks(loaded, *this)) {
        if (link.bClosesCycle)
            LogPrint(&g_Log, "Scene %s: object %s cannot hang below %s, its own descendant\n",
                     m_FileName.c_str(), link.pObject->GetName().c_str(),
                     link.pObject->GetParentName().c_str());
        tooDeep += link.bTooDeep ? 1 : 0;
        link.pParent->AddChild(link.pObject);
        AddObject(link.pObject);
    }
    if (tooDeep > 0)
        LogPrint(&g_Log,
                 "Scene %s: %zu objects would hang more than %zu levels deep; they hang below "
                 "the root\n",
                 m_FileName.c_str(), tooDeep, kMaxObjectDepth);
}
