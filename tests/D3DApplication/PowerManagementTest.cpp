// The monitor-off countdown (local, and held by an outside manager's event), user activity, and
// the base window procedure's handling of mouse movement, power notices and the idle time-out.
#include "ApplicationTestSupport.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Power.h"
#include "Platform/System/Synchronization.h"

#include <optional>

#include <unistd.h>

namespace {

// Tests the power countdowns on simulated time. SetUp first creates the application on the real
// clock and only then installs the fake one. From there each test sets time-outs and countdowns in
// seconds directly on the application, moves the clock and runs a countdown step by hand, so hours
// of idleness pass at once.
class PowerTest : public ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
        // Only now: the system log measures the processor's clock on the real counter.
        m_Clock.emplace(5'000'000'000);
        m_pApp->m_dwMonitorPowerOffTimeout = 600;
        // Far below the time-out of 600, so a test can tell a refilled countdown (600) from one
        // that merely ran on.
        m_pApp->m_fMonitorPowerOffCountdown = 2.0f;
    }

    // Moves the clock, then runs one countdown step. Tests open with a pass of 0 seconds, so the
    // next pass is measured from a known moment.
    void PassAfter(double seconds)
    {
        m_Clock->AdvanceSeconds(seconds);
        m_pApp->RunMonitorPowerCountdown();
    }

    // Optional because the clock must not take over at construction: SetUp fills it after Create.
    std::optional<Platform::FakeClock> m_Clock;
};

TEST_F(PowerTest, TheMonitorGoesOffWhenTheCountdownRunsOut)
{
    CLogMark log;
    PassAfter(0.0);
    // 2.0 - 1.5 leaves 0.5 s, so the monitor is still on; the next pass of 1.0 s goes beyond zero.
    PassAfter(1.5);
    EXPECT_NEAR(m_pApp->m_fMonitorPowerOffCountdown, 0.5f, 0.01f);
    EXPECT_FALSE(m_pApp->m_bMonitorOff);
    PassAfter(1.0);
    EXPECT_TRUE(m_pApp->m_bMonitorOff);
    EXPECT_FALSE(m_pApp->m_bActive);
    EXPECT_EQ(m_pApp->MonitorPowerCalls, "off ");
    EXPECT_NE(Untimed(log.Text()).find("PM: sending SC_MONITORPOWER\n"), std::string::npos);

    // Input brings it back with both countdowns full.
    m_pApp->m_dwSuspendTimeout = 1800;
    Platform::SendMessageA(m_pApp->m_hWnd, WM_KEYDOWN, 'A', 0);
    EXPECT_FALSE(m_pApp->m_bMonitorOff);
    EXPECT_TRUE(m_pApp->m_bActive);
    EXPECT_FLOAT_EQ(m_pApp->m_fMonitorPowerOffCountdown, 600.0f);
    EXPECT_FLOAT_EQ(m_pApp->m_fSuspendCountdown, 1800.0f);
    EXPECT_NE(Untimed(log.Text()).find("PM: monitor power on\n"), std::string::npos);
}

TEST_F(PowerTest, ATimeOutOfZeroNeverSwitchesOff)
{
    m_pApp->m_dwMonitorPowerOffTimeout = 0;
    // Already below zero, so only the time-out of 0 can keep the monitor on.
    m_pApp->m_fMonitorPowerOffCountdown = -1.0f;
    PassAfter(0.0);
    PassAfter(1000.0);
    EXPECT_FALSE(m_pApp->m_bMonitorOff);
}

