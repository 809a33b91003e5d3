#include "Graphics/VideoMemory.h"

#include "Graphics/RenderStateManager.h"

UINT GetFormatBytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
        return 2;
    default:
        return 0;
    }
}

UINT GetLevelMemorySize(UINT width, UINT height, D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_DXT1:
        return width * height / 16 * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return width * height;
    default:
        return width * height * GetFormatBytesPerPixel(format);
    }
}

namespace {

template <class Texture>
UINT SumLevels(Texture* pTexture)
{
    if (!pTexture)
        return 0;
    UINT bytes = 0;
    const DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc = {};
        if (SUCCEEDED(pTexture->GetLevelDesc(level, &desc)))
            bytes += GetLevelMemorySize(desc.Width, desc.Height, desc.Format);
    }
    return bytes;
}

}  // namespace

UINT GetTextureMemorySize(IDirect3DTexture9* pTexture)
{
    return SumLevels(pTexture);
}

UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* pTexture)
{
    return SumLevels(pTexture) * 6;
}

UINT GetSurfaceMemorySize(IDirect3DSurface9* pSurface)
{
    D3DSURFACE_DESC desc = {};
    if (!pSurface || FAILED(pSurface->GetDesc(&desc)))
        return 0;
    return GetLevelMemorySize(desc.Width, desc.Height, desc.Format);
}

// ---- The render-state manager's tracked creators ----

namespace {

UINT MemorySize(IDirect3DTexture9* pTexture)
{
    return GetTextureMemorySize(pTexture);
}
UINT MemorySize(IDirect3DCubeTexture9* pTexture)
{
    return GetCubeTextureMemorySize(pTexture);
}
UINT MemorySize(IDirect3DSurface9* pSurface)
{
    return GetSurfaceMemorySize(pSurface);
}

}  // namespace

void RenderStateManager::AddMemory(int bytes, int& counter)
{
    m_VideoMemoryUsed += bytes;
    counter += bytes;
}

template <class Resource>
HRESULT RenderStateManager::CountCreated(HRESULT hr, Resource** ppResource, int& counter)
{
    if (SUCCEEDED(hr) && ppResource && *ppResource)
        AddMemory(static_cast<int>(MemorySize(*ppResource)), counter);
    return hr;
}

HRESULT RenderStateManager::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer9** ppBuffer)
{
    const HRESULT hr = m_pDevice->CreateVertexBuffer(length, usage, fvf, pool, ppBuffer, nullptr);
    if (SUCCEEDED(hr) && *ppBuffer) {
        m_TrackedVertexBuffers.push_back(*ppBuffer);
        AddMemory(static_cast<int>(length), m_VertexBufferMemory);
    }
    return hr;
}

HRESULT RenderStateManager::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format,
                                              D3DPOOL pool, IDirect3DIndexBuffer9** ppBuffer)
{
    const HRESULT hr = m_pDevice->CreateIndexBuffer(length, usage, format, pool, ppBuffer, nullptr);
    if (SUCCEEDED(hr) && *ppBuffer) {
        m_TrackedIndexBuffers.push_back(*ppBuffer);
        AddMemory(static_cast<int>(length), m_IndexBufferMemory);
    }
    return hr;
}

void RenderStateManager::ReleaseVertexBufferMemory(UINT bytes)
{
    AddMemory(-static_cast<int>(bytes), m_VertexBufferMemory);
}

void RenderStateManager::ReleaseIndexBufferMemory(UINT bytes)
{
    AddMemory(-static_cast<int>(bytes), m_IndexBufferMemory);
}

HRESULT RenderStateManager::CreateTexture(UINT width, UINT height, D3DFORMAT format,
                                          IDirect3DTexture9** ppTexture)
{
    const HRESULT hr = m_pDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                                D3DPOOL_DEFAULT, ppTexture, nullptr);
    return CountCreated(hr, ppTexture, m_CreatedTextureMemory);
}

