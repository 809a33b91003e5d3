// The player's usage analytics: the session it opens once the device is up, with what it tells
// about the machine and the run, and the keep-alive of the main loop's idle pass. The client's
// "end" goes out when the application object releases it.
#include "D3DApplication/AnalyticsSession.h"
#include "D3DApplication/D3DApplication.h"
#include "Utils/Timer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Seconds of the application timer after which an idle pass reports that the run goes on, and
// after which it sends the screen view again instead.
constexpr double kKeepAliveSeconds = 300.0;
constexpr double kScreenViewAgainSeconds = 1800.0;

}  // namespace

void CD3DApplication::StartAnalyticsSession()
{
    std::string appName = GetProductName();
    std::replace(appName.begin(), appName.end(), ' ', '_');
    // The build hash's part after its last underscore (all of it without one) names the build;
    // a build without a hash sends the product version alone.
    std::string appVersion = GetProductVersion();
    const std::string buildHash = GetBuildHash();
    if (!buildHash.empty())
        appVersion += "." + buildHash.substr(buildHash.rfind('_') + 1);

    std::shared_ptr<AnalyticsSession> session = OpenAnalyticsSession(appName, appVersion);
    if (!session)
        return;
    // The pointer to the client shares the whole session, so that the transport outlives the
    // client and still carries its "end".
    m_pAnalytics = std::shared_ptr<GoogleAnalytics4>(session, session->client.get());

    std::vector<std::string> screenSizes;
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        const RECT& rect = m_Monitors[i].rc;
        screenSizes.push_back(FormatScreenSize(rect.right - rect.left, rect.bottom - rect.top));
    }
    DescribeMachine(*m_pAnalytics,
                    FormatScreenSize(m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight),
                    GetLanguage(), screenSizes);
    m_pAnalytics->SetUserProperty("is_wallpaper", m_bWallpaperMode ? "True" : "False");

    m_strAnalyticsScreen = appName + (m_bWallpaperMode ? "/Wallpaper" : "/Screensaver");
    const double now = m_pTimer->GetTime();
    m_pAnalytics->SendTiming(static_cast<unsigned>(now * 1000.0));
    m_pAnalytics->SendScreenView(m_strAnalyticsScreen);
    m_fLastAnalyticsTime = static_cast<float>(now);
}

void CD3DApplication::KeepAnalyticsAlive()
{
    if (!m_pAnalytics)
        return;
    const double now = m_pTimer->GetTime();
    const double quiet = now - static_cast<double>(m_fLastAnalyticsTime);
    if (quiet <= kKeepAliveSeconds)
        return;
    if (quiet > kScreenViewAgainSeconds)
        m_pAnalytics->SendScreenView(m_strAnalyticsScreen);
    else
        m_pAnalytics->SendEvent("supportSession");
    m_fLastAnalyticsTime = static_cast<float>(now);
}
