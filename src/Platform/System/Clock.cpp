#include "Platform/System/Clock.h"

#include <cassert>
#include <cerrno>
#include <ctime>

namespace Platform {

namespace {

FakeClock* g_FakeClock = nullptr;

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000ull;
// Seconds from 1601-01-01 (the file-time epoch) to 1970-01-01 (the Unix epoch).
constexpr std::int64_t kFileTimeEpochOffsetSeconds = 11'644'473'600ll;
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000ull;

std::uint64_t MonotonicNanoseconds()
{
    if (g_FakeClock)
        return g_FakeClock->Now();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * kNanosecondsPerSecond +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

bool IsLeapYear(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month)
{
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

void FillSystemTime(const timespec& ts, bool local, SYSTEMTIME* out)
{
    tm broken{};
    if (local)
        localtime_r(&ts.tv_sec, &broken);
    else
        gmtime_r(&ts.tv_sec, &broken);
    out->wYear = static_cast<WORD>(broken.tm_year + 1900);
    out->wMonth = static_cast<WORD>(broken.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(broken.tm_wday);
    out->wDay = static_cast<WORD>(broken.tm_mday);
    out->wHour = static_cast<WORD>(broken.tm_hour);
    out->wMinute = static_cast<WORD>(broken.tm_min);
    out->wSecond = static_cast<WORD>(broken.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1'000'000);
}

timespec RealTimeNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

}  // namespace

void GetLocalTime(SYSTEMTIME* time)
{
    FillSystemTime(RealTimeNow(), true, time);
}

void GetSystemTime(SYSTEMTIME* time)
{
    FillSystemTime(RealTimeNow(), false, time);
}

void GetSystemTimeAsFileTime(FILETIME* time)
{
    const timespec ts = RealTimeNow();
    const std::uint64_t units =
        static_cast<std::uint64_t>(ts.tv_sec + kFileTimeEpochOffsetSeconds) *
            kFileTimeUnitsPerSecond +
        static_cast<std::uint64_t>(ts.tv_nsec) / 100;
    time->dwLowDateTime = static_cast<DWORD>(units);
    time->dwHighDateTime = static_cast<DWORD>(units >> 32);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime)
{
    const SYSTEMTIME& st = *systemTime;
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
        st.wSecond > 59 || st.wMilliseconds > 999)
        return FALSE;
    const std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    const std::int64_t seconds =
        days * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond + kFileTimeEpochOffsetSeconds;
    const std::uint64_t units = static_cast<std::uint64_t>(seconds) * kFileTimeUnitsPerSecond +
                                static_cast<std::uint64_t>(st.wMilliseconds) * 10'000;
    fileTime->dwLowDateTime = static_cast<DWORD>(units);
    fileTime->dwHighDateTime = static_cast<DWORD>(units >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime)
{
    const std::uint64_t units =
        (static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    // Windows refuses file times with the top bit set.
    if (units >> 63)
        return FALSE;
    const std::int64_t totalSeconds = static_cast<std::int64_t>(units / kFileTimeUnitsPerSecond);
    const std::int64_t days1601 = totalSeconds / 86400;
    const std::int64_t secondOfDay = totalSeconds % 86400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    const std::int64_t days1970 = days1601 - kFileTimeEpochOffsetSeconds / 86400;
    CivilFromDays(days1970, year, month, day);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    // 1601-01-01 was a Monday (day of week 1, Sunday being 0).
    systemTime->wDayOfWeek = static_cast<WORD>((days1601 + 1) % 7);
    systemTime->wDay = static_cast<WORD>(day);
    systemTime->wHour = static_cast<WORD>(secondOfDay / 3600);
    systemTime->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    systemTime->wSecond = static_cast<WORD>(secondOfDay % 60);
    systemTime->wMilliseconds = static_cast<WORD>(units % kFileTimeUnitsPerSecond / 10'000);
    return TRUE;
}

DWORD timeGetTime()
{
    return static_cast<DWORD>(MonotonicNanoseconds() / 1'000'000);
}

UINT timeGetMinPeriod()
{
    return 1;
}

void timeBeginPeriod(UINT) {}

void timeEndPeriod(UINT) {}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    count->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = static_cast<LONGLONG>(kNanosecondsPerSecond);
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    timespec request{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1'000'000};
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

FakeClock::FakeClock(std::uint64_t startNanoseconds) : m_Nanoseconds(startNanoseconds)
{
    assert(!g_FakeClock && "only one FakeClock may be active at a time");
    g_FakeClock = this;
}

FakeClock::~FakeClock()
{
    g_FakeClock = nullptr;
}

void FakeClock::AdvanceSeconds(double seconds)
{
    m_Nanoseconds +=
        static_cast<std::uint64_t>(seconds * static_cast<double>(kNanosecondsPerSecond));
}

}  // namespace Platform
