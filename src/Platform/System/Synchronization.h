// Named events and mutexes shared between this user's processes, in the shape of the Win32
// calls the programs were written against: the single-instance mutex, the quit and pause events
// between instances, and the events an outside screensaver manager may signal. A named object
// lives in the user's runtime folder, so only this user's processes see it; a mutex is a lock
// file that the system releases when its holder dies, so a killed instance never leaves it held.
// Unnamed events serve threads of one process.
// Handles are never inherited by started processes. Two handles of one process to the same
// named mutex are two owners, as handles of two processes are.
// Does not: offer security attributes or access rights (the arguments are accepted and ignored),
// report abandoned mutexes (a mutex whose owner died is simply free), or wait on several objects
// at once.
#pragma once

#include "Platform/System/ErrorCodes.h"
#include "Platform/System/WinTypes.h"

#include <string>

namespace Platform {

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_NOT_OWNER = 288;

// Null on failure. When the named object already existed, GetLastError() is
// ERROR_ALREADY_EXISTS and the existing object is opened (its state unchanged).
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);
// Null with ERROR_FILE_NOT_FOUND when no such object exists. An opened event is auto-reset, the
// kind of every event between the programs. Unnamed mutexes are not offered (std::mutex is).
HANDLE OpenEventA(DWORD access, BOOL inheritHandle, const char* name);
HANDLE OpenMutexA(DWORD access, BOOL inheritHandle, const char* name);

BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL ReleaseMutex(HANDLE mutex);
// An auto-reset event is reset by the wait that sees it signalled. A mutex held by another
// process is tried again every few milliseconds: the system offers no timed wait on a lock.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL CloseHandle(HANDLE object);

// The error code of the calling thread's last failed call of this layer.
DWORD GetLastError();

// The folder of this user's named objects: $XDG_RUNTIME_DIR's product folder, or else a private
// folder in /tmp named with the user id and checked to be the user's own. Created on demand;
// "" when no safe folder can be had. Read afresh on each call, so tests can point it elsewhere.
std::string GetNamedObjectFolder();
// The file that stands for a named object in that folder: the name with every character other
// than letters, digits, '-' and '_' written as %XX (so distinct names stay distinct), followed
// by the suffix. "" when there is no folder or the name is too long for a file name.
std::string GetNamedObjectPath(const char* name, const char* suffix);

}  // namespace Platform
