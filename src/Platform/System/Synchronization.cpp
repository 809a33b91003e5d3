#include "Platform/System/Synchronization.h"

#include "Platform/System/LogSink.h"
#include "Platform/System/Paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

// A named object is a file in the user's named-object folder: a FIFO for an event, a plain file
// for a mutex. Every handle keeps the file open with an open-file-description read lock on byte
// 0, so "the object exists" means "some handle holds that lock"; the kernel drops the lock when
// the handle's process ends, so files left behind by dead processes count as absent. A mutex is
// owned by holding a write lock on byte 1. An event is signalled while its FIFO holds data:
// setting writes a byte, an auto-reset wait takes the bytes with one read, and the data vanishes
// with the last handle, as the state of a system event does.

namespace Platform {
namespace {

thread_local DWORD t_LastError = 0;

BOOL Fail(DWORD error)
{
    t_LastError = error;
    return FALSE;
}

// Byte ranges of the named-object files.
constexpr off_t kPresenceByte = 0;
constexpr off_t kOwnerByte = 1;
// How often a wait for a mutex held by another process tries the lock again: the system has no
// timed wait on a file lock.
constexpr auto kMutexRetryInterval = std::chrono::milliseconds(10);
constexpr size_t kMaxFileNameLength = 255;

bool SetLock(int fd, short type, off_t byte)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether an open file other than `fd` holds a lock on the byte.
bool IsLockedByOthers(int fd, off_t byte)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// The moment a wait gives up; INFINITE never comes.
class CDeadline {
public:
    explicit CDeadline(DWORD milliseconds)
        : m_bInfinite(milliseconds == INFINITE),
          m_End(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds))
    {
    }
    bool IsInfinite() const { return m_bInfinite; }
    std::chrono::milliseconds Remaining() const
    {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(m_End - std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }
    // For poll: -1 waits for ever.
    int PollTimeout() const
    {
        return m_bInfinite ? -1
                           : static_cast<int>(std::min<long long>(Remaining().count(), 1 << 30));
    }

private:
    bool m_bInfinite;
    std::chrono::steady_clock::time_point m_End;
};

class CSyncObject {
public:
    virtual ~CSyncObject() = default;
    virtual DWORD Wait(DWORD milliseconds) = 0;
    virtual BOOL Set() { return Fail(ERROR_INVALID_HANDLE); }
    virtual BOOL Reset() { return Fail(ERROR_INVALID_HANDLE); }
    virtual BOOL Release() { return Fail(ERROR_INVALID_HANDLE); }
};

class CLocalEvent : public CSyncObject {
public:
    CLocalEvent(bool manualReset, bool signalled)
        : m_bManualReset(manualReset), m_bSignalled(signalled)
    {
    }

    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock lock(m_Mutex);
        const auto isSignalled = [this] { return m_bSignalled; };
        if (milliseconds == INFINITE)
            m_Changed.wait(lock, isSignalled);
        else if (!m_Changed.wait_for(lock, std::chrono::milliseconds(milliseconds), isSignalled))
            return WAIT_TIMEOUT;
        if (!m_bManualReset)
            m_bSignalled = false;
        return WAIT_OBJECT_0;
    }
    BOOL Set() override
    {
        {
            std::lock_guard lock(m_Mutex);
            m_bSignalled = true;
        }
        // An auto-reset event lets one waiter through; the others keep waiting.
        if (m_bManualReset)
            m_Changed.notify_all();
        else
            m_Changed.notify_one();
        return TRUE;
    }
    BOOL Reset() override
    {
        std::lock_guard lock(m_Mutex);
        m_bSignalled = false;
        return TRUE;
    }

private:
    const bool m_bManualReset;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bSignalled;
};

// One handle's open named-object file.
class CNamedFile {
public:
    explicit CNamedFile(int fd) : m_Fd(fd) {}
    ~CNamedFile() { ::close(m_Fd); }
    CNamedFile(const CNamedFile&) = delete;
    CNamedFile& operator=(const CNamedFile&) = delete;
    int Fd() const { return m_Fd; }

private:
    int m_Fd;
};

class CNamedEvent : public CSyncObject {
public:
    CNamedEvent(int fd, bool manualReset) : m_File(fd), m_bManualReset(manualReset) {}

