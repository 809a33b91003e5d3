// The .desktop format as the XDG Desktop Entry rules give it: "Key=Value" lines in groups, '#'
// comments, string values with backslash escapes, and the Exec key's own quoting and field codes
// on top of those escapes.
#include "Platform/Shell/Autostart.h"

#include "Platform/System/AtomicFile.h"
#include "Platform/System/CodePage.h"
#include "Platform/System/LogSink.h"
#include "Platform/System/OutsideFile.h"
#include "Platform/System/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>

namespace Platform {
namespace {

constexpr const char* kGroup = "[Desktop Entry]";
// Far above any real entry; a larger file is not one of ours.
constexpr std::uint64_t kMaxEntryBytes = 64 * 1024;

// Decides by a list of harmless characters, so anything unforeseen gets quoted. '=' and '%' are
// not on it: "--size=2" is written in quotes, "-s" is not.
bool IsPlainArgument(const std::string& argument)
{
    if (argument.empty())
        return false;
    for (const char c : argument) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || std::strchr("/._+,:@-", c);
        if (!plain)
            return false;
    }
    return true;
}

// Wraps the argument in double quotes and puts a backslash before the four characters that stay
// special inside them: a"b becomes "a\"b". An empty argument becomes "", which keeps its place in
// the command line.
std::string QuoteArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (std::strchr("\"`$\\", c))
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// The outer of the two escape layers, applied after any Exec quoting. A raw newline would end the
// key's line and turn the rest of the value into a line of its own.
std::string EscapeStringValue(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// An unknown escape stays as it stands: the Exec quoting after it then decides.
std::string UnescapeStringValue(std::string_view value)
{
    // One pass from left to right, so a pair of backslashes is used up together: two backslashes
    // and an 'n' give one backslash and an 'n', not a newline. A single backslash at the very end
    // is kept.
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case '\\':
            text += '\\';
            break;
        default:
            text += '\\';
            text += value[i];
        }
    }
    return text;
}

// The [Desktop Entry] group of an entry file, with its lines kept for rewriting.
struct DesktopFile {
    // Raw text without the newline; blanks and a carriage return at the end stay, so untouched
    // lines are written back as they were.
    std::vector<std::string> lines;
    std::map<std::string, size_t> keyLines;  // key -> its line, within the group
    size_t insertAt = 0;                     // after the group's last key line
};

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Splits the text into lines, keeps each one and indexes the keys of the [Desktop Entry] group. On
// failure it returns nullopt and sets the problem, which the writer takes as a reason to move the
// file aside, so a doubtful file is refused here rather than half understood.
std::optional<DesktopFile> ParseDesktopFile(const std::string& text, std::string* problem)
{
    if (!IsUtf8(text)) {
        *problem = "not UTF-8 text";
        return std::nullopt;
    }
    DesktopFile file;
    bool inGroup = false;
    bool seenGroup = false;
    bool seenAnyGroup = false;
    for (size_t begin = 0; begin < text.size();) {
        // The last line may lack its newline; the end is then the text's size. A newline at the
        // end of the text starts no further empty line.
        const size_t end = std::min(text.find('\n', begin), text.size());
        file.lines.emplace_back(text, begin, end - begin);
        begin = end + 1;
        const std::string_view line = Trim(file.lines.back());
        const size_t index = file.lines.size() - 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (line == kGroup && seenGroup) {
                *problem = "two [Desktop Entry] groups";
                return std::nullopt;
            }
            inGroup = line == kGroup;
            seenGroup |= inGroup;
            seenAnyGroup = true;
            // A group without keys takes its first new key directly below the header.
            if (inGroup)
                file.insertAt = index + 1;
            continue;
        }
        const size_t equals = line.find('=');
        // Lines of other groups are checked for their form too, though their keys are not
        // recorded. A key above the first group makes the file unusable.
        if (equals == std::string_view::npos || !seenAnyGroup ||
            Trim(line.substr(0, equals)).empty()) {
            *problem = "line " + std::to_string(index + 1) + " is neither a key nor a group";
            return std::nullopt;
        }
        if (!inGroup)
            continue;
        const std::string key(Trim(line.substr(0, equals)));
        // With two lines for one key it would be unclear which one counts, and a rewrite would
        // change just one of them. "Name" and "Name[de]" are different keys and may stand
        // together.
        if (!file.keyLines.emplace(key, index).second) {
            *problem = "two " + key + " lines";
            return std::nullopt;
        }
        file.insertAt = index + 1;
    }
    if (!seenGroup) {
        *problem = "no [Desktop Entry] group";
        return std::nullopt;
    }
    return file;
}

