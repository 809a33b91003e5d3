// Ends the test process with a message when a probe of hostile input has not come back long
// after any machine would have finished it: a hang (or quadratic work on a large input) fails
// the suite at once instead of waiting for the test runner's timeout. It measures nothing: no
// test asserts how fast a probe runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class CHangGuard {
public:
    explicit CHangGuard(std::string what, std::chrono::seconds limit = std::chrono::seconds(300))
        : m_What(std::move(what)), m_Watch([this, limit] { Watch(limit); })
    {
    }
    ~CHangGuard()
    {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_bDone = true;
        }
        m_Done.notify_one();
        m_Watch.join();
    }
    CHangGuard(const CHangGuard&) = delete;
    CHangGuard& operator=(const CHangGuard&) = delete;

private:
    void Watch(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_Done.wait_for(lock, limit, [this] { return m_bDone; }))
            return;
        std::fprintf(stderr, "Hang guard: \"%s\" did not come back\n", m_What.c_str());
        std::abort();
    }

    std::string m_What;
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_bDone = false;
    std::thread m_Watch;
};
