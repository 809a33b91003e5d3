#include "Utils/PackStorage.h"

#include "Utils/Log.h"

#include <algorithm>

namespace Storage {
namespace {

// Reads little-endian fields from a byte range, failing instead of reading past its end.
class CReader {
public:
    CReader(const BYTE* data, size_t size) : m_pData(data), m_Size(size) {}

    bool U16(std::uint16_t* value)
    {
        if (m_Size - m_Position < 2)
            return false;
        *value = static_cast<std::uint16_t>(m_pData[m_Position] | m_pData[m_Position + 1] << 8);
        m_Position += 2;
        return true;
    }
    bool U32(std::uint32_t* value)
    {
        std::uint16_t low = 0;
        std::uint16_t high = 0;
        if (m_Size - m_Position < 4 || !U16(&low) || !U16(&high))
            return false;
        *value = static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(high) << 16;
        return true;
    }
    bool Text(std::string* text)
    {
        std::uint16_t length = 0;
        if (!U16(&length) || m_Size - m_Position < length)
            return false;
        text->assign(reinterpret_cast<const char*>(m_pData) + m_Position, length);
        m_Position += length;
        return true;
    }

private:
    const BYTE* m_pData;
    size_t m_Size;
    size_t m_Position = 0;
};

std::string KeyOf(const std::string& name, const std::string& typeCode)
{
    static const std::pair<const char*, const char*> s_Words[] = {{"GO", "object"},
                                                                  {"C", "camera"},
                                                                  {"L", "light"},
                                                                  {"M", "material"},
                                                                  {"Env", "environment"}};
    for (const auto& [code, word] : s_Words)
        if (typeCode == code)
            return name + "+" + word;
    return name;
}

std::uint32_t ReadU32(IStorageFile* file)
{
    BYTE bytes[4];
    file->Read(bytes, sizeof(bytes));
    std::uint32_t value = 0;
    CReader(bytes, sizeof(bytes)).U32(&value);
    return value;
}

}  // namespace

CSSSFileStorage::~CSSSFileStorage()
{
    if (m_pPackFile != nullptr)
        m_pParent->CloseFile(m_pPackFile);
}

bool CSSSFileStorage::Open(IStorage* parent, const char* packName)
{
    m_pParent = parent;
    m_pPackFile = parent->OpenFile(packName);
    if (m_pPackFile == nullptr)
        return false;
    m_PackName = packName;
    ReadIndex();
    return true;
}

void CSSSFileStorage::ReadIndex()
{
    const std::uint32_t packSize = m_pPackFile->GetSize();
    if (packSize < 4) {
        LogPrint(&g_Log, "Pack \"%s\": too short to hold a directory\n", m_PackName.c_str());
        return;
    }
    const std::uint32_t directoryLength = ReadU32(m_pPackFile);
    if (directoryLength > packSize - 4) {
        LogPrint(&g_Log, "Pack \"%s\": directory of %u bytes runs past the end of the pack\n",
                 m_PackName.c_str(), directoryLength);
        return;
    }
    std::vector<BYTE> directory(directoryLength);
    m_pPackFile->Read(directory.data(), directoryLength);

    CReader reader(directory.data(), directory.size());
    std::uint16_t count = 0;
    if (!reader.U16(&count)) {
        LogPrint(&g_Log, "Pack \"%s\": directory has no entry count\n", m_PackName.c_str());
        return;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        IndexEntry entry;
        if (!reader.Text(&entry.name) || !reader.Text(&entry.typeCode) ||
            !reader.U32(&entry.dataOffset) || !reader.U32(&entry.secondValue)) {
            LogPrint(&g_Log, "Pack \"%s\": directory entry %u runs past the end of the directory\n",
                     m_PackName.c_str(), i);
            break;
        }
        if (entry.dataOffset > packSize - 4) {
            LogPrint(&g_Log, "Pack \"%s\": entry \"%s\" starts past the end of the pack: skipped\n",
                     m_PackName.c_str(), entry.name.c_str());
            continue;
        }
        m_Index[KeyOf(entry.name, entry.typeCode)] = std::move(entry);
    }
    DropOverlappingEntries(4 + directoryLength);
}

void CSSSFileStorage::DropOverlappingEntries(std::uint32_t directoryEnd)
{
    struct Extent {
        std::uint64_t begin;
        std::uint64_t end;  // past the length field and the content, at most the pack's end
        std::map<std::string, IndexEntry>::iterator entry;
    };
    const std::uint64_t packSize = m_pPackFile->GetSize();
    std::vector<Extent> extents;
    extents.reserve(m_Index.size());
    for (auto entry = m_Index.begin(); entry != m_Index.end(); ++entry) {
        const std::uint32_t offset = entry->second.dataOffset;
        m_pPackFile->Seek(offset);
        const std::uint64_t end = std::uint64_t{offset} + 4 + ReadU32(m_pPackFile);
        extents.push_back({offset, std::min(end, packSize), entry});
    }
    // Of entries at one offset, the first key keeps its place.
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    std::vector<std::map<std::string, IndexEntry>::iterator> overlapping;
    std::uint64_t claimedEnd = directoryEnd;
    for (const Extent& extent : extents) {
        if (extent.begin < claimedEnd)
            overlapping.push_back(extent.entry);
        else
            claimedEnd = extent.end;
    }
    if (overlapping.empty())
        return;
    LogPrint(&g_Log,
             "Pack \"%s\": %zu entries, the first \"%s\", lie in the directory or in another "
             "entry: skipped\n",
             m_PackName.c_str(), overlapping.size(), overlapping.front()->second.name.c_str());
    for (const auto entry : overlapping)
        m_Index.erase(entry);
}

IStorageFile* CSSSFileStorage::OpenFile(const char* key)
{
    if (key == nullptr)
        return nullptr;
    const auto found = m_Index.find(key);
    if (found == m_Index.end())
        return nullptr;
    const IndexEntry& entry = found->second;
    m_pPackFile->Seek(entry.dataOffset);
    const std::uint32_t length = ReadU32(m_pPackFile);
    if (length > m_pPackFile->GetSize() - entry.dataOffset - 4) {
        LogPrint(&g_Log, "Pack \"%s\": entry \"%s\" of %u bytes runs past the end of the pack\n",
                 m_PackName.c_str(), key, length);
        return nullptr;
    }
    std::vector<BYTE> data(length);
    m_pPackFile->Read(data.data(), length);
    return new CSSSFile(std::move(data));
}

bool CSSSFileStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    Platform::CRegex regex;
    if (!CompileNamePattern(pattern, &regex))
        return false;
    bool any = false;
    for (const auto& [key, entry] : m_Index) {
        if (!regex.FullMatch(key))
            continue;
        if (names == nullptr)
            return true;
        names->push_back(key);
        any = true;
    }
    return any;
}

}  // namespace Storage
