// Arbitrary bytes as a playlist: as the "PlayList" value, and as a playlist file (M3U, PLS or
// garbage) read from disk. Every entry kept must be a regular file, and nothing faults.
#include "Audio/Playlist.h"
#include "Platform/System/OutsideFile.h"
#include "Utils/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void CheckEntries(const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries)
        if (!Platform::WhyNotRegularFile(entry).empty())
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const std::string s_Path =
        "/tmp/nd-fuzz-playlist-" + std::to_string(::getpid()) + ".m3u";
    g_Log.SetLineBudget(0);  // keep the log's memory from growing over millions of runs
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> entries;
    ResolvePlaylistEntry(entries, "", text);
    CheckEntries(entries);

    std::FILE* file = std::fopen(s_Path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    entries.clear();
    LoadPlaylist(s_Path, entries);
    CheckEntries(entries);
    std::remove(s_Path.c_str());
    return 0;
}
