/*
 * Drives events and mutexes through their Win32-style calls, inside one process and between a
 * parent and its forked children. The fixture points XDG_RUNTIME_DIR at a temporary folder first,
 * so the files behind named objects start out absent. Tests that need a second process synchronize
 * with it through events or a pipe, and read its verdict from the exit code. Whether a create call
 * made the object or found it is told only by GetLastError, so that is read before another call
 * can change it.
 */
#include "Platform/System/Synchronization.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Platform;

namespace {

constexpr DWORD kNotFound = ERROR_FILE_NOT_FOUND;
// Long enough never to run out on a loaded machine; the waits that reach it are the failures.
constexpr DWORD kPatience = 20000;

// Each test gets its own runtime folder, so no test sees another's objects.
class Synchronization : public ::testing::Test {
protected:
    // Must stay above m_RuntimeEnv, whose initializer reads this path; members are also destroyed
    // in reverse, so the folder goes last.
    CTempFolder m_Runtime;
    CScopedEnv m_RuntimeEnv{"XDG_RUNTIME_DIR", m_Runtime.Path().string()};
};

// A child process that runs `body` and ends with its result as the exit code.
template <typename Body>
pid_t Fork(Body body)
{
    // The child works on copies of the parent's memory and descriptors. It leaves through _exit,
    // so it never returns into the test body and runs no exit handlers or static destructors of
    // the test program.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

// Blocks until the child has ended and reaps it. A child killed by a signal gives -1, which no
// real exit code (0 to 255) can equal.
int ExitCodeOf(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Synchronization, NamesBecomeDistinctFileNamesInAPrivateFolder)
{
    const std::string folder = GetNamedObjectFolder();
    EXPECT_EQ(folder, m_Runtime / "Nivor Dorvin 3D Screensaver");
    struct stat info;
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Bytes other than letters, digits, '_' and '-' turn into '%' and two hex digits: a space is
    // 0x20, hence %20.
    EXPECT_EQ(GetNamedObjectPath("Brightvane Screensaver mutex", ".mutex"),
              folder + "/Brightvane%20Screensaver%20mutex.mutex");
    // Dots and slashes are escaped too, so a name like "../x" can't lead out of the folder.
    EXPECT_EQ(GetNamedObjectPath("../x_y-Z", ".event"), folder + "/%2E%2E%2Fx_y-Z.event");
    // Replacing the space by '_' would give both names one file and so merge two objects.
    EXPECT_NE(GetNamedObjectPath("a b", ""), GetNamedObjectPath("a_b", ""));
    // 300 characters plus ".event" exceed the 255 bytes Linux file systems commonly allow for a
    // file name; an empty path reports that.
    EXPECT_EQ(GetNamedObjectPath(std::string(300, 'n').c_str(), ".event"), "");
}

TEST_F(Synchronization, FolderOfOthersIsRefused)
{
    // A runtime folder open to everyone is not used; the fallback in /tmp is checked the same way.
    ::chmod(m_Runtime.Path().c_str(), 0700);
    // The mode is set by a separate chmod, since the umask would cut it down at creation.
    std::filesystem::create_directory(m_Runtime / "Nivor Dorvin 3D Screensaver");
    ::chmod((m_Runtime / "Nivor Dorvin 3D Screensaver").c_str(), 0777);
    const std::string folder = GetNamedObjectFolder();
    EXPECT_NE(folder, m_Runtime / "Nivor Dorvin 3D Screensaver");
    // The user id in the fallback's name keeps the folders of different users apart.
    EXPECT_EQ(folder, "/tmp/nivor-dorvin-3d-screensaver-" + std::to_string(::getuid()));
}

TEST_F(Synchronization, OpenOfMissingOrAbandonedObjectFails)
{
    EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE, "no such event"), nullptr);
    EXPECT_EQ(GetLastError(), kNotFound);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "no such mutex"), nullptr);
    EXPECT_EQ(GetLastError(), kNotFound);

    // Files of objects whose last handle is gone stand for nothing.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "gone");
    ASSERT_NE(event, nullptr);
    CloseHandle(event);
    EXPECT_TRUE(std::filesystem::exists(GetNamedObjectPath("gone", ".event")));
    // The file is still there, yet the open fails: a live handle, not the file, makes an object
    // exist.
    EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE, "gone"), nullptr);
    EXPECT_EQ(GetLastError(), kNotFound);
}

TEST_F(Synchronization, CreateTellsWhetherTheObjectExisted)
{
    HANDLE first = CreateEventA(nullptr, FALSE, FALSE, "event");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    // Asks for a signalled event, but the initial state counts only for the call that creates the
    // object.
    HANDLE second = CreateEventA(nullptr, FALSE, TRUE, "event");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT) << "an existing event keeps its state";

    HANDLE opened = OpenEventA(EVENT_MODIFY_STATE, FALSE, "event");
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(SetEvent(opened));
    // Set through one handle and seen through another: all three handles share a single state.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    for (HANDLE handle : {first, second, opened})
        EXPECT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
}

