// The program's XDG autostart entry: a .desktop file in the user's autostart folder
// (GetAutostartFolder) that starts it with its arguments at log-on. Off is "Hidden=true": the
// file is never deleted, and whatever else the user or the desktop keeps in it (other keys,
// translations, comments) stays. Every write replaces the file atomically; a file that cannot be
// understood (not UTF-8, too large, garbled, two Exec lines) is renamed aside before a new one is
// written, so no user file is lost.
// Does not: start anything, watch the folder, or read entries of other programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// The arguments as one command line in the Exec key's quoting: the program always in double
// quotes, other arguments quoted when they hold anything but plain characters; inside quotes
// '"', '`', '$' and '\' take a backslash. A shell reads it the same way.
std::string FormatCommandLine(const std::vector<std::string>& arguments);

// The value of an Exec key for the arguments: the command line with '%' written "%%", then with
// the escapes of a .desktop string value ("\\", "\n", "\t", "\r").
std::string FormatExecValue(const std::vector<std::string>& arguments);
// The arguments an Exec value stands for; nullopt when it cannot be read (an open quote, a
// backslash inside quotes before anything but '"', '`', '$' or '\', a lone '%' at the end).
// Field codes other than "%%" stay in the text as they are.
std::optional<std::vector<std::string>> ParseExecValue(std::string_view value);

// The entry's file: "<autostart folder>/<name>.desktop".
std::string GetAutostartEntryPath(const std::string& name);

// Whether the entry starts these arguments: true when the file exists and reads, "Hidden" is not
// "true", "X-GNOME-Autostart-enabled" is not "false" and Exec gives exactly the arguments (paths
// compared byte for byte). nullopt when there is no entry or it cannot be read (logged).
std::optional<bool> ReadAutostartEntry(const std::string& name,
                                       const std::vector<std::string>& arguments);

// Writes the entry with Exec for the arguments and "Hidden" for `on`. `title` is the Name of a
// new file. False, with one log line and the user's file untouched, when an argument is not UTF-8
// (a .desktop file holds only UTF-8), when the entry's path is a folder or when writing fails.
bool WriteAutostartEntry(const std::string& name, const std::string& title,
                         const std::vector<std::string>& arguments, bool on);

}  // namespace Platform
