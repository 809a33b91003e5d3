// Replacing a user's file so that it is never lost or torn: the new text goes to a temporary file
// beside it, reaches the disk, and is renamed over the old one; a crash leaves either the old file
// or the new one. A file that cannot be understood is renamed aside rather than overwritten.
// Does not: lock (callers that share a file with other processes hold their own lock), or log.
#pragma once

#include <string>

namespace Platform {

// Writes `text` as the new content of `path` (mode 0600 when the file is new); false, with the
// old file untouched, when any step fails.
bool ReplaceFileAtomically(const std::string& path, const std::string& text);

// Renames `path` to "<path>.broken-<local time>" beside it (with "-<n>" added while that name is
// taken); the new name, or "" with errno set when the rename failed.
std::string MoveFileAside(const std::string& path);

}  // namespace Platform
