// The player's usage analytics against a collector on 127.0.0.1, with a store of the test's own:
// the session start that Create sends with the machine's properties, the keep-alive of the idle
// pass on a fake clock, the "end" of the released application, and no hit and no client id when
// analytics are off.
#include "ApplicationTestSupport.h"
#include "D3DApplication/ShellSettings.h"
#include "Platform/System/Clock.h"
#include "Support/HitCollector.h"
#include "Support/MakerSettings.h"
#include "Utils/SystemUtils.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

class PlayerAnalytics : public ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        SetMakerSetting("AnalyticsHost", m_Collector.Host());
        SetMakerSetting("AnalyticsMeasurementId", "G-TEST");
    }

    // The application is released, as at the end of a run: its client sends "end".
    void EndRun()
    {
        m_pApp->Shutdown();
        m_pApp.reset();
    }
    // The events ("en") of the hits the collector has received, once it has `count` of them.
    std::vector<std::string> Events(size_t count)
    {
        EXPECT_TRUE(m_Collector.WaitForRequests(count));
        std::vector<std::string> events;
        for (const CHitCollector::Request& request : m_Collector.Requests())
            events.push_back(request.Parameter("en"));
        return events;
    }

    CTempFolder m_Temp;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Temp / "config"};
    CScopedEnv m_Locale{"LC_ALL", "de_AT.UTF-8"};
    CHitCollector m_Collector;
};

TEST_F(PlayerAnalytics, CreateSendsTheSessionStartAndTheReleaseSendsEnd)
{
    CLogMark log;
    ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
    EXPECT_NE(Untimed(log.Text()).find("Analytics are on\n"), std::string::npos);
    EXPECT_EQ(MakerSetting("SessionCount"), "1");
    EndRun();

    ASSERT_EQ(Events(4), (std::vector<std::string>{"timing", "page_view", "ScreenView", "end"}));
    const std::vector<CHitCollector::Request> requests = m_Collector.Requests();
    for (const CHitCollector::Request& request : requests) {
        SCOPED_TRACE(request.line);
        EXPECT_EQ(request.Parameter("cid"), MakerSetting("ClientGuid"));
        EXPECT_EQ(request.Parameter("sct"), "1");
        EXPECT_EQ(request.Parameter("sr"), "1920x1080") << "the back buffer";
        EXPECT_EQ(request.Parameter("ul"), "en");
        EXPECT_EQ(request.Parameter("up.app_name"), "Undefined");
        EXPECT_EQ(request.Parameter("up.app_version"), "0.0.0");
        EXPECT_EQ(request.Parameter("up.language"), "en");
        EXPECT_EQ(request.Parameter("up.is_wallpaper"), "False");
        EXPECT_NE(request.Parameter("up.os_version"), "(none)");
    }
    EXPECT_EQ(requests[0].Parameter("_fv"), "1");
    EXPECT_EQ(requests[0].Parameter("_ss"), "1");
    EXPECT_EQ(requests[1].Parameter("dl"), "Undefined%2FScreensaver");
    EXPECT_EQ(requests[2].Parameter("ep.page_title"), "Undefined%2FScreensaver");
}

TEST_F(PlayerAnalytics, TheSessionTellsTheMonitorsTheLocaleAndTheWallpaperMode)
{
    BuildTables();
    AddMonitor({0, 0, 1920, 1080});
    AddMonitor({1920, 0, 3200, 1024});
    m_pApp->m_bWallpaperMode = 1;
    m_pApp->m_d3dpp.BackBufferWidth = 1280;
    m_pApp->m_d3dpp.BackBufferHeight = 720;
    m_pApp->StartAnalyticsSession();
    ASSERT_EQ(Events(3), (std::vector<std::string>{"timing", "page_view", "ScreenView"}));
    const CHitCollector::Request request = m_Collector.Requests()[2];
    EXPECT_EQ(request.Parameter("sr"), "1280x720");
    EXPECT_EQ(request.Parameter("upn.screen_count"), "2");
    EXPECT_EQ(request.Parameter("up.screen_size"), "1920x1080");
    EXPECT_EQ(request.Parameter("up.screen_size2"), "1280x1024");
    EXPECT_EQ(request.Parameter("up.country"), "AT");
    EXPECT_EQ(request.Parameter("up.os_language"), "de");
    EXPECT_EQ(request.Parameter("up.is_wallpaper"), "True");
    EXPECT_EQ(request.Parameter("dl"), "Undefined%2FWallpaper");
}

TEST_F(PlayerAnalytics, TheIdlePassKeepsTheSessionAliveAndSendsTheScreenAgainAfterHalfAnHour)
{
    ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
    ASSERT_EQ(Events(3).size(), 3u);
    // The application timer from here on reads the fake clock, from 0 as the last hit.
    Platform::FakeClock clock(1'000'000'000);
    m_pApp->m_pTimer->SetTime(0.0f);
    m_pApp->m_fLastAnalyticsTime = 0.0f;
    for (const double seconds : {299.0, 2.0, 300.5, 1801.0}) {
        clock.AdvanceSeconds(seconds);
        m_pApp->KeepAnalyticsAlive();
    }
    const std::vector<std::string> expected = {
        "timing",    "page_view",  "ScreenView",  // the session start
        "page_view",                              // 301 s: the keep-alive
        "page_view",                              // 601.5 s
        "page_view", "ScreenView",                // 2402.5 s: the screen view again
    };
    EXPECT_EQ(Events(expected.size()), expected);
    const std::vector<CHitCollector::Request> requests = m_Collector.Requests();
    EXPECT_EQ(requests[3].Parameter("dl"), "Undefined%2FScreensaver") << "the page repeated";
    EXPECT_EQ(requests[3].Parameter("sid"), "(none)");
    EXPECT_FLOAT_EQ(m_pApp->m_fLastAnalyticsTime, 2402.5f);
}

TEST_F(PlayerAnalytics, SwitchedOffOrUnconfiguredNothingIsSentAndNoClientIdIsMade)
{
    const struct {
        const char* disable;  // nullptr: absent
        const char* host;     // nullptr: the collector's
        const char* measurementId;
        const char* line;
    } kCases[] = {
        {"0", nullptr, "G-TEST", "\"DisableAnalytics\" is set"},
        {nullptr, "", "G-TEST", "is not set"},
        {nullptr, nullptr, "", "is not set"},
        {nullptr, "http://example.org", "G-TEST", "\"AnalyticsHost\" is not a host"},
    };
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.line);
        if (i > 0) {  // a fresh application and backend per case
            TearDown();
            ApplicationTest::SetUp();
        }
        const CScopedEnv store("XDG_CONFIG_HOME", m_Temp / ("case" + std::to_string(i)));
        if (c.disable)
            SetMakerSetting("DisableAnalytics", c.disable);
        SetMakerSetting("AnalyticsHost", c.host ? c.host : m_Collector.Host());
        SetMakerSetting("AnalyticsMeasurementId", c.measurementId);
        CLogMark log;
        ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
        EXPECT_EQ(m_pApp->m_pAnalytics, nullptr);
        m_pApp->KeepAnalyticsAlive();
        EndRun();
        EXPECT_NE(Untimed(log.Text()).find(c.line), std::string::npos) << log.Text();
        EXPECT_EQ(MakerSetting("ClientGuid"), "");
        EXPECT_EQ(MakerSetting("SessionCount"), "");
    }
    EXPECT_TRUE(m_Collector.Requests().empty());
}

}  // namespace
