/*
 * Looks for an installed program file in a fixed order of folders, runs the player found there and
 * blocks until it ends. RunPlayer drives the rest: FindMainProgramFile gives the path,
 * ChoosePlayerWorkingFolder the folder to start in, and the caller's sink gets a message when the
 * search or the start fails. The signal handler and RunPlayer share the player's pid through one
 * global, which is set once the player has started and cleared after the wait.
 */
#include "PlayerStart.h"

#include "D3DApplication/ShellSettings.h"
#include "Platform/System/Paths.h"
#include "Platform/System/Process.h"
#include "SettingsText.h"
#include "Utils/SystemUtils.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The uninstaller's keys of the product's two installer variants.
constexpr std::array<const char*, 2> kUninstallKeys = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nivor Dorvin 3D Screensaver_is1",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nivor Dorvin 3D Screensaver and "
    "Animated Wallpaper_is1",
};
// RunPlayer blocks this set and installs its handler for the same set, so a signal added here gets
// both.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::string ReadInstallFolder(const char* subKey, const char* name)
{
    std::string folder;
    ReadRegistryString(HKEY_LOCAL_MACHINE, subKey, name, folder, IsWow64());
    return folder;
}

std::string ReadAppPath()
{
    return ReadInstallFolder(GetProductKey(Platform::kProductFolderName).c_str(), "AppPath");
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool IsRunnableFile(const std::string& path)
{
    struct stat status;
    // A folder can pass the X_OK test as well, so the regular-file test is needed. stat follows
    // links, so a link to a program counts.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat status;
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

volatile sig_atomic_t g_PlayerPid = 0;

void PassSignalOn(int signal)
{
    // Zero means that no player runs; kill with pid 0 would signal the program's own process
    // group.
    if (g_PlayerPid > 0)
        ::kill(static_cast<pid_t>(g_PlayerPid), signal);
}

std::string ReplaceFirst(std::string text, std::string_view what, const std::string& by)
{
    if (const size_t at = text.find(what); at != std::string::npos)
        text.replace(at, what.size(), by);
    return text;
}

}  // namespace

std::string FindMainProgramFile(const std::string& fileName)
{
    std::vector<std::string> folders = {Platform::GetProgramFolder(), ReadAppPath()};
    for (const char* key : kUninstallKeys)
        folders.push_back(ReadInstallFolder(key, "InstallLocation"));
    folders.push_back(ND_INSTALL_BIN_DIR);
    for (const std::string& folder : folders) {
        // JoinPath turns an empty folder into the bare file name, which would be looked up in the
        // current folder.
        if (folder.empty())
            continue;
        const std::string path = JoinPath(folder, fileName);
        if (IsRunnableFile(path))
            return path;
    }
    return {};
}

std::string ChoosePlayerWorkingFolder(const std::string& playerPath)
{
    // A stored folder that is gone would make the start fail: the next source serves instead.
    if (std::string folder = ReadAppPath(); IsFolder(folder))
        return folder;
    if (std::string folder = ReadInstallFolder(kUninstallKeys[0], "InstallLocation");
        IsFolder(folder))
        return folder;
    // "/opt/nd/player" gives "/opt/nd/"; a path without a slash gives an empty string.
    const size_t slash = playerPath.rfind('/');
    return slash == std::string::npos ? std::string() : playerPath.substr(0, slash + 1);
}

void RunPlayer(const ErrorMessageSink& showError)
{
    const std::string path = FindMainProgramFile(kPlayerProgramName);
    if (path.empty()) {
        showError(TranslateToUtf8("Error!"),
                  TranslateToUtf8("Can't find the main file! Please reinstall screensaver."));
        return;
    }
    // The signals wait until the pid is known, so that none is lost between start and wait.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals)
        sigaddset(&ending, signal);
    ::sigprocmask(SIG_BLOCK, &ending, &previous);
    struct sigaction passOn = {};
    passOn.sa_handler = PassSignalOn;
    sigemptyset(&passOn.sa_mask);
    for (const int signal : kEndingSignals)
        ::sigaction(signal, &passOn, nullptr);

    pid_t pid = 0;
    const int error = Platform::StartProgram(path, {}, &pid, ChoosePlayerWorkingFolder(path));
    if (error != 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        showError(TranslateToUtf8("Error!"),
                  ReplaceFirst(TranslateToUtf8("Can't start the screensaver! Error code: %u. "
                                               "Please try to restart your computer."),
                               "%u", std::to_string(error)));
        return;
    }
    // Set while the signals are still blocked: one that came during the start is delivered when
    // the mask is restored, and the handler then finds the pid.
    g_PlayerPid = pid;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    int status = 0;
    // The handler is installed without SA_RESTART, so a signal passed on interrupts waitpid with
    // EINTR; the player may still be running, and the wait starts over.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_PlayerPid = 0;
}
