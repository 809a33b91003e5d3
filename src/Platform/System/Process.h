// Processes the programs start, wait for and end. A process is only ever named by its pid,
// never by a program name, and the only processes ever ended are this user's instances of this
// very program (the same executable file), checked again right before each signal.
// Does not: find instances (the callers know their pids), or reap children it did not wait for.
#pragma once

#include "Platform/System/WinTypes.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

// Starts the program at `path` with the arguments (after argv[0], which is the path) and this
// process's environment, in `workingFolder` when one is given (else in this process's), with no
// signal blocked. 0 with *pid set, else the error number (a working folder that cannot be
// entered gives its own).
int StartProgram(const std::string& path, const std::vector<std::string>& arguments, pid_t* pid,
                 const std::string& workingFolder = {});
// Waits until the process has ended; false when it still runs after the time given. A child of
// ours that ended is left for the caller to reap (ReapChild).
bool WaitForProcessEnd(pid_t pid, DWORD milliseconds);
// Collects the status of a child of ours that has ended.
void ReapChild(pid_t pid);

// What work run in a child process gave back.
struct ChildOutcome {
    bool completed = false;  // the work returned and all it returned arrived
    std::string output;      // what the work returned; empty unless completed
    std::string failure;     // otherwise how the child ended: "signal 11 (...)", "exit status 1",
                             // "still running after 10000 ms"
};
// Runs the work in a forked copy of this process and waits for it, so that a crash or a hang in
// the work (a library that does not survive hostile input) ends only the copy: a copy still
// running after the time limit is killed. A crash there ends the copy at once: this process's
// signal handlers are not run in it. Only the calling thread lives on in the copy, so the work
// must take no lock that another thread may hold.
ChildOutcome RunInChildProcess(const std::function<std::string()>& work,
                               DWORD timeLimitMilliseconds);
// Whether the process runs this very program (the same executable file) for this user.
bool IsInstanceOfThisProgram(pid_t pid);
// The path to start this very program again by: `programPath` (the path it was started from,
// GetProgramPath) while that still names the running file, so that the new process has the
// program's name (the name `ps` shows is the started file's); else "/proc/self/exe", the running
// file under the name "exe", when the file was moved or replaced since. Async-signal-safe.
const char* GetRestartPath(const char* programPath);
// Ends those of the processes that are instances of this program: SIGTERM to each, then SIGKILL
// to those still running when `graceMilliseconds` have passed, each given `killWaitMilliseconds`
// to be gone. Returns how many were asked to end.
int EndInstancesOfThisProgram(const std::vector<pid_t>& pids, DWORD graceMilliseconds,
                              DWORD killWaitMilliseconds);

}  // namespace Platform