TEST_F(PowerTest, TheManagersEventHoldsTheCountdownUntilItIsSignalled)
{
    // Events are found by name, so the process id keeps test processes running side by side apart.
    const std::string name = "appbase test monitor power off " + std::to_string(::getpid());
    HANDLE event = Platform::CreateEventA(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    // A second handle to the same event, opened by name as the application would hold it, while
    // the test signals through its own.
    m_pApp->m_hMonitorPowerOffEvent =
        Platform::OpenEventA(Platform::SYNCHRONIZE, FALSE, name.c_str());
    ASSERT_NE(m_pApp->m_hMonitorPowerOffEvent, nullptr);
    PassAfter(0.0);
    PassAfter(5000.0);
    // Without the event 5000 s would have used up the 2 s; with it the countdown stops at 1 and
    // waits.
    EXPECT_FLOAT_EQ(m_pApp->m_fMonitorPowerOffCountdown, 1.0f);
    EXPECT_FALSE(m_pApp->m_bMonitorOff);
    Platform::SetEvent(event);
    PassAfter(0.1);
    EXPECT_TRUE(m_pApp->m_bMonitorOff);
    Platform::CloseHandle(event);
}

TEST_F(PowerTest, CountdownsStartFromTheSessionsTimeOutsExceptInAHostsWindow)
{
    using Kind = HostedTarget::Kind;
    // The second argument of ArmPowerCountdowns is taken off both time-outs: 600 - 100 = 500 and
    // 1800 - 100 = 1700. In a host's window everything is 0.
    const struct {
        Kind host;
        UINT monitorTimeout, suspendTimeout;
        float monitorCountdown, suspendCountdown;
    } cases[] = {
        {Kind::None, 600, 1800, 500.0f, 1700.0f},
        {Kind::Window, 0, 0, 0.0f, 0.0f},
        {Kind::Root, 0, 0, 0.0f, 0.0f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.host));
        m_pApp->m_HostedTarget.kind = test.host;
        m_pApp->ArmPowerCountdowns({600, 1800}, 100.0f);
        EXPECT_EQ(m_pApp->m_dwMonitorPowerOffTimeout, test.monitorTimeout);
        EXPECT_EQ(m_pApp->m_dwSuspendTimeout, test.suspendTimeout);
        EXPECT_FLOAT_EQ(m_pApp->m_fMonitorPowerOffCountdown, test.monitorCountdown);
        EXPECT_FLOAT_EQ(m_pApp->m_fSuspendCountdown, test.suspendCountdown);
        if (test.host == Kind::None)
            continue;
        // Input refills nothing, and hours of idleness neither blank nor end the run.
        Platform::SendMessageA(m_pApp->m_hWnd, WM_KEYDOWN, 'A', 0);
        PassAfter(0.0);
        m_pApp->RunSuspendCountdown();
        PassAfter(100000.0);
        m_pApp->RunSuspendCountdown();
        EXPECT_FALSE(m_pApp->m_bMonitorOff);
        EXPECT_TRUE(m_pApp->m_bActive);
        MSG msg = {};
        // WM_CLOSE is both ends of the filter, so other waiting messages do not matter.
        EXPECT_FALSE(Platform::PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    }
}

TEST_F(PowerTest, OnlyAMouseMoveToANewPositionIsActivity)
{
    m_pApp->m_fMonitorPowerOffCountdown = 10.0f;
    Platform::SendMessageA(m_pApp->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(100, 200));
    Platform::SendMessageA(m_pApp->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(100, 200));
    // Neither the first position nor its repetition refills the countdown; one pixel further in x
    // does.
    EXPECT_FLOAT_EQ(m_pApp->m_fMonitorPowerOffCountdown, 10.0f);
    Platform::SendMessageA(m_pApp->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(101, 200));
    EXPECT_FLOAT_EQ(m_pApp->m_fMonitorPowerOffCountdown, 600.0f);
}

TEST_F(PowerTest, TheIdleTimeOutEndsTheRunInOrder)
{
    m_pApp->m_dwSuspendTimeout = 1800;
    m_pApp->m_fSuspendCountdown = 1.0f;
    CLogMark log;
    // The first call starts the measurement; the 2 s that follow exceed the 1 s left.
    m_pApp->RunSuspendCountdown();
    m_Clock->AdvanceSeconds(2.0);
    m_pApp->RunSuspendCountdown();
    EXPECT_FALSE(m_pApp->m_bActive);
    EXPECT_EQ(m_pApp->m_dwSuspendTimeout, 0u);
    EXPECT_NE(Untimed(log.Text()).find("PM: executing SetSuspendState\n"), std::string::npos);
    MSG msg = {};
    // No filter here: WM_CLOSE has to be the first message waiting.
    ASSERT_TRUE(Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CLOSE);
}

TEST_F(PowerTest, ResumeFromSleepReachesTheHook)
{
    struct CResumeCounter : CTestApplication {
        void OnResumeFromSuspend() override { ++Resumes; }
        int Resumes = 0;
    };
    CResumeCounter app;
    EXPECT_EQ(app.MsgProc(nullptr, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), TRUE);
    EXPECT_EQ(app.Resumes, 1);
    // The local application ends with this test, so the global pointer goes back to the fixture's.
    g_pD3DApp = m_pApp.get();
}

}  // namespace
