// Clock readings in the shape of the Win32 calls the engine was written against: local and UTC
// calendar time, file time, the millisecond tick count and the performance counter.
// The monotonic readings (tick count, performance counter) can be driven by a FakeClock so that
// tests control time exactly; calendar readings always come from the system.
// Does not: know about the engine's frame clock or its debug-timer mode (see Utils/Timer.h).
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstdint>

namespace Platform {

void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);

// Calendar conversions between SYSTEMTIME and FILETIME (no time-zone conversion, as on Windows).
// SystemTimeToFileTime fails on a field out of range; wDayOfWeek is ignored on input.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

// Milliseconds since an arbitrary start; wraps around after 2^32 ms like timeGetTime.
DWORD timeGetTime();
// The system timer resolution calls are accepted and do nothing: Linux timers are precise.
UINT timeGetMinPeriod();
void timeBeginPeriod(UINT period);
void timeEndPeriod(UINT period);

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

void Sleep(DWORD milliseconds);

// Replaces the monotonic time source while it lives (one at a time, tests only): timeGetTime
// and the performance counter then read the fake's nanoseconds.
class FakeClock {
public:
    explicit FakeClock(std::uint64_t startNanoseconds = 0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void Set(std::uint64_t nanoseconds) { m_Nanoseconds = nanoseconds; }
    void Advance(std::uint64_t nanoseconds) { m_Nanoseconds += nanoseconds; }
    void AdvanceSeconds(double seconds);
    std::uint64_t Now() const { return m_Nanoseconds; }

private:
    std::uint64_t m_Nanoseconds;
};

}  // namespace Platform
