// Arbitrary bytes as a playlist: as the "PlayList" value, and as a playlist file (M3U, PLS or
// garbage) read from disk. Every entry kept must be a regular file or a folder, and nothing
// faults.
#include "Audio/Playlist.h"
#include "Platform/System/OutsideFile.h"
#include "Utils/Log.h"

#include "Support/FuzzInputFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void CheckEntries(const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries) {
        std::error_code error;
        if (!Platform::WhyNotRegularFile(entry).empty() &&
            !std::filesystem::is_directory(entry, error))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    g_Log.SetLineBudget(0);  // keep the log's memory from growing over millions of runs
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> entries;
    ResolvePlaylistEntry(entries, "", text);
    CheckEntries(entries);

    const CFuzzInputFile file("playlist.m3u", data, size);
    if (!file.IsWritten())
        return 0;
    entries.clear();
    LoadPlaylist(file.Path(), entries);
    CheckEntries(entries);
    return 0;
}
