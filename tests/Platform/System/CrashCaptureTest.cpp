// The crash capture in real crashing programs (crash_child): each crash ends the program with
// exit code 1, restarts it with "/SHOWEXCEPTION" under its own name, and leaves a report whose
// first frame in the program resolves, with addr2line, to the function that crashed, and which
// names each module's build-id as readelf finds it. A report that cannot be written goes to
// standard error, and the restarted program is told of a report only when there is one.
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The exit code of a process that ended normally, -signal when a signal ended it.
int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The function that addr2line finds at the offset in the module.
std::string ResolveFunction(const std::string& module, const std::string& offset)
{
    const std::string command = "addr2line -f -C -e '" + module + "' " + offset;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    char line[4096] = {};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    ::pclose(pipe);
    std::string function = read ? line : "";
    if (!function.empty() && function.back() == '\n')
        function.pop_back();
    return function;
}

// The code address in `module` of the report's first stack frame that lies there, as an
// offset for addr2line; "" when none. Frames after the first hold return addresses, which
// point past their call: one byte back is the call itself.
std::string FirstFrameIn(const std::string& report, const std::string& module)
{
    std::istringstream lines(report.substr(report.find("Stack (")));
    std::string line;
    std::getline(lines, line);
    const std::string marker = " " + module + "+";
    while (std::getline(lines, line) && line != "Executable mappings:") {
        const size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        unsigned long offset = std::stoul(line.substr(at + marker.size()), nullptr, 16);
        if (line.rfind("#0 ", 0) != 0)
            --offset;
        std::ostringstream text;
        text << std::hex << "0x" << offset;
        return text.str();
    }
    return {};
}

struct CrashCase {
    const char* how;
    const char* signal;  // as the report's signal line names it
    bool faultAtNull;    // the fault address is 0
    const char* function;
};

// The build-id that `readelf -n` prints for the file; "" when it prints none.
std::string ReadElfBuildId(const std::string& path)
{
    FILE* pipe = ::popen(("readelf -n '" + path + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string buildId;
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        const std::string text = line;
        const size_t at = text.find("Build ID: ");
        if (at != std::string::npos && buildId.empty())
            buildId = text.substr(at + 10, text.find_first_of("\r\n", at) - at - 10);
    }
    ::pclose(pipe);
    return buildId;
}

// The report's build-id lines: each module's path and build-id ("none" without one).
std::vector<std::pair<std::string, std::string>> ReportedBuildIds(const std::string& report)
{
    std::vector<std::pair<std::string, std::string>> modules;
    const size_t section = report.find("Build-ids (");
    if (section == std::string::npos)
        return modules;
    std::istringstream lines(report.substr(section));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty() && line[0] != '(') {
        const size_t blank = line.find(' ');
        modules.emplace_back(line.substr(blank + 1), line.substr(0, blank));
    }
    return modules;
}

class CrashCaptureTest : public ::testing::Test {
protected:
    // Runs crash_child with the report path and the way to crash, what it writes to standard
    // error (through a pipe, which no file size limit cuts) in m_Output; `prepare` runs in the
    // child first. Returns the crashed program's exit code, and the one of the program it
    // restarted (this process's to wait for once its parent has ended) in `restartExitCode`,
    // -1000 when it restarted none.
    int RunCrashChild(const std::string& report, const char* how, int& restartExitCode,
                      void (*prepare)() = nullptr)
    {
        EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        int pipe[2] = {-1, -1};
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return -1000;
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pipe[1], STDERR_FILENO);
            if (prepare != nullptr)
                prepare();
            ::execl(ND_CRASH_CHILD_PATH, ND_CRASH_CHILD_PATH, report.c_str(), how, nullptr);
            ::_exit(127);
        }
        ::close(pipe[1]);
        m_Output.clear();
        std::thread reader([&] {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(pipe[0], buffer, sizeof(buffer))) > 0)
                m_Output.append(buffer, static_cast<size_t>(got));
        });
        int status = 0;
        const bool ended = child > 0 && ::waitpid(child, &status, 0) == child;
        int restartStatus = 0;
        const pid_t restarted = ended ? ::waitpid(-1, &restartStatus, 0) : -1;
        restartExitCode = restarted > 0 ? ExitCode(restartStatus) : -1000;
        reader.join();  // the pipe's last writer has ended
        ::close(pipe[0]);
        return ended ? ExitCode(status) : -1000;
    }

    CTempFolder m_Folder;
    std::string m_Report = m_Folder / "crash-report.txt";
    std::string m_RestartFile = m_Folder / "restart.txt";
    CScopedEnv m_Restart{"ND_CRASH_CHILD_RESTART", m_RestartFile};
    std::string m_Output;
};

