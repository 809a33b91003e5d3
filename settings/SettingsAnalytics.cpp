/*
 * Holds at most one analytics session for the whole program and sends events through its client.
 * SendSettingsOpenedEvent must come first: until it has opened a session, and after
 * EndSettingsAnalytics has dropped it, SendSettingsEvent does nothing.
 */
#include "SettingsAnalytics.h"

#include "D3DApplication/AnalyticsSession.h"
#include "D3DApplication/ShellSettings.h"
#include "DisplayTables.h"
#include "Platform/System/Paths.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kAppName = "Nivor_Dorvin";
constexpr const char* kAppVersion = "1.2.11";

// The pointer starts out empty at the first call. The functions below get a reference to it, so
// they can replace or reset the one session they share.
std::unique_ptr<AnalyticsSession>& Session()
{
    static std::unique_ptr<AnalyticsSession> s_pSession;
    return s_pSession;
}

}  // namespace

void SendSettingsOpenedEvent(const DisplayTables& displays)
{
    Session() = OpenAnalyticsSession(kAppName, kAppVersion);
    if (!Session())
        return;
    GoogleAnalytics4& client = *Session()->client;
    const std::string language = GetUiLanguage(Platform::kProductFolderName);
    std::vector<std::string> screenSizes;
    for (const AdapterRecord& adapter : displays.Adapters)
        screenSizes.push_back(
            FormatScreenSize(adapter.DesktopMode.Width, adapter.DesktopMode.Height));
    // Record 0 is the primary monitor, whichever monitor "CurMonitor" names.
    DescribeMachine(client, screenSizes.empty() ? "" : screenSizes[0], language, screenSizes);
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
