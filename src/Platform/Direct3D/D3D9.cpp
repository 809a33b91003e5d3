#include "Platform/Direct3D/D3D9.h"

#include "Platform/System/LogSink.h"

#include <utility>

namespace {
Platform::Direct3DFactory g_Direct3DFactory = nullptr;
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION) {
        Platform::LogLine("Direct3DCreate9 failed: SDK version %u, expected %u\n", sdkVersion,
                          D3D_SDK_VERSION);
        return nullptr;
    }
    if (!g_Direct3DFactory) {
        Platform::LogLine("Direct3DCreate9 failed: no Direct3D backend is installed\n");
        return nullptr;
    }
    return g_Direct3DFactory();
}

namespace Platform {

Direct3DFactory SetDirect3DFactory(Direct3DFactory factory)
{
    return std::exchange(g_Direct3DFactory, factory);
}

}  // namespace Platform
