#include "Utils/Timer.h"

#include "Platform/System/Clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

class GlobalTimerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetGlobalTimersForTesting(); }
    void TearDown() override { ResetGlobalTimersForTesting(); }
};

TEST(DebugTimer, HundredStepsOfTheSinglePrecisionStep)
{
    CGlobalDebugTimer timer;
    for (int i = 0; i < 100; ++i)
        timer.Update();
    EXPECT_EQ(timer.GetTime(), 0.9999999776482582);
    EXPECT_EQ(timer.GetElapsedTime(), static_cast<double>(0.01f));
    EXPECT_EQ(timer.GetSpeed(), 0.0f);
    EXPECT_EQ(timer.GetAverageFrameTime(), 0.0);
}

TEST(RealTimer, AverageFrameTimeCountsFramesSinceSetTime)
{
    Platform::FakeClock clock(1'000'000'000);
    CGlobalRealTimer<CQueryPerformanceTimer> timer;
    EXPECT_EQ(timer.GetAverageFrameTime(), 0.0);
    timer.SetTime(5.0f);
    for (int i = 0; i < 4; ++i) {
        clock.AdvanceSeconds(0.25);
        timer.Update();
    }
    EXPECT_DOUBLE_EQ(timer.GetAverageFrameTime(), 0.25);
    EXPECT_DOUBLE_EQ(timer.GetTime(), 6.0);
}

TEST(RealTimer, PauseStopsTimeAndResumeLeavesThePauseOut)
{
    Platform::FakeClock clock;
    CGlobalRealTimer<CQueryPerformanceTimer> timer;
    clock.AdvanceSeconds(1.0);
    timer.Update();
    timer.Pause();
    EXPECT_EQ(timer.GetElapsedTime(), 0.0);
    clock.AdvanceSeconds(10.0);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetTime(), 1.0);
    timer.Resume();
    clock.AdvanceSeconds(0.5);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetTime(), 1.5);
    EXPECT_DOUBLE_EQ(timer.GetElapsedTime(), 0.5);
    // Two frames made 1.5 s of frame time; the pause counts in neither.
    EXPECT_DOUBLE_EQ(timer.GetAverageFrameTime(), 0.75);
}

TEST(RealTimer, SpeedScalesTheWholeNextInterval)
{
    Platform::FakeClock clock;
    CGlobalRealTimer<CMultimediaTimer> timer;
    clock.AdvanceSeconds(1.0);
    timer.SetSpeed(2.0f);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetTime(), 2.0);
}

TEST(HardwareTimers, MultimediaClockMeasuresAcrossTheWrap)
{
    // 100 ms before the 32-bit millisecond counter wraps.
    Platform::FakeClock clock((0x1'0000'0000ull - 100) * 1'000'000);
    CMultimediaTimer timer;
    clock.AdvanceSeconds(0.3);
    EXPECT_NEAR(timer.GetTime(), 0.3, 1e-9);
    EXPECT_EQ(timer.GetSpeed(), 0.0f);

    timer.SetSpeed(2.0f);
    clock.AdvanceSeconds(1.0);
    EXPECT_NEAR(timer.GetTime(), 2.3, 1e-6);
}

TEST(HardwareTimers, PerformanceClockHasNoSpeed)
{
    Platform::FakeClock clock;
    CQueryPerformanceTimer timer;
    timer.SetTime(3.0f);
    clock.AdvanceSeconds(0.5);
    EXPECT_DOUBLE_EQ(timer.GetTime(), 3.5);
    EXPECT_EQ(timer.GetSpeed(), 0.0f);
}

TEST_F(GlobalTimerTest, LocalTimerFollowsItsParentAtItsOwnSpeed)
{
    SetDebugTimerMode();
    CTimer* frame = GetGlobalTimer();
    frame->SetSpeed(0.5f);

    CLocalTimer fast(2.0f, 0.0f, frame);
    fast.GetTime();
    frame->Update();
    EXPECT_DOUBLE_EQ(fast.GetTime(), 1.0);
    EXPECT_DOUBLE_EQ(fast.GetElapsedTime(), 1.0);
}

TEST_F(GlobalTimerTest, StoppingALocalTimerCountsTheUnreadIntervalOnlyForThePlainKind)
{
    SetDebugTimerMode();
    CTimer* frame = GetGlobalTimer();
    frame->SetSpeed(1.0f);
    CLocalTimer plain(1.0f, 0.0f, frame);
    CAdjustableLocalTimer adjustable(frame);

    frame->Update();
    plain.SetSpeed(0.0f);
    adjustable.SetSpeed(0.0f);
    EXPECT_DOUBLE_EQ(plain.GetTime(), 1.0);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 0.0);

    adjustable.SetSpeed(1.0f);
    adjustable.AddTime(2.5f);
    frame->Update();
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 3.5);
    frame->Update();
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 4.5);
}

TEST_F(GlobalTimerTest, DebugModeSwitchesBetweenTwoSeparateFrameClocks)
{
    CTimer* real = GetGlobalTimer();
    SetDebugTimerMode();
    CTimer* debug = GetGlobalTimer();
    EXPECT_NE(real, debug);
    EXPECT_EQ(GetGlobalTimer(), debug);
    EXPECT_EQ(IsDebugTimerMode(), 1);
}

TEST_F(GlobalTimerTest, DebugModeDatesStartOnTheFixedDate)
{
    SetDebugTimerMode();
    SYSTEMTIME time{};
    GetCurrentLocalTime(&time);
    const SYSTEMTIME start = {2022, 8, 1, 1, 1, 35, 25, 0};
    EXPECT_EQ(std::memcmp(&time, &start, sizeof(time)), 0);

    GetGlobalTimer()->SetTime(3661.5f);
    GetCurrentSystemTime(&time);
    EXPECT_EQ(time.wHour, 2);
    EXPECT_EQ(time.wMinute, 36);
    EXPECT_EQ(time.wSecond, 26);
    EXPECT_EQ(time.wMilliseconds, 500);
    EXPECT_EQ(time.wDay, 1);

    EXPECT_EQ(GetCurrentTickCount(), 3661500u);
    LARGE_INTEGER value{};
    EXPECT_TRUE(GetCurrentPerformanceFrequency(&value));
    EXPECT_EQ(value.QuadPart, 1000);
    EXPECT_TRUE(GetCurrentPerformanceCounter(&value));
    EXPECT_EQ(value.QuadPart, 3661500);

    FILETIME fileTime{};
    GetCurrentFileTime(&fileTime);
    SYSTEMTIME roundTrip{};
    Platform::FileTimeToSystemTime(&fileTime, &roundTrip);
    EXPECT_EQ(std::memcmp(&roundTrip, &time, sizeof(time)), 0);
}

TEST_F(GlobalTimerTest, DebugModeSecondsCountFromTheFixedLocalDate)
{
    SetDebugTimerMode();
    std::tm start{};
    start.tm_sec = 25;
    start.tm_min = 35;
    start.tm_hour = 1;
    start.tm_mday = 1;
    start.tm_mon = 7;
    start.tm_year = 122;
    start.tm_isdst = 0;
    const std::int64_t startSeconds = std::mktime(&start);
    EXPECT_EQ(GetCurrentTimeSeconds(), startSeconds);
    GetGlobalTimer()->SetTime(90.75f);
    EXPECT_EQ(GetCurrentTimeSeconds(), startSeconds + 90);
}

}  // namespace
