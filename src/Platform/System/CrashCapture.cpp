#include "Platform/System/CrashCapture.h"

#include "Platform/System/Paths.h"
#include "Platform/System/Process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace Platform {
namespace {

constexpr int kCaughtSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
// Room for the handler with the unwinder's cursor, also in the sanitizer trees' larger frames.
constexpr size_t kSignalStackSize = 256 * 1024;

// Everything the handler reads, written at install time.
struct PreparedReport {
    char path[4096] = {};
    char header[2048] = {};  // the product lines, formatted at install time
    void (*onCrash)(const char* writtenReport) = nullptr;
};
PreparedReport g_Report;

struct PreparedRestart {
    char programPath[4096] = {};
    char arguments[kMaxRestartArguments][4096] = {};
    size_t count = 0;
    bool prepared = false;
};
PreparedRestart g_Restart;

// The thread that is writing the report; 0 while none is.
std::atomic<pid_t> g_ReportingThread{0};
// /proc/self/maps as read by the handler (a few hundred lines in the player).
char g_Maps[512 * 1024];

void CopyText(const std::string& text, char* out, size_t capacity)
{
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// Buffered writes to a file descriptor, numbers formatted by hand.
class ReportWriter {
public:
    explicit ReportWriter(int fd) : m_Fd(fd) {}
    ~ReportWriter() { Flush(); }
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    void Text(const char* text, size_t length)
    {
        while (length > 0) {
            if (m_Used == sizeof(m_Buffer))
                Flush();
            const size_t chunk = std::min(length, sizeof(m_Buffer) - m_Used);
            std::memcpy(m_Buffer + m_Used, text, chunk);
            m_Used += chunk;
            text += chunk;
            length -= chunk;
        }
    }
    void Text(const char* text) { Text(text, std::strlen(text)); }
    void Hex(uintptr_t value)
    {
        char digits[2 + 2 * sizeof(value)];
        size_t at = sizeof(digits);
        do {
            digits[--at] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        digits[--at] = 'x';
        digits[--at] = '0';
        Text(digits + at, sizeof(digits) - at);
    }
    void Decimal(long value)
    {
        char digits[24];
        size_t at = sizeof(digits);
        const bool negative = value < 0;
        unsigned long magnitude =
            negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[--at] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            digits[--at] = '-';
        Text(digits + at, sizeof(digits) - at);
    }
    void Flush()
    {
        size_t done = 0;
        while (done < m_Used) {
            const ssize_t written = ::write(m_Fd, m_Buffer + done, m_Used - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                if (m_Error == 0)
                    m_Error = written < 0 ? errno : EIO;
                break;
            }
            done += static_cast<size_t>(written);
        }
        m_Used = 0;
    }
    // The error number of the first write that failed; 0 while all went through.
    int Error() const { return m_Error; }

private:
    int m_Fd;
    char m_Buffer[1024];
    size_t m_Used = 0;
    int m_Error = 0;
};

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// The name of si_code for the signal; null for codes without one here.
const char* SignalCodeName(int signal, int code)
{
    switch (code) {
    case SI_USER:
        return "SI_USER";
    case SI_TKILL:
        return "SI_TKILL";
    case SI_QUEUE:
        return "SI_QUEUE";
    default:
        break;
    }
    struct CodeName {
        int signal;
        int code;
        const char* name;
    };
    static constexpr CodeName kNames[] = {
        {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
        {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
        {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
        {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
        {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
        {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},    {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},
        {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},    {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},
        {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},    {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},
        {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
    };
    for (const CodeName& entry : kNames)
        if (entry.signal == signal && entry.code == code)
            return entry.name;
    return nullptr;
}

// Whether the signal comes from the faulting instruction, so that si_addr means something.
bool IsFault(int code)
{
    return code > 0;
}

uintptr_t ParseHex(const char*& at, const char* end)
{
    uintptr_t value = 0;
    for (; at < end; ++at) {
        const char c = *at;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = (value << 4) | static_cast<uintptr_t>(digit);
    }
    return value;
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
struct Mapping {
    const char* line = nullptr;
    size_t lineLength = 0;
    uintptr_t start = 0;
    uintptr_t end = 0;
    uintptr_t offset = 0;
    bool readable = false;
    bool executable = false;
    const char* path = nullptr;  // within the line; empty for anonymous mappings
    size_t pathLength = 0;
};

// Reads the mapping that starts at `at` and moves `at` past it; false at the end.
bool NextMapping(const char*& at, const char* end, Mapping& mapping)
{
    if (at >= end)
        return false;
    const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', end - at));
    if (lineEnd == nullptr)
        lineEnd = end;
    mapping = {};
    mapping.line = at;
    mapping.lineLength = lineEnd - at;
    const char* field = at;
    mapping.start = ParseHex(field, lineEnd);
    if (field < lineEnd && *field == '-')
        ++field;
    mapping.end = ParseHex(field, lineEnd);
    while (field < lineEnd && *field == ' ')
        ++field;
    mapping.readable = lineEnd - field > 0 && field[0] == 'r';
    mapping.executable = lineEnd - field > 2 && field[2] == 'x';
    // Past the permissions to the offset, then past offset, device and inode to the path.
    for (int skipped = 0; skipped < 4 && field < lineEnd; ++skipped) {
        while (field < lineEnd && *field != ' ')
            ++field;
        while (field < lineEnd && *field == ' ')
            ++field;
        if (skipped == 0)
            mapping.offset = ParseHex(field, lineEnd);
    }
    mapping.path = field;
    mapping.pathLength = lineEnd - field;
    at = lineEnd < end ? lineEnd + 1 : end;
    return true;
}

bool SamePath(const Mapping& a, const char* path, size_t length)
{
    return a.pathLength == length && std::memcmp(a.path, path, length) == 0;
}

size_t ReadMaps()
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t used = 0;
    while (used < sizeof(g_Maps)) {
        const ssize_t got = ::read(fd, g_Maps + used, sizeof(g_Maps) - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    return used;
}

// "<address> <module>+<offset>": the offset from the module's load address (the start of its
// first mapping), as addr2line takes it for shared objects and position-independent programs.
void WriteFrame(ReportWriter& out, uintptr_t address, const char* maps, size_t mapsLength)
{
    out.Hex(address);
    const char* at = maps;
    const char* end = maps + mapsLength;
    Mapping mapping;
    const char* basePath = nullptr;
    size_t basePathLength = 0;
    uintptr_t base = 0;
    while (NextMapping(at, end, mapping)) {
        if (mapping.offset == 0 && mapping.pathLength > 0) {
            basePath = mapping.path;
            basePathLength = mapping.pathLength;
            base = mapping.start;
        }
        if (address < mapping.start || address >= mapping.end)
            continue;
        if (mapping.pathLength == 0)
            break;
        if (basePath == nullptr || !SamePath(mapping, basePath, basePathLength))
            base = mapping.start - mapping.offset;
        out.Text(" ");
        out.Text(mapping.path, mapping.pathLength);
        out.Text("+");
        out.Hex(address - base);
        out.Text("\n");
        return;
    }
    out.Text(" ?\n");
}

// Whether the `size` bytes at `address` lie in one readable mapping of the module at `path`.
bool IsReadableIn(uintptr_t address, size_t size, const char* path, size_t pathLength,
                  const char* maps, size_t mapsLength)
{
    const char* at = maps;
    Mapping mapping;
    while (NextMapping(at, maps + mapsLength, mapping)) {
        if (mapping.readable && SamePath(mapping, path, pathLength) && address >= mapping.start &&
            address < mapping.end && size <= mapping.end - address)
            return true;
    }
    return false;
}

// Whether the module at the path has code mapped: only program files are read for a build-id,
// never a data file, which could have shrunk under its mapping.
bool HasCode(const Mapping& module, const char* maps, size_t mapsLength)
{
    const char* at = maps;
    Mapping mapping;
    while (NextMapping(at, maps + mapsLength, mapping)) {
        if (mapping.executable && SamePath(mapping, module.path, module.pathLength))
            return true;
    }
    return false;
}

// The GNU build-id note of the ELF module whose first mapping (its file's start) is `module`:
// its bytes and their count, or null. Every header and note is read only where the mappings say
// the module's memory is readable.
const unsigned char* FindBuildId(const Mapping& module, const char* maps, size_t mapsLength,
                                 size_t& length)
{
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(module.start);
    if (module.end - module.start < sizeof(*header) ||
        std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header->e_phentsize != sizeof(ElfW(Phdr)))
        return nullptr;
    const uintptr_t tableAddress = module.start + header->e_phoff;
    const size_t tableSize = size_t{header->e_phnum} * sizeof(ElfW(Phdr));
    if (!IsReadableIn(tableAddress, tableSize, module.path, module.pathLength, maps, mapsLength))
        return nullptr;
    const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(tableAddress);
    // The first loaded segment starts at the module's first mapping: the difference is the
    // module's load bias, which places its notes.
    uintptr_t bias = 0;
    bool loaded = false;
    for (size_t i = 0; i < header->e_phnum && !loaded; ++i) {
        if (segments[i].p_type == PT_LOAD && segments[i].p_offset == 0) {
            bias = module.start - segments[i].p_vaddr;
            loaded = true;
        }
    }
    if (!loaded)
        return nullptr;
    for (size_t i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type != PT_NOTE)
            continue;
        const uintptr_t notes = bias + segments[i].p_vaddr;
        const size_t notesSize = segments[i].p_memsz;
        if (!IsReadableIn(notes, notesSize, module.path, module.pathLength, maps, mapsLength))
            continue;
        for (size_t at = 0; at + sizeof(ElfW(Nhdr)) <= notesSize;) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(notes + at);
            const size_t nameSize = (note->n_namesz + 3) & ~size_t{3};
            const size_t descriptionSize = (note->n_descsz + 3) & ~size_t{3};
            const size_t next = at + sizeof(*note) + nameSize + descriptionSize;
            if (nameSize > notesSize || descriptionSize > notesSize || next > notesSize)
                break;
            const char* name = reinterpret_cast<const char*>(note + 1);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0) {
                length = note->n_descsz;
                return reinterpret_cast<const unsigned char*>(name + nameSize);
            }
            at = next;
        }
    }
    return nullptr;
}

// One line for each loaded program file: its build-id as `readelf -n` prints it, or "none".
void WriteBuildIds(ReportWriter& out, const char* maps, size_t mapsLength)
{
    out.Text("Build-ids (debug symbols: /usr/lib/debug/.build-id/<first two digits>/<the rest>"
             ".debug):\n");
    const char* at = maps;
    Mapping mapping;
    while (NextMapping(at, maps + mapsLength, mapping)) {
        if (mapping.offset != 0 || mapping.pathLength == 0 || !mapping.readable ||
            !HasCode(mapping, maps, mapsLength))
            continue;
        size_t length = 0;
        const unsigned char* buildId = FindBuildId(mapping, maps, mapsLength, length);
        if (buildId == nullptr) {
            out.Text("none");
        } else {
            for (size_t i = 0; i < length; ++i) {
                const char digits[2] = {"0123456789abcdef"[buildId[i] >> 4],
                                        "0123456789abcdef"[buildId[i] & 0xF]};
                out.Text(digits, 2);
            }
        }
        out.Text(" ");
        out.Text(mapping.path, mapping.pathLength);
        out.Text("\n");
    }
}

struct Register {
    const char* name;
    int index;
};

#if defined(__x86_64__)
constexpr Register kRegisters[] = {
    {"RIP", REG_RIP}, {"RSP", REG_RSP}, {"RBP", REG_RBP}, {"EFL", REG_EFL}, {"RAX", REG_RAX},
    {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI}, {"RDI", REG_RDI},
    {"R8", REG_R8},   {"R9", REG_R9},   {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12},
    {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15},
};

uintptr_t RegisterValue(const ucontext_t& context, int index)
{
    return static_cast<uintptr_t>(context.uc_mcontext.gregs[index]);
}

uintptr_t InstructionPointer(const ucontext_t& context)
{
    return RegisterValue(context, REG_RIP);
}
#else
// Other architectures: the report goes without registers, the stack starts at the handler.
constexpr Register kRegisters[] = {{"", 0}};

uintptr_t RegisterValue(const ucontext_t&, int)
{
    return 0;
}

uintptr_t InstructionPointer(const ucontext_t&)
{
    return 0;
}
#endif

void WriteReport(ReportWriter& out, int signal, const siginfo_t& info, const ucontext_t* context)
{
    out.Text(g_Report.header);
    out.Text("Signal: ");
    out.Decimal(signal);
    out.Text(" (");
    out.Text(SignalName(signal));
    out.Text("), code ");
    out.Decimal(info.si_code);
    if (const char* name = SignalCodeName(signal, info.si_code)) {
        out.Text(" (");
        out.Text(name);
        out.Text(")");
    }
    out.Text("\nFault address: ");
    if (IsFault(info.si_code))
        out.Hex(reinterpret_cast<uintptr_t>(info.si_addr));
    else
        out.Text("none (sent by a process)");
    out.Text("\nThread: ");
    out.Decimal(::gettid());
    out.Text("\n");

    if (context != nullptr && kRegisters[0].name[0] != '\0') {
        out.Text("Registers:\n");
        int column = 0;
        for (const Register& reg : kRegisters) {
            out.Text(reg.name);
            out.Text(" ");
            out.Hex(RegisterValue(*context, reg.index));
            out.Text(++column % 4 == 0 ? "\n" : "\t");
        }
        if (column % 4 != 0)
            out.Text("\n");
    }

    const size_t mapsLength = ReadMaps();
    void* frames[kMaxFrames];
    const int count = std::max(unw_backtrace(frames, kMaxFrames), 0);
    // The frames of this handler go: the stack starts at the interrupted instruction when the
    // unwinder found it.
    int first = 0;
    const uintptr_t interrupted = context != nullptr ? InstructionPointer(*context) : 0;
    for (int i = 0; i < count; ++i) {
        if (interrupted != 0 && reinterpret_cast<uintptr_t>(frames[i]) == interrupted) {
            first = i;
            break;
        }
    }
    out.Text("Stack (#0 the interrupted instruction, then return addresses; address "
             "module+offset):\n");
    for (int i = first; i < count; ++i) {
        out.Text("#");
        out.Decimal(i - first);
        out.Text(" ");
        WriteFrame(out, reinterpret_cast<uintptr_t>(frames[i]), g_Maps, mapsLength);
    }

    out.Text("Executable mappings:\n");
    const char* at = g_Maps;
    Mapping mapping;
    while (NextMapping(at, g_Maps + mapsLength, mapping)) {
        if (mapping.executable) {
            out.Text(mapping.line, mapping.lineLength);
            out.Text("\n");
        }
    }
    WriteBuildIds(out, g_Maps, mapsLength);
    if (mapsLength == sizeof(g_Maps))
        out.Text("(the list of mappings is cut short)\n");
}

// Writes the report into its file, made afresh so that the mode is ours and no link is
// followed: 0, or the error number that stopped it (a file left half written is removed).
int WriteReportFile(int signal, const siginfo_t& info, const ucontext_t* context)
{
    ::unlink(g_Report.path);
    const int fd =
        ::open(g_Report.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    {
        ReportWriter out(fd);
        WriteReport(out, signal, info, context);
        out.Flush();
        error = out.Error();
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(g_Report.path);
    return error;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    pid_t idle = 0;
    if (!g_ReportingThread.compare_exchange_strong(idle, ::gettid())) {
        // Another thread reports and ends the process.
        for (;;)
            ::pause();
    }
    const auto* interrupted = static_cast<const ucontext_t*>(context);
    const bool hasFile = g_Report.path[0] != '\0';
    const int error = hasFile ? WriteReportFile(signal, *info, interrupted) : 0;
    const bool written = hasFile && error == 0;
    {
        ReportWriter err(STDERR_FILENO);
        err.Text("Fatal signal ");
        err.Text(SignalName(signal));
        if (written) {
            err.Text("; crash report: ");
            err.Text(g_Report.path);
            err.Text("\n");
        } else {
            if (hasFile) {
                const char* errorName = ::strerrorname_np(error);
                err.Text("; the crash report could not be written to ");
                err.Text(g_Report.path);
                err.Text(" (");
                err.Text(errorName != nullptr ? errorName : "error");
                err.Text(")");
            }
            err.Text("; the crash report follows here:\n");
            WriteReport(err, signal, *info, interrupted);
        }
    }
    if (g_Report.onCrash != nullptr)
        g_Report.onCrash(written ? g_Report.path : nullptr);
    ::_exit(1);
}

}  // namespace

void InstallCrashCapture(const CrashCaptureSetup& setup)
{
    CopyText(setup.reportPath, g_Report.path, sizeof(g_Report.path));
    std::string header = setup.product;
    header += " crashed.\nProduct: ";
    header += setup.product;
    header += "\nVersion: ";
    header += setup.version;
    header += '\n';
    CopyText(header, g_Report.header, sizeof(g_Report.header));
    g_Report.onCrash = setup.onCrash;

    // The unwinder sets itself up on its first use, which must not be in the handler.
    void* frames[4];
    unw_backtrace(frames, 4);
    static CrashSignalStack s_InstallingThreadStack;

    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Blocked while the handler runs: a fault inside it then takes the default action.
    sigemptyset(&action.sa_mask);
    for (int signal : kCaughtSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kCaughtSignals)
        sigaction(signal, &action, nullptr);
}

CrashSignalStack::CrashSignalStack()
{
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // One page below the stack stays inaccessible, so that a handler running out of room faults
    // instead of writing over other memory.
    const size_t size = kSignalStackSize + page;
    void* mapping =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    ::mprotect(mapping, page, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = kSignalStackSize;
    if (::sigaltstack(&stack, &m_Previous) != 0) {
        ::munmap(mapping, size);
        return;
    }
    m_pMapping = mapping;
    m_MappingSize = size;
}

CrashSignalStack::~CrashSignalStack()
{
    if (m_pMapping == nullptr)
        return;
    ::sigaltstack(&m_Previous, nullptr);
    ::munmap(m_pMapping, m_MappingSize);
}

void PrepareRestart(const std::vector<std::string>& arguments)
{
    CopyText(GetProgramPath(), g_Restart.programPath, sizeof(g_Restart.programPath));
    g_Restart.count = std::min(arguments.size(), kMaxRestartArguments);
    for (size_t i = 0; i < g_Restart.count; ++i)
        CopyText(arguments[i], g_Restart.arguments[i], sizeof(g_Restart.arguments[i]));
    g_Restart.prepared = true;
}

void RestartAndExit(const char* lastArgument)
{
    // _Fork runs no fork handlers: a crash inside the allocator must not hang the restart.
    if (g_Restart.prepared && ::_Fork() == 0) {
        char* argv[kMaxRestartArguments + 3] = {g_Restart.programPath};
        size_t count = 1;
        for (size_t i = 0; i < g_Restart.count; ++i)
            argv[count++] = g_Restart.arguments[i];
        if (lastArgument != nullptr)
            argv[count++] = const_cast<char*>(lastArgument);
        argv[count] = nullptr;
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(GetRestartPath(g_Restart.programPath), argv, environ);
        ::_exit(127);
    }
    ::_exit(1);
}

}  // namespace Platform
