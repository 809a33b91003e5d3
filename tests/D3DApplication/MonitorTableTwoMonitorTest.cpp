// The monitor table through the window layer on an X server with two monitors side by side
// (Xorg's dummy driver): both are listed with their rectangles, the primary one matched to the
// adapter that names its display device.
#include "D3DApplication/DisplayTables.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Support/LogMark.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(MonitorTableTwoMonitorTest, ListsBothMonitorsOfTheDesktop)
{
    if (!WindowTest::StartTwoMonitorServer())
        GTEST_SKIP() << "no two-monitor X server (Xorg's dummy driver) on this machine";
    // The recording adapter names the first display device, as the GL adapter of a one-card
    // machine would.
    auto pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    auto adapters = std::make_unique<AdapterTable>();
    BOOL windowed = FALSE;
    ASSERT_EQ(BuildDeviceList(*pDirect3D.Get(), {}, {}, *adapters, windowed), S_OK);

    MonitorTable table;
    CLogMark log;
    EnumerateMonitors(*adapters, table);
    ASSERT_EQ(table.dwNumMonitors, 2u);
    const MonitorInfo& left = table.monitors[0];
    const MonitorInfo& right = table.monitors[1];
    EXPECT_EQ(left.rc.left, 0);
    EXPECT_EQ(left.rc.right, 1920);
    EXPECT_EQ(left.rc.bottom, 1080);
    EXPECT_EQ(right.rc.left, 1920);
    EXPECT_EQ(right.rc.right, 3840);
    EXPECT_EQ(right.rc.top, 0);
    EXPECT_EQ(left.nAdapter, 0);
    EXPECT_EQ(right.nAdapter, -1);
    EXPECT_NE(left.hMonitor, nullptr);
    EXPECT_NE(right.hMonitor, nullptr);
    EXPECT_NE(left.hMonitor, right.hMonitor);
    EXPECT_STRNE(right.strMonitor, "");
    EXPECT_NE(log.Text().find("Monitor 1 found. l: 1920 r: 3840 t: 0 b: 1080 60 Hz\n"),
              std::string::npos);
}

}  // namespace
