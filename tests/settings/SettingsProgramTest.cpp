#include "PlayerStart.h"
#include "SettingsCommandLine.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kProductKey = "Software\\Brightvane\\Nivor Dorvin 3D Screensaver";
constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nivor Dorvin 3D Screensaver_is1";
constexpr const char* kSecondUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nivor Dorvin 3D Screensaver and "
    "Animated Wallpaper_is1";

// Switches are whole arguments in any case; window ids decimal or hexadecimal, as X tools print
// them. What is no switch, or comes after the first, is ignored (each with a line).
TEST(SettingsCommandLine, ReadsWholeArgumentsAndDecimalOrHexadecimalWindowIds)
{
    using enum SettingsMode;
    using Arguments = std::vector<std::string>;
    const struct {
        Arguments arguments;
        SettingsCommand expected;
    } kCases[] = {
        {{}, {Configure, 0, {}}},
        {{"/s"}, {Run, 0, {}}},
        {{"/S"}, {Run, 0, {}}},
        {{"-s"}, {Run, 0, {}}},
        {{"/x", "55"}, {Run, 0, {"55"}}},
        {{"/c"}, {Configure, 0, {}}},
        {{"/c:1234"}, {Configure, 1234, {}}},
        {{"/c", "1234"}, {Configure, 1234, {}}},
        {{"/C1234"}, {Configure, 1234, {}}},
        {{"/p", "1234"}, {Preview, 1234, {}}},
        {{"/p"}, {Preview, 0, {}}},
        {{"/a", "1234"}, {ChangePassword, 1234, {}}},
        {{"/t"}, {Nothing, 0, {}}},
        {{"/t", "1234"}, {Nothing, 0, {"1234"}}},
        {{"/p", "0x200010"}, {Preview, 0x200010, {}}},
        {{"/P:0X2A00005"}, {Preview, 0x2A00005, {}}},
        {{"-p0x1fffffff"}, {Preview, 0x1FFFFFFF, {}}},
        // No X11 id: zero, past 29 bits, negative.
        {{"/p", "0x20000000"}, {Preview, 0, {"0x20000000"}}},
        {{"/p", "0"}, {Preview, 0, {"0"}}},
        {{"/c", "-5"}, {Configure, 0, {"-5"}}},
        // No switch: a path, another program's switch with its value, a switch with a bad id.
        {{"notes/readme"}, {Configure, 0, {"notes/readme"}}},
        {{"/home/user/-s"}, {Configure, 0, {"/home/user/-s"}}},
        {{"-window-id", "123"}, {Configure, 0, {"-window-id", "123"}}},
        {{"/c:abc"}, {Configure, 0, {"/c:abc"}}},
        {{"/"}, {Configure, 0, {"/"}}},
        {{""}, {Configure, 0, {""}}},
        // The first switch decides, wherever it stands.
        {{"/c", "/s"}, {Configure, 0, {"/s"}}},
        {{"readme", "/s"}, {Run, 0, {"readme"}}},
        {{"--help"}, {Help, 0, {}}},
        {{"-h"}, {Help, 0, {}}},
        {{"/s", "--HELP"}, {Help, 0, {}}},
    };
    for (const auto& c : kCases) {
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += "[" + argument + "]";
        EXPECT_EQ(ParseCommandLine(c.arguments), c.expected) << shown;
    }
}

// A temporary store and install folders, with files named like the player in some of them.
class InstallFolders : public ::testing::Test {
protected:
    std::string Folder(const std::string& name)
    {
        fs::create_directories(m_Temp.Path() / name);
        return m_Temp / name;
    }
    std::string Program(const std::string& folder, const std::string& name, fs::perms perms)
    {
        const std::string path = m_Temp.Write(folder + "/" + name, "#!/bin/sh\n");
        fs::permissions(path, perms);
        return path;
    }
    static void Store(const char* key, const char* name, const std::string& value)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, value, false), S_OK);
    }

    CTempFolder m_Temp;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Temp / "config"};
};

constexpr fs::perms kRunnable = fs::perms::owner_all;
constexpr fs::perms kNotRunnable = fs::perms::owner_read | fs::perms::owner_write;
constexpr const char* kName = "nd-test-player";

TEST_F(InstallFolders, AppPathSetsTheWorkingFolderWhereverThePlayerIsFound)
{
    const std::string appPath = Folder("app");
    Store(kProductKey, "AppPath", appPath);
    Store(kUninstallKey, "InstallLocation", Folder("first"));
    const std::string player = Program("first", kName, kRunnable);

    EXPECT_EQ(FindMainProgramFile(kName), player);
    EXPECT_EQ(ChoosePlayerWorkingFolder(player), appPath);
}

