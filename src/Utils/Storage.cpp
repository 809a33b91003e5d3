#include "Utils/Storage.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Storage {

bool CompileNamePattern(const char* pattern, Platform::CRegex* out)
{
    *out = Platform::CRegex(pattern != nullptr ? pattern : "", "Storage: file name pattern",
                            Platform::RegexCase::kInsensitive);
    return out->IsValid();
}

void CMemoryFile::Read(void* buffer, std::uint32_t size)
{
    const std::uint32_t available = m_Position < m_Size ? m_Size - m_Position : 0;
    const std::uint32_t copied = std::min(size, available);
    if (copied > 0)
        std::memcpy(buffer, m_pData + m_Position, copied);
    if (copied < size)
        std::memset(static_cast<BYTE*>(buffer) + copied, 0, size - copied);
    m_Position += copied;
}

const void* CMemoryFile::MapBytes(std::uint32_t size)
{
    if (m_Position > m_Size || size > m_Size - m_Position)
        return nullptr;
    return m_pData + m_Position;
}

void CMetaStorage::AddStorage(IStorage* storage, bool atFront)
{
    if (atFront)
        m_Storages.insert(m_Storages.begin(), storage);
    else
        m_Storages.push_back(storage);
}

void CMetaStorage::RemoveStorage(IStorage* storage)
{
    for (auto it = m_OpenFiles.begin(); it != m_OpenFiles.end();) {
        if (it->second == storage) {
            storage->CloseFile(it->first);
            it = m_OpenFiles.erase(it);
        } else {
            ++it;
        }
    }
    const auto found = std::find(m_Storages.begin(), m_Storages.end(), storage);
    if (found != m_Storages.end())
        m_Storages.erase(found);
}

IStorageFile* CMetaStorage::OpenFile(const char* name)
{
    for (IStorage* storage : m_Storages) {
        if (IStorageFile* file = storage->OpenFile(name)) {
            m_OpenFiles[file] = storage;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::CloseFile(IStorageFile* file)
{
    const auto found = m_OpenFiles.find(file);
    if (found == m_OpenFiles.end())
        return;
    found->second->CloseFile(file);
    m_OpenFiles.erase(found);
}

bool CMetaStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    bool any = false;
    for (IStorage* storage : m_Storages)
        any = storage->FindFiles(pattern, names) || any;
    return any;
}

std::int64_t CMetaStorage::GetFileTime(const char* name)
{
    for (IStorage* storage : m_Storages)
        if (const std::int64_t time = storage->GetFileTime(name); time != 0)
            return time;
    return 0;
}

IStorageFile* CResourceStorage::OpenFile(const char* name)
{
    const Platform::Resource* resource = Platform::FindResource(name);
    return resource != nullptr ? new CResourceFile(*resource) : nullptr;
}

bool CResourceStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    if (m_NameCache.empty())
        m_NameCache = Platform::ListResourceNames();
    Platform::CRegex regex;
    if (!CompileNamePattern(pattern, &regex))
        return false;
    bool any = false;
    for (const std::string& name : m_NameCache) {
        if (!regex.FullMatch(name))
            continue;
        if (names == nullptr)
            return true;
        names->push_back(name);
        any = true;
    }
    return any;
}

}  // namespace Storage

namespace {

std::unique_ptr<Storage::CMainStorage>& MainStorageHolder()
{
    static std::unique_ptr<Storage::CMainStorage> s_Storage;
    return s_Storage;
}

}  // namespace

Storage::CMainStorage* GetMainStorage()
{
    auto& holder = MainStorageHolder();
    if (!holder)
        holder = std::make_unique<Storage::CMainStorage>();
    return holder.get();
}

void SetMainStorage(Storage::CMainStorage* storage)
{
    if (storage != MainStorageHolder().get())
        MainStorageHolder().reset(storage);
}

Storage::CMainStorage* PeekMainStorage()
{
    return MainStorageHolder().get();
}
