#include "Utils/Timer.h"

#include "Platform/System/Clock.h"

#include <ctime>
#include <memory>

namespace {

int g_DebugTimerMode = 0;
std::unique_ptr<CTimer> g_RealFrameClock;
std::unique_ptr<CTimer> g_DebugFrameClock;

double DebugFrameSeconds()
{
    return GetGlobalTimer()->GetTime();
}

// 1 August 2022, 01:35:25.000: the wall-clock start of every debug-timer run.
constexpr SYSTEMTIME kDebugStartDate = {2022, 8, 1, 1, 1, 35, 25, 0};

std::uint64_t ToUnits(const FILETIME& fileTime)
{
    return (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

}  // namespace

// --- hardware sources -------------------------------------------------------------------------

CMultimediaTimer::CMultimediaTimer() : m_Period(Platform::timeGetMinPeriod())
{
    m_Start = Now();
}

DWORD CMultimediaTimer::Now() const
{
    Platform::timeBeginPeriod(m_Period);
    const DWORD now = IsDebugTimerMode() ? static_cast<DWORD>(DebugFrameSeconds() * 1000.0)
                                         : Platform::timeGetTime();
    Platform::timeEndPeriod(m_Period);
    return now;
}

double CMultimediaTimer::GetTime()
{
    // The signed difference keeps readings right across the wrap of the millisecond counter.
    const auto elapsedMs = static_cast<std::int32_t>(Now() - m_Start);
    return elapsedMs * 0.001 * m_Speed + m_Offset;
}

void CMultimediaTimer::SetTime(float seconds)
{
    m_Start = Now();
    m_Offset = seconds;
}

void CMultimediaTimer::SetSpeed(float factor)
{
    const double now = GetTime();
    m_Speed = factor;
    SetTime(static_cast<float>(now));
}

CQueryPerformanceTimer::CQueryPerformanceTimer()
{
    LARGE_INTEGER frequency{};
    if (IsDebugTimerMode())
        frequency.QuadPart = 1000;
    else
        Platform::QueryPerformanceFrequency(&frequency);
    m_Frequency = frequency.QuadPart;
    m_SecondsPerCount = 1.0 / static_cast<double>(m_Frequency);
    m_Start = Counter();
}

std::int64_t CQueryPerformanceTimer::Counter()
{
    if (IsDebugTimerMode())
        return static_cast<std::int64_t>(DebugFrameSeconds() * 1000.0);
    LARGE_INTEGER count{};
    Platform::QueryPerformanceCounter(&count);
    return count.QuadPart;
}

double CQueryPerformanceTimer::GetTime()
{
    return static_cast<double>(Counter() - m_Start) * m_SecondsPerCount + m_Offset;
}

void CQueryPerformanceTimer::SetTime(float seconds)
{
    m_Start = Counter();
    m_Offset = seconds;
}

// --- frame clock over a source ----------------------------------------------------------------

template <class TSource>
void CGlobalRealTimer<TSource>::Update()
{
    if (m_bPaused)
        return;
    const double now = m_Source.GetTime();
    ++m_FrameCount;
    m_Elapsed = (now - m_LastReading) * m_Speed;
    m_LastReading = now;
    m_Time += m_Elapsed;
}

template <class TSource>
void CGlobalRealTimer<TSource>::SetTime(float seconds)
{
    m_Time = seconds;
    m_BaseTime = seconds;
    m_Elapsed = 0.0;
    m_LastReading = m_Source.GetTime();
    m_FrameCount = 0;
}

template <class TSource>
double CGlobalRealTimer<TSource>::GetAverageFrameTime()
{
    return m_FrameCount == 0 ? 0.0 : (m_Time - m_BaseTime) / m_FrameCount;
}

template <class TSource>
void CGlobalRealTimer<TSource>::Pause()
{
    m_bPaused = true;
    m_Elapsed = 0.0;
}

// The paused interval never reached the frame time, so the base that the average frame time
// counts from stays where it is.
template <class TSource>
void CGlobalRealTimer<TSource>::Resume()
{
    m_bPaused = false;
    m_LastReading = m_Source.GetTime();
}

template class CGlobalRealTimer<CQueryPerformanceTimer>;
template class CGlobalRealTimer<CMultimediaTimer>;

// --- local timers -----------------------------------------------------------------------------

CLocalTimer::CLocalTimer(float speed, float startTime, CTimer* parent)
    : m_Speed(speed), m_Time(startTime), m_LastParentTime(parent->GetTime()), m_pParent(parent)
{
}

double CLocalTimer::GetTime()
{
    const double parentTime = m_pParent->GetTime();
    m_Time += (parentTime - m_LastParentTime) * m_Speed;
    m_LastParentTime = parentTime;
    return m_Time;
}

void CLocalTimer::SetSpeed(float factor)
{
    GetTime();
    m_Speed = factor;
}

void CLocalTimer::SetTime(float seconds)
{
    m_Time = seconds;
    m_LastParentTime = m_pParent->GetTime();
}

// --- process-wide clocks ----------------------------------------------------------------------

CTimer* GetGlobalTimer()
{
    if (g_DebugTimerMode) {
        if (!g_DebugFrameClock)
            g_DebugFrameClock = std::make_unique<CGlobalDebugTimer>();
        return g_DebugFrameClock.get();
    }
    if (!g_RealFrameClock) {
        LARGE_INTEGER frequency{};
        if (Platform::QueryPerformanceFrequency(&frequency))
            g_RealFrameClock = std::make_unique<CGlobalRealTimer<CQueryPerformanceTimer>>();
        else
            g_RealFrameClock = std::make_unique<CGlobalRealTimer<CMultimediaTimer>>();
    }
    return g_RealFrameClock.get();
}

void SetDebugTimerMode()
{
    g_DebugTimerMode = 1;
}

int IsDebugTimerMode()
{
    return g_DebugTimerMode;
}

void ResetGlobalTimersForTesting()
{
    g_DebugTimerMode = 0;
    g_RealFrameClock.reset();
    g_DebugFrameClock.reset();
}

// --- readings that follow the debug-timer mode ------------------------------------------------

void GetCurrentLocalTime(SYSTEMTIME* time)
{
    if (!IsDebugTimerMode()) {
        Platform::GetLocalTime(time);
        return;
    }
    FILETIME start{};
    Platform::SystemTimeToFileTime(&kDebugStartDate, &start);
    const double units = static_cast<double>(ToUnits(start)) + DebugFrameSeconds() * 10'000'000.0;
    const auto total = static_cast<std::uint64_t>(units);
    const FILETIME now{static_cast<DWORD>(total), static_cast<DWORD>(total >> 32)};
    Platform::FileTimeToSystemTime(&now, time);
}

void GetCurrentSystemTime(SYSTEMTIME* time)
{
    if (IsDebugTimerMode())
        GetCurrentLocalTime(time);
    else
        Platform::GetSystemTime(time);
}

void GetCurrentFileTime(FILETIME* time)
{
    if (!IsDebugTimerMode()) {
        Platform::GetSystemTimeAsFileTime(time);
        return;
    }
    SYSTEMTIME local{};
    GetCurrentLocalTime(&local);
    Platform::SystemTimeToFileTime(&local, time);
}

std::int64_t GetCurrentTimeSeconds()
{
    if (!IsDebugTimerMode())
        return static_cast<std::int64_t>(std::time(nullptr));
    std::tm start{};
    start.tm_sec = 25;
    start.tm_min = 35;
    start.tm_hour = 1;
    start.tm_mday = 1;
    start.tm_mon = 7;
    start.tm_year = 122;
    start.tm_wday = 0;
    start.tm_yday = 212;
    start.tm_isdst = 0;
    const auto startSeconds = static_cast<std::int64_t>(std::mktime(&start));
    const auto frameMs = static_cast<std::int64_t>(DebugFrameSeconds() * 1000.0);
    return (startSeconds * 10'000'000 + frameMs * 10'000) / 10'000'000;
}

DWORD GetCurrentTickCount()
{
    if (IsDebugTimerMode())
        return static_cast<DWORD>(DebugFrameSeconds() * 1000.0);
    return Platform::timeGetTime();
}

BOOL GetCurrentPerformanceCounter(LARGE_INTEGER* count)
{
    if (!IsDebugTimerMode())
        return Platform::QueryPerformanceCounter(count);
    count->QuadPart = static_cast<LONGLONG>(DebugFrameSeconds() * 1000.0);
    return TRUE;
}

BOOL GetCurrentPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!IsDebugTimerMode())
        return Platform::QueryPerformanceFrequency(frequency);
    frequency->QuadPart = 1000;
    return TRUE;
}