// Gives the value still escaped, without the blanks around it. The split is at the first '=', so
// "Exec=play --size=2" gives "play --size=2".
std::optional<std::string> ValueOf(const DesktopFile& file, const std::string& key)
{
    const auto found = file.keyLines.find(key);
    if (found == file.keyLines.end())
        return std::nullopt;
    const std::string& line = file.lines[found->second];
    return std::string(Trim(std::string_view(line).substr(line.find('=') + 1)));
}

// Takes a value that is already escaped. An existing key is replaced in its own line, so the order
// of the file stays; a new one goes in at the insertion point, because at the end of the file it
// could land in another group.
void SetValue(DesktopFile& file, const std::string& key, const std::string& value)
{
    const auto found = file.keyLines.find(key);
    if (found != file.keyLines.end()) {
        file.lines[found->second] = key + "=" + value;
        return;
    }
    file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(file.insertAt),
                      key + "=" + value);
    for (auto& [other, line] : file.keyLines) {
        if (line >= file.insertAt)
            ++line;
    }
    // The new line took the old insertion point, and the next new key goes below it: in a fresh
    // file of three lines Exec gets index 3, TryExec 4 and Hidden 5.
    file.keyLines.emplace(key, file.insertAt++);
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The writer treats the kinds differently: it creates a missing entry, refuses a path that is not
// a regular file, and moves an unreadable file aside.
enum class EntryRead { kMissing, kNotAFile, kUnreadable, kRead };

// Reads the entry file; `problem` says why it is not a usable one.
EntryRead ReadEntryFile(const std::string& path, std::optional<DesktopFile>* file,
                        std::string* problem)
{
    // Comes before any reading, so that a folder or another special file is not opened as an
    // entry.
    const std::string why = WhyNotRegularFile(path);
    if (why == kNoSuchFile)
        return EntryRead::kMissing;
    if (!why.empty()) {
        *problem = why;
        return EntryRead::kNotAFile;
    }
    std::error_code error;
    if (std::filesystem::file_size(path, error) > kMaxEntryBytes) {
        *problem = "larger than " + std::to_string(kMaxEntryBytes) + " bytes";
        return EntryRead::kUnreadable;
    }
    std::string text;
    if (ReadOutsideFile("Autostart entry", path, kMaxEntryBytes, &text) !=
        OutsideFileStatus::kOpened) {
        *problem = "cannot be read";
        return EntryRead::kUnreadable;
    }
    *file = ParseDesktopFile(text, problem);
    return *file ? EntryRead::kRead : EntryRead::kUnreadable;
}

}  // namespace

std::string FormatCommandLine(const std::vector<std::string>& arguments)
{
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += ' ';
        // The program is quoted even when it is plain: {"/usr/bin/play", "-s", "a b"} gives
        // "/usr/bin/play" -s "a b".
        line += i > 0 && IsPlainArgument(arguments[i]) ? arguments[i] : QuoteArgument(arguments[i]);
    }
    return line;
}

// The order mirrors the reader: quoting first, then "%%", then the string escapes, which the
// reader undoes first. A backslash in an argument is doubled by the quoting and again by the
// escapes, so a\b is stored with four backslashes.
std::string FormatExecValue(const std::vector<std::string>& arguments)
{
    std::string withFieldCodes;
    for (const char c : FormatCommandLine(arguments))
        withFieldCodes += c == '%' ? std::string("%%") : std::string(1, c);
    return EscapeStringValue(withFieldCodes);
}

std::optional<std::vector<std::string>> ParseExecValue(std::string_view value)
{
    const std::string text = UnescapeStringValue(value);
    std::vector<std::string> arguments;
    // Empty and "begun but without characters" differ: a pair of quotes begins an argument, so ""
    // yields an empty one, while a run of blanks yields none.
    std::optional<std::string> current;  // the argument being read, when one has begun
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Tested before the quotes, since the writer doubles '%' inside and outside them alike.
        // "50%%" reads as 50%, while a field code such as %U is taken over whole.
        if (c == '%') {
            if (i + 1 == text.size())
                return std::nullopt;
            current = current.value_or("") + (text[i + 1] == '%' ? "%" : text.substr(i, 2));
            ++i;
        } else if (quoted && c == '\\') {
            if (i + 1 == text.size() || !std::strchr("\"`$\\", text[i + 1]))
                return std::nullopt;
            *current += text[++i];
        } else if (c == '"') {
            quoted = !quoted;
            // A quote does not end the argument, so adjoining parts join: a"b c"d is the one
            // argument ab cd.
            current = current.value_or("");
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
            if (current)
                arguments.push_back(*current);
            current.reset();
        } else {
            current = current.value_or("") + c;
        }
    }
    if (quoted)
        return std::nullopt;
    if (current)
        arguments.push_back(*current);
    return arguments;
}

