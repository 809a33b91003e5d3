#include "SettingsAnalytics.h"

#include "D3DApplication/AnalyticsSession.h"
#include "D3DApplication/ShellSettings.h"
#include "DisplayTables.h"
#include "Platform/System/Paths.h"
#include "Platform/System/SystemInfo.h"

#include <memory>

namespace {

constexpr const char* kAppName = "Nivor_Dorvin";
constexpr const char* kAppVersion = "1.2.11";

std::unique_ptr<AnalyticsSession>& Session()
{
    static std::unique_ptr<AnalyticsSession> s_pSession;
    return s_pSession;
}

std::string SizeOf(const D3DDISPLAYMODE& mode)
{
    return std::to_string(mode.Width) + "x" + std::to_string(mode.Height);
}

}  // namespace

void SendSettingsOpenedEvent(const DisplayTables& displays)
{
    Session() = OpenAnalyticsSession(kAppName, kAppVersion);
    if (!Session())
        return;
    GoogleAnalytics4& client = *Session()->client;
    const std::string language = GetUiLanguage(Platform::kProductFolderName);
    // Record 0 is the primary monitor, whichever monitor "CurMonitor" names.
    if (!displays.Adapters.empty())
        client.SetScreenResolution(SizeOf(displays.Adapters[0].DesktopMode));
    client.SetUserLanguage(language);
    client.SetUserProperty("language", language);
    if (const std::string version = FormatOsVersion(); !version.empty())
        client.SetUserProperty("os_version", version);
    client.SetUserProperty("screen_count", std::to_string(displays.Adapters.size()));
    for (size_t i = 0; i < displays.Adapters.size(); ++i)
        client.SetUserProperty(i == 0 ? "screen_size" : "screen_size" + std::to_string(i + 1),
                               SizeOf(displays.Adapters[i].DesktopMode));
    if (const std::string country = Platform::GetUserTerritory(); !country.empty())
        client.SetUserProperty("country", country);
    if (const std::string osLanguage = Platform::GetUserLanguage(); !osLanguage.empty())
        client.SetUserProperty("os_language", osLanguage);
    client.SendScreenView(std::string(kAppName) + "/Settings");
}

void SendSettingsEvent(const std::string& name)
{
    if (Session())
        Session()->client->SendEvent(name);
}

void EndSettingsAnalytics()
{
    Session().reset();
}
