// What the device tests of every folder share, whichever backend they run on: the device set-up
// of DeviceSetup.h with a test failure when the device cannot be made, a surface read back as
// D3DCOLOR rows, and the bytes a vertex or index buffer holds.
// Does not: pick the backend (the caller creates the recording or OpenGL Direct3D) or compare
// pictures.
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Platform/System/ComObject.h"
#include "Support/DeviceSetup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Creates a hardware device on adapter 0 from the parameters (which the device may complete, as
// CreateDevice does); a fatal test failure when it cannot.
inline void CreateTestDevice(IDirect3D9* pDirect3D, D3DPRESENT_PARAMETERS& parameters,
                             ComPtr<IDirect3DDevice9>& pDevice)
{
    ASSERT_EQ(CreateHardwareDevice(pDirect3D, parameters, pDevice), D3D_OK);
}

// An X8R8G8B8 surface as D3DCOLOR values, row 0 the top, with the unused byte set (it says
// nothing).
inline std::vector<D3DCOLOR> ReadSurface(IDirect3DSurface9* pSurface)
{
    D3DSURFACE_DESC desc;
    pSurface->GetDesc(&desc);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<D3DCOLOR> pixels(static_cast<size_t>(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&pixels[y * desc.Width],
                    static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
    pSurface->UnlockRect();
    for (D3DCOLOR& pixel : pixels)
        pixel |= 0xFF000000;
    return pixels;
}

// The back buffer, copied into pReadBack (a system-memory surface of its size and format) and read
// as ReadSurface does.
inline std::vector<D3DCOLOR> ReadBackBuffer(IDirect3DDevice9* pDevice, IDirect3DSurface9* pReadBack)
{
    ComPtr<IDirect3DSurface9> pBack;
    EXPECT_EQ(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, pBack.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(pDevice->GetRenderTargetData(pBack.Get(), pReadBack), D3D_OK);
    return ReadSurface(pReadBack);
}

// `bytes` bytes from `offset` of a vertex or index buffer (IDirect3DVertexBuffer9 or
// IDirect3DIndexBuffer9), as the device holds them.
template <class Buffer>
std::vector<BYTE> ReadBuffer(Buffer* pBuffer, UINT offset, UINT bytes)
{
    std::vector<BYTE> data(bytes);
    void* pData = nullptr;
    EXPECT_EQ(pBuffer->Lock(offset, bytes, &pData, D3DLOCK_READONLY), D3D_OK);
    if (pData)
        std::memcpy(data.data(), pData, bytes);
    pBuffer->Unlock();
    return data;
}
