// The rules of the objects a device hands out (surfaces, textures, cube textures, buffers,
// declarations, shaders, swap chains) that every backend shares: each argument check with its
// HRESULT and one log line "<interface>::<method> failed: <reason>". A backend's object derives
// from CResourceFrontEnd, asks it before it does its own work, and hears of every refusal through
// OnRefused (the recording backend marks the call it recorded with the result).
// Does not: hold the objects' contents or state (the backends do, and pass what a rule reads).
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <cstdint>
#include <span>
#include <type_traits>

class CResourceFrontEnd {
public:
    // The bytes of every buffer range of the process locked without D3DLOCK_READONLY, for the
    // benchmarks' count of what is handed to the devices.
    static std::uint64_t LockedBufferBytes() { return s_LockedBufferBytes; }

    CResourceFrontEnd() = default;
    virtual ~CResourceFrontEnd() = default;
    CResourceFrontEnd(const CResourceFrontEnd&) = delete;
    CResourceFrontEnd& operator=(const CResourceFrontEnd&) = delete;

protected:
    // Logs "<method> failed: <reason>", tells the backend and returns result.
    HRESULT Refuse(const char* method, HRESULT result, const char* reason);
    virtual void OnRefused(const char* /*method*/, HRESULT /*result*/) {}

    // A description handed out: a null pointer is refused.
    template <class Desc>
    HRESULT CopyDesc(const char* method, Desc* pDesc, const Desc& desc)
    {
        if (!pDesc)
            return Refuse(method, D3DERR_INVALIDCALL, "null argument");
        *pDesc = desc;
        return D3D_OK;
    }
    // An object handed out with a reference: pObject null means it does not exist (missing
    // names what), ppOut null is refused.
    template <class T, class Interface>
    HRESULT HandOut(const char* method, T* pObject, Interface** ppOut, const char* missing)
    {
        if (!pObject)
            return Refuse(method, D3DERR_INVALIDCALL, missing);
        if (!ppOut)
            return Refuse(method, D3DERR_INVALIDCALL, "null argument");
        pObject->AddRef();
        *ppOut = pObject;
        return D3D_OK;
    }

    // ---- Surfaces and the levels of textures ----
    static constexpr const char* kNoSuchLevel = "no such level";
    static constexpr const char* kNoSuchFaceOrLevel = "no such face or level";
    // LockRect of a surface of that description; the locked area goes to *pArea.
    HRESULT CheckLock(const char* method, const D3DLOCKED_RECT* pLockedRect, bool bLockable,
                      bool bLocked, const D3DSURFACE_DESC& desc, const RECT* pRect, RECT* pArea);
    HRESULT CheckUnlock(const char* method, bool bLocked);

    // ---- Buffers ----
    // Lock of a buffer of size bytes; a size of 0 locks everything from the offset on, and the
    // length locked goes to *pLength.
    HRESULT CheckBufferLock(const char* method, void* const* ppbData, UINT offset, UINT size,
                            UINT bytes, DWORD flags, UINT* pLength);
    HRESULT CheckBufferUnlock(const char* method, int lockCount);

    // ---- Swap chains ----
    // Present of a swap chain: refused once its device is gone, D3DERR_DEVICELOST while the
    // device is lost.
    HRESULT CheckChainPresent(bool bDeviceGone, bool bDeviceLost);

    // ---- Declarations and shaders ----
    // elements end with D3DDECL_END; pElement may be null to ask for the count alone.
    HRESULT CopyDeclaration(std::span<const D3DVERTEXELEMENT9> elements,
                            D3DVERTEXELEMENT9* pElement, UINT* pNumElements);
    // tokens run to the end token; pData may be null to ask for the size alone.
    HRESULT CopyFunction(const char* method, std::span<const DWORD> tokens, void* pData,
                         UINT* pSizeOfData);

private:
    // Main thread only, as the devices are.
    static inline std::uint64_t s_LockedBufferBytes = 0;
};

// The method names of the two buffer interfaces and the two shader interfaces, for the rules'
// log lines.
template <class Interface>
constexpr const char* InterfaceMethod(const char* vertexName, const char* otherName)
{
    return std::is_same_v<Interface, IDirect3DVertexBuffer9> ||
                   std::is_same_v<Interface, IDirect3DVertexShader9>
               ? vertexName
               : otherName;
}
