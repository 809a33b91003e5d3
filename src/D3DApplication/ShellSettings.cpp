/*
 * Turns the settings tree, hardware facts and display data into the shell's choices of mode,
 * filters and picture shape. Defaults go into the tree first, then the registry's values replace
 * them, and the choosing functions read the result, so that order has to be kept. No state is held
 * here between calls: the tree belongs to the caller and is passed in each time. Choices come back
 * as plain values, where an empty filter or an unchanged aspect means that nothing better was
 * found.
 */
#include "D3DApplication/ShellSettings.h"

#include "Utils/Log.h"
#include "Utils/Node.h"
#include "Utils/SystemUtils.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

struct DefaultSetting {
    const char* name;
    int value;
};

// In the order they are registered.
constexpr std::array<DefaultSetting, 12> kDefaultSettings = {{
    {"EnableMultiMonitorMode", 1},
    {"ShowBlackScreens", 1},
    {"ShowFPS", 0},
    {"GammaControl", 50},
    {"DisableOnMouseActivate", 1},
    {"SoundsVolumePercentage", 100},
    {"MusicVolumePercentage", 100},
    {"DisableSound", 0},
    {"DisableMusic", 0},
    {"MonitorAspectRatio", 4},
    {"WidescreenMode", 0},
    {"HighQualityTextures", 1},
}};

// PCI device ids of first adapters whose mip filtering is left alone.
constexpr std::array<DWORD, 6> kNoMipFilterDevices = {0x20, 0x28, 0x29, 0x2C, 0x2D, 0xA0};

// Tries the filters from best to plainest and returns the first one the caps offer. An empty
// result means the device reports none of them.
std::optional<D3DTEXTUREFILTERTYPE> BestFilter(DWORD filterCaps, bool allowAnisotropic,
                                               DWORD anisotropicCap, DWORD linearCap,
                                               DWORD pointCap)
{
    if (allowAnisotropic && (filterCaps & anisotropicCap))
        return D3DTEXF_ANISOTROPIC;
    if (filterCaps & linearCap)
        return D3DTEXF_LINEAR;
    if (filterCaps & pointCap)
        return D3DTEXF_POINT;
    return std::nullopt;
}

std::string Indexed(const char* name, UINT index)
{
    // ModeWidth with index 1 becomes ModeWidth1. A name too long for the buffer would be cut
    // short, not overrun it.
    char text[64];
    std::snprintf(text, sizeof(text), "%s%u", name, index);
    return text;
}

}  // namespace

std::string GetProductKey(const std::string& screensaverName)
{
    return std::string(kMakerKey) + "\\" + screensaverName;
}

std::string GetUiLanguage(const std::string& screensaverName)
{
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(screensaverName).c_str(), "Language",
                       value, IsWow64());
    for (const char* code : {"de", "fr", "ru"})
        if (value == std::string("3: ") + code)
            return code;
    return "en";
}

int GetIntSetting(Node& settings, const std::string& name)
{
    return settings.GetNode(name)->GetInt();
}

bool IsIntSetting(const Node& settings, const std::string& name)
{
    return settings.HasNodeOfType(name, NodeValue::kInt);
}

// Has to run before LoadShellSettings: it overwrites unconditionally, so running it later would
// undo what the registry supplied.
void RegisterShellDefaultSettings(Node& settings)
{
    for (const DefaultSetting& setting : kDefaultSettings)
        *settings.GetNode(setting.name) = NodeValue(setting.value);
}

int PixelShaderNumber(DWORD pixelShaderVersion)
{
    return static_cast<int>(D3DSHADER_VERSION_MAJOR(pixelShaderVersion) * 10 +
                            D3DSHADER_VERSION_MINOR(pixelShaderVersion));
}

