#include "D3DApplication/SingleInstance.h"

#include "Platform/System/Paths.h"
#include "Platform/System/Synchronization.h"

#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace Platform;

namespace {

// Long enough never to run out on a loaded machine; the waits that reach it are the failures.
constexpr DWORD kPatience = 20000;

// Each test gets its own runtime and state folders, so instances of other tests never meet.
class SingleInstance : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const pid_t pid : m_Children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // A player process of this program: runs `body` and ends with its result. Tells the test
    // through Report and WaitForReport what it has reached.
    template <typename Body>
    pid_t StartInstance(Body body)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(m_Reports[0]);
            ::_exit(body());
        }
        m_Children.push_back(pid);
        return pid;
    }
    // An instance that takes the lock of its mode and then runs `held` with its handles; it ends
    // with 1 when it cannot take the lock.
    template <typename Held>
    pid_t StartHolder(bool wallpaper, Held held)
    {
        return StartInstance([this, wallpaper, held] {
            SingleInstanceHandles handles;
            if (AcquireSingleInstance(wallpaper, m_Sleep, &handles) != S_OK)
                return 1;
            return held(handles);
        });
    }
    // Tells the test it holds the lock, then never ends by itself.
    [[noreturn]] void ReportAndHold() const
    {
        Report('r');
        for (;;)
            ::pause();
    }
    void Report(char what) const { ASSERT_EQ(::write(m_Reports[1], &what, 1), 1); }
    char WaitForReport() const
    {
        char what = 0;
        return ::read(m_Reports[0], &what, 1) == 1 ? what : 0;
    }
    // How the child ended: its exit code, or the signal that ended it (negative).
    int Ending(pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::erase(m_Children, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    CTempFolder m_Folder;
    CScopedEnv m_Runtime{"XDG_RUNTIME_DIR", m_Folder / "runtime"};
    CScopedEnv m_State{"XDG_STATE_HOME", m_Folder / "state"};
    std::vector<DWORD> m_Sleeps;
    SleepFunction m_Sleep = [this](DWORD milliseconds) { m_Sleeps.push_back(milliseconds); };
    int m_Reports[2] = {-1, -1};
    std::vector<pid_t> m_Children;

    void SetUp() override
    {
        std::filesystem::create_directory(m_Folder / "runtime");
        ASSERT_EQ(::pipe(m_Reports), 0);
    }
};

pid_t ReadPid(const std::string& path)
{
    pid_t pid = 0;
    std::ifstream(path) >> pid;
    return pid;
}

TEST_F(SingleInstance, SecondInstanceOfAModeHandsOver)
{
    const pid_t first = StartHolder(false, [this](SingleInstanceHandles& handles) {
        Report('r');
        if (WaitForSingleObject(handles.hQuitEvent, kPatience) != WAIT_OBJECT_0)
            return 2;
        Report('q');
        ReleaseSingleInstance(&handles);
        return 0;
    });
    ASSERT_EQ(WaitForReport(), 'r');

    SingleInstanceHandles handles;
    ASSERT_EQ(AcquireSingleInstance(false, m_Sleep, &handles), S_OK);
    EXPECT_EQ(WaitForReport(), 'q') << "the first instance saw its quit event";
    EXPECT_EQ(Ending(first), 0);
    EXPECT_NE(handles.hInstanceMutex, nullptr);
    EXPECT_NE(handles.hQuitEvent, nullptr);
    EXPECT_EQ(handles.hPauseEvent, nullptr) << "only a wallpaper has a pause event";
    EXPECT_EQ(ReadPid(handles.pidFile), ::getpid());

    const std::string pidFile = handles.pidFile;
    ReleaseSingleInstance(&handles);
    EXPECT_EQ(handles.hInstanceMutex, nullptr);
    EXPECT_FALSE(std::filesystem::exists(pidFile));
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, GetSingleInstanceNames(false).mutex), nullptr);
}

// An instance that ignores its quit event is ended: politely when it ends on SIGTERM, by force
// when it ignores that too.
TEST_F(SingleInstance, InstanceThatDoesNotQuitIsEnded)
{
    for (const bool ignoresTermination : {false, true}) {
        SCOPED_TRACE(ignoresTermination ? "ignores SIGTERM" : "ends on SIGTERM");
        const pid_t hung =
            StartHolder(true, [this, ignoresTermination](SingleInstanceHandles&) -> int {
                if (ignoresTermination)
                    std::signal(SIGTERM, SIG_IGN);
                ReportAndHold();
            });
        ASSERT_EQ(WaitForReport(), 'r');

        SingleInstanceHandles handles;
        EXPECT_EQ(AcquireSingleInstance(true, m_Sleep, &handles), S_OK);
        EXPECT_NE(handles.hInstanceMutex, nullptr);
        EXPECT_EQ(Ending(hung), ignoresTermination ? -SIGKILL : -SIGTERM);
        ReleaseSingleInstance(&handles);
    }
}

