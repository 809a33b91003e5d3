#include "Platform/System/Registry.h"

#include "Platform/System/AtomicFile.h"
#include "Platform/System/LogSink.h"
#include "Platform/System/OutsideFile.h"
#include "Platform/System/Paths.h"
#include "Platform/System/RegistryStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct HKEY__ {
    Platform::RegistryHive hive;
    std::vector<std::string> path;
    REGSAM access;
};

namespace Platform {
namespace {

constexpr const char* kStoreFileName = "registry.txt";
constexpr const char* kLockFileName = "registry.lock";

std::vector<std::string> SplitKeyPath(const char* subKey)
{
    std::vector<std::string> parts;
    if (subKey == nullptr)
        return parts;
    std::string part;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part += *p;
        }
    }
    return parts;
}

// The store's exclusive lock, held while the store is read or replaced. The lock is on a file of
// its own, since the store itself is replaced by rename.
class CStoreLock {
public:
    explicit CStoreLock(const std::string& folder)
    {
        m_Fd = ::open((folder + "/" + kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_Fd >= 0 && ::flock(m_Fd, LOCK_EX) != 0) {
            ::close(m_Fd);
            m_Fd = -1;
        }
    }
    ~CStoreLock()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);  // closing releases the lock
    }
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;
    bool IsHeld() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
};

// Renames a store that cannot be parsed to a name of its own beside it, so that no save ever
// replaces what the user had.
void KeepBrokenStoreAside(const std::string& path, const std::string& problem)
{
    const std::string aside = MoveFileAside(path);
    if (!aside.empty())
        Platform::LogLine(
            "Registry store \"%s\" cannot be read (%s): kept as \"%s\", starting empty\n",
            path.c_str(), problem.c_str(), aside.c_str());
    else
        Platform::LogLine("Registry store \"%s\" cannot be read (%s) nor renamed: %s\n",
                          path.c_str(), problem.c_str(), std::strerror(errno));
}

// What the store's file was when it was read. A writer replaces the file by rename, with the new
// file made while the old one still exists, so every write gives another inode; an edit in
// place gives another size or time.
struct StoreVersion {
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const StoreVersion&) const = default;
};

StoreVersion VersionOf(const std::string& path)
{
    const auto ns = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return {path};
    return {path, true, info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim), ns(info.st_ctim)};
}

enum class ChangeKind { CreateKey, DeleteKey, SetValue, DeleteValue };

struct Change {
    ChangeKind kind;
    RegistryHive hive;
    std::vector<std::string> path;
    RegistryValue value;
};

LSTATUS ApplyChange(RegistryTree& tree, const Change& change)
{
    switch (change.kind) {
    case ChangeKind::CreateKey:
        tree.Create(change.hive, change.path);
        return ERROR_SUCCESS;
    case ChangeKind::SetValue:
        tree.Create(change.hive, change.path).SetValue(change.value);
        return ERROR_SUCCESS;
    case ChangeKind::DeleteValue: {
        RegistryKey* key = tree.Find(change.hive, change.path);
        return key != nullptr && key->DeleteValue(change.value.name) ? ERROR_SUCCESS
                                                                     : ERROR_FILE_NOT_FOUND;
    }
    case ChangeKind::DeleteKey: {
        std::vector<std::string> parentPath = change.path;
        parentPath.pop_back();
        RegistryKey* parent = tree.Find(change.hive, parentPath);
        RegistryKey* key = parent != nullptr ? parent->FindSubKey(change.path.back()) : nullptr;
        if (key == nullptr)
            return ERROR_FILE_NOT_FOUND;
        if (!key->SubKeys().empty())
            return ERROR_ACCESS_DENIED;
        parent->RemoveSubKey(change.path.back());
        return ERROR_SUCCESS;
    }
    }
    return ERROR_INVALID_PARAMETER;
}

class CRegistry {
public:
    std::mutex m_Mutex;

