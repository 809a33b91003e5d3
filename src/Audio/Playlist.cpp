#include "Audio/Playlist.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace {

// Anything that exists counts, folders included.
bool Exists(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

}  // namespace

bool ResolvePlaylistEntry(std::vector<std::string>& out, const std::string& folder,
                          const std::string& text)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece[0] == '#')
            continue;
        if (Exists(folder + piece))
            out.push_back(folder + piece);
        else if (Exists(piece))
            out.push_back(piece);
    }
    return !out.empty();
}

bool LoadPlaylist(const std::string& path, std::vector<std::string>& out)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string text;
    std::ifstream file(path, std::ios::binary);
    // Room for the longest line and a CR: a longer line fails the read and ends it, so a file
    // of garbage never makes one huge line in memory.
    std::vector<char> buffer(kMaxPlaylistLineLength + 2);
    while (file.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        std::string line(buffer.data());
        // Read as text: a CR LF line end is a line end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxPlaylistLineLength)
            break;
        text += line;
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