    DWORD Wait(DWORD milliseconds) override
    {
        const CDeadline deadline(milliseconds);
        for (;;) {
            pollfd entry = {m_File.Fd(), POLLIN, 0};
            const int ready = ::poll(&entry, 1, deadline.PollTimeout());
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                Fail(static_cast<DWORD>(errno));
                return WAIT_FAILED;
            }
            if (ready == 0)
                return WAIT_TIMEOUT;
            if (m_bManualReset || TakeSignal())
                return WAIT_OBJECT_0;
            // Another waiter took the signal first: wait on for the time left.
            if (!deadline.IsInfinite() && deadline.Remaining().count() == 0)
                return WAIT_TIMEOUT;
        }
    }
    BOOL Set() override
    {
        if (IsSignalled())
            return TRUE;
        const char byte = 1;
        // A full pipe is a signalled event already.
        if (::write(m_File.Fd(), &byte, 1) == 1 || errno == EAGAIN)
            return TRUE;
        return Fail(static_cast<DWORD>(errno));
    }
    BOOL Reset() override
    {
        while (TakeSignal()) {
        }
        return TRUE;
    }

private:
    bool IsSignalled() const
    {
        pollfd entry = {m_File.Fd(), POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }
    // One read takes every pending byte at once: sets that came while the event was signalled
    // count as one, and a set after the read stays for the next waiter.
    bool TakeSignal()
    {
        char bytes[4096];
        return ::read(m_File.Fd(), bytes, sizeof(bytes)) > 0;
    }

    CNamedFile m_File;
    const bool m_bManualReset;
};

class CNamedMutex : public CSyncObject {
public:
    explicit CNamedMutex(int fd) : m_File(fd) {}

    // For a creator that took the lock at once.
    void SetOwned()
    {
        std::lock_guard lock(m_Mutex);
        m_Owner = std::this_thread::get_id();
        m_OwnCount = 1;
    }
    bool TryTakeFileLock() { return SetLock(m_File.Fd(), F_WRLCK, kOwnerByte); }

