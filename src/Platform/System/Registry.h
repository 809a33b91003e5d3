// The Win32 registry calls the engine uses, on one per-user text store,
// $XDG_CONFIG_HOME/<product>/registry.txt (RegistryStore.h gives its form). HKEY_LOCAL_MACHINE
// and HKEY_CURRENT_USER are two hives of that one store; this is a native 64-bit process, so the
// 64-bit view (KEY_WOW64_64KEY) and the default view are the same keys.
//
// Changes are kept in memory while any key handle is open and written when the last one closes
// (or when RegFlushKey is called on the only open handle): so a whole save through nested keys
// lands at once or not at all. Writing takes an exclusive file lock, reads the store again,
// replays this process's changes on it (another program's values are kept), writes a temporary
// file, syncs it and renames it over the store; a store that would grow past the size any reader
// takes is not written. Outside open keys each call looks whether the store's file changed (the
// other program may have written it) and parses it only then. A store that cannot be parsed is
// renamed aside with one log line and never overwritten; the keys then start empty.
// Thread-safe. Does not: notify of changes, keep security descriptors or classes, or know
// volatile keys.
#pragma once

#include "Platform/System/ErrorCodes.h"
#include "Platform/System/WinTypes.h"

#include <cstdint>
#include <string>

using HKEY = struct HKEY__*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline const HKEY HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline const HKEY HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_INVALID_DATA = 13;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_BADDB = 1009;
inline constexpr LSTATUS ERROR_CANTWRITE = 1013;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

namespace Platform {

// Sub key paths use '\' between key names; an empty or null sub key names the key itself.
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, const char* keyClass,
                        DWORD options, REGSAM access, const void* security, HKEY* result,
                        DWORD* disposition);
LSTATUS RegCloseKey(HKEY key);
LSTATUS RegFlushKey(HKEY key);
// With data null: the type and size only. A buffer too small: ERROR_MORE_DATA and the size.
LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);
LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
LSTATUS RegDeleteValueA(HKEY key, const char* name);
// Deletes a key that has no sub keys.
LSTATUS RegDeleteKeyA(HKEY key, const char* subKey);
// Sub keys come in order of their names without regard to case; a sub key whose name no call
// could open (it holds a '\' or a NUL, as only a store edited by hand can give it) answers
// ERROR_INVALID_DATA and the next index goes on. Values come in the order they were first set;
// nameSize holds the name buffer's size in, the name's length (no NUL) out.
LSTATUS RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD nameSize);
LSTATUS RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* dataSize);
// Every out pointer may be null; the class, security descriptor and time are not kept (0).
LSTATUS RegQueryInfoKeyA(HKEY key, char* keyClass, DWORD* classSize, DWORD* reserved,
                         DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength,
                         DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                         DWORD* securityDescriptorSize, FILETIME* lastWriteTime);

// The store's file under the current $XDG_CONFIG_HOME.
std::string GetRegistryStorePath();

}  // namespace Platform