    // The key a handle and sub key name; false for a handle that is not open.
    bool Resolve(HKEY key, const char* subKey, HKEY__* out)
    {
        if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
            *out = {key == HKEY_LOCAL_MACHINE ? kHiveLocalMachine : kHiveCurrentUser,
                    {},
                    KEY_ALL_ACCESS};
        } else {
            const auto found = m_Handles.find(key);
            if (found == m_Handles.end())
                return false;
            *out = *found->second;
        }
        for (std::string& part : SplitKeyPath(subKey))
            out->path.push_back(std::move(part));
        return true;
    }

    // An open key for an operation that needs these access rights: ERROR_SUCCESS, or the error
    // for a handle that is not open or was opened without them.
    LSTATUS ResolveFor(HKEY key, REGSAM needed, HKEY__* out)
    {
        if (!Resolve(key, nullptr, out))
            return ERROR_INVALID_HANDLE;
        return (out->access & needed) == 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    }

    // Outside any open key the store is read again when its file changed, so this process sees
    // what others saved and parses the store once for each change.
    void Refresh()
    {
        if (!m_Handles.empty() || !m_Changes.empty())
            return;
        const std::string folder = GetProductConfigFolder();
        const std::string path = folder + "/" + kStoreFileName;
        const StoreVersion before = VersionOf(path);
        if (m_ReadVersion == before)
            return;
        // Without the lock (a folder this user cannot write) the store is still read: the
        // writer's rename means a reader sees a whole store either way.
        CStoreLock lock(folder);
        RegistryTree tree;
        if (ReadStore(folder, &tree))
            m_Tree = std::move(tree);
        // Unless a writer replaced the file between the look and the read, or it was kept aside,
        // this is the file that was read (or refused): it is not read again until it changes.
        if (StoreVersion after = VersionOf(path); after == before)
            m_ReadVersion = std::move(after);
        else
            m_ReadVersion.reset();
    }

    HKEY OpenHandle(const HKEY__& key)
    {
        auto handle = std::make_unique<HKEY__>(key);
        HKEY result = handle.get();
        m_Handles[result] = std::move(handle);
        return result;
    }

    LSTATUS CloseHandle(HKEY key)
    {
        if (m_Handles.erase(key) == 0)
            return ERROR_INVALID_HANDLE;
        return m_Handles.empty() ? Commit() : ERROR_SUCCESS;
    }

    size_t OpenHandleCount() const { return m_Handles.size(); }

    RegistryKey* Find(const HKEY__& key) { return m_Tree.Find(key.hive, key.path); }

    // Applies a change to what this process sees and keeps it for the next write; written at
    // once when no key is open.
    LSTATUS Record(Change change)
    {
        Refresh();
        const LSTATUS status = ApplyChange(m_Tree, change);
        if (status != ERROR_SUCCESS)
            return status;
        m_Changes.push_back(std::move(change));
        return m_Handles.empty() ? Commit() : ERROR_SUCCESS;
    }

    LSTATUS Commit()
    {
        if (m_Changes.empty())
            return ERROR_SUCCESS;
        const std::string folder = GetProductConfigFolder();
        const std::string path = folder + "/" + kStoreFileName;
        if (!EnsureFolder(folder)) {
            Platform::LogLine("Registry store: cannot create the folder \"%s\": %s\n",
                              folder.c_str(), std::strerror(errno));
            return ERROR_CANTWRITE;
        }
        CStoreLock lock(folder);
        RegistryTree tree;
        if (!lock.IsHeld() || !ReadStore(folder, &tree)) {
            Platform::LogLine("Registry store \"%s\": cannot lock or read it, changes not saved\n",
                              path.c_str());
            return ERROR_CANTWRITE;
        }
        for (const Change& change : m_Changes)
            ApplyChange(tree, change);  // a key another program deleted meanwhile may be missing
        std::string text;
        if (!FormatRegistryStore(tree, &text)) {
            Platform::LogLine("Registry store \"%s\": the changes would make it larger than %llu "
                              "bytes, the most it may hold: not saved\n",
                              path.c_str(),
                              static_cast<unsigned long long>(kMaxRegistryStoreBytes));
            return ERROR_CANTWRITE;
        }
        if (!ReplaceFileAtomically(path, text)) {
            Platform::LogLine("Registry store \"%s\": cannot write it: %s\n", path.c_str(),
                              std::strerror(errno));
            return ERROR_CANTWRITE;
        }
        m_Tree = std::move(tree);
        m_Changes.clear();
        m_ReadVersion = VersionOf(path);  // under the lock: the file just written
        return ERROR_SUCCESS;
    }