TEST_F(SingleInstance, LockOfAKilledInstanceIsTakenOver)
{
    const pid_t killed =
        StartHolder(false, [this](SingleInstanceHandles&) -> int { ReportAndHold(); });
    ASSERT_EQ(WaitForReport(), 'r');
    ::kill(killed, SIGKILL);
    EXPECT_EQ(Ending(killed), -SIGKILL);

    SingleInstanceHandles handles;
    EXPECT_EQ(AcquireSingleInstance(false, m_Sleep, &handles), S_OK);
    EXPECT_NE(handles.hInstanceMutex, nullptr);
    EXPECT_TRUE(m_Sleeps.empty()) << "taken at the first attempt";
    EXPECT_EQ(ReadPid(handles.pidFile), ::getpid());
    ReleaseSingleInstance(&handles);
}

TEST_F(SingleInstance, HolderThatCannotBeEndedMakesTheStartFail)
{
    // Its pid file gone, the holder is not known as an instance, so nothing may end it.
    const pid_t holder = StartHolder(false, [this](SingleInstanceHandles& handles) -> int {
        std::filesystem::remove(handles.pidFile);
        ReportAndHold();
    });
    ASSERT_EQ(WaitForReport(), 'r');

    SingleInstanceHandles handles;
    EXPECT_EQ(AcquireSingleInstance(false, m_Sleep, &handles), E_FAIL);
    EXPECT_EQ(m_Sleeps, std::vector<DWORD>(10, 500));
    EXPECT_EQ(handles.hInstanceMutex, nullptr);
    EXPECT_EQ(handles.hQuitEvent, nullptr);
    ::kill(holder, SIGKILL);
    EXPECT_EQ(Ending(holder), -SIGKILL);
}

TEST_F(SingleInstance, ScreensaverStartPausesTheWallpaperWhileItRuns)
{
    SingleInstanceHandles wallpaper;
    ASSERT_EQ(AcquireSingleInstance(true, m_Sleep, &wallpaper), S_OK);
    ASSERT_NE(wallpaper.hPauseEvent, nullptr);
    EXPECT_EQ(WaitForSingleObject(wallpaper.hPauseEvent, 0), WAIT_TIMEOUT);

    const pid_t screensaver = StartHolder(false, [this](SingleInstanceHandles& handles) {
        Report('r');
        if (WaitForSingleObject(handles.hQuitEvent, kPatience) != WAIT_OBJECT_0)
            return 2;
        ReleaseSingleInstance(&handles);
        return 0;
    });
    ASSERT_EQ(WaitForReport(), 'r');
    // Paused, and the screensaver's mutex tells the wallpaper to stay paused.
    EXPECT_EQ(WaitForSingleObject(wallpaper.hPauseEvent, 0), WAIT_OBJECT_0);
    HANDLE running = OpenMutexA(SYNCHRONIZE, FALSE, GetSingleInstanceNames(false).mutex);
    EXPECT_NE(running, nullptr);
    CloseHandle(running);

    HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, GetSingleInstanceNames(false).quitEvent);
    ASSERT_NE(quit, nullptr);
    SetEvent(quit);
    CloseHandle(quit);
    EXPECT_EQ(Ending(screensaver), 0);
    // The screensaver is gone: the wallpaper may resume.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, GetSingleInstanceNames(false).mutex), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ReleaseSingleInstance(&wallpaper);
}

