/*
 * Implements Direct3D 9 resources on plain memory: locks return pointers into byte vectors, and
 * locks, unlocks and presents are logged with the device's recorder. Such a call goes through
 * RecordCall first, which may return an injected failure, then through a front-end check, and
 * changes state last, so a failed call leaves the object as it was. Getters skip the record and go
 * straight to the front-end helpers. Textures own their level surfaces, which forward reference
 * counting to them, while back buffers count for themselves. m_pDevice becomes null when the
 * device detaches, so it is tested before use.
 */
#include "Platform/Direct3D/Recording/RecordingResources.h"

#include "Platform/Direct3D/Formats.h"
#include "Platform/System/LogSink.h"

#include <algorithm>
#include <cstring>

// ---- CRecordingResource -------------------------------------------------------------------------

CRecordingResource::CRecordingResource(CRecordingDevice* pDevice, D3DRESOURCETYPE type,
                                       D3DPOOL pool, size_t bytes, bool bRegistered)
    : m_pDevice(pDevice), m_Type(type), m_Pool(pool), m_Bytes(bytes), m_bRegistered(bRegistered)
{
    // Level surfaces and the implicit swap chain pass false here and stay out of the device's
    // list. The derived part of the object is not constructed yet, so RegisterResource can rely on
    // nothing beyond this base class.
    if (m_bRegistered && m_pDevice)
        m_pDevice->RegisterResource(this);
}

CRecordingResource::~CRecordingResource()
{
    // After DetachFromDevice the pointer is null and the object dies without touching the device
    // that went before it.
    if (m_bRegistered && m_pDevice)
        m_pDevice->UnregisterResource(this);
}

HRESULT CRecordingResource::GetDeviceImpl(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice || !m_pDevice)
        return D3DERR_INVALIDCALL;
    // The caller receives a counted reference and owes a Release. On failure *ppDevice is left
    // unwritten.
    m_pDevice->AddRef();
    *ppDevice = m_pDevice;
    return D3D_OK;
}

HRESULT CRecordingResource::RecordCall(const char* method, std::initializer_list<DWORD> args)
{
    // With no device there is no recorder either; returning success lets a lock or unlock carry on
    // against the object's own memory.
    if (!m_pDevice)
        return D3D_OK;
    // The call is recorded before a failure is injected, so a call that fails this way still
    // appears in the record.
    RecordedCall& call = m_pDevice->Recorder().Record(method, args, this);
    return m_pDevice->Recorder().TakeInjectedFailure(call);
}

void CRecordingResource::OnRefused(const char* method, HRESULT result)
{
    if (!m_pDevice)
        return;
    const std::vector<RecordedCall>& calls = m_pDevice->Recorder().GetCalls();
    // Getters such as GetDesc are refused without having been recorded. Matching both method and
    // object keeps such a refusal from overwriting the result of an unrelated earlier call, for
    // example a successful LockRect on the same surface.
    if (!calls.empty() && calls.back().Method == method && calls.back().Object == this)
        m_pDevice->Recorder().SetLastResult(result);
}

// ---- CRecordingSurface --------------------------------------------------------------------------

CRecordingSurface::CRecordingSurface(CRecordingDevice* pDevice, const D3DSURFACE_DESC& desc,
                                     bool bLockable, IUnknown* pContainer)
    : CRecordingResource(pDevice, D3DRTYPE_SURFACE, desc.Pool,
                         Platform::GetSurfaceByteSize(desc.Format, desc.Width, desc.Height),
                         pContainer == nullptr),
      m_Desc(desc), m_Pitch(Platform::GetSurfacePitch(desc.Format, desc.Width)), m_Bits(Bytes(), 0),
      m_bLockable(bLockable), m_pContainer(pContainer)
{
}

// A contained surface passes its counting on, so a caller holding one texture level keeps the
// whole texture alive. The surface's own count then holds just the container's reference, which
// ReleaseFromContainer drops. m_pContainer itself is not counted, since a counted pointer back
// would form a cycle and neither object would ever go.
ULONG CRecordingSurface::AddRef()
{
    return m_pContainer ? m_pContainer->AddRef() : CComObject::AddRef();
}

ULONG CRecordingSurface::Release()
{
    return m_pContainer ? m_pContainer->Release() : CComObject::Release();
}

HRESULT CRecordingSurface::GetDesc(D3DSURFACE_DESC* pDesc)
{
    return CopyDesc("IDirect3DSurface9::GetDesc", pDesc, m_Desc);
}

