// What the texture-map suites, fuzz target and benchmark share: a stand-in for the scene that
// maps load into (a device and a texture cache), a size modifier that halves, and embedded images
// kept for a test's lifetime.
#pragma once

#include "Effects/TextureMap.h"
#include "Effects/TextureMapScene.h"
#include "Scene.pb.h"

#include <memory>
#include <string>
#include <vector>

class StandInScene : public TextureMapScene {
public:
    explicit StandInScene(IDirect3DDevice9* pDevice) : m_pDevice(pDevice) {}
    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    TextureCache& GetTextureCache() override { return m_Cache; }

private:
    IDirect3DDevice9* m_pDevice;
    TextureCache m_Cache;
};

class HalvingModifier : public Map::CTextureSizeModifier {
public:
    void ModifyTextureSize(const char*, UINT* pWidth, UINT* pHeight) override
    {
        *pWidth /= 2;
        *pHeight /= 2;
    }
};

// Images as a scene pack embeds them, found by name.
class EmbeddedImageStore {
public:
    void Add(const std::string& name, const std::vector<BYTE>& bytes)
    {
        auto& image = m_Images.emplace_back(std::make_unique<ScenePack::TextureImage>());
        image->set_name(name);
        image->set_data(std::string(bytes.begin(), bytes.end()));
        m_ByName[name] = image.get();
    }
    const EmbeddedImages& ByName() const { return m_ByName; }

private:
    std::vector<std::unique_ptr<ScenePack::TextureImage>> m_Images;
    EmbeddedImages m_ByName;
};