    DWORD Wait(DWORD milliseconds) override
    {
        const CDeadline deadline(milliseconds);
        std::unique_lock lock(m_Mutex);
        for (;;) {
            if (m_OwnCount > 0 && m_Owner == std::this_thread::get_id()) {
                ++m_OwnCount;
                return WAIT_OBJECT_0;
            }
            if (m_OwnCount == 0 && TryTakeFileLock()) {
                m_Owner = std::this_thread::get_id();
                m_OwnCount = 1;
                return WAIT_OBJECT_0;
            }
            auto interval = std::chrono::milliseconds(kMutexRetryInterval);
            if (!deadline.IsInfinite()) {
                if (deadline.Remaining().count() == 0)
                    return WAIT_TIMEOUT;
                interval = std::min(interval, deadline.Remaining());
            }
            m_Released.wait_for(lock, interval);
        }
    }
    BOOL Release() override
    {
        {
            std::lock_guard lock(m_Mutex);
            if (m_OwnCount == 0 || m_Owner != std::this_thread::get_id())
                return Fail(ERROR_NOT_OWNER);
            if (--m_OwnCount > 0)
                return TRUE;
            SetLock(m_File.Fd(), F_UNLCK, kOwnerByte);
        }
        m_Released.notify_one();
        return TRUE;
    }

private:
    CNamedFile m_File;
    std::mutex m_Mutex;
    std::condition_variable m_Released;
    std::thread::id m_Owner;
    unsigned m_OwnCount = 0;
};

// The live handles. A wait keeps its object alive even when another thread closes the handle.
class CHandleTable {
public:
    HANDLE Add(std::shared_ptr<CSyncObject> object)
    {
        HANDLE handle = object.get();
        std::lock_guard lock(m_Mutex);
        m_Objects.emplace(handle, std::move(object));
        return handle;
    }
    std::shared_ptr<CSyncObject> Find(HANDLE handle)
    {
        std::lock_guard lock(m_Mutex);
        const auto found = m_Objects.find(handle);
        return found == m_Objects.end() ? nullptr : found->second;
    }
    bool Remove(HANDLE handle)
    {
        std::shared_ptr<CSyncObject> object;  // destroyed outside the lock
        std::lock_guard lock(m_Mutex);
        const auto found = m_Objects.find(handle);
        if (found == m_Objects.end())
            return false;
        object = std::move(found->second);
        m_Objects.erase(found);
        return true;
    }

private:
    std::mutex m_Mutex;
    std::unordered_map<HANDLE, std::shared_ptr<CSyncObject>> m_Objects;
};

CHandleTable& Handles()
{
    static CHandleTable table;
    return table;
}

// Serialises the creation and opening of named objects among this user's processes, so that
// "already exists" is decided once.
class CFolderLock {
public:
    explicit CFolderLock(const std::string& folder)
        : m_Fd(::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_Fd >= 0)
            while (::flock(m_Fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~CFolderLock()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

private:
    int m_Fd;
};

// A folder that is ours alone: created when missing, a real folder (no link), owned by this
// user and closed to everyone else.
bool IsPrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

enum class ObjectKind { Event, Mutex };

struct OpenedObject {
    int fd = -1;
    bool existed = false;
};

OpenedObject FailOpen(DWORD error)
{
    Fail(error);
    return {};
}

// Opens (and with `create`, makes) the object's file and marks this handle's presence.
// Null fd with t_LastError set on failure.
OpenedObject OpenNamedObject(const char* name, ObjectKind kind, bool create)
{
    const bool isEvent = kind == ObjectKind::Event;
    const std::string folder = GetNamedObjectFolder();
    if (folder.empty())
        return FailOpen(ERROR_ACCESS_DENIED);
    const std::string path = GetNamedObjectPath(name, isEvent ? ".event" : ".mutex");
    if (path.empty())
        return FailOpen(ERROR_INVALID_NAME);

    CFolderLock folderLock(folder);
    if (create && isEvent && ::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST)
        return FailOpen(ERROR_ACCESS_DENIED);
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (isEvent ? O_NONBLOCK : 0) |
                      (create && !isEvent ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return FailOpen(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);

    struct stat info;
    const bool rightKind = ::fstat(fd, &info) == 0 && info.st_uid == ::getuid() &&
                           (isEvent ? S_ISFIFO(info.st_mode) : S_ISREG(info.st_mode));
    const bool existed = rightKind && IsLockedByOthers(fd, kPresenceByte);
    if (!rightKind || (!create && !existed) || !SetLock(fd, F_RDLCK, kPresenceByte)) {
        ::close(fd);
        return FailOpen(rightKind && !existed ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    }
    return {fd, existed};
}

bool IsUnnamed(const char* name)
{
    return name == nullptr || name[0] == '\0';
}

}  // namespace

std::string GetNamedObjectFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/') {
        std::string base = runtime;
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        const std::string folder = base + "/" + kProductFolderName;
        if (IsPrivateFolder(folder))
            return folder;
    }
    const std::string folder = "/tmp/nivor-dorvin-3d-screensaver-" + std::to_string(::getuid());
    if (IsPrivateFolder(folder))
        return folder;
    static std::once_flag logged;
    std::call_once(logged, [&folder] {
        Platform::LogLine("Named objects: no private folder for them (%s is not ours alone)\n",
                          folder.c_str());
    });
    return {};
}

std::string GetNamedObjectPath(const char* name, const char* suffix)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string file;
    for (const char* c = name; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_') {
            file += static_cast<char>(byte);
        } else {
            file += '%';
            file += kHex[byte >> 4];
            file += kHex[byte & 15];
        }
    }
    file += suffix;
    if (file.size() > kMaxFileNameLength)
        return {};
    const std::string folder = GetNamedObjectFolder();
    return folder.empty() ? std::string() : folder + "/" + file;
}

