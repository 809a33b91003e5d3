#include "Utils/DiskStorage.h"

#include "Platform/System/OutsideFile.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace Storage {
namespace {

bool PathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The entry of folder whose name equals name without regard to case; "" when there is none.
std::string FindEntryNoCase(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return {};
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

CDiskFile::~CDiskFile()
{
    std::fclose(m_pStream);
}

std::uint32_t CDiskFile::GetSize()
{
    const long position = std::ftell(m_pStream);
    std::fseek(m_pStream, 0, SEEK_END);
    const long size = std::ftell(m_pStream);
    std::fseek(m_pStream, position, SEEK_SET);
    return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}

void CDiskFile::Read(void* buffer, std::uint32_t size)
{
    const size_t read = size > 0 ? std::fread(buffer, 1, size, m_pStream) : 0;
    if (read < size)
        std::memset(static_cast<BYTE*>(buffer) + read, 0, size - read);
}

std::uint32_t CDiskFile::Tell()
{
    const long position = std::ftell(m_pStream);
    return position > 0 ? static_cast<std::uint32_t>(position) : 0;
}

void CDiskFile::Seek(std::uint32_t position)
{
    std::fseek(m_pStream, static_cast<long>(position), SEEK_SET);
}

const void* CDiskFile::MapBytes(std::uint32_t size)
{
    m_MappedCopy.reset();
    const std::uint32_t position = Tell();
    const std::uint32_t fileSize = GetSize();
    if (position > fileSize || size > fileSize - position)
        return nullptr;
    m_MappedCopy = std::make_unique<BYTE[]>(size > 0 ? size : 1);
    Read(m_MappedCopy.get(), size);
    Seek(position);
    return m_MappedCopy.get();
}

void CDiskStorage::SetDirectory(const char* path)
{
    m_Directory = path != nullptr ? path : "";
    std::replace(m_Directory.begin(), m_Directory.end(), '\\', '/');
    if (!m_Directory.empty() && m_Directory.back() != '/')
        m_Directory += '/';
}

std::string CDiskStorage::ResolvePath(const char* name) const
{
    if (name == nullptr || name[0] == '\0')
        return {};
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::vector<std::string> parts;
    for (size_t start = 0; start <= relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    const bool absolute = relative[0] == '/';
    if (absolute || std::find(parts.begin(), parts.end(), "..") != parts.end()) {
        LogPrint(&g_Log, "Storage: file name \"%s\" leaves the folder \"%s\": refused\n", name,
                 m_Directory.c_str());
        return {};
    }
    std::string exact = m_Directory + relative;
    if (PathExists(exact))
        return exact;
    // Windows finds names without regard to case: look for each missing part that way.
    std::string path = m_Directory;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        if (!part.empty() && !PathExists(path + part)) {
            part = FindEntryNoCase(path, part);
            if (part.empty())
                return exact;
        }
        path += part;
        if (i + 1 < parts.size())
            path += '/';
    }
    return path;
}

IStorageFile* CDiskStorage::OpenFile(const char* name)
{
    const std::string path = ResolvePath(name);
    if (path.empty())
        return nullptr;
    // Sizes and offsets of storage files are 32-bit.
    Platform::COutsideFile file;
    if (Platform::OpenOutsideFile("CDiskStorage::OpenFile", path, UINT32_MAX, &file) !=
        Platform::OutsideFileStatus::kOpened)
        return nullptr;
    FILE* stream = file.ReleaseToStream();
    return stream != nullptr ? new CDiskFile(stream) : nullptr;
}

bool CDiskStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    Platform::CRegex regex;
    if (!CompileNamePattern(pattern, &regex))
        return false;
    DIR* dir = ::opendir(m_Directory.empty() ? "." : m_Directory.c_str());
    if (dir == nullptr)
        return false;
    if (names == nullptr) {
        ::closedir(dir);
        return true;
    }
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(dir))
        entries.emplace_back(entry->d_name);
    ::closedir(dir);
    // readdir has no order of its own; byte order makes the answer the same on every machine.
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries)
        if (regex.FullMatch(entry))
            names->push_back(entry);
    return true;
}

std::int64_t CDiskStorage::GetFileTime(const char* name)
{
    const std::string path = ResolvePath(name);
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return 0;
    return static_cast<std::int64_t>(info.st_mtime);
}

}  // namespace Storage
