// Capture of the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT). A handler, run on an
// alternate stack so that a stack overflow is caught too, writes a text report (product, version,
// signal and code, fault address, registers, the return addresses as module + offset, the
// executable mappings, and the GNU build-id of each loaded module, which names the module's
// debug symbols), calls the callback given at install time, and ends the process with exit
// code 1. A report that cannot be written to its file goes to standard error, after a line that
// says so; standard error names the file when it was written.
// The handler does only async-signal-safe work (no allocation, no stdio, no symbol lookup):
// whatever it needs is made ready when the capture is installed. A fault inside the handler takes
// the signal's default action; a second crashing thread waits for the first one's report.
// Does not: resolve symbols (a reader of the report does, from module and offset), decide
// whether anything is sent, or catch signals of a process that replaced the handlers.
#pragma once

#include <cstddef>
#include <signal.h>
#include <string>
#include <vector>

namespace Platform {

struct CrashCaptureSetup {
    std::string reportPath;  // the report file, replaced by each crash; "" for standard error
    std::string product;
    std::string version;
    // Runs in the handler after the report, on the crashing thread: async-signal-safe work only.
    // `writtenReport` is the report's file when this crash wrote it whole, else null. The
    // callback may end the process itself; when it returns, the process ends with exit code 1.
    void (*onCrash)(const char* writtenReport) = nullptr;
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

// Makes ready a start of this program with the arguments given (after argv[0], the program's
// path), which RestartAndExit runs: at most kMaxRestartArguments, each cut to 4095 bytes.
inline constexpr size_t kMaxRestartArguments = 3;
void PrepareRestart(const std::vector<std::string>& arguments);
// Async-signal-safe: starts this very program (by GetRestartPath, so under its own name) with the
// prepared arguments, followed by `lastArgument` unless it is null, this process's environment
// and no signal blocked, then ends this process at once with exit code 1.
// When nothing was prepared or no process can be made, it only ends this process.
[[noreturn]] void RestartAndExit(const char* lastArgument);

}  // namespace Platform