std::string GetAutostartEntryPath(const std::string& name)
{
    return GetAutostartFolder() + "/" + name + ".desktop";
}

std::optional<bool> ReadAutostartEntry(const std::string& name,
                                       const std::vector<std::string>& arguments)
{
    const std::string path = GetAutostartEntryPath(name);
    std::optional<DesktopFile> file;
    std::string problem;
    // A missing entry is normal and stays silent; the other failures are logged, though the caller
    // gets nullopt for both.
    switch (ReadEntryFile(path, &file, &problem)) {
    case EntryRead::kMissing:
        return std::nullopt;
    case EntryRead::kNotAFile:
    case EntryRead::kUnreadable:
        LogLine("Autostart entry \"%s\" cannot be read: %s\n", path.c_str(), problem.c_str());
        return std::nullopt;
    case EntryRead::kRead:
        break;
    }
    const std::optional<std::string> exec = ValueOf(*file, "Exec");
    const std::optional<std::vector<std::string>> started =
        exec ? ParseExecValue(*exec) : std::nullopt;
    // A missing key compares unequal to either text, so an entry without them counts as on. A
    // missing or unreadable Exec leaves no arguments to compare and gives false, not nullopt.
    return ValueOf(*file, "Hidden") != "true" &&
           ValueOf(*file, "X-GNOME-Autostart-enabled") != "false" && started == arguments;
}

bool WriteAutostartEntry(const std::string& name, const std::string& title,
                         const std::vector<std::string>& arguments, bool on)
{
    const std::string path = GetAutostartEntryPath(name);
    // Checked before the file is touched: the reader refuses text that is not UTF-8, so such an
    // entry would be moved aside at the next write.
    for (const std::string& argument : arguments) {
        if (!IsUtf8(argument)) {
            LogLine("Autostart entry \"%s\" not written: the command line is not UTF-8 text\n",
                    path.c_str());
            return false;
        }
    }
    std::optional<DesktopFile> file;
    std::string problem;
    switch (ReadEntryFile(path, &file, &problem)) {
    case EntryRead::kNotAFile:
        LogLine("Autostart entry \"%s\" not written: %s\n", path.c_str(), problem.c_str());
        return false;
    case EntryRead::kUnreadable: {
        // The rename must succeed before a new file is written, or the replacement would destroy
        // the user's file.
        const std::string aside = MoveFileAside(path);
        if (aside.empty()) {
            LogLine("Autostart entry \"%s\" cannot be read (%s) nor renamed: %s\n", path.c_str(),
                    problem.c_str(), std::strerror(errno));
            return false;
        }
        LogLine("Autostart entry \"%s\" cannot be read (%s): kept as \"%s\"\n", path.c_str(),
                problem.c_str(), aside.c_str());
        break;
    }
    case EntryRead::kMissing:
    case EntryRead::kRead:
        break;
    }
    // Reached without a file when there was none or it was just moved aside. The indexes must
    // match the lines above: the header is 0, Type 1, Name 2, and 3 is where the next key goes.
    if (!file) {
        file = DesktopFile{{kGroup, "Type=Application", "Name=" + EscapeStringValue(title)},
                           {{"Type", 1}, {"Name", 2}},
                           3};
    }
    // Written when switching off too, so the arguments are kept current in either state.
    SetValue(*file, "Exec", FormatExecValue(arguments));
    // A session skips an entry whose program is gone, so an uninstalled player starts nothing.
    if (!arguments.empty())
        SetValue(*file, "TryExec", EscapeStringValue(arguments.front()));
    SetValue(*file, "Hidden", on ? "false" : "true");
    // Left at "false", this key would keep the entry off despite Hidden=false. It is changed where
    // it exists but not added, and switching off needs Hidden alone.
    if (on && ValueOf(*file, "X-GNOME-Autostart-enabled"))
        SetValue(*file, "X-GNOME-Autostart-enabled", "true");

    // The folder has to exist before the file can be put into it; if it cannot be made, no write
    // is tried.
    if (!EnsureFolder(GetAutostartFolder()) ||
        !ReplaceFileAtomically(path, JoinLines(file->lines))) {
        LogLine("Autostart entry \"%s\" cannot be written: %s\n", path.c_str(),
                std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace Platform