void ApplyHardwareDefaults(Node& settings, const HardwareFacts& hardware)
{
    struct Row {
        int quality, useDesktopRes, width, height;
    };
    constexpr DWORD kNvidia = 0x10DE, kAti = 0x1002;
    const UINT v = hardware.VideoMemoryMiB;
    const int n = hardware.PixelShader;
    const bool upperTier =
        n >= 30 || ((hardware.VendorId == kNvidia || hardware.VendorId == kAti) && n >= 14);
    Row row;
    if (hardware.bSoftwareRasterizer)
        row = {3, 1, 1024, 768};
    else if (upperTier)
        row = v > 256   ? Row{4, 1, 1024, 768}
              : v > 128 ? Row{3, 1, 1024, 768}
              : v > 64  ? Row{2, 0, 1024, 768}
                        : Row{1, 0, 1024, 768};
    else
        row = {n >= 14 && v > 64 ? 1 : 0, 0, 800, 600};
    // The software rasteriser is left out because its memory figure says nothing about a card. The
    // 16-bit format matters only while ChooseDisplayMode does not take the desktop's mode, which
    // brings its own format.
    const bool fewColours = v < 16 && !hardware.bSoftwareRasterizer;
    *settings.GetNode("GraphicsQuality") = NodeValue(row.quality);
    *settings.GetNode("UseDesktopRes") = NodeValue(row.useDesktopRes);
    *settings.GetNode("ModeWidth") = NodeValue(row.width);
    *settings.GetNode("ModeHeight") = NodeValue(row.height);
    *settings.GetNode("ModeFormat") =
        NodeValue(static_cast<int>(fewColours ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8));
}

void LoadShellSettings(Node& settings, const std::string& screensaverName)
{
    // The title registers this default from the hardware; the registry may replace it below.
    if (IsIntSetting(settings, "GraphicsQuality"))
        LogPrint(&g_Log, "Autodetected graphics quality: %i\n",
                 GetIntSetting(settings, "GraphicsQuality"));
    if (!settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, GetProductKey(screensaverName)))
        LogPrint(&g_Log, "Warning: Can't load m_Settings!\n");
}

bool HasHighQualityTextures(int graphicsQuality)
{
    return graphicsQuality >= 2;
}

int ReadHighQualityTextures(Node& settings)
{
    if (IsIntSetting(settings, "GraphicsQuality"))
        return HasHighQualityTextures(GetIntSetting(settings, "GraphicsQuality")) ? 1 : 0;
    return GetIntSetting(settings, "HighQualityTextures");
}

float GetMonitorAspectFromSettings(Node& settings, const D3DDISPLAYMODE& desktop, float current)
{
    // The type is checked first because GetIntSetting reads a missing setting as 0, which would be
    // taken for 5:4 below.
    if (!IsIntSetting(settings, "MonitorAspectRatio"))
        return current;
    switch (GetIntSetting(settings, "MonitorAspectRatio")) {
    case 0:
        return 1.25f;
    case 1:
        return 4.0f / 3.0f;
    case 2:
        return 16.0f / 9.0f;
    case 3:
        return 1.6f;
    case 4:
        // An unknown desktop size would divide by zero: keep what there was.
        if (desktop.Width == 0 || desktop.Height == 0)
            return current;
        return static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height);
    case 5:
        return 7.0f / 3.0f;
    default:
        return current;
    }
}

DisplayModeRequest ChooseDisplayMode(Node& settings, UINT adapter, bool wallpaperMode,
                                     const D3DDISPLAYMODE& desktop)
{
    auto read = [&](const char* name) {
        // For adapter 1 this asks for ModeWidth1 and falls back to ModeWidth. Adapter 0 is indexed
        // too, as ModeWidth0.
        return settings.GetNodeOr(Indexed(name, adapter), name)->GetInt();
    };
    DisplayModeRequest request;
    const bool useDesktop = read("UseDesktopRes") != 0;
    request.Width = static_cast<UINT>(read("ModeWidth"));
    request.Height = static_cast<UINT>(read("ModeHeight"));
    request.Format = static_cast<D3DFORMAT>(read("ModeFormat"));
    // The desktop's size and format are taken together, so a configured format is never mixed with
    // the desktop's resolution.
    if (useDesktop || wallpaperMode) {
        request.Width = desktop.Width;
        request.Height = desktop.Height;
        request.Format = desktop.Format;
        request.bDesktop = true;
    }
    return request;
}

