#include "Graphics/ResourceManager.h"

#include "Graphics/RenderStateManager.h"
#include "Graphics/VideoMemory.h"
#include "Utils/Log.h"

void CResourceManager::AddTexture(const char* /*name*/, IDirect3DBaseTexture9* pTexture)
{
    GetRenderStateManager();
    if (!pTexture)
        return;
    const D3DRESOURCETYPE type = pTexture->GetType();
    switch (type) {
    case D3DRTYPE_TEXTURE:
        m_TotalTextureBytes += GetTextureMemorySize(static_cast<IDirect3DTexture9*>(pTexture));
        break;
    case D3DRTYPE_CUBETEXTURE:
        m_TotalTextureBytes +=
            GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(pTexture));
        break;
    default:
        LogPrint(&g_Log, "CResourceManager: unknown texture type: %u\n",
                 static_cast<unsigned>(type));
        break;
    }
}

CResourceManager* GetResourceManager()
{
    static CResourceManager manager;
    return &manager;
}
