/*
 * Works out where the program lives and which per-user folders it uses, from environment
 * variables, the password database, the user-dirs file and /proc. XdgBaseFolder is the common
 * root: the config, state and autostart paths and the place of user-dirs.dirs are all built on it.
 * The pictures folder is chosen by testing candidates on disk, while the XDG getters only put
 * strings together, so their result may not exist until EnsureFolder has made it.
 */
#include "Platform/System/Paths.h"

#include "Platform/System/OutsideFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

// A user-dirs file names a dozen folders; a larger one is not read.
constexpr std::uint64_t kMaxUserDirsFileBytes = 64 * 1024;

std::string HomeFolder()
{
    // Only an absolute HOME counts here; the password entry comes next and /tmp last, so the
    // caller has a base to append to even without a home.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/tmp";
}

// The XDG base folder the variable names, without a trailing '/'; a relative or empty value is
// ignored, as the XDG rules say, for the default below the home folder.
std::string XdgBaseFolder(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    std::string base = (value != nullptr && value[0] == '/')
                           ? std::string(value)
                           : HomeFolder() + "/" + fallbackBelowHome;
    // Callers append "/" and a name, so "/home/a/cfg//" becomes "/home/a/cfg"; the size test keeps
    // a bare "/" whole.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

std::string XdgProductFolder(const char* variable, const char* fallbackBelowHome)
{
    return XdgBaseFolder(variable, fallbackBelowHome) + "/" + kProductFolderName;
}

std::string GetEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The pictures folder named in the XDG user-dirs file ("$HOME/..." or an absolute path).
std::string ReadUserDirsPictures(const std::string& home)
{
    std::string text;
    ReadOutsideFile("user-dirs.dirs",
                    XdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs",
                    kMaxUserDirsFileBytes, &text);
    std::istringstream lines(text);
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=";
    while (std::getline(lines, line)) {
        // The key must stand at the very start of the line, so a line commented out with '#' is
        // passed over.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        // The length test keeps a single quote mark from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home "/home/a", the value "$HOME/Bilder" becomes "/home/a/Bilder". The first line
        // with the key decides, even when its value turns out unusable.
        if (value.compare(0, 5, "$HOME") == 0)
            return home + value.substr(5);
        return value.size() > 0 && value[0] == '/' ? value : "";
    }
    return "";
}

bool IsFolder(const std::string& path)
{
    // With an error_code, a path that cannot be examined counts as no folder instead of throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

std::string GetPicturesFolder()
{
    const std::string home = GetEnvironment("HOME");
    // An empty entry fails IsFolder and so drops out; without HOME only XDG_PICTURES_DIR is left
    // before ".".
    for (const std::string& candidate :
         {GetEnvironment("XDG_PICTURES_DIR"), home.empty() ? "" : ReadUserDirsPictures(home),
          home.empty() ? "" : home + "/Pictures", home}) {
        if (IsFolder(candidate))
            return WithoutTrailingSlash(candidate);
    }
    return ".";
}

std::string GetProgramPath()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    // readlink writes no terminating null, so the length it returned bounds the string.
    return std::string(path, static_cast<size_t>(length));
}

std::string GetProgramFolder()
{
    const std::string program = GetProgramPath();
    // "/opt/app/run" gives "/opt/app"; an unknown program path stays "".
    return program.substr(0, program.find_last_of('/'));
}

std::string GetProductConfigFolder()
{
    return XdgProductFolder("XDG_CONFIG_HOME", ".config");
}

std::string GetProductStateFolder()
{
    return XdgProductFolder("XDG_STATE_HOME", ".local/state");
}

std::string GetAutostartFolder()
{
    return XdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/autostart";
}

bool EnsureFolder(const std::string& path)
{
    // The search starts at 1 to step over the root slash: "/a/b" makes "/a", then "/a/b" once no
    // slash is left.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so only this check tells
    // that the path is a folder.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace Platform
