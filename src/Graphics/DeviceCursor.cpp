#include "Graphics/DeviceCursor.h"

#include "Platform/System/ComObject.h"
#include "Platform/Window/Icons.h"

#include <cstring>

HRESULT SetDeviceCursor(IDirect3DDevice9* pDevice, HCURSOR hCursor)
{
    Platform::IconImage image;
    if (!pDevice || !Platform::GetIconImage(hCursor, &image))
        return E_FAIL;
    ComPtr<IDirect3DSurface9> pSurface;
    HRESULT hr = pDevice->CreateOffscreenPlainSurface(image.width, image.height, D3DFMT_A8R8G8B8,
                                                      D3DPOOL_SCRATCH,
                                                      pSurface.ReleaseAndGetAddressOf(), nullptr);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked = {};
    hr = pSurface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    for (UINT row = 0; row < image.height; ++row)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + row * static_cast<size_t>(locked.Pitch),
                    &image.pixels[row * image.width], image.width * sizeof(std::uint32_t));
    pSurface->UnlockRect();
    return pDevice->SetCursorProperties(image.hotSpotX, image.hotSpotY, pSurface.Get());
}
