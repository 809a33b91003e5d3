// A stand-in for the player that the settings program starts in the tests: it writes what it
// was started with (its arguments and working folder) to the file $ND_STUB_RECORD, and with
// $ND_STUB_WAIT set it waits for a signal and records which one came.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_Signal = 0;

void Note(int signal)
{
    g_Signal = signal;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* recordPath = std::getenv("ND_STUB_RECORD");
    FILE* record = recordPath ? std::fopen(recordPath, "w") : nullptr;
    if (!record)
        return 2;
    char folder[4096] = {};
    std::fprintf(record, "argc %d\nargv0 %s\ncwd %s\n", argc, argv[0],
                 getcwd(folder, sizeof folder) ? folder : "?");
    if (!std::getenv("ND_STUB_WAIT")) {
        std::fclose(record);
        return 0;
    }
    sigset_t ending, previous;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, &previous);
    struct sigaction note = {};
    note.sa_handler = Note;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &note, nullptr);
    std::fprintf(record, "waiting\n");
    std::fflush(record);
    while (g_Signal == 0)
        sigsuspend(&previous);
    std::fprintf(record, "signal %d\n", static_cast<int>(g_Signal));
    std::fclose(record);
    return 0;
}
