// A storage over the entries of a pack file that another storage holds: the index is read once
// when the pack is opened, and each entry is read whole into memory when it is opened. Every size
// and offset from the pack is checked against the data present before it is used; a bad entry
// is left out of the index with one log line.
// Does not: write packs, or read an entry's content before it is opened.
#pragma once

#include "Utils/Storage.h"

#include <map>
#include <string>
#include <vector>

namespace Storage {

// A pack entry read whole into memory.
class CSSSFile : public CMemoryFile {
public:
    explicit CSSSFile(std::vector<BYTE> data)
        : CMemoryFile(nullptr, static_cast<std::uint32_t>(data.size())), m_Data(std::move(data))
    {
        m_pData = m_Data.data();
    }

private:
    std::vector<BYTE> m_Data;
};

// Pack file layout (little-endian, offsets from the start of the pack): u32 directory length D;
// the directory: u16 entry count, then per entry u16 name length, name, u16 type-code length,
// type code, u32 data offset, u32 second value; at each data offset u32 content length L and L
// bytes of content. An entry's key is its name, followed by "+object", "+camera", "+light",
// "+material" or "+environment" for the type codes GO, C, L, M and Env.
class CSSSFileStorage : public IStorage {
public:
    struct IndexEntry {
        std::string name;
        std::string typeCode;
        std::uint32_t dataOffset = 0;
        std::uint32_t secondValue = 0;  // kept, not used
    };

    CSSSFileStorage() = default;
    ~CSSSFileStorage() override;
    CSSSFileStorage(const CSSSFileStorage&) = delete;
    CSSSFileStorage& operator=(const CSSSFileStorage&) = delete;

    // Opens the pack through parent and reads its index; false when the parent has no such file.
    bool Open(IStorage* parent, const char* packName);

    // Exact, case-sensitive key lookup.
    IStorageFile* OpenFile(const char* key) override;
    void CloseFile(IStorageFile* file) override { delete file; }
    // Keys in key order; with a null list, true at the first match.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;

    const std::map<std::string, IndexEntry>& GetIndex() const { return m_Index; }

private:
    void ReadIndex();
    // Leaves out, with one line, the entries whose content lies in the directory or in an
    // earlier entry's: each byte of the pack then belongs to one entry at most, so reading every
    // entry costs no more than reading the pack once (however many entries its directory lists).
    void DropOverlappingEntries(std::uint32_t directoryEnd);

    IStorageFile* m_pPackFile = nullptr;
    IStorage* m_pParent = nullptr;
    std::string m_PackName;
    std::map<std::string, IndexEntry> m_Index;
};

}  // namespace Storage
