// Runs a probe on hostile input while a watchdog waits for it far longer than it can need: a
// probe that hangs ends the test program with a line naming the guard, instead of running into
// the whole suite's time limit. It measures nothing: no test asserts a duration. The probe runs
// on the calling thread, so main-thread-only code stays on the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

inline constexpr std::chrono::minutes kHangGuardLimit{5};

inline void RunUnderHangGuard(const std::function<void()>& probe)
{
    struct Watchdog {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread thread{[this] {
            std::unique_lock lock(mutex);
            if (!finished.wait_for(lock, kHangGuardLimit, [this] { return done; })) {
                std::fprintf(stderr, "Hang guard: the probe did not finish\n");
                std::abort();
            }
        }};
        ~Watchdog()
        {
            {
                std::lock_guard lock(mutex);
                done = true;
            }
            finished.notify_one();
            thread.join();
        }
    } watchdog;
    probe();
}
