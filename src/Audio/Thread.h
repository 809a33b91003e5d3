// Worker threads of the streaming players: created parked with their object, woken by Resume,
// parked again by the worker itself when it has nothing to do, and ended (joined) by EndThread,
// which the owner calls in its destructor before it releases what the worker uses.
// A Resume that comes while the worker is about to park is not lost: the next Park returns at
// once. Nothing suspends or terminates a thread from outside at an arbitrary point.
#pragma once

#include "Platform/System/WinTypes.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CThreadT {
public:
    CThreadT() = default;
    ~CThreadT() { EndThread(); }
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    // Non-null while the thread exists.
    HANDLE GetHandle() const { return m_Thread.joinable() ? const_cast<CThreadT*>(this) : nullptr; }
    // Wakes the parked worker (the first Resume starts its Run).
    void Resume();
    // Asks the worker to end and waits for it; the worker's Park and Wait then return false.
    void EndThread();

protected:
    void StartThread(std::function<DWORD()> run);
    // Worker side: waits for the next Resume; false when the thread is to end.
    bool Park();
    // Worker side: sleeps up to `milliseconds`; false when the thread is to end.
    bool Wait(DWORD milliseconds);

private:
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_bResumed = false;
    bool m_bEnding = false;
    std::thread m_Thread;
};

// The worker runs T::Run once resumed; T's destructor calls EndThread first.
template <class T>
class CThreadImpl : public CThreadT {
protected:
    CThreadImpl()
    {
        StartThread([this] { return static_cast<T*>(this)->Run(); });
    }
};
