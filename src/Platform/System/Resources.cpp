/*
 * Looks up resources in one read-only table linked into the program. The first call to need the
 * table decodes it into a list of entries, which the lookups, the listing and the page release
 * then share unchanged. The entries hold pointers into the table, so names and data are never
 * copied. Lookups scan the list in table order, and the first match wins.
 */
#include "Platform/System/Resources.h"

#include "Platform/System/LogSink.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

// The table the build generates (cmake/Resources.cmake); weak, so that a program that embeds no
// resources links and finds none.
extern "C" const unsigned char nd_resource_table[] __attribute__((weak));

namespace Platform {
namespace {

struct TableEntry {
    std::uint64_t nameOffset;
    std::uint64_t dataOffset;
    std::uint64_t size;
    std::uint32_t number;
    std::uint32_t flags;
};
static_assert(sizeof(TableEntry) == 32, "the layout cmake/Resources.cmake writes");

constexpr std::uint32_t kNumbered = 1;

struct Entry {
    const char* name;
    UINT number;
    bool numbered;
    Resource resource;
};

// Built on first use, so a caller running during static initialisation finds it complete. The list
// never changes afterwards, which keeps the Resource pointers handed out from it valid.
const std::vector<Entry>& Entries()
{
    static const std::vector<Entry> s_Entries = [] {
        std::vector<Entry> entries;
        const unsigned char* table = nd_resource_table;
        if (table == nullptr)
            return entries;
        std::uint32_t count = 0;
        std::memcpy(&count, table, sizeof(count));
        entries.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            TableEntry raw;
            // Entries start 8 bytes in, after the count, and their offsets run from the table's
            // start. Copying avoids reading wider integers through a byte array that promises no
            // alignment for them.
            std::memcpy(&raw, table + 8 + i * sizeof(TableEntry), sizeof(raw));
            entries.push_back({reinterpret_cast<const char*>(table + raw.nameOffset),
                               raw.number,
                               (raw.flags & kNumbered) != 0,
                               {table + raw.dataOffset, static_cast<DWORD>(raw.size)}});
        }
        return entries;
    }();
    return s_Entries;
}

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const auto lowerA = (*a >= 'A' && *a <= 'Z') ? *a - 'A' + 'a' : *a;
        const auto lowerB = (*b >= 'A' && *b <= 'Z') ? *b - 'A' + 'a' : *b;
        if (lowerA != lowerB)
            return false;
    }
    // The loop stops at the end of the shorter string, so this is true only when both end
    // together: "ab" does not match "abc".
    return *a == *b;
}

// "#" and decimal digits name a numbered resource; resource numbers are 16-bit.
bool ParseNumber(const char* name, UINT* number)
{
    if (name[0] != '#' || name[1] == '\0')
        return false;
    UINT value = 0;
    for (const char* p = name + 1; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<UINT>(*p - '0');
        // Checked at each digit, so value stays below 655,360 and cannot wrap however long the
        // name is. "#70000" fails here and is then looked up as a plain name.
        if (value > 0xFFFF)
            return false;
    }
    *number = value;
    return true;
}

}  // namespace

const Resource* FindNumberedResource(UINT number)
{
    for (const Entry& entry : Entries())
        if (entry.numbered && entry.number == number)
            return &entry.resource;
    return nullptr;
}

const Resource* FindResource(const char* name)
{
    if (name == nullptr)
        return nullptr;
    UINT number = 0;
    // A well-formed number is final: when no resource has it, the names are not tried.
    if (ParseNumber(name, &number))
        return FindNumberedResource(number);
    for (const Entry& entry : Entries())
        if (!entry.numbered && EqualNoCase(entry.name, name))
            return &entry.resource;
    return nullptr;
}

std::vector<std::string> ListResourceNames()
{
    std::vector<std::string> names;
    for (const Entry& entry : Entries())
        names.push_back(entry.numbered ? std::to_string(entry.number) : std::string(entry.name));
    return names;
}

const Resource* FindResourceA(const char* nameOrNumber)
{
    // A null pointer passes this test too and asks for number 0.
    if (IS_INTRESOURCE(nameOrNumber))
        return FindNumberedResource(
            static_cast<UINT>(reinterpret_cast<std::uintptr_t>(nameOrNumber)));
    return FindResource(nameOrNumber);
}

std::size_t ReleaseResourcePages()
{
    const std::vector<Entry>& entries = Entries();
    if (entries.empty())
        return 0;
    // The table, the names and the data lie together from the table's start on.
    auto begin = reinterpret_cast<std::uintptr_t>(nd_resource_table);
    std::uintptr_t end = begin;
    for (const Entry& entry : entries)
        end = std::max(end, reinterpret_cast<std::uintptr_t>(entry.resource.pData) +
                                entry.resource.size);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounds inwards, so pages shared with neighbouring data stay. With 4096-byte pages, 5000 to
    // 20000 becomes 8192 to 16384, and 8192 bytes are released.
    begin = (begin + page - 1) / page * page;
    end = end / page * page;
    // Data that fills no whole page leaves an empty or inverted range, and the subtraction below
    // would wrap.
    if (end <= begin)
        return 0;
    // The pages were never written, so dropping them loses nothing.
    if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) {
        LogLine("The embedded data's pages were not released: %s\n", std::strerror(errno));
        return 0;
    }
    return end - begin;
}

}  // namespace Platform
