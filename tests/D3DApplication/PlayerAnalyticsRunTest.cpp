// The player program's usage analytics in testing mode under a private Xvfb server, against a
// collector on 127.0.0.1: a run sends the session start and "end"; a collector that holds every
// request stops neither the frames nor the exit.
#include "D3DApplication/ShellSettings.h"
#include "PlayerRun.h"
#include "Support/HitCollector.h"
#include "Support/MakerSettings.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class PlayerAnalyticsRun : public CPlayerRunTest {
protected:
    // Analytics on, to the collector.
    static void Configure(const CHitCollector& collector)
    {
        SetMakerSetting("AnalyticsHost", collector.Host());
        SetMakerSetting("AnalyticsMeasurementId", "G-TEST");
    }

    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Folder / "config"};
};

TEST_F(PlayerAnalyticsRun, ARunSendsTheSessionStartAndEnd)
{
    CHitCollector collector;
    Configure(collector);
    ASSERT_EQ(RunPlayer(m_Folder, "/TESTINGMODE=1,1,1"), 0) << Log();
    EXPECT_NE(Log().find("Analytics are on"), std::string::npos) << Log();
    const std::vector<CHitCollector::Request> requests = collector.Requests();
    std::vector<std::string> events;
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].line);
        events.push_back(requests[i].Parameter("en"));
        EXPECT_EQ(requests[i].Parameter("dl"), i == 0 ? "(none)" : "Nivor_Dorvin%2FScreensaver")
            << "the page from the screen view on";
        EXPECT_EQ(requests[i].Parameter("up.app_name"), "Nivor_Dorvin");
        EXPECT_EQ(requests[i].Parameter("up.app_version"), "1.2");
        EXPECT_EQ(requests[i].Parameter("up.is_wallpaper"), "False");
        EXPECT_EQ(requests[i].Parameter("up.screen_size"), "1280x720");
        EXPECT_EQ(requests[i].Parameter("sct"), "1");
    }
    EXPECT_EQ(events, (std::vector<std::string>{"timing", "page_view", "ScreenView", "end"}));
}

TEST_F(PlayerAnalyticsRun, ACollectorHoldingEveryRequestStopsNeitherTheFramesNorTheExit)
{
    CHitCollector collector(CHitCollector::Mode::Hold);
    Configure(collector);
    ASSERT_EQ(RunPlayer(m_Folder, "/TESTINGMODE=2,1,1"), 0) << Log();
    EXPECT_TRUE(std::filesystem::exists(m_Folder / "Nivor Dorvin02.jpg"));
    EXPECT_EQ(collector.Requests().size(), 1u) << "the first hit is still held";
    EXPECT_NE(Log().find("were still unsent at exit and are dropped"), std::string::npos) << Log();
}

}  // namespace
