/*
 * Starts programs, waits for processes and ends them, and runs risky work in a forked copy whose
 * result comes back through a pipe. Time limits are kept as a fixed end on the steady clock, from
 * which the remaining wait is worked out anew, so interrupted calls do not lengthen them. Before a
 * signal goes to a pid handed in by a caller, the process behind it is compared with this
 * program's own executable file, because a pid can pass to a stranger once its process is gone.
 */
#include "Platform/System/Process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Platform {
namespace {

// A child of ours is reaped here.
bool HasEnded(pid_t pid)
{
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid)
        return true;
    if (reaped == 0)
        return false;  // a child of ours, still running
    // Not a child of ours: signal 0 delivers nothing and only tests the pid. A refusal for lack of
    // permission means that the process exists, so only ESRCH counts as ended.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Writes all the bytes; false when the reader is gone.
bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // write may take only part of the bytes; the rest goes out on the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads until the writer closes its end; false when the time ran out first.
bool ReadAll(int fd, std::chrono::steady_clock::time_point end, std::string& bytes)
{
    char buffer[16384];
    for (;;) {
        // Rounded up, so that a last 0.4 ms is waited as 1 ms and not cut to 0, which would report
        // a time-out too early. A negative rest is raised to 0 below, since poll takes a negative
        // time as "wait forever".
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd entry = {fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return false;
        const ssize_t read = ::read(fd, buffer, sizeof buffer);
        if (read < 0 && errno == EINTR)
            continue;
        // 0 is the writer's closed end. A read error ends the loop in the same way; the caller
        // judges by the child's exit status whether the output is complete.
        if (read <= 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(read));
    }
}

[[noreturn]] void RunAsChild(const std::function<std::string()>& work, int outputFd)
{
    // The parent's handlers (crash reports, a fuzzer's) have no business in the copy.
    for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        ::signal(crash, SIG_DFL);
    int status = 1;  // stays so when the work throws
    try {
        // Status 0 is given only after the work returned and its last byte went into the pipe,
        // which is why the parent can take 0 to mean that the output is whole.
        status = WriteAll(outputFd, work()) ? 0 : 1;
    } catch (...) {
    }
    // Leaves at once: the copy's exit handlers and buffers belong to the parent.
    ::_exit(status);
}

// Whether the file at the path is this process's executable file. Async-signal-safe.
bool IsThisProgramFile(const char* path)
{
    struct stat own;
    struct stat other;
    // Device and inode identify the file itself: another link to it matches, while a new file put
    // at the old path does not.
    return ::stat("/proc/self/exe", &own) == 0 && ::stat(path, &other) == 0 &&
           own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

}  // namespace

ChildOutcome RunInChildProcess(const std::function<std::string()>& work,
                               DWORD timeLimitMilliseconds)
{
    ChildOutcome outcome;
    int pipeFds[2];
    // Close-on-exec keeps the pipe out of programs that other threads start meanwhile; a write end
    // held open there would keep ReadAll from seeing the end.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        outcome.failure = std::string("no pipe: ") + std::strerror(errno);
        return outcome;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        RunAsChild(work, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        outcome.failure = std::string("no process: ") + std::strerror(errno);
        ::close(pipeFds[0]);
        return outcome;
    }
    std::string output;
    // Read before waiting for the child: output larger than the pipe's buffer would block the
    // child in write, and it would never exit. The parent's own write end is closed by now, as the
    // end of the data shows only when no writer is left.
    const bool ended =
        ReadAll(pipeFds[0],
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMilliseconds),
                output);
    ::close(pipeFds[0]);
    // The child has not been reaped yet, so its pid cannot have passed to another process.
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    // The order matters: without a reaped child the status holds nothing, and a child killed for
    // running too long must be reported as that, not as "signal 9".
    if (reaped != pid) {
        outcome.failure = std::string("its end was not seen: ") + std::strerror(errno);
    } else if (!ended) {
        outcome.failure = "still running after " + std::to_string(timeLimitMilliseconds) + " ms";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.completed = true;
        outcome.output = std::move(output);
    } else if (WIFSIGNALED(status)) {
        outcome.failure = "signal " + std::to_string(WTERMSIG(status)) + " (" +
                          ::strsignal(WTERMSIG(status)) + ")";
    } else {
        outcome.failure = "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return outcome;
}

bool IsInstanceOfThisProgram(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat owner;
    // A process that has ended has no such entries, so stat fails and the answer is false.
    return IsThisProgramFile((proc + "/exe").c_str()) && ::stat(proc.c_str(), &owner) == 0 &&
           owner.st_uid == ::getuid();
}

const char* GetRestartPath(const char* programPath)
{
    // The result is either the caller's own pointer or a literal; nothing is allocated, and the
    // caller's string must outlive its use.
    return programPath[0] != '\0' && IsThisProgramFile(programPath) ? programPath
                                                                    : "/proc/self/exe";
}

bool WaitForProcessEnd(pid_t pid, DWORD milliseconds)
{
    // A process descriptor becomes readable when the process ends, also for one that is not our
    // child, and stays bound to that process even if the pid is reused.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0 && errno == ESRCH)
        return true;
    if (pidFd >= 0) {
        pollfd entry = {pidFd, POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        int ready = 0;
        do {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        } while (ready < 0 && errno == EINTR);
        ::close(pidFd);
        return ready > 0;
    }
    // Without process descriptors (an old kernel): look now and then.
    constexpr DWORD kLookInterval = 20;
    // The time is counted in sleeps, not read from a clock: a limit of 50 looks at 0, 20, 40 and
    // 60 and then gives up. A limit of 0 still looks once.
    for (DWORD waited = 0;; waited += kLookInterval) {
        if (HasEnded(pid))
            return true;
        if (waited >= milliseconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLookInterval));
    }
}

int StartProgram(const std::string& path, const std::vector<std::string>& arguments, pid_t* pid,
                 const std::string& workingFolder)
{
    // The array only points into the caller's strings, which outlive the spawn call; posix_spawn
    // wants it ended by a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0)
        return error;
    if (const int error = ::posix_spawnattr_init(&attributes); error != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    // A caller that blocks signals while it starts a child (to pass them on once the pid is
    // known) must not hand the child that mask.
    sigset_t none;
    sigemptyset(&none);
    // These calls return the error number and do not set errno. The first failure skips the steps
    // after it, while both objects are still destroyed below. The mask takes effect only with the
    // flag set next.
    int error = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0)
        error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    if (error == 0 && !workingFolder.empty())
        error = ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (error == 0)
        error = ::posix_spawn(pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return error;
}

void ReapChild(pid_t pid)
{
    ::waitpid(pid, nullptr, 0);
}

int EndInstancesOfThisProgram(const std::vector<pid_t>& pids, DWORD graceMilliseconds,
                              DWORD killWaitMilliseconds)
{
    std::vector<pid_t> instances;
    for (const pid_t pid : pids) {
        if (IsInstanceOfThisProgram(pid))
            instances.push_back(pid);
    }
    for (const pid_t pid : instances)
        ::kill(pid, SIGTERM);
    // One deadline is shared by all: three instances with a grace of 5000 ms get 5 seconds
    // together, not 15. The wait after a SIGKILL is extra for each, and once the deadline has
    // passed the remaining ones are just looked at with a wait of 0.
    const auto graceEnd =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMilliseconds);
    for (const pid_t pid : instances) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            graceEnd - std::chrono::steady_clock::now());
        if (WaitForProcessEnd(pid, static_cast<DWORD>(std::max<long long>(left.count(), 0))))
            continue;
        // Asked to end and still running: checked again, as the pid could have been reused.
        if (IsInstanceOfThisProgram(pid) && ::kill(pid, SIGKILL) == 0)
            WaitForProcessEnd(pid, killWaitMilliseconds);
    }
    // Counts those that passed the first check, whether or not they have ended by now.
    return static_cast<int>(instances.size());
}

}  // namespace Platform
