// The registry store's data and its text form: two hives (HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER) of keys with typed values, names kept as written and compared without regard
// to ASCII case, as Windows compares them. The text form is strict: a store that does not parse
// in full (a truncated or garbled file) is refused with the line that failed, never half-read.
// Does not: touch files or locks (Registry.cpp does), or interpret value data.
//
// Text form, one item per line:
//   ; Nivor Dorvin registry store 1          the first line
//   [HKEY_CURRENT_USER\Control Panel\Desktop]  a key: hive and key names joined by '\'; in names
//                                              '%', '[', ']' and control bytes are written %HH
//   "Name"=sz:"text"                          a value of the key above: REG_SZ bytes as stored
//   "Name"=dword:0000002a                     a four-byte REG_DWORD
//   "Name"=hex(3):01,ff                       any other type or size, as bytes
//   ; end                                     the last line: a store without it is truncated
// In quoted strings '"' and '\' are escaped with '\', control bytes are written \xHH.
#pragma once

#include "Platform/System/WinTypes.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

struct RegistryValue {
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;

    bool operator==(const RegistryValue&) const = default;
};

struct RegistryKey {
    std::string name;
    std::vector<RegistryValue> values;  // in the order they were first set
    std::map<std::string, std::unique_ptr<RegistryKey>> subKeys;  // by lower-case name

    RegistryValue* FindValue(std::string_view valueName);
    RegistryKey* FindSubKey(std::string_view keyName) const;
    RegistryKey& AddSubKey(std::string_view keyName);
    bool operator==(const RegistryKey& other) const;
};

enum RegistryHive { kHiveLocalMachine, kHiveCurrentUser, kHiveCount };

struct RegistryTree {
    RegistryTree();

    RegistryKey hives[kHiveCount];  // named "HKEY_LOCAL_MACHINE" and "HKEY_CURRENT_USER"

    // The key at that path below the hive, null when any part is missing.
    RegistryKey* Find(RegistryHive hive, const std::vector<std::string>& path);
    // The key at that path, creating what is missing.
    RegistryKey& Create(RegistryHive hive, const std::vector<std::string>& path);
    bool operator==(const RegistryTree& other) const;
};

std::string ToLowerAscii(std::string_view text);

std::string FormatRegistryStore(const RegistryTree& tree);
// Parses a whole store; on failure *error names the line and what is wrong, and tree is
// unspecified.
bool ParseRegistryStore(std::string_view text, RegistryTree* tree, std::string* error);

}  // namespace Platform
