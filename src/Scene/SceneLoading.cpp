// Loading scene packs into a scene.
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Scene/ScenePack.h"
#include "Scene/StorageFileInputStream.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"

#include <algorithm>
#include <filesystem>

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

// Whether hanging child below parent would make child its own ancestor.
bool WouldBeOwnAncestor(const Object* pChild, const Object* pParent)
{
    for (const Object* p = pParent; p; p = p->GetParent())
        if (p == pChild)
            return true;
    return false;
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

// In name order: below the pack's object of the parent name, else the scene's, else the root.
void Scene::LinkLoadedObjects(const std::map<std::string, Object*>& loaded)
{
    for (const auto& [name, pObject] : loaded) {
        const std::string& parentName = pObject->GetParentName();
        const auto inPack = loaded.find(parentName);
        Object* pParent =
            inPack != loaded.end() ? inPack->second : FindObject(parentName, kObjectPlain);
        if (!pParent)
            pParent = m_pRoot.get();
        if (WouldBeOwnAncestor(pObject, pParent)) {
            LogPrint(&g_Log, "Scene %s: object %s cannot hang below %s, its own descendant\n",
                     m_FileName.c_str(), name.c_str(), parentName.c_str());
            pParent = m_pRoot.get();
        }
        pParent->AddChild(pObject);
        AddObject(pObject);
    }
}
