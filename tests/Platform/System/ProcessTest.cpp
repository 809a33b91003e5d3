#include "Platform/System/Process.h"

#include "Platform/System/Paths.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace Platform;

namespace {

// Generous: only a hang would take this long.
constexpr DWORD kHangGuardMilliseconds = 30000;

TEST(Process, StartsAProgramWithItsArgumentsAndWaitsForItsEnd)
{
    pid_t pid = 0;
    ASSERT_EQ(StartProgram("/bin/sh", {"-c", "exit 7"}, &pid), 0);
    EXPECT_TRUE(WaitForProcessEnd(pid, kHangGuardMilliseconds));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid) << "an ended child is left to reap";
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the arguments reached the program";

    EXPECT_EQ(StartProgram("/nonexistent/program", {}, &pid), ENOENT);
}

// The child runs in the folder given, with none of the signals its starter had blocked; a folder
// that cannot be entered is the start's failure.
TEST(Process, StartsInTheWorkingFolderWithNoSignalBlocked)
{
    CTempFolder folder;
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &blocked, &previous), 0);
    pid_t pid = 0;
    const int started =
        StartProgram("/bin/sh", {"-c", "pwd > where; grep SigBlk /proc/self/status > mask"}, &pid,
                     folder.Path().string());
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_EQ(started, 0);
    ASSERT_TRUE(WaitForProcessEnd(pid, kHangGuardMilliseconds));
    ReapChild(pid);
    std::ifstream where(folder / "where"), mask(folder / "mask");
    std::string line;
    std::getline(where, line);
    EXPECT_EQ(std::filesystem::canonical(line), std::filesystem::canonical(folder.Path()));
    std::getline(mask, line);
    EXPECT_EQ(line, "SigBlk:\t0000000000000000");

    EXPECT_EQ(StartProgram("/bin/sh", {"-c", "exit 0"}, &pid, folder / "missing"), ENOENT);
}

TEST(Process, WaitEndsAfterItsTimeWhileTheProcessRuns)
{
    pid_t pid = 0;
    ASSERT_EQ(StartProgram("/bin/sleep", {"60"}, &pid), 0);
    EXPECT_FALSE(WaitForProcessEnd(pid, 0));
    EXPECT_FALSE(IsInstanceOfThisProgram(pid)) << "another program";
    EXPECT_EQ(EndInstancesOfThisProgram({pid}, 0, 0), 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "another program is never ended";
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitForProcessEnd(pid, kHangGuardMilliseconds));
    ReapChild(pid);
}

// A forked copy of this process (this very executable) that tells the parent it is ready, after
// `prepare`, and then waits for signals; -1 when it could not be started.
template <typename Prepare>
pid_t StartInstance(Prepare prepare)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (!prepare())
            ::_exit(1);
        const char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return started ? pid : -1;
}

// How the child ended: the signal that ended it, or 0.
int EndingSignal(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// An instance is asked to end with SIGTERM; one that ignores it is killed after the grace time.
TEST(Process, OnlyInstancesOfThisProgramAreEnded)
{
    EXPECT_TRUE(IsInstanceOfThisProgram(::getpid()));
    for (const bool ignoresTermination : {false, true}) {
        SCOPED_TRACE(ignoresTermination ? "ignores SIGTERM" : "ends on SIGTERM");
        const pid_t instance = StartInstance([ignoresTermination] {
            return !ignoresTermination || std::signal(SIGTERM, SIG_IGN) != SIG_ERR;
        });
        ASSERT_GT(instance, 0);
        EXPECT_TRUE(IsInstanceOfThisProgram(instance));
        // The grace time only decides how soon one that ignores SIGTERM is killed.
        const DWORD grace = ignoresTermination ? 0 : kHangGuardMilliseconds;
        EXPECT_EQ(EndInstancesOfThisProgram({instance, 0x3FFFFFFF}, grace, kHangGuardMilliseconds),
                  1);
        EXPECT_EQ(EndingSignal(instance), ignoresTermination ? SIGKILL : SIGTERM);
    }
}

// A restart goes by the program's own path, so under its own name, while that path is still the
// running file; a path that names another file or none gives the running file itself.
TEST(Process, ARestartGoesByTheProgramsPathWhileItIsTheRunningFile)
{
    CTempFolder folder;
    const std::string own = GetProgramPath();
    const std::string copy = folder / "copy";
    std::filesystem::copy_file(own, copy);
    const std::string link = folder / "link";
    std::filesystem::create_symlink(own, link);
    const std::pair<std::string, std::string> kCases[] = {
        {own, own},
        {link, link},
        {copy, "/proc/self/exe"},
        {folder / "gone", "/proc/self/exe"},
        {"", "/proc/self/exe"},
    };
    for (const auto& [path, expected] : kCases)
        EXPECT_EQ(GetRestartPath(path.c_str()), expected) << path;
}

// The work's output arrives whole, larger than a pipe holds; a crash, an abort, an exception or a
// hang in the work ends only the child, and its way of ending is named.
TEST(Process, WorkInAChildProcessGivesItsOutputOrHowItEnded)
{
    const std::string large(1 << 20, 'x');
    const ChildOutcome completed = RunInChildProcess([&] { return large; }, kHangGuardMilliseconds);
    EXPECT_TRUE(completed.completed) << completed.failure;
    EXPECT_EQ(completed.output, large);

    const struct {
        std::function<std::string()> work;
        DWORD timeLimit;
        const char* failure;
    } kCases[] = {
        {[]() -> std::string {
             std::raise(SIGSEGV);
             return "after the crash";
         },
         kHangGuardMilliseconds, "signal 11"},
        {[]() -> std::string { std::abort(); }, kHangGuardMilliseconds, "signal 6"},
        {[]() -> std::string { throw std::runtime_error("refused"); }, kHangGuardMilliseconds,
         "exit status 1"},
        {[]() -> std::string {
             for (;;)
                 ::pause();
         },
         10, "still running after 10 ms"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.failure);
        const ChildOutcome outcome = RunInChildProcess(c.work, c.timeLimit);
        EXPECT_FALSE(outcome.completed);
        EXPECT_TRUE(outcome.output.empty());
        EXPECT_TRUE(outcome.failure.starts_with(c.failure)) << outcome.failure;
    }
}

TEST(Process, InstancesOfAnotherUserAreNotEnded)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can start this program as another user";
    const pid_t stranger = StartInstance([] { return ::setuid(65534) == 0; });
    ASSERT_GT(stranger, 0);
    EXPECT_FALSE(IsInstanceOfThisProgram(stranger));
    EXPECT_EQ(EndInstancesOfThisProgram({stranger}, 0, 0), 0);
    EXPECT_EQ(::kill(stranger, 0), 0) << "still runs";
    ::kill(stranger, SIGKILL);
    EXPECT_EQ(EndingSignal(stranger), SIGKILL);
}

}  // namespace
