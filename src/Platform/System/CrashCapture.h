// Capture of the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT). A handler, run on an
// alternate stack so that a stack overflow is caught too, writes a text report (product, version,
// build hash, signal and code, fault address, registers, the return addresses as module +
// offset, the executable mappings), calls the callback given at install time, and ends the
// process with exit code 1.
// The handler does only async-signal-safe work (no allocation, no stdio, no symbol lookup):
// whatever it needs is made ready when the capture is installed. A fault inside the handler takes
// the signal's default action; a second crashing thread waits for the first one's report.
// Does not: resolve symbols (a reader of the report does, from module and offset), decide
// whether anything is sent, or catch signals of a process that replaced the handlers.
#pragma once

#include <cstddef>
#include <signal.h>
#include <string>

namespace Platform {

struct CrashCaptureSetup {
    std::string reportPath;  // the report file, replaced by each crash; "" writes none
    std::string product;
    std::string version;
    std::string buildHash;
    // Runs in the handler after the report, on the crashing thread: async-signal-safe work only.
    // It may end the process itself; when it returns, the process ends with exit code 1.
    void (*onCrash)() = nullptr;
};

// Installs the handlers for the whole process and gives the calling thread an alternate signal
// stack. Installing again replaces the setup.
void InstallCrashCapture(const CrashCaptureSetup& setup);

// An alternate signal stack for the calling thread while the object lives, so that the capture
// can still report a stack overflow there. Threads other than the installing one make one at
// their start; the thread's previous alternate stack is restored at the end.
class CrashSignalStack {
public:
    CrashSignalStack();
    ~CrashSignalStack();
    CrashSignalStack(const CrashSignalStack&) = delete;
    CrashSignalStack& operator=(const CrashSignalStack&) = delete;

private:
    void* m_pMapping = nullptr;
    size_t m_MappingSize = 0;
    stack_t m_Previous = {};
};

// Makes ready a start of this program with the one argument given (after argv[0], the program's
// path), which RestartAndExit runs.
void PrepareRestart(const std::string& argument);
// Async-signal-safe: starts this very program (by GetRestartPath, so under its own name) with the
// prepared argument, this process's environment and no signal blocked, then ends this process at
// once with exit code 1.
// When nothing was prepared or no process can be made, it only ends this process.
[[noreturn]] void RestartAndExit();

}  // namespace Platform