HRESULT CRecordingSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags)
{
    static constexpr const char* kMethod = "IDirect3DSurface9::LockRect";
    // Recording comes first so that an injected failure returns with the surface unlocked and
    // *pLockedRect untouched. The flags go into the record but do not affect the lock.
    if (HRESULT hr = RecordCall(kMethod, {RecordArg(pRect), flags}); FAILED(hr))
        return hr;
    return Lock(kMethod, pLockedRect, pRect);
}

HRESULT CRecordingSurface::UnlockRect()
{
    static constexpr const char* kMethod = "IDirect3DSurface9::UnlockRect";
    if (HRESULT hr = RecordCall(kMethod, {}); FAILED(hr))
        return hr;
    return Unlock(kMethod);
}

HRESULT CRecordingSurface::Lock(const char* method, D3DLOCKED_RECT* pLockedRect, const RECT* pRect)
{
    // Uninitialised until CheckLock succeeds and fills it in; the offset below must not be
    // computed before that.
    RECT rect;
    if (HRESULT hr = CheckLock(method, pLockedRect, m_bLockable, m_bLocked, m_Desc, pRect, &rect);
        FAILED(hr))
        return hr;
    const size_t offset = Platform::GetLockedRectOffset(m_Desc.Format, m_Pitch, rect);
    pLockedRect->Pitch = static_cast<INT>(m_Pitch);
    // Points straight into m_Bits, so the caller's writes land in the surface with no copy at
    // unlock. Resizing m_Bits during a lock would leave this pointer dangling.
    pLockedRect->pBits = m_Bits.data() + offset;
    m_bLocked = true;
    return D3D_OK;
}

HRESULT CRecordingSurface::Unlock(const char* method)
{
    // The flag is cleared after the check, so a refused unlock does not alter the lock state.
    if (HRESULT hr = CheckUnlock(method, m_bLocked); FAILED(hr))
        return hr;
    m_bLocked = false;
    return D3D_OK;
}

CRecordingSurface* AsRecordingSurface(IDirect3DSurface9* pSurface)
{
    // A null pointer gives null, as does a surface implemented by another class.
    return dynamic_cast<CRecordingSurface*>(pSurface);
}

// ---- Textures -----------------------------------------------------------------------------------

namespace {

// Direct3D lets the CPU lock a default-pool texture only when it is dynamic.
bool IsLockableTexture(DWORD usage, D3DPOOL pool)
{
    return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}

}  // namespace

CSurfaceSet::~CSurfaceSet()
{
    // Plain Release would forward to the container, which is already being destroyed when this
    // runs. ReleaseFromContainer drops the surface's own reference instead.
    for (CRecordingSurface* pSurface : m_Surfaces)
        pSurface->ReleaseFromContainer();
}

// Appends the surfaces face by face, with the levels of one face side by side, which is the layout
// Find computes with. Call it once per set: a second call would append more surfaces while
// replacing m_Levels, and the indexes would no longer fit. levels must be the real count, as 0
// creates no surfaces.
void CSurfaceSet::Create(CRecordingDevice* pDevice, IUnknown* pContainer, UINT faces, UINT width,
                         UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    m_Levels = levels;
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < levels; ++level) {
            // Zeroing leaves the multisample fields at none, which is what texture levels have.
            D3DSURFACE_DESC desc = {};
            desc.Format = format;
            desc.Type = D3DRTYPE_SURFACE;
            desc.Usage = usage;
            desc.Pool = pool;
            // Halving stops at 1 so that a non-square texture keeps valid sizes down its chain:
            // 256x64 at level 7 gives 256 >> 7 = 2 and 64 >> 7 = 0, which becomes 2x1.
            desc.Width = std::max(1u, width >> level);
            desc.Height = std::max(1u, height >> level);
            m_Surfaces.push_back(MakeComObject<CRecordingSurface>(
                pDevice, desc, IsLockableTexture(usage, pool), pContainer));
        }
    }
}

CRecordingSurface* CSurfaceSet::Find(UINT face, UINT level) const
{
    // With 6 faces of 3 levels, face 2 level 1 is 2 * 3 + 1 = 7 of 18 surfaces.
    const size_t index = static_cast<size_t>(face) * m_Levels + level;
    // The level needs its own test, because with 3 levels face 0 level 3 would give index 3, which
    // is level 0 of face 1. The size test catches a face that is too large.
    return level < m_Levels && index < m_Surfaces.size() ? m_Surfaces[index] : nullptr;
}

