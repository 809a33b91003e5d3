/*
 * Saves the picture on the device's front buffer as a JPEG. The path is either the caller's or a
 * numbered name in the pictures folder. The back buffer is asked only for its size, then the front
 * buffer is copied into a system-memory surface of that size, and D3DX writes that surface out.
 * Each failed step after the size query throws, and the surface holders release what was obtained
 * while the exception unwinds.
 */
#include "D3DApplication/Screenshot.h"

#include "Platform/D3DX/D3DX9.h"
#include "Platform/System/SystemServices.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr const char* kErrorStart = "Function \"Screenshot\": ";
constexpr int kLastScreenshotNumber = 999;

// Releases the surface however the capture ends.
struct SurfaceHolder {
    IDirect3DSurface9* pSurface = nullptr;
    ~SurfaceHolder()
    {
        if (pSurface)
            pSurface->Release();
    }
};

}  // namespace

// Tries the numbers upwards and stops at the first name not on disk: with 01 and 02 present it
// returns 03. If no name is free the loop runs out with candidate still holding the last one.
std::string MakeScreenshotPath(const std::string& prefix)
{
    const std::string folder = Platform::GetSystemServices().GetPicturesFolder();
    std::string candidate;
    for (int number = 1; number <= kLastScreenshotNumber; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, " Screenshot %02i.jpg", number);
        candidate = folder + "/" + prefix + name;
        // The error_code overload does not throw; a lookup that fails reads as "does not exist",
        // so that name is taken.
        std::error_code error;
        if (!std::filesystem::exists(candidate, error))
            break;
    }
    return candidate;
}

int Screenshot(UINT, BOOL, IDirect3DDevice9* pDevice, const char* prefix, const char* path)
{
    if (!pDevice)
        throw std::invalid_argument(std::string(kErrorStart) +
                                    "LPDIRECT3DDEVICE9 lpDevice is NULL.");
    const std::string filePath = path ? path : MakeScreenshotPath(prefix ? prefix : "");

    // The front buffer has the size of the main swap chain's back buffer.
    D3DSURFACE_DESC size = {};
    {
        SurfaceHolder backBuffer;
        if (SUCCEEDED(
                pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer.pSurface)) &&
            backBuffer.pSurface)
            backBuffer.pSurface->GetDesc(&size);
    }
    SurfaceHolder capture;
    // GetFrontBufferData copies only into an A8R8G8B8 surface outside video memory, hence this
    // format and pool.
    if (FAILED(pDevice->CreateOffscreenPlainSurface(size.Width, size.Height, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_SYSTEMMEM, &capture.pSurface,
                                                    nullptr)) ||
        !capture.pSurface)
        throw std::runtime_error(std::string(kErrorStart) +
                                 "IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    if (FAILED(pDevice->GetFrontBufferData(0, capture.pSurface)))
        throw std::runtime_error(std::string(kErrorStart) +
                                 "IDirect3DDevice8::GetFrontBuffer failed.");
    if (FAILED(D3DXSaveSurfaceToFileA(filePath.c_str(), D3DXIFF_JPG, capture.pSurface, nullptr,
                                      nullptr)))
        throw std::runtime_error(std::string(kErrorStart) + "The file \"" + filePath +
                                 "\" could not be created.");
    return 0;
}
