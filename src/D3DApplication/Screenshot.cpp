#include "D3DApplication/Screenshot.h"

#include "Platform/D3DX/D3DX9.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

std::string GetEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The pictures folder named in the XDG user-dirs file ("$HOME/..." or an absolute path).
std::string ReadUserDirsPictures(const std::string& home)
{
    std::string configHome = GetEnvironment("XDG_CONFIG_HOME");
    if (configHome.empty() || configHome[0] != '/')
        configHome = home + "/.config";
    std::ifstream file(configHome + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=";
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0)
            return home + value.substr(5);
        return value.size() > 0 && value[0] == '/' ? value : "";
    }
    return "";
}

bool IsFolder(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

std::string GetPicturesFolder()
{
    const std::string home = GetEnvironment("HOME");
    for (const std::string& candidate :
         {GetEnvironment("XDG_PICTURES_DIR"), home.empty() ? "" : ReadUserDirsPictures(home),
          home.empty() ? "" : home + "/Pictures", home}) {
        if (IsFolder(candidate))
            return WithoutTrailingSlash(candidate);
    }
    return ".";
}

std::string MakeScreenshotPath(const std::string& prefix)
{
    const std::string folder = GetPicturesFolder();
    std::string candidate;
    for (int number = 1; number <= kLastScreenshotNumber; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, " Screenshot %02i.jpg", number);
        candidate = folder + "/" + prefix + name;
        std::error_code error;
        if (!std::filesystem::exists(candidate, error))
            break;
    }
    return candidate;
}

void ThrowScreenshotWriteError(const std::string& path)
{
    throw std::runtime_error(std::string(kErrorStart) + "Could not write all data to file \"" +
                             path + "\".");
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
