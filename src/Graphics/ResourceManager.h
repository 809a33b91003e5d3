// CResourceManager: a running tally of the memory of every texture the engine creates (map
// textures, environment cubes, render targets), each reported once when it is made. It is an
// amount created since start: nothing is subtracted on release.
// Does not: track releases or refuse anything; the render-state manager keeps its own counters.
#pragma once

#include "Platform/Direct3D/D3D9.h"

class CResourceManager {
public:
    // Adds the size of a 2D or cube texture; other resource types are logged and left out. The
    // name describes the texture for callers; it is not used. A null texture adds nothing.
    void AddTexture(const char* name, IDirect3DBaseTexture9* pTexture);
    UINT GetTotalTextureBytes() const { return m_TotalTextureBytes; }

private:
    UINT m_TotalTextureBytes = 0;
};

// The process-wide instance, created on first use.
CResourceManager* GetResourceManager();