TextureFilterChoice ChooseTextureFilters(const D3DCAPS9& caps, bool disableAnisotropic,
                                         DWORD firstAdapterDeviceId)
{
    TextureFilterChoice choice;
    const DWORD filters = caps.TextureFilterCaps;
    choice.Mag = BestFilter(filters, !disableAnisotropic, D3DPTFILTERCAPS_MAGFANISOTROPIC,
                            D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT);
    choice.Min = BestFilter(filters, !disableAnisotropic, D3DPTFILTERCAPS_MINFANISOTROPIC,
                            D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT);
    // Both conditions must hold: the device supports mipmapped textures and the first adapter is
    // not on the list. Otherwise Mip stays empty.
    bool mipAllowed = (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0;
    for (DWORD device : kNoMipFilterDevices)
        mipAllowed = mipAllowed && firstAdapterDeviceId != device;
    // Direct3D 9 has no anisotropic mip filter, so that choice is switched off here whatever the
    // caller allows.
    if (mipAllowed)
        choice.Mip =
            BestFilter(filters, false, 0, D3DPTFILTERCAPS_MIPFLINEAR, D3DPTFILTERCAPS_MIPFPOINT);
    return choice;
}

PictureGeometry ComputePictureGeometry(const D3DVIEWPORT9& full, float monitorAspect,
                                       float emulatedAspect)
{
    PictureGeometry geometry;
    geometry.Letterbox = full;
    geometry.EmulatedAspect = emulatedAspect;
    if (full.Width == 0 || full.Height == 0)
        return geometry;
    const float width = static_cast<float>(full.Width);
    const float height = static_cast<float>(full.Height);
    const float bufferAspect = width / height;
    // A 5120 x 1080 buffer has an aspect of about 4.74 and is held to 32:9, while 3840 x 1080 is
    // exactly 32:9 and passes.
    if (bufferAspect > kMaxPictureAspect) {
        geometry.EmulatedAspect = kMaxPictureAspect;
        geometry.bLetterbox = true;
    }
    // How much wider than high a pixel is shown.
    const float pixelAspect = monitorAspect * height / width;
    // The negated comparison also catches NaN, so a bad monitor aspect leaves the full viewport
    // instead of reaching the division below.
    if (!(pixelAspect > 0.0f))
        return geometry;
    // The rectangle is kept inside the back buffer: a monitor aspect far from the buffer's
    // would otherwise ask for a viewport larger than the render target, which the device refuses.
    const float target = geometry.EmulatedAspect;
    // With a 1280 x 1024 buffer on a 5:4 monitor, pixels are square; a 16:9 target gives 1280 /
    // 1.778 = 720 lines, starting at Y = 152.
    if (target > bufferAspect) {
        // The limit matters when pixels are stretched: the same buffer on a 16:9 monitor with a
        // 4:3 target asks for about 1365 lines and gets 1024.
        const float letterboxHeight = std::min(height, width / target * pixelAspect);
        geometry.Letterbox.Height = static_cast<DWORD>(letterboxHeight);
        geometry.Letterbox.Y =
            static_cast<DWORD>((height - static_cast<float>(geometry.Letterbox.Height)) * 0.5f);
    } else {
        // A 1920 x 1080 buffer on a 16:9 monitor with a 4:3 target gives a picture about 1440
        // wide, with some 240 columns free on each side.
        const float letterboxWidth = std::min(width, height * target / pixelAspect);
        geometry.Letterbox.Width = static_cast<DWORD>(letterboxWidth);
        geometry.Letterbox.X =
            static_cast<DWORD>((width - static_cast<float>(geometry.Letterbox.Width)) * 0.5f);
    }
    return geometry;
}

bool IsWidescreenEmulationWanted(Node& settings, bool wallpaperMode, float curMonitorDesktopAspect)
{
    if (wallpaperMode || GetIntSetting(settings, "WidescreenMode") == 0)
        return false;
    if (!IsIntSetting(settings, "MonitorAspectRatio"))
        return true;
    const int aspectSetting = GetIntSetting(settings, "MonitorAspectRatio");
    if (aspectSetting == 0 || aspectSetting == 1)
        return true;
    // The limit sits just under 1.6, so a 16:10 desktop counts as wide and a 1280 x 1024 one
    // (1.25) does not. The settings 2, 3 and 5 name wide monitors and give false.
    return aspectSetting == 4 && curMonitorDesktopAspect < 1.59f;
}
