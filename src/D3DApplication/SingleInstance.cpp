/*
 * Lets one screensaver and one wallpaper instance run at a time, and handles the log files and
 * child processes around that. AcquireSingleInstance fills a SingleInstanceHandles that
 * ReleaseSingleInstance later empties; between the two, the named mutex marks the mode as taken
 * and a pid file tells other starts whom to end. A start that finds the mutex taken first asks by
 * event, then falls back on TerminateOtherInstances, which reads those pid files. The remaining
 * functions stand apart from the handshake: they look for start switches, choose and open a log
 * file, and start and reap other programs.
 */
#include "D3DApplication/SingleInstance.h"

#include "D3DApplication/CommandLine.h"
#include "D3DApplication/ShellSettings.h"
#include "Platform/System/Paths.h"
#include "Platform/System/Synchronization.h"
#include "Platform/System/SystemServices.h"
#include "Platform/Window/Window.h"
#include "Utils/Log.h"
#include "Utils/StateFolder.h"
#include "Utils/SystemUtils.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

using namespace Platform;

// The two modes use different names, so a screensaver and a wallpaper do not displace each other
// by mutex or quit event.
constexpr SingleInstanceNames kScreensaverNames = {"Brightvane Screensaver mutex",
                                                   "Brightvane Screensaver event"};
constexpr SingleInstanceNames kWallpaperNames = {"Brightvane Animated Wallpaper mutex",
                                                 "Brightvane Animated Wallpaper event"};
// How long a running instance has to quit on its event before it is ended.
constexpr DWORD kQuitWaitMilliseconds = 1000;
// With a sleep after each failed try, ten tries at 500 ms make about 5 s before the start gives
// up.
constexpr int kAttemptsAfterTermination = 10;
constexpr DWORD kAttemptIntervalMilliseconds = 500;
// How long an instance asked with SIGTERM has to end in order before SIGKILL.
constexpr DWORD kTerminationGraceMilliseconds = 2000;
// How long a killed instance is given to be gone (its lock files released).
constexpr DWORD kKillWaitMilliseconds = 2000;
// How many log files of one name instances may write at once.
constexpr int kInstanceLogFiles = 9;

// The pid file beside a mode's lock file: the pid of the instance that holds the mutex.
std::string PidFilePath(const SingleInstanceNames& names)
{
    return GetNamedObjectPath(names.mutex, ".pid");
}

// Returns the path only once the complete file is in place. An empty result means there is no pid
// file, and ReleaseSingleInstance then removes nothing.
std::string WritePidFile(const SingleInstanceNames& names)
{
    const std::string path = PidFilePath(names);
    if (path.empty())
        return {};
    // Written aside and renamed, so a reader never sees half a number.
    const std::string temporary = path + "." + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << ::getpid() << '\n';
        if (!file)
            return {};
    }
    // The rename replaces a pid file left behind by an instance that ended without its release.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return {};
    }
    return path;
}

pid_t ReadPidFile(const std::string& path)
{
    std::ifstream file(path);
    long pid = 0;
    // Zero and negative numbers must not pass, because kill() takes them as process groups instead
    // of one process. The upper bound keeps the conversion from long to pid_t within range. A
    // missing or garbled file also gives 0, which callers treat as no instance.
    if (!(file >> pid) || pid <= 0 || pid > 0x3FFFFFFF)
        return 0;
    return static_cast<pid_t>(pid);
}

// Nulling the handle makes a second call harmless, which the retry loop and the release rely on.
void CloseIfOpen(HANDLE* handle)
{
    if (*handle != nullptr)
        CloseHandle(*handle);
    *handle = nullptr;
}

}  // namespace

SingleInstanceNames GetSingleInstanceNames(bool wallpaperMode)
{
    return wallpaperMode ? kWallpaperNames : kScreensaverNames;
}

