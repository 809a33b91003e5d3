/*
 * Opens files by path for reading, accepting only regular files no larger than the caller's limit.
 * OpenOutsideFile checks the path by name, opens it, then checks kind and size again on the
 * descriptor before handing over a COutsideFile, which owns that descriptor. ReadOutsideFile
 * builds on it and applies the limit once more to the bytes that really arrive. A missing file is
 * answered by status alone, while other failures go through Refuse, which logs the reason under
 * the reader's name.
 */
#include "Platform/System/OutsideFile.h"

#include "Platform/System/LogSink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {
namespace {

// Why a file of this kind is not read; null for a regular file.
const char* KindRefusal(mode_t mode)
{
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return "it is a folder";
    if (S_ISFIFO(mode))
        return "it is a FIFO";
    if (S_ISSOCK(mode))
        return "it is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device";
    return "it is not a regular file";
}

OutsideFileStatus Refuse(const char* reader, const std::string& path, const std::string& why)
{
    Platform::LogLine("%s: \"%s\" refused: %s\n", reader, path.c_str(), why.c_str());
    return OutsideFileStatus::kRefused;
}

std::string TooLarge(std::uint64_t size, std::uint64_t maxBytes)
{
    return "it is " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
           " this reader takes";
}

// ENOTDIR counts too: for "a.txt/b", where a.txt is a plain file, nothing can exist under that
// name.
bool IsMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// What the name leads to, without opening it: why it is not a regular file, or "".
std::string LookAt(const std::string& path, bool* pMissing)
{
    struct stat info;
    // stat follows symbolic links, so a link to a regular file passes and a dangling one counts as
    // missing. An empty path skips the call and is treated as ENOENT.
    const int result = path.empty() ? -1 : ::stat(path.c_str(), &info);
    const int error = path.empty() ? ENOENT : errno;
    *pMissing = result != 0 && IsMissing(error);
    if (*pMissing)
        return kNoSuchFile;
    if (result != 0)
        return std::string("it cannot be opened: ") + std::strerror(error);
    const char* why = KindRefusal(info.st_mode);
    return why != nullptr ? why : "";
}

}  // namespace

std::string WhyNotRegularFile(const std::string& path)
{
    bool missing = false;
    return LookAt(path, &missing);
}

COutsideFile::~COutsideFile()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

COutsideFile::COutsideFile(COutsideFile&& other) noexcept
    : m_Fd(std::exchange(other.m_Fd, -1)), m_Size(other.m_Size)
{
}

COutsideFile& COutsideFile::operator=(COutsideFile&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = std::exchange(other.m_Fd, -1);
        m_Size = other.m_Size;
    }
    return *this;
}

std::FILE* COutsideFile::ReleaseToStream()
{
    // On success the stream owns the descriptor and fclose closes it. A failed fdopen leaves it
    // open, so it is closed here; either way m_Fd becomes -1 and the destructor cannot close it a
    // second time.
    std::FILE* stream = m_Fd >= 0 ? ::fdopen(m_Fd, "rb") : nullptr;
    if (stream == nullptr && m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
    return stream;
}

OutsideFileStatus OpenOutsideFile(const char* reader, const std::string& path,
                                  std::uint64_t maxBytes, COutsideFile* pFile)
{
    *pFile = COutsideFile();
    // Looked at before it is opened: opening a device can have effects of its own.
    bool missing = false;
    if (const std::string why = LookAt(path, &missing); !why.empty())
        return missing ? OutsideFileStatus::kMissing : Refuse(reader, path, why);
    // Without blocking, and looked at again through the descriptor: the name may have been
    // replaced by a FIFO or a device in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // The file may have vanished since LookAt, which gives the same unlogged answer as never
        // having been there.
        if (IsMissing(errno))
            return OutsideFileStatus::kMissing;
        return Refuse(reader, path, std::string("it cannot be opened: ") + std::strerror(errno));
    }
    // Owns the descriptor from here on, so every early return below closes it and leaves *pFile
    // empty.
    COutsideFile file;
    file.m_Fd = fd;
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return Refuse(reader, path, std::string("it cannot be examined: ") + std::strerror(errno));
    if (const char* why = KindRefusal(info.st_mode))
        return Refuse(reader, path, why);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > maxBytes)
        return Refuse(reader, path, TooLarge(size, maxBytes));
    // O_NONBLOCK was needed only for the open; the other status flags are kept.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Refuse(reader, path, std::string("it cannot be opened: ") + std::strerror(errno));
    file.m_Size = size;
    *pFile = std::move(file);
    return OutsideFileStatus::kOpened;
}

OutsideFileStatus ReadOutsideFile(const char* reader, const std::string& path,
                                  std::uint64_t maxBytes, std::string* out)
{
    out->clear();
    COutsideFile file;
    const OutsideFileStatus status = OpenOutsideFile(reader, path, maxBytes, &file);
    if (status != OutsideFileStatus::kOpened)
        return status;
    // The size is a hint only (files under /proc say 0): read to the end, but never more than
    // one byte past the limit.
    out->reserve(static_cast<size_t>(file.GetSize()));
    char buffer[65536];
    std::uint64_t total = 0;
    for (;;) {
        const std::uint64_t left = maxBytes - total;  // total never passes maxBytes here
        // The extra byte tells a full file from an oversized one. With maxBytes 100000 and a first
        // read of 65536, left is 34464 and wanted 34465: getting all of them makes total 100001, a
        // refusal. A file of exactly 100000 bytes leaves 0, so one byte is asked for and read
        // returns 0.
        const std::uint64_t wanted = left >= sizeof(buffer) ? sizeof(buffer) : left + 1;
        const ssize_t got = ::read(file.GetDescriptor(), buffer, static_cast<size_t>(wanted));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Drops what was already appended, so a refusal never hands back partial contents.
            out->clear();
            return Refuse(reader, path, std::string("it cannot be read: ") + std::strerror(errno));
        }
        if (got == 0)
            return OutsideFileStatus::kOpened;
        total += static_cast<std::uint64_t>(got);
        if (total > maxBytes) {
            out->clear();
            return Refuse(reader, path,
                          "it grew past the " + std::to_string(maxBytes) +
                              " bytes this reader takes");
        }
        out->append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace Platform
