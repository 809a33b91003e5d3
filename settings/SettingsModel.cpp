/*
 * Moves the settings between the store and the tree the dialog edits. Loading gathers what the
 * hardware reports, writes defaults into the tree, some of them chosen from those figures, and
 * then reads the product's key over them. Saving writes the tree back under the same key and
 * returns a message on failure.
 */
#include "SettingsModel.h"

#include "D3DApplication/ShellSettings.h"
#include "Platform/Direct3D/AdapterHardware.h"
#include "Platform/System/Paths.h"
#include "SettingsText.h"
#include "Utils/SystemUtils.h"

#include <array>
#include <cctype>
#include <climits>

namespace {

struct DefaultSetting {
    const char* name;
    int value;
};

// In the order they are registered; the hardware rule's values come between these and the
// volumes.
constexpr std::array<DefaultSetting, 9> kFixedDefaults = {{
    {"EnableMultiMonitorMode", 1},
    {"ShowBlackScreens", 1},
    {"ShowFPS", 0},
    {"GammaControl", 50},
    {"DisableOnMouseActivate", 1},
    {"DisableSound", 0},
    {"DisableMusic", 0},
    {"MonitorAspectRatio", 4},
    {"WidescreenMode", 0},
}};
constexpr std::array<DefaultSetting, 2> kVolumeDefaults = {{
    {"MusicVolumePercentage", 50},
    {"SoundsVolumePercentage", 80},
}};

std::string ProductKey()
{
    return GetProductKey(Platform::kProductFolderName);
}

// The monitor that the raw typed text names ("2: 1" names 1): the number after its first two
// characters, blanks skipped; -1 when there is none or it does not fit.
long ReadStoredMonitor(const std::string& typed)
{
    if (typed.size() < 2)
        return -1;
    size_t at = 2;
    while (at < typed.size() && typed[at] == ' ')
        ++at;
    const bool negative = at < typed.size() && typed[at] == '-';
    if (at < typed.size() && (typed[at] == '-' || typed[at] == '+'))
        ++at;
    long value = 0;
    bool digits = false;
    // The range is tested after each digit, so a long row of digits ends the loop before a 64-bit
    // long can overflow. Reading stops at the first other character: "2: 1x" gives 1, "2: " gives
    // -1.
    for (; at < typed.size() && std::isdigit(static_cast<unsigned char>(typed[at])); ++at) {
        digits = true;
        value = value * 10 + (typed[at] - '0');
        if (value > INT_MAX)
            return -1;
    }
    return digits && !negative ? value : -1;
}

}  // namespace

void CSettingsModel::LoadSettings(IDirect3D9* pD3D)
{
    // Without a Direct3D object these members keep the values they had, and the video memory below
    // counts as 0.
    if (pD3D) {
        pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
        pD3D->GetAdapterIdentifier(0, 0, &m_Identifier);
        m_bSoftwareRasterizer = Platform::QueryAdapterHardware(pD3D, 0).bSoftwareRasterizer;
    }
    m_VideoMemoryBytes = GetVideoMemorySize(pD3D);
    // Comes after the hardware queries, whose results it uses, and before the load: run later, it
    // would overwrite loaded values with defaults.
    RegisterDefaultSettings();
    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, ProductKey());
}

void CSettingsModel::RegisterDefaultSettings()
{
    for (const DefaultSetting& setting : kFixedDefaults)
        *m_Settings.GetNode(setting.name) = NodeValue(setting.value);
    // The shift turns bytes into whole mebibytes: 268435456 becomes 256.
    ApplyHardwareDefaults(m_Settings,
                          {PixelShaderNumber(m_Caps.PixelShaderVersion), m_Identifier.VendorId,
                           m_VideoMemoryBytes >> 20, m_bSoftwareRasterizer});
    for (const DefaultSetting& setting : kVolumeDefaults)
        *m_Settings.GetNode(setting.name) = NodeValue(setting.value);
}

std::optional<CSettingsModel::Message> CSettingsModel::SaveSettings()
{
    if (m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, ProductKey()))
        return std::nullopt;
    return StoreWriteMessage();
}

CSettingsModel::Message StoreWriteMessage()
{
    return {TranslateToUtf8("Error!"),
            TranslateToUtf8("Error writing to the system registry. Please NOTE: You need to have "
                            "sufficient administrative rights to run this program successfully.")};
}

// Reads "CurMonitor" straight from the store because LoadSettings calls this before the tree is
// loaded. A number that cannot be parsed or is not below the adapter count falls back to adapter
// 0: with two adapters, 2 gives 0.
UINT GetVideoMemorySize(IDirect3D9* pD3D)
{
    if (!pD3D)
        return 0;
    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), "CurMonitor", stored, IsWow64());
    const long monitor = ReadStoredMonitor(stored);
    const UINT adapter =
        monitor >= 0 && static_cast<unsigned long>(monitor) < pD3D->GetAdapterCount()
            ? static_cast<UINT>(monitor)
            : 0;
    return Platform::QueryAdapterHardware(pD3D, adapter).VideoMemoryBytes;
}
