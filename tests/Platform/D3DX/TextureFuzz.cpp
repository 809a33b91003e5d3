// Arbitrary bytes as an image file (DDS or TGA seeds) through the D3DX loaders on the recording
// device: a failure is fine, a read past the data or a crash is not.
#include "Platform/D3DX/D3DX9.h"
#include "Platform/System/ComObject.h"
#include "Platform/System/LogSink.h"
#include "Support/FuzzRecordingDevice.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The loaders' lines are dropped, so the log's memory does not grow over millions of runs.
    Platform::SetLogSink([](const char*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static IDirect3DDevice9* pDevice = CreateFuzzRecordingDevice();
    const auto length = static_cast<UINT>(size);
    ComPtr<IDirect3DTexture9> pTexture;
    D3DXCreateTextureFromFileInMemoryEx(pDevice, data, length, D3DX_DEFAULT, D3DX_DEFAULT,
                                        D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                        D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                        pTexture.ReleaseAndGetAddressOf());
    ComPtr<IDirect3DCubeTexture9> pCube;
    D3DXCreateCubeTextureFromFileInMemory(pDevice, data, length, pCube.ReleaseAndGetAddressOf());
    return 0;
}
