// What texture maps read of a scene while they load: its device and its texture cache. The scene
// container implements TextureMapScene; TextureCache is the cache it owns.
// Does not: load anything itself.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <map>
#include <string>
#include <utility>

// Textures shared between maps, keyed by (full image name, map id): a texture loaded for one slot
// is not reused by another kind of slot. The cache holds one reference per texture and releases
// them all when it is destroyed.
class TextureCache {
public:
    TextureCache() = default;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    ~TextureCache();

    // Null when absent.
    IDirect3DBaseTexture9* Find(const std::string& name, int mapId) const;
    // Takes over the caller's reference; an existing entry of the key is released and replaced.
    void Add(const std::string& name, int mapId, IDirect3DBaseTexture9* pTexture);
    size_t GetCount() const { return m_Textures.size(); }

private:
    std::map<std::pair<std::string, int>, IDirect3DBaseTexture9*> m_Textures;
};

class TextureMapScene {
public:
    virtual ~TextureMapScene() = default;
    virtual IDirect3DDevice9* GetDevice() = 0;
    virtual TextureCache& GetTextureCache() = 0;
};
