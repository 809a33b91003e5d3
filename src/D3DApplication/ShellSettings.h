// The screensaver shell's settings: the framework defaults of the product key, loading the
// settings tree from the registry, the aspect ratio named by "MonitorAspectRatio", the display
// mode chosen per monitor, the texture filters a device's caps allow, and the picture geometry
// (widescreen emulation and forced letterbox). Plain functions over the settings tree and plain
// values, so every rule runs without a window or a device.
// Does not: write settings back (the shell frame stores the hotkey switches), set anything on a
// device (CScreensaverApp applies what these functions choose), or read the maker key's switches.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <optional>
#include <string>

class Node;

// The maker key; its values are plain texts read one by one.
inline constexpr const char* kMakerKey = "Software\\Brightvane";
// "Software\Brightvane\" + the screensaver name: the product key holding the settings tree.
std::string GetProductKey(const std::string& screensaverName);

// The interface language both programs use: "de", "fr" or "ru" when the raw "Language" value
// under the product key is exactly that tag in the typed form ("3: de"), else "en".
std::string GetUiLanguage(const std::string& screensaverName);

// An integer setting; a missing setting, or one of another type, reads as 0 (the lookup creates
// the missing entry empty, as every settings read does).
int GetIntSetting(Node& settings, const std::string& name);
bool IsIntSetting(const Node& settings, const std::string& name);

// Stores the framework's integer defaults, replacing what the tree held under those names.
void RegisterShellDefaultSettings(Node& settings);

// What the graphics defaults are derived from: the display adapter as the caller sees it.
struct HardwareFacts {
    int PixelShader = 0;      // ten times the major version plus the minor (3.0 is 30); 0: unknown
    DWORD VendorId = 0;       // the PCI vendor; 0: unknown
    UINT VideoMemoryMiB = 0;  // whole MiB; 0: unknown
    bool bSoftwareRasterizer = false;  // the adapter draws on the processor
};
// The pixel-shader version of the caps as ten times the major plus the minor version.
int PixelShaderNumber(DWORD pixelShaderVersion);
// The graphics defaults both programs derive from the hardware, replacing what the tree held:
// "GraphicsQuality", "UseDesktopRes", "ModeWidth", "ModeHeight", "ModeFormat". Shader model 3,
// or 1.4 on an NVIDIA or ATI card, is the upper tier, sized by the video memory; the rest is the
// lower. A software rasteriser has a row of its own (quality 3 at 1024 x 768 on the desktop's
// resolution): it reports shader model 3 and an estimated memory that would pick the highest
// quality, which it cannot draw at a usable rate.
void ApplyHardwareDefaults(Node& settings, const HardwareFacts& hardware);
// Logs the registered graphics-quality default, then lets the product key's values replace the
// defaults; a missing key leaves the defaults with one warning line.
void LoadShellSettings(Node& settings, const std::string& screensaverName);

// Whether textures load at full size at a "GraphicsQuality" level: from 2 up.
bool HasHighQualityTextures(int graphicsQuality);
// The shell's texture size switch: the "GraphicsQuality" rule when that setting is an integer,
// else the "HighQualityTextures" setting.
int ReadHighQualityTextures(Node& settings);

// The aspect ratio (width / height) that "MonitorAspectRatio" names: 5:4, 4:3, 16:9, 16:10,
// the desktop's own (4) or 21:9; any other value, or a setting that is not an integer, keeps
// `current`.
float GetMonitorAspectFromSettings(Node& settings, const D3DDISPLAYMODE& desktop, float current);

// The full-screen mode wanted for the monitor of an adapter: the indexed settings
// ("ModeWidth1"...) with the unindexed ones as fall-back, or the desktop mode when
// "UseDesktopRes" says so or in wallpaper mode.
struct DisplayModeRequest {
    UINT Width = 0;
    UINT Height = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    bool bDesktop = false;
};
DisplayModeRequest ChooseDisplayMode(Node& settings, UINT adapter, bool wallpaperMode,
                                     const D3DDISPLAYMODE& desktop);

// Sampler filters for every stage; an empty filter leaves the stage's filter as it is.
struct TextureFilterChoice {
    std::optional<D3DTEXTUREFILTERTYPE> Mag;
    std::optional<D3DTEXTUREFILTERTYPE> Min;
    std::optional<D3DTEXTUREFILTERTYPE> Mip;
};
// `firstAdapterDeviceId` is the PCI device id of the first adapter: a few old chips get no mip
// filter at all.
TextureFilterChoice ChooseTextureFilters(const D3DCAPS9& caps, bool disableAnisotropic,
                                         DWORD firstAdapterDeviceId);

// The widest back buffer shown without forced letterbox bars (32:9).
inline constexpr float kMaxPictureAspect = 32.0f / 9.0f;

// Where the picture goes on the back buffer when it is shown at `emulatedAspect` on a monitor of
// `monitorAspect`: bars above and below when the target is wider than the buffer, else left and
// right. A buffer wider than 32:9 forces the letterbox at 32:9.
struct PictureGeometry {
    D3DVIEWPORT9 Letterbox = {};
    float EmulatedAspect = 0.0f;
    bool bLetterbox = false;
};
PictureGeometry ComputePictureGeometry(const D3DVIEWPORT9& full, float monitorAspect,
                                       float emulatedAspect);

// Whether widescreen emulation starts on: "WidescreenMode" set (outside wallpaper mode) on a
// monitor that is not wide itself (4:3, 5:4, or the desktop's own aspect below 1.59).
// `curMonitorDesktopAspect` is the desktop aspect of the monitor "CurMonitor" names.
bool IsWidescreenEmulationWanted(Node& settings, bool wallpaperMode, float curMonitorDesktopAspect);
