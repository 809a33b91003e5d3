#include "Platform/Direct3D/AdapterHardware.h"

#include "Platform/Direct3D/Direct3DFrontEnd.h"

namespace Platform {

AdapterHardware QueryAdapterHardware(IDirect3D9* pD3D, UINT adapter)
{
    AdapterHardware hardware;
    D3DCAPS9 caps = {};
    if (!pD3D || FAILED(pD3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps)))
        return hardware;
    hardware.bSoftwareRasterizer = !(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION);
    if (auto* pFrontEnd = dynamic_cast<CDirect3DFrontEnd*>(pD3D))
        hardware.VideoMemoryBytes = pFrontEnd->GetAdapterVideoMemory(adapter);
    return hardware;
}

}  // namespace Platform
