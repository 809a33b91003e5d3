// A storage over the files of one folder on disk, mounted on the main storage by the code that
// needs it (a scene pack's ".textures" folder, the "Tangents" folder).
// Names use '/' (a '\' from asset data is taken as '/'); where the exact name is missing, a name
// that differs only in case is found, as Windows would. A name may not climb out of its folder
// ("..", or an absolute path): it is refused with one log line.
// Does not: cache directory listings, hold open handles between calls, or write anything.
#pragma once

#include "Utils/Storage.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Storage {

class CDiskFile : public IStorageFile {
public:
    explicit CDiskFile(FILE* stream) : m_pStream(stream) {}
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    std::uint32_t GetSize() override;
    void Read(void* buffer, std::uint32_t size) override;
    std::uint32_t Tell() override;
    void Seek(std::uint32_t position) override;
    // A copy of the next size bytes, kept until the next MapBytes or UnmapBytes.
    const void* MapBytes(std::uint32_t size) override;
    void UnmapBytes() override { m_MappedCopy.reset(); }

private:
    FILE* m_pStream;
    std::unique_ptr<BYTE[]> m_MappedCopy;
};

class CDiskStorage : public IStorage {
public:
    // The folder, given a trailing '/' unless it has one; relative folders follow the current
    // folder at each access. An empty path means the current folder.
    void SetDirectory(const char* path);
    const std::string& GetDirectory() const { return m_Directory; }

    IStorageFile* OpenFile(const char* name) override;
    void CloseFile(IStorageFile* file) override { delete file; }
    // True whenever the folder could be listed, matched or not; with a null list nothing is
    // matched. Entries come in byte order of their names, "." and ".." included.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;
    std::int64_t GetFileTime(const char* name) override;

private:
    // The path of name inside the folder, "" when the name may not be used.
    std::string ResolvePath(const char* name) const;

    std::string m_Directory;
};

}  // namespace Storage
