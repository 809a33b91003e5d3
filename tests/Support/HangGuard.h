// Ends the test process with a message when a scope does not finish within a generous limit, so
// a case that would hang fails as a hang instead of stalling the suite. Not a timing check: the
// limit is far above any machine's need.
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
        : m_What(std::move(what)), m_Watcher([this, limit] { Watch(limit); })
    {
    }
    ~CHangGuard()
    {
        {
            const std::lock_guard lock(m_Mutex);
            m_Done = true;
        }
        m_Finished.notify_one();
        m_Watcher.join();
    }
    CHangGuard(const CHangGuard&) = delete;
    CHangGuard& operator=(const CHangGuard&) = delete;

private:
    void Watch(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_Mutex);
        if (m_Finished.wait_for(lock, limit, [this] { return m_Done; }))
            return;
        std::fprintf(stderr, "hang: %s did not finish\n", m_What.c_str());
        std::abort();
    }

    std::string m_What;
    std::mutex m_Mutex;
    std::condition_variable m_Finished;
    bool m_Done = false;
    std::thread m_Watcher;
};