HANDLE CreateEventA(void* /*security*/, BOOL manualReset, BOOL initialState, const char* name)
{
    if (IsUnnamed(name)) {
        t_LastError = 0;
        return Handles().Add(
            std::make_shared<CLocalEvent>(manualReset != FALSE, initialState != FALSE));
    }
    const OpenedObject opened = OpenNamedObject(name, ObjectKind::Event, true);
    if (opened.fd < 0)
        return nullptr;
    auto event = std::make_shared<CNamedEvent>(opened.fd, manualReset != FALSE);
    if (!opened.existed && initialState)
        event->Set();
    t_LastError = opened.existed ? ERROR_ALREADY_EXISTS : 0;
    return Handles().Add(std::move(event));
}

HANDLE CreateMutexA(void* /*security*/, BOOL initialOwner, const char* name)
{
    if (IsUnnamed(name)) {
        // Threads of one process share their mutexes through the C++ library; an unnamed
        // mutex of this layer would have no user.
        Fail(ERROR_INVALID_NAME);
        return nullptr;
    }
    const OpenedObject opened = OpenNamedObject(name, ObjectKind::Mutex, true);
    if (opened.fd < 0)
        return nullptr;
    auto mutex = std::make_shared<CNamedMutex>(opened.fd);
    // An existing mutex is opened without taking it, whatever the caller asked.
    if (initialOwner && !opened.existed && mutex->TryTakeFileLock())
        mutex->SetOwned();
    t_LastError = opened.existed ? ERROR_ALREADY_EXISTS : 0;
    return Handles().Add(std::move(mutex));
}

HANDLE OpenEventA(DWORD /*access*/, BOOL /*inheritHandle*/, const char* name)
{
    if (IsUnnamed(name)) {
        Fail(ERROR_INVALID_NAME);
        return nullptr;
    }
    const OpenedObject opened = OpenNamedObject(name, ObjectKind::Event, false);
    if (opened.fd < 0)
        return nullptr;
    // How the creator made it is not recorded: an opened event is taken as auto-reset, the
    // kind every event between the programs is.
    t_LastError = 0;
    return Handles().Add(std::make_shared<CNamedEvent>(opened.fd, false));
}

HANDLE OpenMutexA(DWORD /*access*/, BOOL /*inheritHandle*/, const char* name)
{
    if (IsUnnamed(name)) {
        Fail(ERROR_INVALID_NAME);
        return nullptr;
    }
    const OpenedObject opened = OpenNamedObject(name, ObjectKind::Mutex, false);
    if (opened.fd < 0)
        return nullptr;
    t_LastError = 0;
    return Handles().Add(std::make_shared<CNamedMutex>(opened.fd));
}

BOOL SetEvent(HANDLE event)
{
    const auto object = Handles().Find(event);
    return object ? object->Set() : Fail(ERROR_INVALID_HANDLE);
}

BOOL ResetEvent(HANDLE event)
{
    const auto object = Handles().Find(event);
    return object ? object->Reset() : Fail(ERROR_INVALID_HANDLE);
}

BOOL ReleaseMutex(HANDLE mutex)
{
    const auto object = Handles().Find(mutex);
    return object ? object->Release() : Fail(ERROR_INVALID_HANDLE);
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    const auto found = Handles().Find(object);
    if (!found) {
        Fail(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return found->Wait(milliseconds);
}

BOOL CloseHandle(HANDLE object)
{
    return Handles().Remove(object) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

DWORD GetLastError()
{
    return t_LastError;
}

}  // namespace Platform
