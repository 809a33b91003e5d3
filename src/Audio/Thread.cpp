#include "Audio/Thread.h"

#include "Platform/System/CrashCapture.h"

#include <chrono>

void CThreadT::StartThread(std::function<DWORD()> run)
{
    m_Thread = std::thread([this, run = std::move(run)] {
        const Platform::CrashSignalStack signalStack;
        // Created parked: Run starts only after the owner is fully built and resumes it.
        if (Park())
            run();
    });
}

void CThreadT::Resume()
{
    {
        std::lock_guard lock(m_Mutex);
        m_bResumed = true;
    }
    m_Wake.notify_all();
}

void CThreadT::EndThread()
{
    {
        std::lock_guard lock(m_Mutex);
        m_bEnding = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        m_Thread.join();
}

bool CThreadT::Park()
{
    std::unique_lock lock(m_Mutex);
    m_Wake.wait(lock, [this] { return m_bResumed || m_bEnding; });
    m_bResumed = false;
    return !m_bEnding;
}

bool CThreadT::Wait(DWORD milliseconds)
{
    std::unique_lock lock(m_Mutex);
    m_Wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bEnding; });
    return !m_bEnding;
}
