// What the session tells about display power and sleep: the idle time-outs after which the
// monitors go off, whether they are on now, switching them off, and the notice that the machine
// resumed from sleep. On X11 the display power comes from the server (DPMS); sleep and resume
// from logind's PrepareForSleep signal when a system bus is there. What cannot be had is logged
// once and answered with the neutral value.
// Does not: suspend the machine (a screensaver never does) or keep the session from idling.
#pragma once

#include "Platform/System/WinTypes.h"

#include <optional>

namespace Platform {

struct PowerTimeouts {
    UINT monitorOffSeconds = 0;  // 0: never
    UINT suspendSeconds = 0;     // 0: never
};

// The session's time-outs; zeros when they cannot be read.
PowerTimeouts GetPowerTimeouts();
// Whether the monitors are on; no value when it cannot be known.
std::optional<bool> IsMonitorOn();
// Switches the monitors off (DPMS); false when that is not possible.
bool TurnMonitorsOff();

// Watches for the machine going to sleep and coming back. Poll from the main loop.
class CSleepWatcher {
public:
    CSleepWatcher();
    ~CSleepWatcher();
    CSleepWatcher(const CSleepWatcher&) = delete;
    CSleepWatcher& operator=(const CSleepWatcher&) = delete;

    bool IsAvailable() const;
    // True once for each resume seen since the last call; never blocks.
    bool PollResumed();

private:
    struct Impl;
    Impl* m_pImpl;
};

}  // namespace Platform
