// Files from outside the program (the current folder, the user's folders, paths taken from
// settings and playlists), opened by path so that no path can hang or exhaust a reader: the open
// never blocks (a FIFO without a writer, a device), only a regular file is taken (never a folder,
// FIFO, socket or device, which are refused before they are opened), and each reader states the
// largest file it takes and never reads more. A refusal is one log line naming the reader, the
// path and why; a missing file is no refusal and logs nothing, so that readers with a built-in
// fallback stay quiet and the others log in their own words.
// Thread-safe. Does not: write, lock, or watch a file that changes after it was opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace Platform {

enum class OutsideFileStatus { kOpened, kMissing, kRefused };

// For readers that stream a file of any size (music) rather than read it whole.
inline constexpr std::uint64_t kNoOutsideFileLimit = std::numeric_limits<std::uint64_t>::max();

// An open regular file (blocking reads), closed with the object.
class COutsideFile {
public:
    COutsideFile() = default;
    ~COutsideFile();
    COutsideFile(COutsideFile&& other) noexcept;
    COutsideFile& operator=(COutsideFile&& other) noexcept;

    int GetDescriptor() const { return m_Fd; }
    std::uint64_t GetSize() const { return m_Size; }
    // A stdio stream that owns the descriptor from now on; null (and the file closed) on failure.
    std::FILE* ReleaseToStream();

private:
    friend OutsideFileStatus OpenOutsideFile(const char*, const std::string&, std::uint64_t,
                                             COutsideFile*);
    int m_Fd = -1;
    std::uint64_t m_Size = 0;
};

// Why path is not a regular file (kNoSuchFile, "it is a folder", ...), or "" when it is one.
// Looks without opening it and logs nothing: for lists of paths that report in their own words.
std::string WhyNotRegularFile(const std::string& path);
inline constexpr const char* kNoSuchFile = "no such file";

// Opens path for reading. reader names the caller in the refusal line
// ("<reader>: \"<path>\" refused: <why>"); maxBytes is the largest file it takes.
OutsideFileStatus OpenOutsideFile(const char* reader, const std::string& path,
                                  std::uint64_t maxBytes, COutsideFile* pFile);
// Reads the whole file into out (replacing it). A file that grows past maxBytes while it is read,
// or that fails to read, is refused as well.
OutsideFileStatus ReadOutsideFile(const char* reader, const std::string& path,
                                  std::uint64_t maxBytes, std::string* out);

}  // namespace Platform