CRecordingTexture::CRecordingTexture(CRecordingDevice* pDevice, UINT width, UINT height,
                                     UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     size_t bytes)
    : CRecordingResource(pDevice, D3DRTYPE_TEXTURE, pool, bytes, true)
{
    m_Surfaces.Create(pDevice, this, 1, width, height, levels, usage, format, pool);
}

// Takes the public method's name so that a refusal is reported under the call the user made.
// Callers turn the null result into D3DERR_INVALIDCALL.
CRecordingSurface* CRecordingTexture::Level(const char* method, UINT level)
{
    CRecordingSurface* pSurface = m_Surfaces.Find(0, level);
    if (!pSurface)
        Refuse(method, D3DERR_INVALIDCALL, kNoSuchLevel);
    return pSurface;
}

HRESULT CRecordingTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc)
{
    static constexpr const char* kMethod = "IDirect3DTexture9::GetLevelDesc";
    CRecordingSurface* pSurface = Level(kMethod, level);
    return pSurface ? CopyDesc(kMethod, pDesc, pSurface->Desc()) : D3DERR_INVALIDCALL;
}

HRESULT CRecordingTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** ppSurfaceLevel)
{
    // Uses Find rather than Level, because HandOut receives the reason text and Level would refuse
    // on its own account as well.
    return HandOut("IDirect3DTexture9::GetSurfaceLevel", m_Surfaces.Find(0, level), ppSurfaceLevel,
                   kNoSuchLevel);
}

HRESULT CRecordingTexture::LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                                    DWORD flags)
{
    static constexpr const char* kMethod = "IDirect3DTexture9::LockRect";
    if (HRESULT hr = RecordCall(kMethod, {level, RecordArg(pRect), flags}); FAILED(hr))
        return hr;
    // The level is looked up after recording, so a call with a bad level is still on record. The
    // surface's Lock is used instead of its LockRect, which would add a second record for one
    // call.
    CRecordingSurface* pSurface = Level(kMethod, level);
    return pSurface ? pSurface->Lock(kMethod, pLockedRect, pRect) : D3DERR_INVALIDCALL;
}

HRESULT CRecordingTexture::UnlockRect(UINT level)
{
    static constexpr const char* kMethod = "IDirect3DTexture9::UnlockRect";
    if (HRESULT hr = RecordCall(kMethod, {level}); FAILED(hr))
        return hr;
    // The lock flag lives in the level surface, so a level locked through the texture can be
    // unlocked through the surface from GetSurfaceLevel, and the reverse.
    CRecordingSurface* pSurface = Level(kMethod, level);
    return pSurface ? pSurface->Unlock(kMethod) : D3DERR_INVALIDCALL;
}

CRecordingCubeTexture::CRecordingCubeTexture(CRecordingDevice* pDevice, UINT edgeLength,
                                             UINT levels, DWORD usage, D3DFORMAT format,
                                             D3DPOOL pool, size_t bytes)
    : CRecordingResource(pDevice, D3DRTYPE_CUBETEXTURE, pool, bytes, true)
{
    m_Surfaces.Create(pDevice, this, 6, edgeLength, edgeLength, levels, usage, format, pool);
}

CRecordingSurface* CRecordingCubeTexture::Face(const char* method, D3DCUBEMAP_FACES face,
                                               UINT level)
{
    CRecordingSurface* pSurface =
        face <= D3DCUBEMAP_FACE_NEGATIVE_Z ? m_Surfaces.Find(face, level) : nullptr;
    // A null method asks for a silent lookup; GetCubeMapSurface uses it because HandOut is given
    // the refusal reason.
    if (!pSurface && method)
        Refuse(method, D3DERR_INVALIDCALL, kNoSuchFaceOrLevel);
    return pSurface;
}

HRESULT CRecordingCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc)
{
    static constexpr const char* kMethod = "IDirect3DCubeTexture9::GetLevelDesc";
    // Face 0 stands for the others, since Create gives the faces of one level the same size,
    // format and usage.
    CRecordingSurface* pSurface = m_Surfaces.Find(0, level);
    if (!pSurface)
        return Refuse(kMethod, D3DERR_INVALIDCALL, kNoSuchLevel);
    return CopyDesc(kMethod, pDesc, pSurface->Desc());
}

HRESULT CRecordingCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                                 IDirect3DSurface9** ppCubeMapSurface)
{
    return HandOut("IDirect3DCubeTexture9::GetCubeMapSurface", Face(nullptr, face, level),
                   ppCubeMapSurface, kNoSuchFaceOrLevel);
}

