/*
 * Checks events and a mutex shared by several threads of one process. Each test sets up its own
 * runtime folder before creating objects, and joins its threads before closing the handles they
 * use.
 */
#include "Platform/System/Synchronization.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Platform;

namespace {

constexpr DWORD kPatience = 20000;

// An auto-reset event lets exactly one waiter through per signal, across threads, for both
// kinds of event.
TEST(SynchronizationThreads, EachSignalReleasesOneWaiter)
{
    CTempFolder runtime;
    CScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path().string());
    for (const char* name : {"", "shared"}) {
        SCOPED_TRACE(*name ? "named" : "unnamed");
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name);
        // Carries the answer back: a waiter sets it after its own wait has ended.
        HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        std::atomic<int> passed{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&] {
                if (WaitForSingleObject(event, kPatience) == WAIT_OBJECT_0)
                    ++passed;
                // Set after a failed wait as well, so the main thread isn't left waiting; the
                // count in passed reveals the failure.
                SetEvent(done);
            });
        // Four sets in a row could merge into one, as setting a signalled event changes nothing.
        for (int i = 0; i < 4; ++i) {
            SetEvent(event);
            // The next signal goes out once a waiter took this one.
            ASSERT_EQ(WaitForSingleObject(done, kPatience), WAIT_OBJECT_0);
        }
        for (std::thread& waiter : waiters)
            waiter.join();
        EXPECT_EQ(passed.load(), 4);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        CloseHandle(event);
        CloseHandle(done);
    }
}

TEST(SynchronizationThreads, MutexIsOwnedByOneThreadAtATime)
{
    CTempFolder runtime;
    CScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path().string());
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "counter");
    ASSERT_NE(mutex, nullptr);
    int counter = 0;  // guarded by the mutex alone
    std::vector<std::thread> threads;
    // The threads share one handle, so ownership has to belong to the thread and not to the
    // handle.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 100; ++n) {
                // A failed ASSERT leaves only this lambda, ending this thread's rounds; the total
                // then falls short.
                ASSERT_EQ(WaitForSingleObject(mutex, kPatience), WAIT_OBJECT_0);
                ++counter;
                ReleaseMutex(mutex);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads times 100 rounds; a lost update would leave less.
    EXPECT_EQ(counter, 400);
    CloseHandle(mutex);
}

}  // namespace
