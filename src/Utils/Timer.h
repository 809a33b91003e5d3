// Clocks: the process-wide frame clock (GetGlobalTimer), advanced once per frame by the
// application, local timers that derive their time lazily from it with a speed of their own, and
// the two hardware sources it can run on. A debug-timer mode swaps in a fixed-step frame clock
// and derives the date and the tick readings from it, so a testing run repeats exactly.
// All times are double seconds; speeds and setter arguments are float.
// Main thread only; no clock takes a lock.
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstdint>

class CTimer {
public:
    virtual ~CTimer() = default;

    virtual void SetSpeed(float) {}
    virtual float GetSpeed() { return 0.0f; }
    virtual void Update() {}
    virtual double GetTime() = 0;
    virtual void SetTime(float) {}
    // What the last frame step added.
    virtual double GetElapsedTime() { return 0.0; }
    virtual double GetAverageFrameTime() { return 0.0; }
    virtual void SetElapsedTime(float) {}
    virtual void Pause() {}
    virtual void Resume() {}
};

// Millisecond tick-count source.
class CMultimediaTimer : public CTimer {
public:
    CMultimediaTimer();
    void SetSpeed(float factor) override;
    double GetTime() override;
    void SetTime(float seconds) override;

private:
    DWORD Now() const;

    DWORD m_Start = 0;
    UINT m_Period = 1;
    float m_Offset = 0.0f;
    float m_Speed = 1.0f;
};

// Performance-counter source; it has no speed factor.
class CQueryPerformanceTimer : public CTimer {
public:
    CQueryPerformanceTimer();
    double GetTime() override;
    void SetTime(float seconds) override;

private:
    static std::int64_t Counter();

    std::int64_t m_Start = 0;
    std::int64_t m_Frequency = 1;
    double m_SecondsPerCount = 1.0;
    float m_Offset = 0.0f;
};

// Fixed-step frame clock of the debug-timer mode: each Update adds the step.
class CGlobalDebugTimer : public CTimer {
public:
    void SetSpeed(float step) override { m_Step = step; }
    void Update() override { m_Time += m_Step; }
    double GetTime() override { return m_Time; }
    void SetTime(float seconds) override { m_Time = seconds; }
    double GetElapsedTime() override { return m_Step; }

private:
    // The single-precision 0.01 widened, as the step is always set from a float.
    double m_Step = static_cast<double>(0.01f);
    double m_Time = 0.0;
};

// Frame clock over a hardware source.
template <class TSource>
class CGlobalRealTimer : public CTimer {
public:
    CGlobalRealTimer() { m_LastReading = m_Source.GetTime(); }

    void SetSpeed(float factor) override { m_Speed = factor; }
    float GetSpeed() override { return static_cast<float>(m_Speed); }
    void Update() override;
    double GetTime() override { return m_Time; }
    void SetTime(float seconds) override;
    double GetElapsedTime() override { return m_Elapsed; }
    double GetAverageFrameTime() override;
    void SetElapsedTime(float seconds) override { m_Elapsed = seconds; }
    void Pause() override;
    void Resume() override;

private:
    double m_Speed = 1.0;
    double m_Time = 0.0;
    double m_LastReading = 0.0;
    double m_Elapsed = 0.0;
    TSource m_Source;
    bool m_bPaused = false;
    std::uint32_t m_FrameCount = 0;
    double m_BaseTime = 0.0;
};

// A clock that follows its parent at its own speed; its time only moves when it is read.
class CLocalTimer : public CTimer {
public:
    CLocalTimer(float speed, float startTime, CTimer* parent);

    void SetSpeed(float factor) override;
    float GetSpeed() override { return m_Speed; }
    double GetTime() override;
    void SetTime(float seconds) override;
    double GetElapsedTime() override { return m_pParent->GetElapsedTime() * m_Speed; }
    double GetAverageFrameTime() override { return m_pParent->GetAverageFrameTime() * m_Speed; }

protected:
    float m_Speed;
    double m_Time;
    double m_LastParentTime;
    CTimer* m_pParent;
};

// Like CLocalTimer, but a new speed also applies to the interval not yet read, and the time can
// be moved by AddTime.
class CAdjustableLocalTimer : public CLocalTimer {
public:
    explicit CAdjustableLocalTimer(CTimer* parent) : CLocalTimer(1.0f, 0.0f, parent) {}

    void SetSpeed(float factor) override { m_Speed = factor; }
    double GetAverageFrameTime() override { return 0.0; }
    void AddTime(float seconds) { m_Time += seconds; }
};

CTimer* GetGlobalTimer();
void SetDebugTimerMode();
int IsDebugTimerMode();

// Readings that follow the debug-timer mode; each stands for the system call of the same kind.
void GetCurrentLocalTime(SYSTEMTIME* time);
void GetCurrentSystemTime(SYSTEMTIME* time);
void GetCurrentFileTime(FILETIME* time);
std::int64_t GetCurrentTimeSeconds();
DWORD GetCurrentTickCount();
BOOL GetCurrentPerformanceCounter(LARGE_INTEGER* count);
BOOL GetCurrentPerformanceFrequency(LARGE_INTEGER* frequency);

// Test support: leaves the debug-timer mode and forgets both frame clocks.
void ResetGlobalTimersForTesting();
