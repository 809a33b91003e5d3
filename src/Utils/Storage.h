// Storage: every asset is opened by name through one process-wide main storage, which asks an
// ordered list of storages and returns the first file found. The list starts with the program's
// embedded resources; other code mounts folders (DiskStorage.h) at its front or back. Names are
// matched against patterns as whole names by case-insensitive regular expressions
// (Platform/System/Regex.h).
// Files offer whole-block reads and a view of their bytes in place.
// Does not: take locks (main thread only), own the storages mounted on it, or close files that
// are still open when it is destroyed.
#pragma once

#include "Platform/System/Regex.h"
#include "Platform/System/Resources.h"
#include "Platform/System/WinTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Storage {

class IStorageFile {
public:
    virtual std::uint32_t GetSize() = 0;
    // Copies size bytes from the current position and advances it; bytes that the file does not
    // have are not read: the rest of the buffer is zeroed.
    virtual void Read(void* buffer, std::uint32_t size) = 0;
    virtual std::uint32_t Tell() = 0;
    virtual void Seek(std::uint32_t position) = 0;
    // size bytes at the current position, valid until the next MapBytes, UnmapBytes or the
    // closing of the file; the position does not move. Null when the file is shorter.
    virtual const void* MapBytes(std::uint32_t size) = 0;
    virtual void UnmapBytes() = 0;
    virtual ~IStorageFile() = default;
};

class IStorage {
public:
    // The file, owned by this storage until CloseFile; null when there is none of that name.
    virtual IStorageFile* OpenFile(const char* name) = 0;
    virtual void CloseFile(IStorageFile* file) = 0;
    // Appends every name that the pattern matches as a whole; names may be null (see each kind).
    // An invalid pattern logs one line and matches nothing.
    virtual bool FindFiles(const char* pattern, std::vector<std::string>* names) = 0;
    // Modification time in seconds since 1970; 0 when the storage keeps no times.
    virtual std::int64_t GetFileTime(const char*) { return 0; }
    virtual ~IStorage() = default;
};

// Compiles a name pattern (case-insensitive); false with one log line when invalid.
bool CompileNamePattern(const char* pattern, Platform::CRegex* out);

// A file over bytes in memory that it does not own.
class CMemoryFile : public IStorageFile {
public:
    CMemoryFile(const BYTE* data, std::uint32_t size) : m_pData(data), m_Size(size) {}

    std::uint32_t GetSize() override { return m_Size; }
    void Read(void* buffer, std::uint32_t size) override;
    std::uint32_t Tell() override { return m_Position; }
    void Seek(std::uint32_t position) override { m_Position = position; }
    const void* MapBytes(std::uint32_t size) override;
    void UnmapBytes() override {}

protected:
    const BYTE* m_pData;
    std::uint32_t m_Size;
    std::uint32_t m_Position = 0;
};

// A file over an embedded resource, read in place.
class CResourceFile : public CMemoryFile {
public:
    explicit CResourceFile(const Platform::Resource& resource)
        : CMemoryFile(resource.pData, resource.size)
    {
    }
};

class CMetaStorage : public IStorage {
public:
    // Inserts at the front or appends; takes no ownership and does not check for duplicates.
    void AddStorage(IStorage* storage, bool atFront);
    // Closes every file that storage opened through this one, then removes it from the list.
    void RemoveStorage(IStorage* storage);

    IStorageFile* OpenFile(const char* name) override;
    // Only files opened through this storage are closed; any other file is left alone.
    void CloseFile(IStorageFile* file) override;
    // Every storage is asked, each appending to the same list; true when any answered true.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;
    // The first non-zero time in list order.
    std::int64_t GetFileTime(const char* name) override;

    const std::vector<IStorage*>& GetStorages() const { return m_Storages; }

private:
    std::vector<IStorage*> m_Storages;
    std::map<IStorageFile*, IStorage*> m_OpenFiles;
};

// The program's embedded resources. A numbered resource is listed as its decimal number and
// opened as "#<number>".
class CResourceStorage : public IStorage {
public:
    IStorageFile* OpenFile(const char* name) override;
    void CloseFile(IStorageFile* file) override { delete file; }
    // With a null list, true at the first match.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;

private:
    std::vector<std::string> m_NameCache;  // filled by the first FindFiles
};

// The process-wide storage: the resources first, then whatever is mounted on it.
class CMainStorage : public CMetaStorage {
public:
    CMainStorage() { AddStorage(&m_Resources, false); }

private:
    CResourceStorage m_Resources;
};

}  // namespace Storage

// The main storage, created on first use and deleted at exit.
Storage::CMainStorage* GetMainStorage();
// Replaces the main storage and deletes the previous one.
void SetMainStorage(Storage::CMainStorage* storage);
// The current main storage, possibly null; creates nothing.
Storage::CMainStorage* PeekMainStorage();