class CrashCaptureCaseTest : public CrashCaptureTest,
                             public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashCaptureCaseTest, TheCrashEndsWithOneRestartsAndLeavesAReport)
{
    const CrashCase& crash = GetParam();
    // An old report that is a link: the new one replaces the link, never writes through it.
    const std::string elsewhere = m_Folder.Write("elsewhere.txt", "untouched");
    std::filesystem::create_symlink(elsewhere, m_Report);

    int restartExitCode = 0;
    EXPECT_EQ(RunCrashChild(m_Report, crash.how, restartExitCode), 1);
    EXPECT_EQ(restartExitCode, 0) << "the crashed program started itself again";
    // Under its own name, told where its report is.
    EXPECT_EQ(ReadFile(m_RestartFile), "/SHOWEXCEPTION\n" + m_Report + "\ncrash_child\n");
    EXPECT_EQ(m_Output,
              std::string("Fatal signal ") + crash.signal + "; crash report: " + m_Report + "\n");

    EXPECT_EQ(ReadFile(elsewhere), "untouched");
    struct stat info = {};
    ASSERT_EQ(::lstat(m_Report.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string report = ReadFile(m_Report);
    EXPECT_EQ(
        report.rfind("Crash Child crashed.\nProduct: Crash Child\nVersion: 1.2.3\nSignal: ", 0), 0u)
        << report;
    EXPECT_NE(report.find(std::string("(") + crash.signal + ")"), std::string::npos) << report;
    if (crash.faultAtNull)
        EXPECT_NE(report.find("Fault address: 0x0\n"), std::string::npos) << report;
    else
        EXPECT_EQ(report.find("Fault address: 0x0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("RIP 0x"), std::string::npos) << report;

    const std::string program = std::filesystem::canonical(ND_CRASH_CHILD_PATH).string();
    const std::string offset = FirstFrameIn(report, program);
    ASSERT_FALSE(offset.empty()) << report;
    EXPECT_NE(ResolveFunction(program, offset).find(crash.function), std::string::npos)
        << offset << "\n"
        << report;
    const std::string mappings = report.substr(report.find("Executable mappings:"));
    EXPECT_NE(mappings.find(" r-xp "), std::string::npos) << report;
    EXPECT_NE(mappings.find(program), std::string::npos) << report;
}

// Each loaded program file is named with the build-id that readelf finds in it: the program's
// own, the C library's, the kernel's vDSO without a file.
TEST_F(CrashCaptureTest, TheReportNamesEachModulesBuildIdAsReadelfDoes)
{
    int restartExitCode = 0;
    ASSERT_EQ(RunCrashChild(m_Report, "null-write", restartExitCode), 1);
    const std::string report = ReadFile(m_Report);
    const auto modules = ReportedBuildIds(report);
    const std::string program = std::filesystem::canonical(ND_CRASH_CHILD_PATH).string();
    int compared = 0;
    bool programSeen = false, libcSeen = false;
    for (const auto& [path, buildId] : modules) {
        SCOPED_TRACE(path);
        if (path.front() != '/')
            continue;
        EXPECT_EQ(buildId, ReadElfBuildId(path).empty() ? "none" : ReadElfBuildId(path));
        ++compared;
        programSeen |= path == program;
        libcSeen |= path.find("/libc.so") != std::string::npos;
    }
    EXPECT_TRUE(programSeen) << report;
    EXPECT_TRUE(libcSeen) << report;
    EXPECT_GE(compared, 3) << report;
    EXPECT_NE(ReadElfBuildId(program), "") << "the program is built with a build-id";
}

// A report that cannot be written whole goes to standard error, and standard error says so
// instead of naming the file; the restarted program is not told of a report.
TEST_F(CrashCaptureTest, AReportThatCannotBeWrittenGoesToStandardError)
{
    struct Case {
        const char* what;
        std::string report;
        void (*prepare)();
        std::string line;  // the first line on standard error
    };
    const std::string missing = m_Folder / "missing/crash-report.txt";
    const Case kCases[] = {
        {"no such folder", missing, nullptr,
         "Fatal signal SIGSEGV; the crash report could not be written to " + missing +
             " (ENOENT); the crash report follows here:"},
        {"the file size limit", m_Report,
         [] {
             // Writes past 100 bytes fail with EFBIG instead of raising SIGXFSZ.
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit = {100, 100};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         "Fatal signal SIGSEGV; the crash report could not be written to " + m_Report +
             " (EFBIG); the crash report follows here:"},
        {"no file", "", nullptr, "Fatal signal SIGSEGV; the crash report follows here:"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        int restartExitCode = 0;
        EXPECT_EQ(RunCrashChild(c.report, "null-write", restartExitCode, c.prepare), 1);
        EXPECT_EQ(restartExitCode, 0);
        EXPECT_EQ(ReadFile(m_RestartFile), "/SHOWEXCEPTION\ncrash_child\n");
        EXPECT_EQ(m_Output.rfind(c.line + "\nCrash Child crashed.\n", 0), 0u) << m_Output;
        EXPECT_NE(m_Output.find("Build-ids ("), std::string::npos) << m_Output;
        EXPECT_EQ(m_Output.find("; crash report: "), std::string::npos) << m_Output;
        EXPECT_FALSE(std::filesystem::exists(m_Report)) << "no half-written report is left";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashCaptureCaseTest,
    ::testing::Values(CrashCase{"null-write", "SIGSEGV", true, "WriteThroughNullPointer"},
                      CrashCase{"abort", "SIGABRT", false, "CallAbort"},
                      CrashCase{"divide", "SIGFPE", false, "DivideByZero"},
                      CrashCase{"thread-null-write", "SIGSEGV", true, "WriteThroughNullPointer"},
                      CrashCase{"stack-overflow", "SIGSEGV", false, "OverflowStack"},
                      CrashCase{"thread-stack-overflow", "SIGSEGV", false, "OverflowStack"}),
    [](const ::testing::TestParamInfo<CrashCase>& param) {
        std::string name = param.param.how;
        std::erase(name, '-');
        return name;
    });

}  // namespace