private:
    // Under the lock: the store's keys; a missing store is empty, a broken one is kept aside and
    // reads as empty. False when the store exists but cannot be read.
    static bool ReadStore(const std::string& folder, RegistryTree* tree)
    {
        const std::string path = folder + "/" + kStoreFileName;
        std::string text;
        switch (ReadOutsideFile("Registry store", path, kMaxRegistryStoreBytes, &text)) {
        case OutsideFileStatus::kMissing:
            *tree = RegistryTree();
            return true;
        case OutsideFileStatus::kRefused:
            return false;
        case OutsideFileStatus::kOpened:
            break;
        }
        std::string problem;
        if (!ParseRegistryStore(text, tree, &problem)) {
            KeepBrokenStoreAside(path, problem);
            *tree = RegistryTree();
        }
        return true;
    }

    RegistryTree m_Tree;
    // The file m_Tree was read from; none: read it at the next chance.
    std::optional<StoreVersion> m_ReadVersion;
    std::vector<Change> m_Changes;
    std::map<HKEY, std::unique_ptr<HKEY__>> m_Handles;
};

CRegistry& Registry()
{
    static CRegistry s_Registry;
    return s_Registry;
}

void CopyOut(const std::vector<BYTE>& bytes, BYTE* data, DWORD* size, LSTATUS* status)
{
    const auto needed = static_cast<DWORD>(bytes.size());
    if (data != nullptr) {
        if (size == nullptr) {
            *status = ERROR_INVALID_PARAMETER;
            return;
        }
        if (*size < needed) {
            *size = needed;
            *status = ERROR_MORE_DATA;
            return;
        }
        if (needed > 0)
            std::memcpy(data, bytes.data(), needed);
    }
    if (size != nullptr)
        *size = needed;
}

}  // namespace

std::string GetRegistryStorePath()
{
    return GetProductConfigFolder() + "/" + kStoreFileName;
}

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result)
{
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    HKEY__ resolved;
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (!registry.Resolve(key, subKey, &resolved))
        return ERROR_INVALID_HANDLE;
    registry.Refresh();
    if (registry.Find(resolved) == nullptr)
        return ERROR_FILE_NOT_FOUND;
    resolved.access = access;
    *result = registry.OpenHandle(resolved);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD, const char*, DWORD, REGSAM access,
                        const void*, HKEY* result, DWORD* disposition)
{
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    HKEY__ resolved;
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (!registry.Resolve(key, subKey, &resolved))
        return ERROR_INVALID_HANDLE;
    registry.Refresh();
    const bool existed = registry.Find(resolved) != nullptr;
    resolved.access = access;
    *result = registry.OpenHandle(resolved);
    if (!existed)  // recorded while the handle is open: written with what the caller sets in it
        registry.Record({ChangeKind::CreateKey, resolved.hive, resolved.path, {}});
    if (disposition != nullptr)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    return registry.CloseHandle(key);
}

LSTATUS RegFlushKey(HKEY key)
{
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    HKEY__ resolved;
    if (!registry.Resolve(key, nullptr, &resolved))
        return ERROR_INVALID_HANDLE;
    return registry.OpenHandleCount() <= 1 ? registry.Commit() : ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    HKEY__ resolved;
    if (LSTATUS status = registry.ResolveFor(key, KEY_QUERY_VALUE, &resolved);
        status != ERROR_SUCCESS)
        return status;
    registry.Refresh();
    RegistryKey* found = registry.Find(resolved);
    const RegistryValue* value =
        found != nullptr ? found->FindValue(name != nullptr ? name : "") : nullptr;
    if (value == nullptr)
        return ERROR_FILE_NOT_FOUND;
    if (type != nullptr)
        *type = value->type;
    LSTATUS status = ERROR_SUCCESS;
    CopyOut(value->data, data, size, &status);
    return status;
}

LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    HKEY__ resolved;
    if (LSTATUS status = registry.ResolveFor(key, KEY_SET_VALUE, &resolved);
        status != ERROR_SUCCESS)
        return status;
    if (data == nullptr && size > 0)
        return ERROR_INVALID_PARAMETER;
    registry.Refresh();
    if (registry.Find(resolved) == nullptr)
        return ERROR_FILE_NOT_FOUND;  // deleted while open
    Change change{ChangeKind::SetValue, resolved.hive, resolved.path, {}};
    change.value.name = name != nullptr ? name : "";
    change.value.type = type;
    if (size > 0)
        change.value.data.assign(data, data + size);
    return registry.Record(std::move(change));
}

LSTATUS RegDeleteValueA(HKEY key, const char* name)
{
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    HKEY__ resolved;
    if (LSTATUS status = registry.ResolveFor(key, KEY_SET_VALUE, &resolved);
        status != ERROR_SUCCESS)
        return status;
    Change change{ChangeKind::DeleteValue, resolved.hive, resolved.path, {}};
    change.value.name = name != nullptr ? name : "";
    return registry.Record(std::move(change));
}