TEST_F(SingleInstance, OnlyThisProgramsInstancesAreEnded)
{
    // A pid file naming another program (a reused pid), this very process, nothing usable, or
    // this program of another user.
    const pid_t other = ::fork();
    if (other == 0) {
        ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_Children.push_back(other);
    // Once the child runs `sleep` it is no longer this program.
    std::string exe;
    for (int i = 0; i < 2000 && exe.find("sleep") == std::string::npos; ++i) {
        std::error_code error;
        exe = std::filesystem::read_symlink("/proc/" + std::to_string(other) + "/exe", error);
        ::usleep(5000);
    }
    ASSERT_NE(exe.find("sleep"), std::string::npos);

    // This program run by another user (possible to set up only when the tests run as root).
    std::vector<std::string> otherUsers;
    if (::getuid() == 0) {
        const pid_t stranger = StartInstance([this] {
            if (::setuid(65534) != 0)
                return 1;
            ReportAndHold();
        });
        ASSERT_EQ(WaitForReport(), 'r');
        otherUsers.push_back(std::to_string(stranger));
    }

    const std::string screensaverPid =
        GetNamedObjectPath(GetSingleInstanceNames(false).mutex, ".pid");
    const std::string wallpaperPid = GetNamedObjectPath(GetSingleInstanceNames(true).mutex, ".pid");
    std::vector<std::string> pidFiles = {std::to_string(other), std::to_string(::getpid()),
                                         "garbage", "-1"};
    pidFiles.insert(pidFiles.end(), otherUsers.begin(), otherUsers.end());
    for (const std::string& contents : pidFiles) {
        std::ofstream(screensaverPid) << contents << '\n';
        std::ofstream(wallpaperPid) << contents << '\n';
        EXPECT_EQ(TerminateOtherInstances(), 0) << contents;
    }
    EXPECT_EQ(::kill(other, 0), 0) << "the other program still runs";
    for (const std::string& pid : otherUsers)
        EXPECT_EQ(::kill(std::stoi(pid), 0), 0) << "the other user's instance still runs";
}

TEST_F(SingleInstance, SwitchesAreWholeArgumentsAndNoResourceWins)
{
    using Args = std::vector<std::string>;
    const struct {
        Args arguments;
        StartSwitch expected;
    } cases[] = {
        {{}, StartSwitch::None},
        {{"/s"}, StartSwitch::None},
        {{"/SHOWNORES"}, StartSwitch::ShowNoResource},
        {{"/showexception"}, StartSwitch::ShowException},
        {{"/SHOWEXCEPTION", "/SHOWNORES"}, StartSwitch::ShowNoResource},
        {{"/home/x/SHOWNORES", "-/SHOWEXCEPTION"}, StartSwitch::None},
    };
    for (const auto& test : cases)
        EXPECT_EQ(FindStartSwitch(test.arguments), test.expected)
            << ::testing::PrintToString(test.arguments);
}

TEST_F(SingleInstance, MissingResourceMessageEndsWithExitCodeZero)
{
    CScopedEnv display("DISPLAY", "");
    EXPECT_EXIT(
        ShowMissingResourceAndExit([](const char* english) { return std::string(english); }),
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SingleInstance, LastCrashFilesAreTheLogAndTheMinidump)
{
    CScopedEnv temporary("TMPDIR", "/var/tmp");
    EXPECT_EQ(
        GetLastCrashFiles("Nivor Dorvin"),
        (std::vector<std::string>{m_Folder / "state/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log",
                                  "/var/tmp/minidump.dmp"}));
}

TEST_F(SingleInstance, SettingsProgramStartsWithoutSwitchAndIsAwaited)
{
    EXPECT_EQ(GetSettingsProgramPath(),
              GetProgramFolder() + "/nivor-dorvin-3d-screensaver-settings");

    const std::string program = m_Folder.Write("settings", "#!/bin/sh\necho \"$#\" > \"$0.out\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    CLogMark started;
    EXPECT_TRUE(StartSettingsProgram(program));
    EXPECT_NE(started.Text().find("Opening settings window: " + program + " ... succeeded\n"),
              std::string::npos)
        << started.Text();
    std::string arguments;
    std::ifstream(program + ".out") >> arguments;
    EXPECT_EQ(arguments, "0") << "written before the wait returned, with no switch";

    CLogMark missing;
    EXPECT_FALSE(StartSettingsProgram(m_Folder / "absent"));
    EXPECT_NE(missing.Text().find("absent ... failed (2)\n"), std::string::npos) << missing.Text();
}

TEST_F(SingleInstance, SettingsProgramThatStaysIsLeftRunningAfterTheWait)
{
    const std::string program =
        m_Folder.Write("settings", "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 60\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_TRUE(StartSettingsProgram(program, 50));
    pid_t pid = 0;
    for (int i = 0; i < 2000 && pid == 0; ++i) {
        pid = ReadPid(program + ".pid");
        ::usleep(5000);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "still running";
    m_Children.push_back(pid);
}

}  // namespace
