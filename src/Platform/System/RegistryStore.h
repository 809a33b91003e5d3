// The registry store's data and its text form: two hives (HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER) of keys with typed values, names kept as written and compared without regard
// to ASCII case, as Windows compares them. The text form is strict: a store that does not parse
// in full (a truncated or garbled file) is refused with the line that failed, never half-read.
// Every walk of a tree here (reading, writing, comparing, freeing) is a loop, never a recursion
// per level, and takes time linear in the store's size: a key nested a million levels deep, or
// one holding 100,000 sub keys or values, is handled as a flat store is.
// Does not: touch files or locks (Registry.cpp does), or interpret value data.
//
// Text form, one item per line:
//   ; Nivor Dorvin registry store 1          the first line
//   [HKEY_CURRENT_USER\Control Panel\Desktop]  a key: hive and key names joined by '\'; in names
//                                              '%', '[', ']' and control bytes are written %HH;
//                                              the keys on its path exist with it (a key with
//                                              sub keys and no values is written with no line)
//   "Name"=sz:"text"                          a value of the key above: REG_SZ bytes as stored
//   "Name"=dword:0000002a                     a four-byte REG_DWORD
//   "Name"=hex(3):01,ff                       any other type or size, as bytes
//   ; end                                     the last line: a store without it is truncated
// In quoted strings '"' and '\' are escaped with '\', control bytes are written \xHH.
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// Far above what the two programs' settings take; a larger store is not theirs. The largest
// store read, and so the largest written.
inline constexpr std::uint64_t kMaxRegistryStoreBytes = 16 * 1024 * 1024;

struct RegistryValue {
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;

    bool operator==(const RegistryValue&) const = default;
};

class RegistryKey {
public:
    using SubKeyMap = std::map<std::string, std::unique_ptr<RegistryKey>>;  // by lower-case name

    explicit RegistryKey(std::string_view name = {}) : m_Name(name) {}
    // Frees the sub keys from a list: a deep key would otherwise recurse once per level.
    ~RegistryKey();
    RegistryKey(RegistryKey&&) noexcept = default;
    RegistryKey& operator=(RegistryKey&&) noexcept = default;

    const std::string& Name() const { return m_Name; }

    // In the order they were first set.
    const std::vector<RegistryValue>& Values() const { return m_Values; }
    const RegistryValue* FindValue(std::string_view valueName) const;
    // Replaces the type and data of the value of that name, whose first spelling stays, or adds
    // the value last.
    void SetValue(RegistryValue value);
    bool DeleteValue(std::string_view valueName);

    const SubKeyMap& SubKeys() const { return m_SubKeys; }
    RegistryKey* FindSubKey(std::string_view keyName) const;
    // The sub key at that place in name order, null past the last. Each call goes on from where
    // the one before stopped, so asking for the places in rising order takes linear time (and
    // two threads may not ask of one key at once).
    const RegistryKey* SubKeyAt(size_t index) const;
    RegistryKey& AddSubKey(std::string_view keyName);
    void RemoveSubKey(std::string_view keyName);

    // The same names, values and sub keys, all the way down.
    bool operator==(const RegistryKey& other) const;

private:
    // Where SubKeyAt stopped last; forgotten when the sub keys change, and by a move.
    struct Cursor {
        static constexpr size_t kNone = SIZE_MAX;
        size_t index = kNone;
        SubKeyMap::const_iterator at;

        Cursor() = default;
        Cursor(Cursor&& other) noexcept { other.index = kNone; }
        Cursor& operator=(Cursor&& other) noexcept
        {
            index = other.index = kNone;
            return *this;
        }
    };

    std::string m_Name;  // as written
    std::vector<RegistryValue> m_Values;
    std::map<std::string, size_t> m_ValueIndex;  // lower-case name: place in m_Values
    SubKeyMap m_SubKeys;
    mutable Cursor m_Cursor;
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

// The store's text; false when it would be larger than kMaxRegistryStoreBytes (a store no reader
// takes), and text is then unspecified.
bool FormatRegistryStore(const RegistryTree& tree, std::string* text);
// Parses a whole store; on failure *error names the line and what is wrong, and tree is
// unspecified.
bool ParseRegistryStore(std::string_view text, RegistryTree* tree, std::string* error);

}  // namespace Platform
