// The settings program's usage events against a collector on 127.0.0.1, on three
// recording-backend monitors: the screen view with the machine's properties when the dialog
// opens, "VisitWebsiteClicked" and "end"; a second start counts on; switched off, nothing.
#include "SettingsAnalytics.h"
#include "D3DApplication/ShellSettings.h"
#include "SettingsDialog.h"
#include "SettingsFixture.h"
#include "Support/HitCollector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test plays whole runs of the settings program in one process and then reads what the
// collector received. SetUp() must have the monitors and the collector's address in place before a
// dialog opens, because opening already sends events. Requests() is read without waiting, so the
// events have to be delivered by the time EndSettingsAnalytics() returns.
class SettingsAnalytics : public CSettingsFixture {
protected:
    void SetUp() override
    {
        CSettingsFixture::SetUp();
        // The loop below writes adapters 0 to 2, so the base set-up must leave at least two for
        // this copy to make the third.
        Recording()->m_Adapters.push_back(Recording()->m_Adapters[0]);
        // Three different sizes, so that a swapped or repeated monitor shows in the parameters.
        const UINT kSizes[][2] = {{1920, 1080}, {1280, 1024}, {1600, 1200}};
        for (size_t k = 0; k < 3; ++k)
            Recording()->m_Adapters[k].DisplayMode = {kSizes[k][0], kSizes[k][1], 60,
                                                      D3DFMT_X8R8G8B8};
        Store("AnalyticsHost", m_Collector.Host(), kMakerKey);
        Store("AnalyticsMeasurementId", "G-TEST", kMakerKey);
    }
    // One run of the program: the dialog opens, "Visit..." is pressed, the program ends.
    void RunOnce()
    {
        CSettingsDlg dialog;
        dialog.OnInitDialog();
        // The click is still counted as an event although no address is opened.
        EXPECT_EQ(dialog.OnVisitWebsite(), "") << "no web site is set";
        EndSettingsAnalytics();
    }
    CHitCollector m_Collector;
};

TEST_F(SettingsAnalytics, OpeningVisitAndEndAreSentWithTheMonitorsAndASecondStartCountsOn)
{
    // Only what the first run leaves behind ties the two together: the client id stays the same
    // and the session count goes from 1 to 2.
    RunOnce();
    RunOnce();
    const std::vector<CHitCollector::Request> requests = m_Collector.Requests();
    ASSERT_EQ(requests.size(), 8u);
    const char* kEvents[] = {"page_view", "ScreenView", "VisitWebsiteClicked", "end"};
    // Request 5, for example, is the second run's "ScreenView": 5 % 4 is 1, and 5 is not below 4,
    // so its session count is 2.
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].line);
        EXPECT_EQ(requests[i].Parameter("en"), kEvents[i % 4]);
        EXPECT_EQ(requests[i].Parameter("cid"), requests[0].Parameter("cid"));
        EXPECT_EQ(requests[i].Parameter("sct"), i < 4 ? "1" : "2");
        EXPECT_EQ(requests[i].Parameter("sr"), "1920x1080");
        // Compared as sent, with the slash still percent-encoded.
        EXPECT_EQ(requests[i].Parameter("dl"), "Nivor_Dorvin%2FSettings");
        EXPECT_EQ(requests[i].Parameter("upn.screen_count"), "3");
        EXPECT_EQ(requests[i].Parameter("up.screen_size"), "1920x1080");
        EXPECT_EQ(requests[i].Parameter("up.screen_size2"), "1280x1024");
        EXPECT_EQ(requests[i].Parameter("up.screen_size3"), "1600x1200");
        EXPECT_EQ(requests[i].Parameter("up.app_name"), "Nivor_Dorvin");
        EXPECT_EQ(requests[i].Parameter("up.app_version"), "1.2.11");
        EXPECT_EQ(requests[i].Parameter("up.language"), "en");
    }
    // The first-visit mark belongs to the very first request; index 4 opens the second run and has
    // none.
    EXPECT_EQ(requests[0].Parameter("_fv"), "1");
    EXPECT_EQ(requests[4].Parameter("_fv"), "(none)");
}

TEST_F(SettingsAnalytics, SwitchedOffNothingIsSentAndNoClientIdIsMade)
{
    // The value "0" switches analytics off too, so it must not be taken for a flag that is false.
    Store("DisableAnalytics", "0", kMakerKey);
    RunOnce();
    EXPECT_TRUE(m_Collector.Requests().empty());
    std::string id;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "ClientGuid", id, false);
    EXPECT_EQ(id, "");
}

}  // namespace