TEST_F(Synchronization, AutoResetEventPassesOneWaitPerSignal)
{
    for (const char* name : {"", "named"}) {
        SCOPED_TRACE(*name ? "named" : "unnamed");
        HANDLE event = CreateEventA(nullptr, FALSE, TRUE, name);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "initially signalled";
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        // A timeout of 0 only polls; 30 ms also takes the path that really waits and then gives
        // up.
        EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
        // Setting a signalled event changes nothing: two sets, one wait.
        EXPECT_TRUE(SetEvent(event));
        EXPECT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(SetEvent(event));
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        // The handle is valid but of the wrong kind, so the call must check what it refers to.
        EXPECT_FALSE(ReleaseMutex(event));
        CloseHandle(event);
    }
}

TEST_F(Synchronization, ManualResetEventStaysSignalledUntilReset)
{
    for (const char* name : {"", "manual"}) {
        SCOPED_TRACE(*name ? "named" : "unnamed");
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name);
        ASSERT_NE(event, nullptr);
        EXPECT_TRUE(SetEvent(event));
        // Two waits pass on one signal, as a wait doesn't use up a manual-reset event.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        CloseHandle(event);
    }
}

TEST_F(Synchronization, ProcessesSignalEachOther)
{
    // Both events exist before the fork, so the child's opens can't come too early.
    HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, "ping");
    HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, "pong");
    ASSERT_NE(ping, nullptr);
    ASSERT_NE(pong, nullptr);

    const pid_t child = Fork([] {
        // Opened by name instead of using the inherited handles, so that the lookup between
        // processes is tested as well.
        HANDLE pinged = OpenEventA(SYNCHRONIZE, FALSE, "ping");
        HANDLE ponged = OpenEventA(EVENT_MODIFY_STATE, FALSE, "pong");
        if (pinged == nullptr || ponged == nullptr)
            return 2;
        // Three rounds: each wait consumes exactly the one signal sent for it.
        for (int round = 0; round < 3; ++round) {
            if (WaitForSingleObject(pinged, kPatience) != WAIT_OBJECT_0)
                return 3;
            SetEvent(ponged);
        }
        return 0;
    });
    // Waiting for pong before the next ping matters: a second set of a still signalled event would
    // be lost, and the child would miss a round.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(SetEvent(ping));
        EXPECT_EQ(WaitForSingleObject(pong, kPatience), WAIT_OBJECT_0) << "round " << round;
    }
    EXPECT_EQ(ExitCodeOf(child), 0);
    EXPECT_EQ(WaitForSingleObject(pong, 0), WAIT_TIMEOUT);
    CloseHandle(ping);
    CloseHandle(pong);
}

TEST_F(Synchronization, MutexIsOwnedByOneProcessAtATime)
{
    // Created owned, so the count is 1; the wait below makes it 2 and the release 1 again. The
    // parent therefore still owns the mutex when it forks.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "instance");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    // The owner may take it again (it counts) and must release as often.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = Fork([&ready] {
        // Asking for initial ownership has no effect on a mutex that already exists, which the
        // timed-out wait below confirms.
        HANDLE mine = CreateMutexA(nullptr, TRUE, "instance");
        const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        const bool timedOut = WaitForSingleObject(mine, 20) == WAIT_TIMEOUT;
        const char byte = 1;
        // Sent only after the short wait is over. The parent releases on this byte, so it can't
        // let go too early and spoil the expected timeout.
        if (::write(ready[1], &byte, 1) != 1)
            return 1;
        // Owned once the parent releases it.
        const bool taken = WaitForSingleObject(mine, kPatience) == WAIT_OBJECT_0;
        // Ends without releasing the mutex on purpose; the parent checks afterwards that it became
        // free.
        return existed && timedOut && taken ? 0 : 1;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex)) << "no longer owned";
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_EQ(ExitCodeOf(child), 0);
    // The child ended while owning it: the mutex is free again.
    EXPECT_EQ(WaitForSingleObject(mutex, kPatience), WAIT_OBJECT_0);
    CloseHandle(mutex);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(Synchronization, LockOfAKilledHolderIsFree)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = Fork([&ready] {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, "instance");
        // 1 only if the child really created the mutex and so owns it; finding an existing one
        // would make the rest of the test meaningless.
        const char byte = mutex != nullptr && GetLastError() == 0 ? 1 : 0;
        if (::write(ready[1], &byte, 1) != 1)
            return 1;
        ::pause();
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    HANDLE held = CreateMutexA(nullptr, TRUE, "instance");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The parent must keep no handle of its own, or the mutex would outlive the child and the
    // later create would report it as existing.
    CloseHandle(held);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL can't be caught, so the child had no chance to clean up and its file stays behind.
    EXPECT_TRUE(std::filesystem::exists(GetNamedObjectPath("instance", ".mutex")));
    HANDLE taken = CreateMutexA(nullptr, TRUE, "instance");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "the stale lock file is taken over";
    // Succeeds only for the owner, which proves that the create call granted ownership too.
    EXPECT_TRUE(ReleaseMutex(taken));
    CloseHandle(taken);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(Synchronization, BadArgumentsFailCleanly)
{
    // A mutex needs a name here, whereas an event may be created without one.
    EXPECT_EQ(CreateMutexA(nullptr, TRUE, nullptr), nullptr);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, ""), nullptr);
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, std::string(300, 'x').c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    // Something else under an object's file name is not taken for the object.
    std::filesystem::create_directories(GetNamedObjectPath("odd", ".event"));
    // A directory occupies the event's path, so creation has to fail instead of using it.
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "odd"), nullptr);
}

}  // namespace