HRESULT CRecordingCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level,
                                        D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags)
{
    static constexpr const char* kMethod = "IDirect3DCubeTexture9::LockRect";
    if (HRESULT hr = RecordCall(kMethod, {face, level, RecordArg(pRect), flags}); FAILED(hr))
        return hr;
    // Every face and level pair is a surface with its own lock flag, so locking one face does not
    // block another.
    CRecordingSurface* pSurface = Face(kMethod, face, level);
    return pSurface ? pSurface->Lock(kMethod, pLockedRect, pRect) : D3DERR_INVALIDCALL;
}

HRESULT CRecordingCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    static constexpr const char* kMethod = "IDirect3DCubeTexture9::UnlockRect";
    if (HRESULT hr = RecordCall(kMethod, {face, level}); FAILED(hr))
        return hr;
    CRecordingSurface* pSurface = Face(kMethod, face, level);
    return pSurface ? pSurface->Unlock(kMethod) : D3DERR_INVALIDCALL;
}

// ---- Buffers ------------------------------------------------------------------------------------

template <class Interface, class Desc>
CRecordingBuffer<Interface, Desc>::CRecordingBuffer(CRecordingDevice* pDevice, const Desc& desc)
    : CRecordingResource(pDevice, desc.Type, desc.Pool, desc.Size, true), m_Desc(desc),
      m_Bytes(desc.Size, 0)
{
}

template <class Interface, class Desc>
HRESULT CRecordingBuffer<Interface, Desc>::Lock(UINT offsetToLock, UINT sizeToLock, void** ppbData,
                                                DWORD flags)
{
    // One template body serves both buffer kinds, so the name for the record and for refusals is
    // picked by the interface type.
    const char* method =
        InterfaceMethod<Interface>("IDirect3DVertexBuffer9::Lock", "IDirect3DIndexBuffer9::Lock");
    if (HRESULT hr = RecordCall(method, {offsetToLock, sizeToLock, flags}); FAILED(hr))
        return hr;
    UINT length = 0;
    if (HRESULT hr =
            CheckBufferLock(method, ppbData, offsetToLock, sizeToLock, m_Desc.Size, flags, &length);
        FAILED(hr))
        return hr;
    *ppbData = m_Bytes.data() + offsetToLock;
    // A count rather than a flag, because buffer locks may overlap: CheckBufferLock is not told of
    // earlier locks, and two Locks take two Unlocks to bring the count back to 0.
    ++m_LockCount;
    return D3D_OK;
}

template <class Interface, class Desc>
HRESULT CRecordingBuffer<Interface, Desc>::Unlock()
{
    const char* method = InterfaceMethod<Interface>("IDirect3DVertexBuffer9::Unlock",
                                                    "IDirect3DIndexBuffer9::Unlock");
    if (HRESULT hr = RecordCall(method, {}); FAILED(hr))
        return hr;
    // The count is checked before it is lowered, so a refused Unlock leaves it unchanged.
    if (HRESULT hr = CheckBufferUnlock(method, m_LockCount); FAILED(hr))
        return hr;
    --m_LockCount;
    return D3D_OK;
}

template <class Interface, class Desc>
HRESULT CRecordingBuffer<Interface, Desc>::GetDesc(Desc* pDesc)
{
    return CopyDesc(InterfaceMethod<Interface>("IDirect3DVertexBuffer9::GetDesc",
                                               "IDirect3DIndexBuffer9::GetDesc"),
                    pDesc, m_Desc);
}

// The template's member bodies are in this source file, so other files link against these two
// instantiations. They must follow the definitions above, and a further buffer type would need its
// own line.
template class CRecordingBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class CRecordingBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// ---- Declarations and shaders -------------------------------------------------------------------

CRecordingVertexDeclaration::CRecordingVertexDeclaration(CRecordingDevice* pDevice,
                                                         std::vector<D3DVERTEXELEMENT9> elements)
    : CRecordingResource(pDevice, kNotAResource, D3DPOOL_MANAGED, 0, true),
      m_Elements(std::move(elements))
{
}

HRESULT CRecordingVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements)
{
    // m_Elements includes the end element, so the helper sees it as part of the array.
    return CopyDeclaration(m_Elements, pElement, pNumElements);
}

