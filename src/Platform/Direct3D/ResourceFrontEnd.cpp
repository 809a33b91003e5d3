/*
 * Checks the arguments of calls on device objects and answers D3D_OK or an error code. A failed
 * check goes through Refuse, which logs the reason, tells the derived object through OnRefused and
 * hands the code back, so a caller can return it directly. Lock state is passed in by the caller,
 * and the one value kept here is the running count of buffer bytes locked for writing.
 */
#include "Platform/Direct3D/ResourceFrontEnd.h"

#include "Platform/Direct3D/Formats.h"
#include "Platform/System/LogSink.h"

#include <algorithm>
#include <cstring>

HRESULT CResourceFrontEnd::Refuse(const char* method, HRESULT result, const char* reason)
{
    Platform::LogLine("%s failed: %s\n", method, reason);
    OnRefused(method, result);
    return result;
}

HRESULT CResourceFrontEnd::CheckLock(const char* method, const D3DLOCKED_RECT* pLockedRect,
                                     bool bLockable, bool bLocked, const D3DSURFACE_DESC& desc,
                                     const RECT* pRect, RECT* pArea)
{
    if (!pLockedRect)
        return Refuse(method, D3DERR_INVALIDCALL, "no locked-rectangle pointer");
    if (!bLockable)
        return Refuse(method, D3DERR_INVALIDCALL, "the surface is not lockable");
    if (bLocked)
        return Refuse(method, D3DERR_INVALIDCALL, "the surface is locked already");
    // CheckLockRectangle answers with a reason when the rectangle is refused and with null when it
    // is accepted.
    if (const char* reason = Platform::CheckLockRectangle(desc, pRect, pArea))
        return Refuse(method, D3DERR_INVALIDCALL, reason);
    return D3D_OK;
}

HRESULT CResourceFrontEnd::CheckUnlock(const char* method, bool bLocked)
{
    return bLocked ? D3D_OK : Refuse(method, D3DERR_INVALIDCALL, "the surface is not locked");
}

HRESULT CResourceFrontEnd::CheckBufferLock(const char* method, void* const* ppbData, UINT offset,
                                           UINT size, UINT bytes, DWORD flags, UINT* pLength)
{
    if (!ppbData)
        return Refuse(method, D3DERR_INVALIDCALL, "no data pointer");
    // Size 0 means the rest of the buffer: 100 bytes from offset 40 give 60. Past the end the
    // subtraction would wrap, so the length stays 0 and the next test refuses the offset.
    const UINT length = size == 0 && offset <= bytes ? bytes - offset : size;
    // Comparing with bytes - offset, not adding offset and size, keeps a huge size from wrapping
    // round to a small sum.
    if (offset > bytes || length > bytes - offset)
        return Refuse(method, D3DERR_INVALIDCALL, "the range is outside the buffer");
    *pLength = length;
    if (!(flags & D3DLOCK_READONLY))
        s_LockedBufferBytes += length;
    return D3D_OK;
}

HRESULT CResourceFrontEnd::CheckBufferUnlock(const char* method, int lockCount)
{
    return lockCount > 0 ? D3D_OK : Refuse(method, D3DERR_INVALIDCALL, "the buffer is not locked");
}

HRESULT CResourceFrontEnd::CheckChainPresent(bool bDeviceGone, bool bDeviceLost)
{
    static constexpr const char* kMethod = "IDirect3DSwapChain9::Present";
    if (bDeviceGone)
        return Refuse(kMethod, D3DERR_INVALIDCALL, "the device is gone");
    if (bDeviceLost)
        return Refuse(kMethod, D3DERR_DEVICELOST, "the device is lost");
    return D3D_OK;
}

HRESULT CResourceFrontEnd::CopyDeclaration(std::span<const D3DVERTEXELEMENT9> elements,
                                           D3DVERTEXELEMENT9* pElement, UINT* pNumElements)
{
    if (!pNumElements)
        return Refuse("IDirect3DVertexDeclaration9::GetDeclaration", D3DERR_INVALIDCALL,
                      "null count");
    // No capacity is passed, so pElement needs room for the whole span, end marker included.
    if (pElement)
        std::copy(elements.begin(), elements.end(), pElement);
    *pNumElements = static_cast<UINT>(elements.size());
    return D3D_OK;
}

HRESULT CResourceFrontEnd::CopyFunction(const char* method, std::span<const DWORD> tokens,
                                        void* pData, UINT* pSizeOfData)
{
    if (!pSizeOfData)
        return Refuse(method, D3DERR_INVALIDCALL, "null size");
    const UINT bytes = static_cast<UINT>(tokens.size_bytes());
    if (pData) {
        // On entry the size is the capacity of pData. A refusal leaves it unchanged, so the needed
        // size comes from a call with null pData.
        if (*pSizeOfData < bytes)
            return Refuse(method, D3DERR_INVALIDCALL, "the buffer is too small");
        std::memcpy(pData, tokens.data(), bytes);
    }
    *pSizeOfData = bytes;
    return D3D_OK;
}
