#include "Platform/System/Clock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

FILETIME FromUnits(std::uint64_t units)
{
    return {static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
}

std::uint64_t Units(const FILETIME& time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

TEST(Clock, CalendarConversionsMatchKnownFileTimes)
{
    struct Case {
        SYSTEMTIME time;
        std::uint64_t units;
    };
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
        {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ull},
        {{2022, 8, 1, 1, 1, 35, 25, 0}, 133037913250000000ull},
    };
    for (const Case& c : cases) {
        FILETIME fileTime{};
        ASSERT_TRUE(Platform::SystemTimeToFileTime(&c.time, &fileTime));
        EXPECT_EQ(Units(fileTime), c.units) << c.time.wYear;
        SYSTEMTIME back{};
        ASSERT_TRUE(Platform::FileTimeToSystemTime(&fileTime, &back));
        EXPECT_EQ(std::memcmp(&back, &c.time, sizeof(back)), 0) << c.time.wYear;
    }
}

TEST(Clock, InvalidCalendarFieldsAreRefused)
{
    FILETIME fileTime{};
    for (SYSTEMTIME bad :
         {SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0}, SYSTEMTIME{2023, 13, 0, 1, 0, 0, 0, 0},
          SYSTEMTIME{1600, 1, 0, 1, 0, 0, 0, 0}, SYSTEMTIME{2023, 1, 0, 1, 24, 0, 0, 0}})
        EXPECT_FALSE(Platform::SystemTimeToFileTime(&bad, &fileTime)) << bad.wMonth;
    const FILETIME topBit = FromUnits(1ull << 63);
    SYSTEMTIME time{};
    EXPECT_FALSE(Platform::FileTimeToSystemTime(&topBit, &time));
}

TEST(Clock, FakeClockDrivesTheMonotonicReadings)
{
    Platform::FakeClock clock(5'000'000'000ull);
    LARGE_INTEGER frequency{}, count{};
    Platform::QueryPerformanceFrequency(&frequency);
    Platform::QueryPerformanceCounter(&count);
    EXPECT_EQ(count.QuadPart / frequency.QuadPart, 5);
    EXPECT_EQ(Platform::timeGetTime(), 5000u);
    clock.AdvanceSeconds(0.25);
    EXPECT_EQ(Platform::timeGetTime(), 5250u);
}

}  // namespace