HRESULT AcquireSingleInstance(bool wallpaperMode, const SleepFunction& sleepPrecise,
                              SingleInstanceHandles* handles)
{
    // Cleared before anything can fail, so the E_FAIL return leaves no old handle or path behind.
    const SingleInstanceNames names = GetSingleInstanceNames(wallpaperMode);
    *handles = {};
    HANDLE mutex = CreateMutexA(nullptr, TRUE, names.mutex);
    // A mutex that already exists still yields a valid handle, so only the last error tells the
    // cases apart. It has to be read before another call can overwrite it.
    bool heldElsewhere = GetLastError() == ERROR_ALREADY_EXISTS;
    if (heldElsewhere) {
        // Ask the running instance of this mode to quit. Its event may not exist yet (it is still
        // starting): then nothing is set and the wait below decides.
        HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, names.quitEvent);
        if (quit != nullptr) {
            SetEvent(quit);
            CloseHandle(quit);
        }
        WaitForSingleObject(mutex, kQuitWaitMilliseconds);
        // Our own handle must be closed before the second create: an open handle keeps the named
        // mutex in existence, and the create would report ERROR_ALREADY_EXISTS even after the
        // other instance had gone. The result of the wait is not looked at, since this create
        // decides.
        CloseHandle(mutex);
        mutex = CreateMutexA(nullptr, TRUE, names.mutex);
        heldElsewhere = GetLastError() == ERROR_ALREADY_EXISTS;
    }
    if (heldElsewhere) {
        CloseIfOpen(&mutex);
        // This ends instances of both modes, so a screensaver start that gets this far also ends a
        // running wallpaper.
        TerminateOtherInstances();
        for (int attempt = 0; attempt < kAttemptsAfterTermination; ++attempt) {
            mutex = CreateMutexA(nullptr, TRUE, names.mutex);
            heldElsewhere = GetLastError() == ERROR_ALREADY_EXISTS;
            // A null mutex without ERROR_ALREADY_EXISTS also counts as a failed try. If that is
            // still the state after the last one, the start goes on without a mutex.
            if (mutex != nullptr && !heldElsewhere)
                break;
            CloseIfOpen(&mutex);
            sleepPrecise(kAttemptIntervalMilliseconds);
        }
        if (heldElsewhere)
            return E_FAIL;
    }
    // A mutex that cannot be made for another reason (no private folder) does not stop the start.
    handles->hInstanceMutex = mutex;
    // Only the holder of the mutex writes the pid file, so a start that loses the handshake cannot
    // overwrite the holder's number.
    if (mutex != nullptr)
        handles->pidFile = WritePidFile(names);
    // Auto-reset and initially unset: one SetEvent satisfies one wait, after which the event is
    // clear again.
    handles->hQuitEvent = CreateEventA(nullptr, FALSE, FALSE, names.quitEvent);
    if (wallpaperMode) {
        handles->hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, kWallpaperPauseEventName);
    } else if (HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, kWallpaperPauseEventName)) {
        // Reached only once the handshake has succeeded, so a screensaver start that fails does
        // not pause the wallpaper. Opening instead of creating means nothing happens when no
        // wallpaper has made the event.
        SetEvent(pause);
        CloseHandle(pause);
    }
    return S_OK;
}

void ReleaseSingleInstance(SingleInstanceHandles* handles)
{
    // The events go first: a successor that takes the mutex at once must not find our quit
    // event still open with its signal.
    CloseIfOpen(&handles->hQuitEvent);
    CloseIfOpen(&handles->hPauseEvent);
    // The file is removed only while it still names this process; a pid written by another
    // instance stays.
    if (!handles->pidFile.empty() && ReadPidFile(handles->pidFile) == ::getpid())
        std::remove(handles->pidFile.c_str());
    handles->pidFile.clear();
    // The mutex goes last, so no successor can write its own pid file between the check and the
    // removal above.
    CloseIfOpen(&handles->hInstanceMutex);
}

int TerminateOtherInstances()
{
    std::vector<pid_t> others;
    for (const SingleInstanceNames& names : {kScreensaverNames, kWallpaperNames}) {
        const pid_t pid = ReadPidFile(PidFilePath(names));
        // A leftover file may hold a number the system has since given to this very process, so
        // our own pid is skipped.
        if (pid > 0 && pid != ::getpid())
            others.push_back(pid);
    }
    return GetSystemServices().EndInstancesOfThisProgram(others, kTerminationGraceMilliseconds,
                                                         kKillWaitMilliseconds);
}

StartSwitch FindStartSwitch(const std::vector<std::string>& arguments)
{
    if (HasSwitch(arguments, "/SHOWNORES"))
        return StartSwitch::ShowNoResource;
    if (HasSwitch(arguments, "/SHOWEXCEPTION"))
        return StartSwitch::ShowException;
    return StartSwitch::None;
}

