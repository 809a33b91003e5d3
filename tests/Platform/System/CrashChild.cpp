// A program that crashes on request under the crash capture, for the capture's tests:
//   crash_child <report path> <null-write|abort|divide|thread-null-write|stack-overflow|
//               thread-stack-overflow>
// Its capture restarts it with "/SHOWEXCEPTION", followed by the report's path when the crash
// wrote it; so started, it writes its arguments and its process name (as `ps` shows it), a line
// each, into the file named by $ND_CRASH_CHILD_RESTART and ends with 0.
#include "Audio/Thread.h"
#include "Platform/System/CrashCapture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

volatile int g_Zero = 0;
volatile int g_One = 1;  // as a variable, so that no division is optimised away
int* volatile g_Null = nullptr;
// Never reached: keeps the recursion from looking endless to the compiler.
volatile int g_DepthLimit = 1 << 30;

__attribute__((noinline)) void WriteThroughNullPointer()
{
    *g_Null = 1;
}

__attribute__((noinline)) void CallAbort()
{
    std::abort();
}

__attribute__((noinline)) int DivideByZero()
{
    return g_One / g_Zero;
}

__attribute__((noinline)) int OverflowStack(int depth)
{
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    if (depth == g_DepthLimit)
        return 0;
    return OverflowStack(depth + 1) + block[0];
}

// Runs the crash on a thread of the kind the program starts.
class CrashingThread : public CThreadImpl<CrashingThread> {
public:
    explicit CrashingThread(void (*crash)()) : m_Crash(crash) { Resume(); }
    ~CrashingThread() { EndThread(); }
    DWORD Run()
    {
        m_Crash();
        return 0;
    }

private:
    void (*m_Crash)();
};

void OverflowMainStack()
{
    OverflowStack(0);
}

// The crash ends the process; a thread that did not crash is found out after a minute.
void RunOnThread(void (*crash)())
{
    CrashingThread thread(crash);
    ::sleep(60);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "/SHOWEXCEPTION") == 0) {
        const char* restartFile = std::getenv("ND_CRASH_CHILD_RESTART");
        std::ofstream restart(restartFile != nullptr ? restartFile : "/dev/null");
        for (int i = 1; i < argc; ++i)
            restart << argv[i] << "\n";
        restart << std::ifstream("/proc/self/comm").rdbuf();
        return 0;
    }
    if (argc != 3)
        return 2;
    Platform::InstallCrashCapture({argv[1], "Crash Child", "1.2.3",
                                   [](const char* report) { Platform::RestartAndExit(report); }});
    Platform::PrepareRestart({"/SHOWEXCEPTION"});

    const std::string how = argv[2];
    if (how == "null-write")
        WriteThroughNullPointer();
    else if (how == "abort")
        CallAbort();
    else if (how == "divide")
        return DivideByZero();
    else if (how == "thread-null-write")
        RunOnThread(WriteThroughNullPointer);
    else if (how == "stack-overflow")
        OverflowMainStack();
    else if (how == "thread-stack-overflow")
        RunOnThread(OverflowMainStack);
    return 3;
}
