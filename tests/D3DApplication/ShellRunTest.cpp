// A whole run of the shell on the recording device without a display: Create in its order, the
// testing mode's frames, and the ordered release, as the log tells them.
#include "ShellAppTestSupport.h"

#include "D3DApplication/ShellSettings.h"
#include "Support/MakerSettings.h"

#include <fstream>
#include <sstream>

namespace {

// Static initialisation sets the variable before a test body can open a sound device, because
// OpenAL reads its driver list only at first use. setenv returns 0 on success, which the first
// test asserts.
const int kNullSound = setenv("ALSOFT_DRIVERS", "null", 1);

class ShellRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        Platform::SetDirect3DFactory(Platform::CreateRecordingDirect3D9);
    }

    // Runs the program as the entry point does; the exit code. The test title registers no
    // display-mode defaults, so the mode settings read 0.
    int RunProgram(const std::string& commandLine)
    {
        auto app = std::make_unique<CTestTitle>(commandLine);
        int exitCode = 0;
        if (SUCCEEDED(app->Create(nullptr)))
            exitCode = app->Run();
        // Shutdown also follows a failed Create, and the exit code then stays 0, so the log has to
        // show how far a run came.
        app->Shutdown();
        return exitCode;
    }

    std::string ReadFile(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Declared before the three variables because their initialisers use its path; members are
    // destroyed in reverse order, so the folder outlives them.
    CTempFolder m_Folder;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Folder / "config"};
    CScopedEnv m_State{"XDG_STATE_HOME", m_Folder / "state"};
    CScopedEnv m_Runtime{"XDG_RUNTIME_DIR", m_Folder.Path().string()};
};

TEST_F(ShellRunTest, ATestingRunLogsItsStartAndItsOrderedRelease)
{
    ASSERT_EQ(kNullSound, 0);
    const std::string logFolder = m_Folder / "logs";
    std::filesystem::create_directories(logFolder);
    SetMakerSetting("LogsRootDir", logFolder);
    EXPECT_EQ(RunProgram("/TESTINGMODE=0,0,1"), 0);
    // The log is closed before the file is read, so that the text on disk is complete.
    g_Log.Close();
    const std::string log = ReadFile(logFolder + "/Test.log");
    size_t position = 0;
    // Each search starts one character past the start of the previous match, which makes the list
    // an order check. "Reading m_Settings" stands twice because two separate occurrences are
    // required.
    for (const char* line : {"Test 3D Screensaver \x01 (", "Architecture: ", "Build Hash: ",
                             "Installation directory: \n", "Reading m_Settings\n",
                             "Reading m_Settings\n", "Setting video mode: 0x0xD3DFMT_UNKNOWN\n",
                             "Deleting resources...\n", "Deleting resources completed\n"}) {
        const size_t found = log.find(line, position);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        position = found + 1;
    }
}

TEST_F(ShellRunTest, LogFileFollowsTheMakerSwitches)
{
    // Only the exact text "1" suppresses the file: empty text and "10" both leave logging on. The
    // second case expects the same file path when the folder already ends in a slash.
    struct Case {
        const char* disableLogging;
        bool trailingSlash;
        bool fileWritten;
    } cases[] = {{"", false, true}, {"", true, true}, {"1", false, false}, {"10", false, true}};
    for (const Case& c : cases) {
        const std::string folder = m_Folder / "logs";
        // Without a fresh folder, the Test.log of an earlier case would still exist when the "1"
        // case expects none.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        SetMakerSetting("LogsRootDir", c.trailingSlash ? folder + "/" : folder);
        SetMakerSetting("DisableLogging", c.disableLogging);
        CLogMark mark;
        RunProgram("/TESTINGMODE=0,0,1");
        g_Log.Close();
        SCOPED_TRACE(testing::Message() << "DisableLogging \"" << c.disableLogging << "\"");
        EXPECT_EQ(std::filesystem::exists(folder + "/Test.log"), c.fileWritten);
        EXPECT_NE(mark.Text().find("Architecture: "), std::string::npos)
            << "the header reaches the log in memory in every case";
    }
}

}  // namespace
