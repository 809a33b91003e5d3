// The usage-analytics client's hits, composed with a fake clock and the seeded generator (seed 1
// draws 41, 18467, 6334, 26500, 19169, ...), and the identity and switches under a store of the
// test's own.
#include "D3DApplication/AnalyticsIdentity.h"
#include "D3DApplication/GoogleAnalytics4.h"
#include "D3DApplication/ShellSettings.h"
#include "Platform/System/Clock.h"
#include "Support/LogMark.h"
#include "Support/MakerSettings.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kBase = "/g/collect?v=2&tid=G-TEST&cid=CID&seg=1";

class AnalyticsHits : public ::testing::Test {
protected:
    std::unique_ptr<GoogleAnalytics4> MakeClient(int sessionCount, bool bFirstVisit,
                                                 const std::string& origin = "")
    {
        return std::make_unique<GoogleAnalytics4>(
            sessionCount, bFirstVisit, "CID", "G-TEST", origin,
            [this](const std::string& path, const std::vector<std::string>& headers) {
                m_Paths.push_back(path);
                m_Headers = headers;
            });
    }

    Platform::FakeClock m_Clock;
    std::vector<std::string> m_Paths;
    std::vector<std::string> m_Headers;
};

TEST_F(AnalyticsHits, TheSessionStartSendsTimingPageViewAndScreenViewInByteOrder)
{
    auto client = MakeClient(7, true);  // session id 41
    client->SetScreenResolution("1280x720");
    client->SetUserLanguage("de");
    client->SetUserProperty("language", "de");
    client->SetUserProperty("screen_count", "2");
    m_Clock.AdvanceSeconds(1.5);
    client->SendTiming(1500);
    client->SendScreenView("Nivor_Dorvin/Screensaver");
    const std::string base = std::string(kBase) + "&sr=1280x720&ul=de";
    EXPECT_EQ(m_Paths, (std::vector<std::string>{
                           base + "&_et=1500&_fv=1&_p=18467&_s=1&_ss=1&en=timing&epn.value=1500"
                                  "&sct=7&sid=41&up.language=de&upn.screen_count=2",
                           base + "&_p=6334&_s=2&dl=Nivor_Dorvin%2FScreensaver"
                                  "&dt=Nivor_Dorvin%2FScreensaver&en=page_view&sct=7"
                                  "&up.language=de&upn.screen_count=2",
                           base + "&_et=0&_p=26500&_s=3&dl=Nivor_Dorvin%2FScreensaver"
                                  "&dt=Nivor_Dorvin%2FScreensaver&en=ScreenView"
                                  "&ep.page_location=Nivor_Dorvin%2FScreensaver"
                                  "&ep.page_title=Nivor_Dorvin%2FScreensaver&sct=7&sid=41"
                                  "&up.language=de&upn.screen_count=2",
                       }));
}

TEST_F(AnalyticsHits, KeepAliveRepeatsThePageAndTheEndGoesOutOnDestruction)
{
    auto client = MakeClient(3, false);
    client->SendScreenView("Nivor_Dorvin/Wallpaper");
    m_Paths.clear();
    m_Clock.AdvanceSeconds(301);
    client->SendEvent("supportSession");
    client->Send("custom", {{"debug_mode", "yes"}, {"count", "12"}, {"name", "a b~c&d"}});
    client.reset();
    const std::string page = "&dl=Nivor_Dorvin%2FWallpaper&dt=Nivor_Dorvin%2FWallpaper";
    EXPECT_EQ(m_Paths,
              (std::vector<std::string>{
                  std::string(kBase) + "&_p=26500&_s=3" + page + "&en=page_view&sct=3",
                  std::string(kBase) + "&_dbg=1&_et=0&_p=19169&_s=4" + page +
                      "&en=custom&ep.name=a%20b~c%26d&epn.count=12&sct=3&sid=41",
                  std::string(kBase) + "&_et=0&_p=15724&_s=5" + page + "&en=end&sct=3&sid=41",
              }))
        << "no \"_fv\" on a later start, \"_ss\" only on the session's first hit";
}

TEST_F(AnalyticsHits, EngagementTimeIsTheTimeSinceTheLastHit)
{
    auto client = MakeClient(1, false);
    m_Clock.AdvanceSeconds(2);
    client->SendEvent("a");
    m_Clock.AdvanceSeconds(0.25);
    client->SendEvent("b");
    ASSERT_EQ(m_Paths.size(), 2u);
    EXPECT_NE(m_Paths[0].find("&_et=2000&"), std::string::npos) << m_Paths[0];
    EXPECT_NE(m_Paths[1].find("&_et=250&"), std::string::npos) << m_Paths[1];
}