template <class Interface>
HRESULT CRecordingShader<Interface>::GetFunction(void* pData, UINT* pSizeOfData)
{
    // Direct3D gives the function size in bytes while m_Tokens holds DWORDs: 10 tokens are 40
    // bytes.
    return CopyFunction(InterfaceMethod<Interface>("IDirect3DVertexShader9::GetFunction",
                                                   "IDirect3DPixelShader9::GetFunction"),
                        m_Tokens, pData, pSizeOfData);
}

// GetFunction is defined here and not in the header, so both shader kinds have to be instantiated
// after it.
template class CRecordingShader<IDirect3DVertexShader9>;
template class CRecordingShader<IDirect3DPixelShader9>;

// ---- Swap chains --------------------------------------------------------------------------------

CRecordingSwapChain::CRecordingSwapChain(CRecordingDevice* pDevice,
                                         const D3DPRESENT_PARAMETERS& parameters, bool bImplicit)
    : CRecordingResource(pDevice, D3DRTYPE_SURFACE, D3DPOOL_DEFAULT, 0, !bImplicit),
      m_Parameters(parameters)
{
    // Size, format and buffer count are taken from the parameters as they stand. A BackBufferCount
    // of 0 creates no buffers, so defaults have to be settled before the chain is constructed.
    D3DSURFACE_DESC desc = {};
    desc.Format = parameters.BackBufferFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = parameters.MultiSampleType;
    desc.MultiSampleQuality = parameters.MultiSampleQuality;
    desc.Width = parameters.BackBufferWidth;
    desc.Height = parameters.BackBufferHeight;
    const bool bLockable = parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    for (UINT i = 0; i < parameters.BackBufferCount; ++i) {
        // With no container the surface counts its own references, and its constructor registers
        // it as a caller's resource, which has to be undone below.
        auto* pSurface = MakeComObject<CRecordingSurface>(pDevice, desc, bLockable, nullptr);
        // Back buffers belong to the chain, not to the caller.
        if (pDevice)
            pDevice->UnregisterResource(pSurface);
        // The chain keeps the reference from creation; the destructor gives it back.
        m_BackBuffers.push_back(pSurface);
    }
}

CRecordingSwapChain::~CRecordingSwapChain()
{
    // Drops the chain's reference alone, so a back buffer that a caller still holds outlives the
    // chain.
    for (CRecordingSurface* pSurface : m_BackBuffers)
        pSurface->Release();
}

CRecordingSurface* CRecordingSwapChain::BackBuffer(UINT index) const
{
    return index < m_BackBuffers.size() ? m_BackBuffers[index] : nullptr;
}

HRESULT CRecordingSwapChain::Present(const RECT* pSourceRect, const RECT* pDestRect,
                                     HWND hDestWindowOverride, const RGNDATA* pDirtyRegion,
                                     DWORD flags)
{
    static constexpr const char* kMethod = "IDirect3DSwapChain9::Present";
    if (HRESULT hr =
            RecordCall(kMethod, {RecordArg(pSourceRect), RecordArg(pDestRect),
                                 RecordArg(hDestWindowOverride), RecordArg(pDirtyRegion), flags});
        FAILED(hr))
        return hr;
    // RecordCall succeeds without a device, so that case arrives here and is passed as the first
    // argument. The null test in the second keeps IsLost from being called on a missing device.
    return CheckChainPresent(m_pDevice == nullptr, m_pDevice && m_pDevice->IsLost());
}

HRESULT CRecordingSwapChain::GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE,
                                           IDirect3DSurface9** ppBackBuffer)
{
    // The buffer type is ignored. An index past the end makes BackBuffer return null, for which
    // HandOut gets the reason text.
    return HandOut("IDirect3DSwapChain9::GetBackBuffer", BackBuffer(iBackBuffer), ppBackBuffer,
                   "no such back buffer");
}

HRESULT CRecordingSwapChain::GetDisplayMode(D3DDISPLAYMODE* pMode)
{
    static constexpr const char* kMethod = "IDirect3DSwapChain9::GetDisplayMode";
    // The mode is read from the device, so unlike the present parameters it cannot be answered
    // once the device has detached.
    if (!m_pDevice)
        return Refuse(kMethod, D3DERR_INVALIDCALL, "the device is gone");
    return CopyDesc(kMethod, pMode, m_pDevice->AdapterMode());
}

HRESULT CRecordingSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    // Returns the parameters the chain was constructed with; this class does not change them
    // afterwards.
    return CopyDesc("IDirect3DSwapChain9::GetPresentParameters", pPresentationParameters,
                    m_Parameters);
}
