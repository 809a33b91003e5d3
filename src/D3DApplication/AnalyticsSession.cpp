/*
 * Opens one run's analytics session and gives the client the facts about the machine.
 * OpenAnalyticsSession goes through the settings, the host and the client id in turn and returns
 * nullptr at the first that is lacking; with all three it builds the transport and then the client
 * that depends on it. Hits flow from the client through a callback into the transport's Post.
 * DescribeMachine works on the finished client and leaves out the optional values that come back
 * empty.
 */
#include "AnalyticsSession.h"

#include "D3DApplication/AnalyticsIdentity.h"
#include "Platform/System/SystemInfo.h"
#include "Utils/Log.h"

#include <cstdio>

namespace {

// The kernel's version as "major.minor.patch"; empty when it cannot be read.
std::string FormatOsVersion()
{
    unsigned major = 0, minor = 0, patch = 0;
    if (!Platform::GetKernelVersion(&major, &minor, &patch))
        return {};
    // Three 32-bit numbers of at most 10 digits, two dots and the terminator need 33 characters,
    // so nothing is cut off.
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u", major, minor, patch);
    return text;
}

}  // namespace

std::unique_ptr<AnalyticsSession> OpenAnalyticsSession(const std::string& appName,
                                                       const std::string& appVersion)
{
    const std::optional<AnalyticsSettings> settings = ReadAnalyticsSettings();
    if (!settings)
        return nullptr;
    // The host is checked before GetClientGuid, which may create and store an id: a malformed host
    // must not leave one behind.
    const std::optional<Platform::WebHost> host = Platform::ParseWebHost(settings->host);
    if (!host) {
        LogPrint(&g_Log, "Analytics are off: \"AnalyticsHost\" is not a host[:port] (plain "
                         "\"http://\" only for this machine)\n");
        return nullptr;
    }
    const ClientId id = GetClientGuid();
    if (id.id.empty()) {
        LogPrint(&g_Log, "Analytics are off: no client id could be read or stored\n");
        return nullptr;
    }
    auto session = std::make_unique<AnalyticsSession>();
    session->transport = std::make_unique<Platform::HitTransport>(
        *host, Platform::HitTransport::Limits{},
        [](const std::string& line) { LogPrint(&g_Log, "%s\n", line.c_str()); });
    Platform::HitTransport& transport = *session->transport;
    // The count is raised here, after the last early return, so a session that is not opened does
    // not count as a start. The callback holds a reference to the transport, which lives on the
    // heap and so stays in place when the session pointer is handed on.
    session->client = std::make_unique<GoogleAnalytics4>(
        IncrementSessionCount(), id.bCreatedNow, id.id, settings->measurementId, settings->origin,
        [&transport](const std::string& path, const std::vector<std::string>& headers) {
            transport.Post(path, headers);
        });
    session->client->SetAppName(appName);
    session->client->SetAppVersion(appVersion);
    return session;
}

std::string FormatScreenSize(long width, long height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

void DescribeMachine(GoogleAnalytics4& client, const std::string& resolution,
                     const std::string& language, const std::vector<std::string>& screenSizes)
{
    if (!resolution.empty())
        client.SetScreenResolution(resolution);
    client.SetUserLanguage(language);
    client.SetUserProperty("language", language);
    if (const std::string version = FormatOsVersion(); !version.empty())
        client.SetUserProperty("os_version", version);
    client.SetUserProperty("screen_count", std::to_string(screenSizes.size()));
    // The first monitor's property has no number and the second one's is "screen_size2": index 1
    // gives the suffix 2.
    for (size_t i = 0; i < screenSizes.size(); ++i)
        client.SetUserProperty(i == 0 ? "screen_size" : "screen_size" + std::to_string(i + 1),
                               screenSizes[i]);
    if (const std::string country = Platform::GetUserTerritory(); !country.empty())
        client.SetUserProperty("country", country);
    if (const std::string osLanguage = Platform::GetUserLanguage(); !osLanguage.empty())
        client.SetUserProperty("os_language", osLanguage);
}