HRESULT RenderStateManager::CreateTextureD3DX(UINT width, UINT height, D3DFORMAT format,
                                              IDirect3DTexture9** ppTexture)
{
    const HRESULT hr = D3DXCreateTexture(m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                         D3DPOOL_DEFAULT, ppTexture);
    return CountCreated(hr, ppTexture, m_CreatedTextureMemory);
}

HRESULT RenderStateManager::CreateEnvironmentCube()
{
    if (m_pEnvironmentCube) {
        m_pEnvironmentCube->Release();
        m_pEnvironmentCube = nullptr;
    }
    const HRESULT hr = m_pDevice->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                    &m_pEnvironmentCube, nullptr);
    return CountCreated(hr, &m_pEnvironmentCube, m_CreatedTextureMemory);
}

HRESULT RenderStateManager::CreateCubeTexture(UINT size, D3DFORMAT format,
                                              IDirect3DCubeTexture9** ppTexture)
{
    const HRESULT hr =
        D3DXCreateCubeTexture(m_pDevice, size, 1, 0, format, D3DPOOL_MANAGED, ppTexture);
    return CountCreated(hr, ppTexture, m_CreatedTextureMemory);
}

HRESULT RenderStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                      IDirect3DSurface9** ppSurface)
{
    const HRESULT hr = m_pDevice->CreateDepthStencilSurface(
        width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, ppSurface, nullptr);
    return CountCreated(hr, ppSurface, m_CreatedTextureMemory);
}

HRESULT RenderStateManager::CreateTextureFromFileInMemoryEx(const void* pData, UINT size,
                                                            UINT width, UINT height, UINT mipLevels,
                                                            D3DFORMAT format, DWORD filter,
                                                            DWORD mipFilter, D3DXIMAGE_INFO* pInfo,
                                                            IDirect3DTexture9** ppTexture)
{
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        m_pDevice, pData, size, width, height, mipLevels, 0, format, D3DPOOL_MANAGED, filter,
        mipFilter, 0, pInfo, nullptr, ppTexture);
    return CountCreated(hr, ppTexture, m_LoadedTextureMemory);
}

HRESULT RenderStateManager::CreateTextureFromFileInMemory(const void* pData, UINT size,
                                                          IDirect3DTexture9** ppTexture)
{
    const HRESULT hr = D3DXCreateTextureFromFileInMemory(m_pDevice, pData, size, ppTexture);
    return CountCreated(hr, ppTexture, m_LoadedTextureMemory);
}

HRESULT RenderStateManager::CreateTextureFromFileEx(const char* pFile, UINT width, UINT height,
                                                    UINT mipLevels, DWORD usage, D3DFORMAT format,
                                                    D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                    D3DCOLOR colorKey, D3DXIMAGE_INFO* pInfo,
                                                    PALETTEENTRY* pPalette,
                                                    IDirect3DTexture9** ppTexture)
{
    const HRESULT hr =
        D3DXCreateTextureFromFileExA(m_pDevice, pFile, width, height, mipLevels, usage, format,
                                     pool, filter, mipFilter, colorKey, pInfo, pPalette, ppTexture);
    return CountCreated(hr, ppTexture, m_LoadedTextureMemory);
}

HRESULT RenderStateManager::CreateTextureFromFile(const char* pFile, IDirect3DTexture9** ppTexture)
{
    const HRESULT hr = D3DXCreateTextureFromFileA(m_pDevice, pFile, ppTexture);
    return CountCreated(hr, ppTexture, m_LoadedTextureMemory);
}

HRESULT RenderStateManager::CreateCubeTextureFromFileInMemory(const void* pData, UINT size,
                                                              IDirect3DCubeTexture9** ppTexture)
{
    const HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(m_pDevice, pData, size, ppTexture);
    return CountCreated(hr, ppTexture, m_LoadedTextureMemory);
}
