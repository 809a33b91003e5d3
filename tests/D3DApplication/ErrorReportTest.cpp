// The error report's rules: the mail settings it accepts, the day stamp, the attachments' names
// and the files of the last crash by the log's own rule.
#include "D3DApplication/ErrorReport.h"
#include "D3DApplication/ShellSettings.h"
#include "D3DApplication/SingleInstance.h"
#include "Support/MakerSettings.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>

namespace {

class ErrorReportTest : public ::testing::Test {
protected:
    CTempFolder m_Folder;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Folder / "config"};
    CScopedEnv m_State{"XDG_STATE_HOME", m_Folder / "state"};
    std::string m_StateFolder = m_Folder / "state/Nivor Dorvin 3D Screensaver";
};

TEST_F(ErrorReportTest, MailSettingsAreCheckedBeforeUse)
{
    struct Case {
        const char* server;
        const char* support;
        bool accepted;
    };
    const Case kCases[] = {
        {"mail.example.org", "support@example.org", true},
        {"127.0.0.1:2525", "a@b", true},
        {"", "support@example.org", false},
        {"mail.example.org", "", false},
        {"mail.example.org", "support.example.org", false},
        {"mail.example.org", "support@example.org\r\nBcc: x@y", false},
        {"mail.example.org", "sup port@example.org", false},
        {"mail.example.org", "a@b@c", false},
        {"mail.example.org", "@example.org", false},
        {"mail.example.org", "support@", false},
        {"mail.example.org\n", "support@example.org", false},
    };
    for (const Case& c : kCases) {
        SetMakerSetting("CrashReportMailServer", c.server);
        SetMakerSetting("SupportAddress", c.support);
        std::string problem;
        const std::optional<ReportMailSetup> setup = ReadReportMailSetup(problem);
        EXPECT_EQ(setup.has_value(), c.accepted) << c.server << " " << c.support;
        EXPECT_EQ(problem.empty(), c.accepted) << problem;
    }
}

TEST_F(ErrorReportTest, TheDayIsStoredAsDayMonthYear)
{
    std::tm day = {};
    day.tm_mday = 4;
    day.tm_mon = 0;
    day.tm_year = 2027 - 1900;
    EXPECT_EQ(FormatReportDay(day), "040127");
    day.tm_mday = 31;
    day.tm_mon = 11;
    day.tm_year = 2100 - 1900;
    EXPECT_EQ(FormatReportDay(day), "311200");
}

TEST_F(ErrorReportTest, AttachedLogsAreNamedAsText)
{
    const std::pair<const char*, const char*> kCases[] = {
        {"/state/Nivor Dorvin.log", "Nivor Dorvin.txt"},
        {"/state/crash-report.txt", "crash-report.txt"},
        {"/a.log/b", "b"},
        {"/logs/x.log.old", "x.log.old"},
        {"/logs/x.LOG", "x.LOG"},
        {"plain", "plain"},
    };
    for (const auto& [path, name] : kCases)
        EXPECT_EQ(GetAttachmentName(path), name) << path;
}

TEST_F(ErrorReportTest, TheLastCrashsFilesFollowTheLogRule)
{
    const std::string report = m_StateFolder + "/crash-report.txt";
    EXPECT_EQ(GetLastCrashFiles("Nivor Dorvin"),
              (std::vector<std::string>{m_StateFolder + "/Nivor Dorvin.log", report}));
    SetMakerSetting("LogsRootDir", m_Folder / "logs");
    EXPECT_EQ(GetLastCrashFiles("Nivor Dorvin"),
              (std::vector<std::string>{m_Folder / "logs/Nivor Dorvin.log", report}));
    SetMakerSetting("DisableLogging", "1");
    EXPECT_EQ(GetLastCrashFiles("Nivor Dorvin"), std::vector<std::string>{report});
}

}  // namespace