LSTATUS RegDeleteKeyA(HKEY key, const char* subKey)
{
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    HKEY__ resolved;
    if (!registry.Resolve(key, subKey, &resolved))
        return ERROR_INVALID_HANDLE;
    if (SplitKeyPath(subKey).empty())
        return ERROR_INVALID_PARAMETER;  // a key is deleted through its parent
    return registry.Record({ChangeKind::DeleteKey, resolved.hive, resolved.path, {}});
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD nameSize)
{
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    HKEY__ resolved;
    if (LSTATUS status = registry.ResolveFor(key, KEY_ENUMERATE_SUB_KEYS, &resolved);
        status != ERROR_SUCCESS)
        return status;
    registry.Refresh();
    RegistryKey* found = registry.Find(resolved);
    if (found == nullptr)
        return ERROR_FILE_NOT_FOUND;
    const RegistryKey* subKey = found->SubKeyAt(index);
    if (subKey == nullptr)
        return ERROR_NO_MORE_ITEMS;
    const std::string& subKeyName = subKey->Name();
    if (subKeyName.find_first_of(std::string_view("\\\0", 2)) != std::string::npos)
        return ERROR_INVALID_DATA;
    if (name == nullptr || subKeyName.size() + 1 > nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, subKeyName.c_str(), subKeyName.size() + 1);
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, DWORD* type,
                      BYTE* data, DWORD* dataSize)
{
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    HKEY__ resolved;
    if (LSTATUS status = registry.ResolveFor(key, KEY_QUERY_VALUE, &resolved);
        status != ERROR_SUCCESS)
        return status;
    if (name == nullptr || nameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    registry.Refresh();
    RegistryKey* found = registry.Find(resolved);
    if (found == nullptr)
        return ERROR_FILE_NOT_FOUND;
    if (index >= found->Values().size())
        return ERROR_NO_MORE_ITEMS;
    const RegistryValue& value = found->Values()[index];
    if (value.name.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, value.name.c_str(), value.name.size() + 1);
    *nameSize = static_cast<DWORD>(value.name.size());
    if (type != nullptr)
        *type = value.type;
    LSTATUS status = ERROR_SUCCESS;
    CopyOut(value.data, data, dataSize, &status);
    return status;
}

LSTATUS RegQueryInfoKeyA(HKEY key, char* keyClass, DWORD* classSize, DWORD*, DWORD* subKeys,
                         DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                         DWORD* maxValueNameLength, DWORD* maxValueLength,
                         DWORD* securityDescriptorSize, FILETIME* lastWriteTime)
{
    CRegistry& registry = Registry();
    std::lock_guard lock(registry.m_Mutex);
    HKEY__ resolved;
    if (!registry.Resolve(key, nullptr, &resolved))
        return ERROR_INVALID_HANDLE;
    registry.Refresh();
    RegistryKey* found = registry.Find(resolved);
    if (found == nullptr)
        return ERROR_FILE_NOT_FOUND;
    DWORD longestKey = 0;
    for (const auto& [lowerName, subKey] : found->SubKeys())
        longestKey = std::max(longestKey, static_cast<DWORD>(subKey->Name().size()));
    DWORD longestName = 0;
    DWORD longestData = 0;
    for (const RegistryValue& value : found->Values()) {
        longestName = std::max(longestName, static_cast<DWORD>(value.name.size()));
        longestData = std::max(longestData, static_cast<DWORD>(value.data.size()));
    }
    if (keyClass != nullptr && classSize != nullptr && *classSize > 0)
        keyClass[0] = '\0';
    for (DWORD* zero : {classSize, maxClassLength, securityDescriptorSize})
        if (zero != nullptr)
            *zero = 0;
    if (subKeys != nullptr)
        *subKeys = static_cast<DWORD>(found->SubKeys().size());
    if (maxSubKeyLength != nullptr)
        *maxSubKeyLength = longestKey;
    if (values != nullptr)
        *values = static_cast<DWORD>(found->Values().size());
    if (maxValueNameLength != nullptr)
        *maxValueNameLength = longestName;
    if (maxValueLength != nullptr)
        *maxValueLength = longestData;
    if (lastWriteTime != nullptr)
        *lastWriteTime = {};
    return ERROR_SUCCESS;
}

}  // namespace Platform
