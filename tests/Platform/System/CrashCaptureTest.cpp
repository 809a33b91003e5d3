// The crash capture in real crashing programs (crash_child): each crash ends the program with
// exit code 1, restarts it with "/SHOWEXCEPTION" under its own name, and leaves a report whose
// first frame in the program resolves, with addr2line, to the function that crashed.
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

class CrashCaptureTest : public ::testing::TestWithParam<CrashCase> {
protected:
    CTempFolder m_Folder;
    std::string m_Report = m_Folder / "crash-report.txt";
    std::string m_RestartFile = m_Folder / "restart.txt";
    CScopedEnv m_Restart{"ND_CRASH_CHILD_RESTART", m_RestartFile};
};

TEST_P(CrashCaptureTest, TheCrashEndsWithOneRestartsAndLeavesAReport)
{
    const CrashCase& crash = GetParam();
    // An old report that is a link: the new one replaces the link, never writes through it.
    const std::string elsewhere = m_Folder.Write("elsewhere.txt", "untouched");
    std::filesystem::create_symlink(elsewhere, m_Report);
    // The restarted program is this process's to wait for once its parent has ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(ND_CRASH_CHILD_PATH, ND_CRASH_CHILD_PATH, m_Report.c_str(), crash.how, nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(ExitCode(status), 1);
    const pid_t restarted = ::waitpid(-1, &status, 0);
    ASSERT_GT(restarted, 0) << "the crashed program started itself again";
    EXPECT_EQ(ExitCode(status), 0);
    EXPECT_EQ(ReadFile(m_RestartFile), "/SHOWEXCEPTION\ncrash_child\n") << "under its own name";

    EXPECT_EQ(ReadFile(elsewhere), "untouched");
    struct stat info = {};
    ASSERT_EQ(::lstat(m_Report.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string report = ReadFile(m_Report);
    EXPECT_EQ(report.rfind("Crash Child crashed.\nProduct: Crash Child\nVersion: 1.2.3\n"
                           "Build hash: 0123abcd\n",
                           0),
              0u)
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

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashCaptureTest,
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
