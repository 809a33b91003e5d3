// The single-instance handshake between instances (the other instance is a second owner in
// this process: two handles of one process to a named mutex are two owners, as two processes
// are), the pid files that name stale instances, and the processes the player starts, on fake
// process services. The real process helpers are tested in test_process.
#include "D3DApplication/SingleInstance.h"

#include "Platform/System/Paths.h"
#include "Platform/System/Synchronization.h"

#include "Support/FakeSystemServices.h"
#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace Platform;

namespace {

// Long enough never to run out on a loaded machine; the waits that reach it are the failures.
constexpr DWORD kPatience = 20000;

// Each test gets its own runtime and state folders, so instances of other tests never meet.
class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(m_Folder / "runtime"); }

    // The pid file of a mode's instance.
    static std::string PidFile(bool wallpaper)
    {
        return GetNamedObjectPath(GetSingleInstanceNames(wallpaper).mutex, ".pid");
    }

    CTempFolder m_Folder;
    CScopedEnv m_Runtime{"XDG_RUNTIME_DIR", m_Folder / "runtime"};
    CScopedEnv m_State{"XDG_STATE_HOME", m_Folder / "state"};
    CFakeSystemServices m_System;
    std::vector<DWORD> m_Sleeps;
    SleepFunction m_Sleep = [this](DWORD milliseconds) { m_Sleeps.push_back(milliseconds); };
};

pid_t ReadPid(const std::string& path)
{
    pid_t pid = 0;
    std::ifstream(path) >> pid;
    return pid;
}

