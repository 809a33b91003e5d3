// The objects the recording device hands out: surfaces, textures, cube textures, buffers,
// declarations, shaders and swap chains, each holding its contents in memory. Internal to the
// Recording backend; tests reach them through the Direct3D interfaces.
#pragma once

#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Platform/Direct3D/ResourceFrontEnd.h"

#include <memory>
#include <vector>

// What every resource keeps for the device's bookkeeping. A resource outliving its device keeps
// its memory but answers device calls with D3DERR_INVALIDCALL.
class CRecordingResource : public CResourceFrontEnd {
public:
    CRecordingResource(CRecordingDevice* pDevice, D3DRESOURCETYPE type, D3DPOOL pool, size_t bytes,
                       bool bRegistered);
    ~CRecordingResource() override;

    void DetachFromDevice() { m_pDevice = nullptr; }
    D3DRESOURCETYPE ResourceType() const { return m_Type; }
    D3DPOOL Pool() const { return m_Pool; }
    size_t Bytes() const { return m_Bytes; }
    bool IsRegistered() const { return m_bRegistered; }

protected:
    HRESULT GetDeviceImpl(IDirect3DDevice9** ppDevice);
    // Records a call on this object with the device; S_OK when there is no device left.
    HRESULT RecordCall(const char* method, std::initializer_list<DWORD> args);
    // A refused call that was recorded (the newest call, of this object) keeps the result.
    void OnRefused(const char* method, HRESULT result) override;

    CRecordingDevice* m_pDevice;

private:
    D3DRESOURCETYPE m_Type;
    D3DPOOL m_Pool;
    size_t m_Bytes;
    bool m_bRegistered;
};

// A surface on its own (bRegistered) or a level of a texture or swap chain (its container),
// whose reference count is the container's.
class CRecordingSurface : public CComObject<IDirect3DSurface9>, public CRecordingResource {
public:
    CRecordingSurface(CRecordingDevice* pDevice, const D3DSURFACE_DESC& desc, bool bLockable,
                      IUnknown* pContainer);

    ULONG AddRef() override;
    ULONG Release() override;
    // Drops the surface's own reference; the container calls it once, when it goes.
    void ReleaseFromContainer() { CComObject::Release(); }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags) override;
    HRESULT UnlockRect() override;
    // Lock and unlock without a call record, for the containers' own LockRect.
    HRESULT Lock(const char* method, D3DLOCKED_RECT* pLockedRect, const RECT* pRect);
    HRESULT Unlock(const char* method);

    const D3DSURFACE_DESC& Desc() const { return m_Desc; }
    UINT Pitch() const { return m_Pitch; }
    std::vector<BYTE>& Bits() { return m_Bits; }
    bool IsLocked() const { return m_bLocked; }

private:
    D3DSURFACE_DESC m_Desc;
    UINT m_Pitch;
    std::vector<BYTE> m_Bits;
    bool m_bLockable;
    bool m_bLocked = false;
    IUnknown* m_pContainer;
};

// The surfaces of a texture: levels × faces, each level half the size of the one above.
class CSurfaceSet {
public:
    CSurfaceSet() = default;
    CSurfaceSet(const CSurfaceSet&) = delete;
    CSurfaceSet& operator=(const CSurfaceSet&) = delete;
    ~CSurfaceSet();
    void Create(CRecordingDevice* pDevice, IUnknown* pContainer, UINT faces, UINT width,
                UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    CRecordingSurface* Find(UINT face, UINT level) const;
    UINT LevelCount() const { return m_Levels; }

private:
    std::vector<CRecordingSurface*> m_Surfaces;
    UINT m_Levels = 0;
};

class CRecordingTexture : public CComObject<IDirect3DTexture9>, public CRecordingResource {
public:
    CRecordingTexture(CRecordingDevice* pDevice, UINT width, UINT height, UINT levels, DWORD usage,
                      D3DFORMAT format, D3DPOOL pool, size_t bytes);

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return m_Surfaces.LevelCount(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

private:
    CRecordingSurface* Level(const char* method, UINT level);
    CSurfaceSet m_Surfaces;
};

class CRecordingCubeTexture : public CComObject<IDirect3DCubeTexture9>, public CRecordingResource {
public:
    CRecordingCubeTexture(CRecordingDevice* pDevice, UINT edgeLength, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, size_t bytes);

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return m_Surfaces.LevelCount(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                              IDirect3DSurface9** ppCubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* pLockedRect,
                     const RECT* pRect, DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

private:
    CRecordingSurface* Face(const char* method, D3DCUBEMAP_FACES face, UINT level);
    CSurfaceSet m_Surfaces;
};

// Vertex and index buffers share their memory and locking.
template <class Interface, class Desc>
class CRecordingBuffer : public CComObject<Interface>, public CRecordingResource {
public:
    CRecordingBuffer(CRecordingDevice* pDevice, const Desc& desc);

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return m_Desc.Type; }
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** ppbData, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* pDesc) override;

    const std::vector<BYTE>& Bytes() const { return m_Bytes; }

private:
    Desc m_Desc;
    std::vector<BYTE> m_Bytes;
    int m_LockCount = 0;
};

using CRecordingVertexBuffer = CRecordingBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using CRecordingIndexBuffer = CRecordingBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// Declarations and shaders are device objects but not resources: kNotAResource keeps them out
// of the pool counts and the Reset check.
inline constexpr auto kNotAResource = static_cast<D3DRESOURCETYPE>(0);

class CRecordingVertexDeclaration : public CComObject<IDirect3DVertexDeclaration9>,
                                    public CRecordingResource {
public:
    CRecordingVertexDeclaration(CRecordingDevice* pDevice, std::vector<D3DVERTEXELEMENT9> elements);
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;

private:
    std::vector<D3DVERTEXELEMENT9> m_Elements;  // with the end element
};

template <class Interface>
class CRecordingShader : public CComObject<Interface>, public CRecordingResource {
public:
    CRecordingShader(CRecordingDevice* pDevice, std::vector<DWORD> tokens)
        : CRecordingResource(pDevice, kNotAResource, D3DPOOL_MANAGED, 0, true),
          m_Tokens(std::move(tokens))
    {
    }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetFunction(void* pData, UINT* pSizeOfData) override;
    const std::vector<DWORD>& Tokens() const { return m_Tokens; }

private:
    std::vector<DWORD> m_Tokens;
};

using CRecordingVertexShader = CRecordingShader<IDirect3DVertexShader9>;
using CRecordingPixelShader = CRecordingShader<IDirect3DPixelShader9>;

// A swap chain owns its back buffers. The device's implicit chain is not counted as a caller's
// resource; an additional chain is (Reset refuses while one is held).
class CRecordingSwapChain : public CComObject<IDirect3DSwapChain9>, public CRecordingResource {
public:
    CRecordingSwapChain(CRecordingDevice* pDevice, const D3DPRESENT_PARAMETERS& parameters,
                        bool bImplicit);
    ~CRecordingSwapChain() override;

    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion, DWORD flags) override;
    HRESULT GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }

    CRecordingSurface* BackBuffer(UINT index) const;

private:
    D3DPRESENT_PARAMETERS m_Parameters;
    std::vector<CRecordingSurface*> m_BackBuffers;  // each holds its own reference
};

// The recording object behind a Direct3D interface pointer of this backend, or null.
CRecordingSurface* AsRecordingSurface(IDirect3DSurface9* pSurface);
