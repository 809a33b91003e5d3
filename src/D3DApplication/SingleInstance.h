// One running player per mode, and the processes the player starts: the names of the objects
// the instances share, the log file of each instance, the handshake that displaces a running
// instance of the same mode (and pauses a running wallpaper when a screensaver starts), the
// ending of stale instances of this program, the switches that end the process at once, the
// restart that shows the missing-resource message, and the start of the settings program after
// the main loop.
// Stale instances are found through the pid files the instances keep beside their lock files,
// never by a process name, and only this user's processes of this very program are ended.
// Does not: react to the quit and pause events while frames run (the shell's event check does),
// show the error report (the shell does, on the switch found here), or wait at log-on: that
// wait follows a start by the Windows shell, which has no counterpart here.
#pragma once

#include "Platform/System/WinTypes.h"
#include "Utils/Log.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The names of a mode's instance mutex and quit event.
struct SingleInstanceNames {
    const char* mutex;
    const char* quitEvent;
};
SingleInstanceNames GetSingleInstanceNames(bool wallpaperMode);
// Created by a wallpaper instance; a screensaver start sets it so that the wallpaper pauses.
inline constexpr const char* kWallpaperPauseEventName = "Brightvane Animated Wallpaper pause event";

// What the handshake leaves with the application (its m_hInstanceMutex, m_hQuitEvent and
// m_hPauseEvent); the mutex is held until the handles are released.
struct SingleInstanceHandles {
    HANDLE hInstanceMutex = nullptr;
    HANDLE hQuitEvent = nullptr;
    HANDLE hPauseEvent = nullptr;  // wallpaper mode only
    std::string pidFile;           // written beside the lock while the mutex is held
};

// Sleeps with the raised timer resolution: the application's SleepPrecise.
using SleepFunction = std::function<void(DWORD milliseconds)>;

// The handshake, in order: take the mode's mutex; when another instance holds it, set its quit
// event, wait up to 1 s for the mutex, try again; then end the other instances of this program
// and try up to 10 more times, 500 ms apart. S_OK with the mutex (when one could be had at all)
// and the events; E_FAIL when the mutex stays held, with every handle null. A screensaver start
// also sets a running wallpaper's pause event. Logs nothing: it runs before the log is open.
HRESULT AcquireSingleInstance(bool wallpaperMode, const SleepFunction& sleepPrecise,
                              SingleInstanceHandles* handles);
// Closes the handles that are open (nulling them) and removes this process's pid file.
void ReleaseSingleInstance(SingleInstanceHandles* handles);

// Ends every other running instance of this program (either mode) of this user, as found
// through the instances' pid files: SIGTERM first, SIGKILL for those still running after a grace
// period. Returns how many were ended.
int TerminateOtherInstances();
// The switches of Create's second step; "/SHOWNORES" wins when both are given.
enum class StartSwitch { None, ShowNoResource, ShowException };
StartSwitch FindStartSwitch(const std::vector<std::string>& arguments);

using TranslateFunction = std::function<std::string(const char* english)>;
// "/SHOWNORES": shows the missing-resource message (texts through translate), then ends the
// process with exit code 0.
[[noreturn]] void ShowMissingResourceAndExit(const TranslateFunction& translate);
// The log file of the product: "<LogsRootDir>/<product>.log" when the maker key's "LogsRootDir" is
// set, else in the state folder; none when "DisableLogging" is "1" or the state folder cannot be
// made.
std::optional<std::string> GetLogFilePath(const std::string& productName);
// Opens the log file of this instance into `log`, emptied, with the text logged so far: the file
// at `path`, or while other running instances write that one, "<name> (2).log", and so on to
// "<name> (9).log", so that no instance empties or writes into another's. The path opened, or
// nullopt when none could be.
std::optional<std::string> OpenInstanceLogFile(CLogFile& log, const std::string& path);
// The crash capture's report in the state folder.
inline constexpr const char* kCrashReportFileName = "crash-report.txt";
// Starts this program again with "/SHOWNORES" and ends this process with exit code 1; returns
// false when the new process could not be started.
bool RestartShowingMissingResource();

inline constexpr const char* kSettingsProgramName = "nivor-dorvin-3d-screensaver-settings";
inline constexpr DWORD kSettingsProgramWaitMilliseconds = 60000;
// The settings program beside the player's executable.
std::string GetSettingsProgramPath();
// Starts the settings program with the arguments and waits at most `waitMilliseconds` for it to
// end, logging "Opening settings window: <path> <arguments> ... " and then "succeeded" or
// "failed (<error>)". Returns whether it started. A program that ended in the wait is reaped;
// one that runs on gets its process id in `pStillRunning` (when given; 0 otherwise), for the
// caller to reap once it ended.
bool StartSettingsProgram(const std::string& path,
                          DWORD waitMilliseconds = kSettingsProgramWaitMilliseconds,
                          const std::vector<std::string>& arguments = {},
                          pid_t* pStillRunning = nullptr);
// Reaps the programs of the list that have ended and keeps those that still run.
void ReapEndedPrograms(std::vector<pid_t>* pPrograms);
