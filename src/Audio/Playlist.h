// Playlists: the user's music as a list of file paths, in playlist files (one path a line, lines
// starting with "#" are comments, as in M3U) and in the "PlayList" registry value (every entry
// followed by "\n"). Only entries that are regular files or folders are kept: each other entry
// (missing, a FIFO, a device) is dropped. A list names its first ten dropped entries in the log,
// one line each however often each is named, and counts the rest in one line.
// A relative entry of a playlist file is looked up in the playlist's folder first, then in the
// current folder. Paths use '/'; an entry is tested exactly as written (a Windows path such as
// "C:\Music\a.ogg" names no file here and is dropped).
// Does not: read PLS files' keys or extended-M3U titles (they are comment or garbage lines),
// or follow playlists named inside playlists.
#pragma once

#include <string>
#include <vector>

// Longest line of a playlist file; a longer line ends the reading (with a line).
inline constexpr std::size_t kMaxPlaylistLineLength = 2022;
// Largest playlist file read; a larger one, or anything but a regular file, is refused.
inline constexpr std::size_t kMaxPlaylistFileBytes = 16 << 20;

// Appends the existing entries of the playlist file to out; true when out is not empty after.
bool LoadPlaylist(const std::string& path, std::vector<std::string>& out);
// Appends the existing entries of the text (pieces between "\n") to out; folder is put in front
// of each piece first. True when out is not empty after.
bool ResolvePlaylistEntry(std::vector<std::string>& out, const std::string& folder,
                          const std::string& text);
// Appends each entry and "\n" to out: the text of the "PlayList" value.
void JoinLines(const std::vector<std::string>& entries, std::string& out);
// Writes the entries as a playlist file, one a line (CR LF). Failures are not reported.
void SavePlaylist(const std::vector<std::string>& entries, const std::string& path);
