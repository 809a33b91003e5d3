#include "Platform/System/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(Process, OnlyInstancesOfThisProgramAreEnded)
{
    EXPECT_TRUE(IsInstanceOfThisProgram(::getpid()));
    const pid_t instance = ::fork();  // runs this very executable
    if (instance == 0) {
        for (;;)
            ::pause();
    }
    ASSERT_GT(instance, 0);
    EXPECT_TRUE(IsInstanceOfThisProgram(instance));
    EXPECT_EQ(EndInstancesOfThisProgram({instance, 0x3FFFFFFF}, kHangGuardMilliseconds,
                                        kHangGuardMilliseconds),
              1);
    int status = 0;
    ASSERT_EQ(::waitpid(instance, &status, 0), instance);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "asked first, not killed";
}

}  // namespace
