#include "Audio/Playlist.h"

#include "Platform/System/OutsideFile.h"
#include "Utils/Log.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// Dropped entries named one by one in the log, per list; the rest are counted in one line, so
// that a list of a million missing files writes a dozen lines, not a million.
constexpr std::size_t kNamedDrops = 10;

// Why the entry is dropped, or "" when it is kept: a regular file, or a folder, which the lists
// keep as the user chose it (the player refuses it with a line when it comes to play it).
std::string WhyDropped(const std::string& path)
{
    std::string why = Platform::WhyNotRegularFile(path);
    std::error_code error;
    if (!why.empty() && std::filesystem::is_directory(path, error))
        why.clear();
    return why;
}

}  // namespace

bool ResolvePlaylistEntry(std::vector<std::string>& out, const std::string& folder,
                          const std::string& text)
{
    std::vector<std::string> named;  // the dropped entries named in the log
    std::size_t nUnnamed = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece[0] == '#')
            continue;
        const std::string inFolder = folder + piece;
        const std::string whyInFolder = WhyDropped(inFolder);
        if (whyInFolder.empty()) {
            out.push_back(inFolder);
            continue;
        }
        const std::string why = folder.empty() ? whyInFolder : WhyDropped(piece);
        if (why.empty()) {
            out.push_back(piece);
            continue;
        }
        if (std::find(named.begin(), named.end(), piece) != named.end())
            continue;
        if (named.size() == kNamedDrops) {
            ++nUnnamed;
            continue;
        }
        named.push_back(piece);
        // What the playlist's folder holds under that name says more than a missing file.
        const std::string& reason = whyInFolder != Platform::kNoSuchFile ? whyInFolder : why;
        LogPrint(&g_Log, "Playlist: entry \"%s\" dropped: %s\n", piece.c_str(), reason.c_str());
    }
    if (nUnnamed > 0)
        LogPrint(&g_Log, "Playlist: %zu more entries dropped\n", nUnnamed);
    return !out.empty();
}

bool LoadPlaylist(const std::string& path, std::vector<std::string>& out)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string bytes;
    const Platform::OutsideFileStatus status =
        Platform::ReadOutsideFile("Playlist", path, kMaxPlaylistFileBytes, &bytes);
    if (status == Platform::OutsideFileStatus::kMissing)
        LogPrint(&g_Log, "Playlist: \"%s\" not read: %s\n", path.c_str(), Platform::kNoSuchFile);
    if (status != Platform::OutsideFileStatus::kOpened)
        return !out.empty();
    std::string text;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Read as text: a CR LF line end is a line end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxPlaylistLineLength) {
            LogPrint(&g_Log,
                     "Playlist: \"%s\": line %zu is longer than %zu characters, the rest is "
                     "not read\n",
                     path.c_str(), lineNumber, kMaxPlaylistLineLength);
            break;
        }
        text += line.substr(0, line.find('\0'));
        text += '\n';
    }
    return ResolvePlaylistEntry(out, folder, text);
}

void JoinLines(const std::vector<std::string>& entries, std::string& out)
{
    for (const std::string& entry : entries) {
        out += entry;
        out += '\n';
    }
}

void SavePlaylist(const std::vector<std::string>& entries, const std::string& path)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const std::string& entry : entries) {
        file << entry << "\r\n";
        file.flush();
    }
}
