// What a display adapter's hardware offers beyond its caps, read from the Direct3D object without
// a device: the stand-in for the system's queries of video memory, which both programs use (the
// settings program makes no device, the player asks before it makes one).
// Does not: create a device, or measure free memory at the moment of asking.
#pragma once

#include "Platform/Direct3D/D3D9.h"

namespace Platform {

struct AdapterHardware {
    UINT VideoMemoryBytes = 0;         // 0: unknown
    bool bSoftwareRasterizer = false;  // draws on the processor, in system memory
};

// Nothing is known without a Direct3D object, of an adapter it does not have, or of a backend
// that does not tell.
AdapterHardware QueryAdapterHardware(IDirect3D9* pD3D, UINT adapter);

}  // namespace Platform
