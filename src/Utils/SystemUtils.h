// System and registry utilities shared by both programs: the registry helpers (S_OK or E_FAIL,
// never a log line), the processor clock estimate, a loader that splits a stored text file into
// lines, and a few small helpers. On Linux the process is native 64-bit: IsWow64 is always false,
// so the 64-bit registry view is never requested (and would reach the same keys).
// Does not: start programs (no caller needs it), or cache anything between calls.
#pragma once

#include "Platform/System/Registry.h"
#include "Platform/System/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Whether this is a 32-bit process on a 64-bit system; never on Linux.
bool IsWow64();

// A REG_DWORD value under HKEY_LOCAL_MACHINE\subKey (64-bit view under IsWow64).
HRESULT ReadRegistryDword(const char* subKey, const char* name, DWORD* value);
// The same under any root, with the view chosen as ReadRegistryString chooses it.
HRESULT ReadRegistryDword(HKEY root, const char* subKey, const char* name, DWORD* value,
                          bool use64);
// A REG_SZ value (other types fail). Its characters up to the first NUL, or all of them when it
// has none; an empty value leaves out unchanged.
HRESULT ReadRegistryString(HKEY root, const char* subKey, const char* name, std::string& out,
                           bool use64);
// Stores text as REG_SZ without a terminating NUL, creating missing keys; fails when the store
// cannot be written.
HRESULT WriteRegistryString(HKEY root, const char* subKey, const char* name,
                            const std::string& text, bool use64);

// The processor clock in MHz, estimated from the time-stamp counter's rate across a 50 ms busy
// wait on the performance counter. Blocks its caller for a little more than 50 ms.
class CCpuSpeed {
public:
    // What the measurement reads; tests give their own.
    struct Sources {
        // The time-stamp counter; false when reading it faults.
        std::function<bool(std::uint64_t*)> readTimeStamp;
        std::function<BOOL(LARGE_INTEGER*)> queryCounter;
        std::function<BOOL(LARGE_INTEGER*)> queryFrequency;
    };

    CCpuSpeed();
    explicit CCpuSpeed(const Sources& sources);

    int m_Mhz = -1;
};

int GetCpuSpeedMhz();

// Reads a file through the main storage and replaces lines by its pieces split at every '\n'
// and every '\r' (a CR LF pair gives an empty piece between). A missing or empty file logs one
// line and leaves lines as they were.
void LoadStringsFile(const char* name, std::vector<std::string>& lines);

// The size of a file in bytes, 0 with *succeeded false when it cannot be opened.
std::int32_t QueryFileSize(const char* path, bool* succeeded = nullptr);
// Whether the user's locale writes times with 24 hours.
bool IsTimeFormat24Hour();
// Whether the process runs with administrative rights (as root).
bool IsUserAdministrator();
// False for the user locations the maker lists (the United States and Belize), true otherwise,
// also when the location is unknown.
bool IsUnlistedGeoLocation();
// The angle in [0, 2π).
float WrapAngle(float angle);
