// The player program's answer to its command line, headless: refused switches end it at once
// with a line on stderr and in the log file, unknown ones are logged, "--help" lists the
// switches. Each run has its own settings store, state folder and current folder.
#include "Support/MakerSettings.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class PlayerCommandLineTest : public ::testing::Test {
protected:
    // Runs the player with `arguments`; its exit code. The hang guard kills a player that did
    // not end (exit code 137): a refused command line must never start a run.
    int RunPlayer(const std::string& arguments)
    {
        const std::string command = "cd '" + m_Folder.Path().string() +
                                    "' && env -u DISPLAY -u WAYLAND_DISPLAY timeout -s KILL 300 '" +
                                    ND_PLAYER_PATH + "' " + arguments + " >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() const { return ReadFile(m_LogPath); }
    std::string Stdout() const { return ReadFile(m_Folder.Path() / "stdout.txt"); }
    std::string Stderr() const { return ReadFile(m_Folder.Path() / "stderr.txt"); }

    CTempFolder m_Folder;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Folder / "config"};
    CScopedEnv m_State{"XDG_STATE_HOME", m_Folder / "state"};
    CScopedEnv m_Sound{"ALSOFT_DRIVERS", "null"};
    CScopedEnv m_Host{"XSCREENSAVER_WINDOW", ""};
    std::filesystem::path m_LogPath =
        m_Folder.Path() / "state" / "Nivor Dorvin 3D Screensaver" / "Nivor Dorvin.log";
};

TEST_F(PlayerCommandLineTest, AMalformedTestingModeSwitchIsRefusedAtOnce)
{
    for (const std::string argument : {"/TESTINGMODE=x", "/TESTINGMODE=99999999999,1,1"}) {
        SCOPED_TRACE(argument);
        ASSERT_EQ(RunPlayer(argument), 1);
        const std::string line = "Testing mode switch \"" + argument + "\" refused";
        EXPECT_NE(Stderr().find(line), std::string::npos) << Stderr();
        EXPECT_NE(Log().find(line), std::string::npos) << Log();
        EXPECT_EQ(Log().find("Adapter description"), std::string::npos)
            << "no device, no window: the run never started";
        EXPECT_FALSE(std::filesystem::exists(m_Folder.Path() / "Nivor Dorvin01.jpg"));
    }
}

TEST_F(PlayerCommandLineTest, LinesLoggedBeforeTheLogFileOpensAreInIt)
{
    m_Folder.Write("config/Nivor Dorvin 3D Screensaver/registry.txt", "not a store\n");
    ASSERT_EQ(RunPlayer("-window-id nowindow /TESTINGMODE=x"), 1);
    const std::string log = Log();
    EXPECT_NE(log.find("Hosted mode: \"nowindow\" from -window-id is not a window id"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("registry.txt\" cannot be read"), std::string::npos) << log;
    EXPECT_LT(log.find("is not a window id"), log.find("Testing mode switch"))
        << "in the order they were logged";
}

TEST_F(PlayerCommandLineTest, UnknownArgumentsAreLoggedAndTheRunGoesOn)
{
    ASSERT_EQ(RunPlayer("/TESTINGMODE=0,5,2 /s -h"), 0);
    EXPECT_NE(Log().find("Unknown command-line argument ignored: \"/s\""), std::string::npos);
    EXPECT_NE(Log().find("Unknown command-line argument ignored: \"-h\""), std::string::npos);
    EXPECT_NE(Log().find("Deleting resources completed"), std::string::npos) << "a whole run";
    EXPECT_NE(Log().find("Free video memory: "), std::string::npos);
    EXPECT_EQ(Log().find("Free video memory: 0MB"), std::string::npos) << "the device answers";
}

TEST_F(PlayerCommandLineTest, HelpListsTheSwitchesAndStartsNothing)
{
    ASSERT_EQ(RunPlayer("--help"), 0);
    EXPECT_NE(Stdout().find("/TESTINGMODE=<pictures>,<first>,<interval>"), std::string::npos)
        << Stdout();
    EXPECT_NE(Stdout().find("-window-id <id>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_LogPath));
}

TEST_F(PlayerCommandLineTest, ShowExceptionWithoutTheMailSetUpEndsWithOneAndKeepsTheLog)
{
    m_Folder.Write("state/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log", "the crashed run\n");
    ASSERT_EQ(RunPlayer("/SHOWEXCEPTION"), 1);
    EXPECT_EQ(Log(), "the crashed run\n") << "the log to send is left as it was";
    EXPECT_NE(Stderr().find("Error report: \"CrashReportMailServer\" or \"SupportAddress\" is "
                            "not set; nothing is sent"),
              std::string::npos)
        << Stderr();
}

// Files left by an earlier crash are not the crash's to send: only files named after the switch
// are offered, and with none readable nothing is asked or stored.
TEST_F(PlayerCommandLineTest, ShowExceptionOffersOnlyTheFilesNamedAfterIt)
{
    SetMakerSetting("CrashReportMailServer", "127.0.0.1:9");
    SetMakerSetting("SupportAddress", "support@example.org");
    m_Folder.Write("state/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log", "an earlier run\n");
    m_Folder.Write("state/Nivor Dorvin 3D Screensaver/crash-report.txt", "an earlier crash\n");
    const std::string kArguments[] = {"/SHOWEXCEPTION",
                                      "/SHOWEXCEPTION '" + (m_Folder / "gone.log") + "'"};
    for (const std::string& arguments : kArguments) {
        SCOPED_TRACE(arguments);
        ASSERT_EQ(RunPlayer(arguments), 1);
        EXPECT_NE(Stderr().find("Error report: the crash left no file to send; nothing is sent"),
                  std::string::npos)
            << Stderr();
    }
}

}  // namespace