TEST_F(AnalyticsHits, HeadersNameTheApplicationAndTheOriginWhenOneIsSet)
{
    for (const std::string origin : {"https://example.org", ""}) {
        SCOPED_TRACE(origin);
        auto client = MakeClient(1, false, origin);
        client->SetAppName("Nivor_Dorvin");
        client->SetAppVersion("1.2.11");
        client->SendEvent("x");
        std::vector<std::string> expected = {"User-Agent: Nivor_Dorvin/1.2.11", "Content-Length: 0",
                                             "Content-Type: text/plain; charset=utf-8"};
        if (!origin.empty())
            expected.push_back("Origin: " + origin);
        expected.insert(expected.end(), {"sec-fetch-site: cross-site", "sec-fetch-mode: no-cors",
                                         "sec-fetch-dest: empty", "Connection: close"});
        EXPECT_EQ(m_Headers, expected);
        ASSERT_FALSE(m_Paths.empty());
        EXPECT_NE(m_Paths.back().find("&up.app_name=Nivor_Dorvin&up.app_version=1.2.11"),
                  std::string::npos)
            << m_Paths.back();
    }
}

TEST(UrlEncode, KeepsUnreservedCharactersAndEncodesEveryOtherByte)
{
    const struct {
        const char* text;
        const char* encoded;
    } kCases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"&=?/+%#", "%26%3D%3F%2F%2B%25%23"},
        {"\xC3\xA9\x7F\x01", "%C3%A9%7F%01"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

// A store of the test's own.
class AnalyticsIdentity : public ::testing::Test {
protected:
    CTempFolder m_Temp;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Temp / "config"};
};

TEST_F(AnalyticsIdentity, TheSessionCountGrowsFromARunOfDigitsAndStartsAgainFromAnythingElse)
{
    const struct {
        const char* stored;  // nullptr: absent
        int count;
    } kCases[] = {
        {nullptr, 1},      {"41", 42},
        {"0", 1},          {"12a", 1},
        {" 5", 1},         {"-5", 1},
        {"+5", 1},         {"2147483646", 2147483647},
        {"2147483647", 1}, {"99999999999999999999", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        if (c.stored)
            SetMakerSetting("SessionCount", c.stored);
        EXPECT_EQ(IncrementSessionCount(), c.count);
        EXPECT_EQ(MakerSetting("SessionCount"), std::to_string(c.count));
    }
}

TEST_F(AnalyticsIdentity, AClientIdIsMadeOnceAndOneOfAnyOtherFormIsReplaced)
{
    const ClientId first = GetClientGuid();
    ASSERT_TRUE(first.bCreatedNow);
    ASSERT_EQ(first.id.size(), 36u);
    EXPECT_EQ(first.id.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << first.id;
    EXPECT_EQ(first.id[14], '4') << "version 4";
    EXPECT_NE(std::string("89AB").find(first.id[19]), std::string::npos) << "the variant";
    EXPECT_EQ(MakerSetting("ClientGuid"), first.id);

    const ClientId second = GetClientGuid();
    EXPECT_EQ(second.id, first.id);
    EXPECT_FALSE(second.bCreatedNow);

    for (const char* tampered :
         {"", "x", "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9",
          "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9&x=1", "0F1E2D3C+4B5A-4978-8695-A4B3C2D1E0F9",
          "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FG"}) {
        SCOPED_TRACE(tampered);
        SetMakerSetting("ClientGuid", tampered);
        const ClientId replaced = GetClientGuid();
        EXPECT_TRUE(replaced.bCreatedNow);
        EXPECT_NE(replaced.id, tampered);
        EXPECT_EQ(replaced.id.size(), 36u);
    }
}

TEST_F(AnalyticsIdentity, AnalyticsAreOnOnlyWithHostAndMeasurementIdAndNoOptOut)
{
    const struct {
        const char* disable;  // nullptr: absent
        const char* host;
        const char* measurementId;
        bool bOn;
        const char* line;
    } kCases[] = {
        {nullptr, "collect.example.org", "G-ABC123", true, "Analytics are on"},
        {"0", "collect.example.org", "G-ABC123", false, "\"DisableAnalytics\" is set"},
        {"", "collect.example.org", "G-ABC123", false, "\"DisableAnalytics\" is set"},
        {nullptr, "", "G-ABC123", false, "is not set"},
        {nullptr, "collect.example.org", "", false, "is not set"},
        {nullptr, "collect.example.org", "G-1&cid=X", false, "letters, digits and '-'"},
        {nullptr, "collect.example.org", "G 1", false, "letters, digits and '-'"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.disable ? c.disable : "(absent)") + " " + c.host + " " +
                     c.measurementId);
        const CTempFolder store;
        const CScopedEnv config("XDG_CONFIG_HOME", store / "config");
        if (c.disable)
            SetMakerSetting("DisableAnalytics", c.disable);
        SetMakerSetting("AnalyticsHost", c.host);
        SetMakerSetting("AnalyticsMeasurementId", c.measurementId);
        const CLogMark log;
        const std::optional<AnalyticsSettings> settings = ReadAnalyticsSettings();
        EXPECT_EQ(settings.has_value(), c.bOn);
        EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
        if (settings) {
            EXPECT_EQ(settings->host, c.host);
            EXPECT_EQ(settings->measurementId, c.measurementId);
        }
        EXPECT_EQ(MakerSetting("ClientGuid"), "") << "reading the switches makes no identity";
    }
}

}  // namespace