TEST_F(SingleInstance, SecondInstanceOfAModeHandsOver)
{
    std::promise<void> holding;
    std::promise<bool> quit;
    std::shared_future<bool> released = quit.get_future().share();
    std::thread first([&holding, &quit, this] {
        SingleInstanceHandles handles;
        if (AcquireSingleInstance(false, m_Sleep, &handles) != S_OK) {
            holding.set_value();
            quit.set_value(false);
            return;
        }
        holding.set_value();
        const bool sawQuit = WaitForSingleObject(handles.hQuitEvent, kPatience) == WAIT_OBJECT_0;
        ReleaseSingleInstance(&handles);
        quit.set_value(sawQuit);
    });
    holding.get_future().wait();

    // Should the first instance take longer than the handshake's wait, the retries wait for it.
    SingleInstanceHandles handles;
    const SleepFunction untilReleased = [&released](DWORD) {
        released.wait_for(std::chrono::milliseconds(kPatience));
    };
    const HRESULT result = AcquireSingleInstance(false, untilReleased, &handles);
    first.join();
    ASSERT_EQ(result, S_OK);
    EXPECT_TRUE(released.get()) << "the first instance saw its quit event";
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

// An instance that ignores its quit event is ended, as its pid file names it, and its lock is
// taken at the next attempt.
TEST_F(SingleInstance, InstanceThatDoesNotQuitIsEndedThroughItsPidFile)
{
    SingleInstanceHandles hung;
    ASSERT_EQ(AcquireSingleInstance(true, m_Sleep, &hung), S_OK);
    std::ofstream(hung.pidFile) << "4242\n";  // the other process's pid
    m_System.m_OnEnd = [&hung](const std::vector<pid_t>& pids) {
        ReleaseSingleInstance(&hung);  // what its end does to its lock
        return static_cast<int>(pids.size());
    };

    SingleInstanceHandles handles;
    EXPECT_EQ(AcquireSingleInstance(true, m_Sleep, &handles), S_OK);
    EXPECT_NE(handles.hInstanceMutex, nullptr);
    EXPECT_EQ(m_System.m_EndRequests, (std::vector<std::vector<pid_t>>{{4242}}));
    EXPECT_TRUE(m_Sleeps.empty()) << "taken at the first attempt after the end";
    EXPECT_EQ(ReadPid(handles.pidFile), ::getpid());
    ReleaseSingleInstance(&handles);
}

// A pid file left by an instance that is gone ends nothing: the free lock is simply taken.
TEST_F(SingleInstance, StalePidFileOfAFreeLockIsReplaced)
{
    std::ofstream(PidFile(false)) << "4242\n";
    SingleInstanceHandles handles;
    EXPECT_EQ(AcquireSingleInstance(false, m_Sleep, &handles), S_OK);
    EXPECT_NE(handles.hInstanceMutex, nullptr);
    EXPECT_TRUE(m_System.m_EndRequests.empty());
    EXPECT_TRUE(m_Sleeps.empty());
    EXPECT_EQ(ReadPid(handles.pidFile), ::getpid());
    ReleaseSingleInstance(&handles);
}

// A holder that is not ended (its pid file gone, or the pid in it no instance of this program)
// keeps its lock: ten more attempts, 500 ms apart, then the start fails with no handle open.
TEST_F(SingleInstance, HolderThatIsNotEndedMakesTheStartFail)
{
    for (const bool pidFileRemoved : {true, false}) {
        SCOPED_TRACE(pidFileRemoved ? "no pid file" : "pid of no instance");
        m_Sleeps.clear();
        m_System.m_EndRequests.clear();
        SingleInstanceHandles holder;
        ASSERT_EQ(AcquireSingleInstance(false, m_Sleep, &holder), S_OK);
        if (pidFileRemoved)
            std::filesystem::remove(holder.pidFile);
        else
            std::ofstream(holder.pidFile) << "4242\n";

        SingleInstanceHandles handles;
        EXPECT_EQ(AcquireSingleInstance(false, m_Sleep, &handles), E_FAIL);
        EXPECT_EQ(m_Sleeps, std::vector<DWORD>(10, 500));
        EXPECT_EQ(m_System.m_EndRequests,
                  (std::vector<std::vector<pid_t>>{pidFileRemoved ? std::vector<pid_t>{}
                                                                  : std::vector<pid_t>{4242}}));
        EXPECT_EQ(handles.hInstanceMutex, nullptr);
        EXPECT_EQ(handles.hQuitEvent, nullptr);
        ReleaseSingleInstance(&holder);
    }
}

TEST_F(SingleInstance, ScreensaverStartPausesTheWallpaperWhileItRuns)
{
    SingleInstanceHandles wallpaper;
    ASSERT_EQ(AcquireSingleInstance(true, m_Sleep, &wallpaper), S_OK);
    ASSERT_NE(wallpaper.hPauseEvent, nullptr);
    EXPECT_EQ(WaitForSingleObject(wallpaper.hPauseEvent, 0), WAIT_TIMEOUT);

    SingleInstanceHandles screensaver;
    ASSERT_EQ(AcquireSingleInstance(false, m_Sleep, &screensaver), S_OK);
    // Paused, and the screensaver's mutex tells the wallpaper to stay paused.
    EXPECT_EQ(WaitForSingleObject(wallpaper.hPauseEvent, 0), WAIT_OBJECT_0);
    HANDLE running = OpenMutexA(SYNCHRONIZE, FALSE, GetSingleInstanceNames(false).mutex);
    EXPECT_NE(running, nullptr);
    CloseHandle(running);

    ReleaseSingleInstance(&screensaver);
    // The screensaver is gone: the wallpaper may resume.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, GetSingleInstanceNames(false).mutex), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ReleaseSingleInstance(&wallpaper);
    EXPECT_TRUE(m_System.m_EndRequests.empty()) << "the modes never end each other";
}

// The instances named in either mode's pid file are asked to end (the services end only this
// user's instances of this program); this process and unusable contents are left out.
TEST_F(SingleInstance, OtherInstancesAreFoundThroughBothPidFiles)
{
    const std::string self = std::to_string(::getpid());
    const struct {
        const char* screensaver;
        const char* wallpaper;
        std::vector<pid_t> asked;
    } cases[] =
        {
            {"4242", "4343", {4242, 4343}}, {nullptr, "4343", {4343}},
            {self.c_str(), "4343", {4343}}, {"garbage", "-1", {}},
            {"0", "1073741824", {}},  // above the largest pid the system hands out
            {nullptr, nullptr, {}},
        };
    m_System.m_OnEnd = [](const std::vector<pid_t>& pids) { return static_cast<int>(pids.size()); };
    for (const auto& c : cases) {
        std::filesystem::remove(PidFile(false));
        std::filesystem::remove(PidFile(true));
        if (c.screensaver)
            std::ofstream(PidFile(false)) << c.screensaver << '\n';
        if (c.wallpaper)
            std::ofstream(PidFile(true)) << c.wallpaper << '\n';
        m_System.m_EndRequests.clear();
        EXPECT_EQ(TerminateOtherInstances(), static_cast<int>(c.asked.size()));
        EXPECT_EQ(m_System.m_EndRequests, (std::vector<std::vector<pid_t>>{c.asked}))
            << (c.screensaver ? c.screensaver : "-") << ", " << (c.wallpaper ? c.wallpaper : "-");
    }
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

// Started with no switch and awaited; reaped when it ended in the wait, else left to run on.
TEST_F(SingleInstance, SettingsProgramStartsWithoutSwitchAndIsAwaited)
{
    EXPECT_EQ(GetSettingsProgramPath(),
              GetProgramFolder() + "/nivor-dorvin-3d-screensaver-settings");

    const std::string program = "/opt/player/settings";
    const struct {
        int startError;
        bool ends;
        const char* line;
    } cases[] = {
        {0, true, "succeeded\n"},
        {0, false, "succeeded\n"},
        {2, true, "failed (2)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CFakeSystemServices system;
        system.m_StartError = c.startError;
        system.m_ProcessesEnd = c.ends;
        const CLogMark log;
        EXPECT_EQ(StartSettingsProgram(program, 50), c.startError == 0);
        EXPECT_TRUE(log.Contains("Opening settings window: " + program + " ... " + c.line))
            << log.Text();
        EXPECT_EQ(log.Lines(), 1u);
        EXPECT_EQ(system.m_Starts, (std::vector<CFakeSystemServices::Start>{{program, {}}}));
        const pid_t pid = system.m_NextPid - 1;
        if (c.startError != 0) {
            EXPECT_TRUE(system.m_Waits.empty());
            continue;
        }
        EXPECT_EQ(system.m_Waits, (std::vector<std::pair<pid_t, DWORD>>{{pid, 50}}));
        EXPECT_EQ(system.m_Reaped, c.ends ? std::vector<pid_t>{pid} : std::vector<pid_t>{});
    }
    StartSettingsProgram(program);
    EXPECT_EQ(m_System.m_Waits.back().second, 60000u) << "a minute by default";
}

TEST_F(SingleInstance, RestartShowingMissingResourceStartsThisProgramWithItsSwitch)
{
    EXPECT_EXIT(RestartShowingMissingResource(), ::testing::ExitedWithCode(1), "");
    m_System.m_StartError = 2;
    EXPECT_FALSE(RestartShowingMissingResource());
    EXPECT_EQ(m_System.m_Starts,
              (std::vector<CFakeSystemServices::Start>{{GetProgramPath(), {"/SHOWNORES"}}}));
}

// Each instance writes a log file of its own: the next number while the ones before are held,
// the first again once its instance has closed it; a file held is never emptied.
TEST_F(SingleInstance, EachInstanceOpensALogFileNoOtherWrites)
{
    const std::string folder = m_Folder / "logs";
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/Nivor Dorvin.log";
    const std::string names[] = {"Nivor Dorvin.log", "Nivor Dorvin (2).log",
                                 "Nivor Dorvin (3).log"};
    std::vector<std::unique_ptr<CLogFile>> instances;
    for (const std::string& name : names) {
        instances.push_back(std::make_unique<CLogFile>());
        LogPrint(instances.back().get(), "%s\n", name.c_str());
        EXPECT_EQ(OpenInstanceLogFile(*instances.back(), path), folder + "/" + name);
    }
    for (size_t i = 0; i < instances.size(); ++i)
        EXPECT_EQ(m_Folder.Read("logs/" + names[i]), instances[i]->GetText()) << names[i];

    instances[0]->Close();
    CLogFile next;
    EXPECT_EQ(OpenInstanceLogFile(next, path), path);
    // A name without ".log" gets its number at the end.
    CLogFile plain;
    ASSERT_TRUE(plain.OpenExclusiveWithEarlierText((folder + "/x").c_str()));
    CLogFile plainNext;
    EXPECT_EQ(OpenInstanceLogFile(plainNext, folder + "/x"), folder + "/x (2)");
    EXPECT_EQ(OpenInstanceLogFile(plainNext, m_Folder / "missing/x.log"), std::nullopt);
}

// Nine instances at once is the most: a tenth writes no file.
TEST_F(SingleInstance, ATenthInstanceOfOneLogNameWritesNoFile)
{
    const std::string path = m_Folder / "Nivor Dorvin.log";
    std::vector<std::unique_ptr<CLogFile>> instances;
    for (int i = 0; i < 9; ++i) {
        instances.push_back(std::make_unique<CLogFile>());
        ASSERT_TRUE(OpenInstanceLogFile(*instances.back(), path).has_value()) << i;
    }
    CLogFile tenth;
    EXPECT_EQ(OpenInstanceLogFile(tenth, path), std::nullopt);
    EXPECT_EQ(tenth.GetFilePath(), "");
}

}  // namespace
