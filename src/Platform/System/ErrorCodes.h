// The system error codes that more than one module of the platform layer answers with (the
// registry's status results and the thread error code of the synchronisation calls). Plain
// integers, as the system's own codes are, so they compare with either kind of result.
// Does not: hold codes that only one module uses (each module's header keeps those).
#pragma once

namespace Platform {

inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_INVALID_HANDLE = 6;

}  // namespace Platform