void ShowMissingResourceAndExit(const TranslateFunction& translate)
{
    const std::string text =
        translate("Can't find the resource file! Please reinstall screensaver.");
    const std::string caption = translate("Error!");
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR);
    // std::exit does not unwind the stack, so destructors of the callers' local objects do not
    // run.
    std::exit(0);
}

std::optional<std::string> GetLogFilePath(const std::string& productName)
{
    std::string disableLogging, logsRootDir;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "DisableLogging", disableLogging, IsWow64());
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "LogsRootDir", logsRootDir, IsWow64());
    // Only the exact text "1" turns logging off; "0" or "true" leaves it on.
    if (disableLogging == "1")
        return std::nullopt;
    if (logsRootDir.empty())
        return GetStateFilePath(productName + ".log");
    // Either slash counts as a separator, so "/logs" and "/logs/" both lead to
    // "/logs/<product>.log".
    if (logsRootDir.back() != '/' && logsRootDir.back() != '\\')
        logsRootDir += '/';
    return logsRootDir + productName + ".log";
}

std::optional<std::string> OpenInstanceLogFile(CLogFile& log, const std::string& path)
{
    const bool endsInLog = path.ends_with(".log");
    // The number goes before the extension: "/s/a.log" is followed by "/s/a (2).log", while a path
    // "/s/a" without the extension is followed by "/s/a (2)".
    const std::string stem = endsInLog ? path.substr(0, path.size() - 4) : path;
    const std::string extension = endsInLog ? ".log" : "";
    for (int number = 1; number <= kInstanceLogFiles; ++number) {
        const std::string candidate =
            number == 1 ? path : stem + " (" + std::to_string(number) + ")" + extension;
        if (log.OpenExclusiveWithEarlierText(candidate.c_str()))
            return candidate;
    }
    return std::nullopt;
}

bool RestartShowingMissingResource()
{
    const std::string path = GetProgramPath();
    pid_t pid = 0;
    // StartProgram reports success as 0. Only then does this process exit, so a return to the
    // caller always means failure.
    if (path.empty() || GetSystemServices().StartProgram(path, {"/SHOWNORES"}, &pid) != 0)
        return false;
    std::exit(1);
}

std::string GetSettingsProgramPath()
{
    return GetProgramFolder() + "/" + kSettingsProgramName;
}

bool StartSettingsProgram(const std::string& path, DWORD waitMilliseconds,
                          const std::vector<std::string>& arguments, pid_t* pStillRunning)
{
    // The joined text serves the log only. The program receives path and arguments separately, so
    // spaces in them need no quoting.
    std::string commandLine = path;
    for (const std::string& argument : arguments)
        commandLine += " " + argument;
    // The line is left open here and completed by "failed" or "succeeded" below, so no other log
    // output should come between.
    LogPrint(&g_Log, "Opening settings window: %s ... ", commandLine.c_str());
    if (pStillRunning)
        *pStillRunning = 0;
    ISystemServices& system = GetSystemServices();
    pid_t pid = 0;
    if (const int error = system.StartProgram(path, arguments, &pid); error != 0) {
        LogPrint(&g_Log, "failed (%u)\n", static_cast<unsigned>(error));
        return false;
    }
    LogPrint(&g_Log, "succeeded\n");
    // An ended child stays a zombie until it is reaped. One that outlasts the wait is left
    // running, and its pid is lost unless the caller passed pStillRunning.
    if (system.WaitForProcessEnd(pid, waitMilliseconds))
        system.ReapChild(pid);
    else if (pStillRunning)
        *pStillRunning = pid;
    return true;
}

void ReapEndedPrograms(std::vector<pid_t>* pPrograms)
{
    ISystemServices& system = GetSystemServices();
    std::erase_if(*pPrograms, [&system](pid_t pid) {
        // A wait of 0 only polls, so the call does not block on programs that still run.
        // std::erase_if applies the predicate once per element, so each ended child is reaped once
        // and then leaves the list.
        if (!system.WaitForProcessEnd(pid, 0))
            return false;
        system.ReapChild(pid);
        return true;
    });
}