TEST_F(InstallFolders, SkipsFoldersAndFilesTheUserMayNotRun)
{
    Store(kProductKey, "AppPath", Folder("app"));
    Folder(std::string("app/") + kName);
    Store(kUninstallKey, "InstallLocation", Folder("first") + "/");
    Program("first", kName, kNotRunnable);
    Store(kSecondUninstallKey, "InstallLocation", Folder("second"));
    const std::string player = Program("second", kName, kRunnable);

    EXPECT_EQ(FindMainProgramFile(kName), player);
    EXPECT_EQ(FindMainProgramFile("nd-test-no-such-player"), "");
}

TEST_F(InstallFolders, WorkingFolderFallsBackToTheInstallLocationThenThePlayersFolder)
{
    Store(kProductKey, "AppPath", m_Temp / "gone");
    EXPECT_EQ(ChoosePlayerWorkingFolder("/opt/saver/player"), "/opt/saver/")
        << "a stored folder that is gone is passed over";
    const std::string install = Folder("first");
    Store(kUninstallKey, "InstallLocation", install);
    EXPECT_EQ(ChoosePlayerWorkingFolder("/opt/saver/player"), install);
    EXPECT_EQ(ChoosePlayerWorkingFolder("player"), install);
}

// A copy of the settings program in a temporary folder, run with a stub player and a store of
// its own, without a display.
class SettingsProgramRun : public InstallFolders {
protected:
    void SetUp() override
    {
        m_Bin = Folder("bin");
        fs::copy_file(ND_SETTINGS_PROGRAM, m_Bin + "/settings");
    }
    void PlaceStubPlayer(const std::string& folder)
    {
        fs::copy_file(ND_STUB_PLAYER, folder + "/" + kPlayerProgramName);
    }
    // Runs the copy with the arguments; its exit status, with its standard output and error in
    // m_Output and m_Errors.
    int Run(const std::string& arguments, const std::string& environment = "")
    {
        const std::string output = m_Temp / "output", errors = m_Temp / "errors";
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY ND_STUB_RECORD='" +
                                    Record() + "' " + environment + " '" + m_Bin + "/settings' " +
                                    arguments + " >'" + output + "' 2>'" + errors + "'";
        const int status = std::system(command.c_str());
        m_Output = ReadFile(output);
        m_Errors = ReadFile(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Starts the copy with "/s" and a stub player that waits for a signal; returns the copy's
    // process once the stub runs, or 0 when it did not start.
    pid_t StartWaitingPlayerRun()
    {
        PlaceStubPlayer(m_Bin);
        const CScopedEnv record("ND_STUB_RECORD", Record());
        const CScopedEnv wait("ND_STUB_WAIT", "1");
        const CScopedEnv noDisplay("DISPLAY", std::nullopt);
        pid_t settings = 0;
        if (::posix_spawn(&settings, (m_Bin + "/settings").c_str(), nullptr, nullptr,
                          std::array<char*, 3>{const_cast<char*>("settings"),
                                               const_cast<char*>("/s"), nullptr}
                              .data(),
                          environ) != 0)
            return 0;
        // Generous: only a hang would take this long.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ReadRecord().find("waiting\n") == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return settings;
    }
    std::string Record() const { return m_Temp / "record"; }
    std::string ReadRecord() const { return ReadFile(Record()); }
    // The program's own log in the state folder, or the one a second run at the same time
    // writes ("(2)").
    std::string ReadLog(const std::string& instance = "") const
    {
        return ReadFile(m_Temp / ("state/Nivor Dorvin 3D Screensaver/Nivor Dorvin 3D Screensaver "
                                  "Settings" +
                                  instance + ".log"));
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream stream(path);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    CScopedEnv m_State{"XDG_STATE_HOME", m_Temp / "state"};
    std::string m_Bin;
    std::string m_Output, m_Errors;
};

TEST_F(SettingsProgramRun, StartsThePlayerBesideItWithItsPathAloneAndWaitsForIt)
{
    PlaceStubPlayer(m_Bin);
    Store(kUninstallKey, "InstallLocation", Folder("elsewhere"));
    PlaceStubPlayer(m_Temp / "elsewhere");
    const std::string appPath = Folder("app dir");
    Store(kProductKey, "AppPath", appPath);

    EXPECT_EQ(Run("/s"), 0);
    EXPECT_EQ(ReadRecord(),
              "argc 1\nargv0 " + m_Bin + "/" + kPlayerProgramName + "\ncwd " + appPath + "\n")
        << "the stub ended and wrote its record before the program ended";
    EXPECT_EQ(m_Errors, "");
}

TEST_F(SettingsProgramRun, OneMessageWhenThePlayerCannotBeStarted)
{
    Program("bin", kPlayerProgramName, kRunnable);
    fs::resize_file(m_Bin + "/" + kPlayerProgramName, 0);  // no program at all

    EXPECT_EQ(Run("-s"), 0);
    EXPECT_EQ(m_Errors, "Error! Can't start the screensaver! Error code: 8. Please try to restart "
                        "your computer.\n");
}

TEST_F(SettingsProgramRun, OneMessageWhenNoPlayerIsFound)
{
    if (fs::exists(std::string(ND_INSTALL_BIN_DIR) + "/" + kPlayerProgramName))
        GTEST_SKIP() << "a player is installed on this machine";
    EXPECT_EQ(Run("/s"), 0);
    EXPECT_EQ(m_Errors, "Error! Can't find the main file! Please reinstall screensaver.\n");
}

TEST_F(SettingsProgramRun, ModesWithoutADisplayEndWithZero)
{
    PlaceStubPlayer(m_Bin);
    for (const char* arguments : {"/t", "/a 1234", "/p 1234", "/c", ""}) {
        EXPECT_EQ(Run(arguments), 0) << arguments;
        EXPECT_FALSE(fs::exists(Record())) << arguments << ": the player was not started";
    }
}

TEST_F(SettingsProgramRun, HelpPrintsTheSwitchesAndEndsWithZero)
{
    PlaceStubPlayer(m_Bin);
    for (const char* arguments : {"--help", "-h", "-H"}) {
        EXPECT_EQ(Run(arguments), 0) << arguments;
        EXPECT_EQ(m_Output, GetSettingsUsage()) << arguments;
        EXPECT_EQ(m_Errors, "") << arguments;
        EXPECT_FALSE(fs::exists(Record())) << arguments << ": the player was not started";
    }
}

// What is no switch gives one line and the settings dialog (which needs a display here), never
// the player; the line is in the program's log as well.
TEST_F(SettingsProgramRun, AnArgumentThatIsNoSwitchGivesALineAndTheDialog)
{
    PlaceStubPlayer(m_Bin);
    const std::string kNoDisplay = "The settings dialog needs a display; nothing was changed\n";
    const struct {
        const char* arguments;
        std::string errors;
    } kCases[] = {
        {"notes/readme",
         "Command-line argument ignored: \"notes/readme\" (--help lists the switches)\n"},
        {"-window-id 0x200010",
         "Command-line argument ignored: \"-window-id\" (--help lists the switches)\n"
         "Command-line argument ignored: \"0x200010\" (--help lists the switches)\n"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Run(c.arguments), 0) << c.arguments;
        EXPECT_EQ(m_Errors, c.errors + kNoDisplay) << c.arguments;
        EXPECT_FALSE(fs::exists(Record())) << c.arguments << ": the player was not started";
        EXPECT_NE(ReadLog().find(c.errors.substr(0, c.errors.find('\n'))), std::string::npos)
            << ReadLog();
    }
}

// A store that cannot be read is set aside with one line on standard error; the program's log
// has it too.
TEST_F(SettingsProgramRun, ABrokenStoreSetAsideGivesALineOnStandardErrorAndInTheLog)
{
    m_Temp.Write("config/Nivor Dorvin 3D Screensaver/registry.txt", "this is no store\n");
    EXPECT_EQ(Run("/c"), 0);
    const std::string kSetAside = "\" cannot be read";
    ASSERT_EQ(m_Errors.find("Registry store \""), 0u) << m_Errors;
    EXPECT_NE(m_Errors.find(kSetAside), std::string::npos) << m_Errors;
    EXPECT_EQ(m_Errors.substr(m_Errors.find('\n') + 1),
              "The settings dialog needs a display; nothing was changed\n");
    EXPECT_NE(ReadLog().find(m_Errors.substr(0, m_Errors.find('\n'))), std::string::npos)
        << ReadLog();
}

TEST_F(SettingsProgramRun, PassesSigtermOnToThePlayer)
{
    const pid_t settings = StartWaitingPlayerRun();
    ASSERT_NE(settings, 0);
    ASSERT_NE(ReadRecord().find("waiting\n"), std::string::npos) << "the stub did not start";

    ::kill(settings, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(settings, &status, 0), settings);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(ReadRecord().find("signal 15\n"), std::string::npos) << ReadRecord();
}

// A second run while the first still writes its log keeps a log of its own: neither empties the
// other's.
TEST_F(SettingsProgramRun, TwoRunsAtOnceKeepALogEach)
{
    const pid_t first = StartWaitingPlayerRun();
    ASSERT_NE(first, 0);
    ASSERT_NE(ReadRecord().find("waiting\n"), std::string::npos) << "the stub did not start";
    const std::string firstLog = ReadLog();
    ASSERT_NE(firstLog, "");

    EXPECT_EQ(Run("/c"), 0);
    EXPECT_EQ(ReadLog(), firstLog);
    EXPECT_NE(ReadLog(" (2)").find("Settings\n"), std::string::npos) << ReadLog(" (2)");

    ::kill(first, SIGTERM);
    int status = 0;
    EXPECT_EQ(::waitpid(first, &status, 0), first);
}

}  // namespace
