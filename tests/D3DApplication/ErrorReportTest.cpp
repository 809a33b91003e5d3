// The error report's rules: the mail settings it accepts, the day stamp, the attachments' names
// and the files a crash names for it.
#include "D3DApplication/ErrorReport.h"
#include "D3DApplication/ShellSettings.h"
#include "Support/MakerSettings.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>

namespace {

// Each test runs a table or a few values through one free function of the error report. Only the
// mail settings pass through stored state: SetMakerSetting writes them and ReadReportMailSetup
// reads them back, giving either a setup or a problem text. The day stamp, the attachment names
// and the crash files follow from the arguments alone.
class ErrorReportTest : public ::testing::Test {
protected:
    // Declared first because both variables below take their values from it; members are built in
    // this order and destroyed in reverse.
    CTempFolder m_Folder;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Folder / "config"};
    CScopedEnv m_State{"XDG_STATE_HOME", m_Folder / "state"};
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
        // A problem text and a setup exclude each other: "support.example.org" has no @, so it
        // must give no setup and a non-empty text.
        EXPECT_EQ(problem.empty(), c.accepted) << problem;
    }
}

TEST_F(ErrorReportTest, TheDayIsStoredAsDayMonthYear)
{
    std::tm day = {};
    // std::tm counts months from 0 and years from 1900, so 4, 0 and 127 become "04", "01" and
    // "27".
    day.tm_mday = 4;
    day.tm_mon = 0;
    day.tm_year = 2027 - 1900;
    EXPECT_EQ(FormatReportDay(day), "040127");
    day.tm_mday = 31;
    day.tm_mon = 11;
    // Only the last two digits of the year are kept: 2100 becomes "00".
    day.tm_year = 2100 - 1900;
    EXPECT_EQ(FormatReportDay(day), "311200");
}

TEST_F(ErrorReportTest, AttachedLogsAreNamedAsText)
{
    // Only a lower-case ".log" at the very end of the last path component becomes ".txt"; a folder
    // called "a.log" has no effect.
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

// The files offered are those the crashed run named after the switch, never files that happen to
// lie in the state folder.
TEST_F(ErrorReportTest, TheFilesOfferedAreThoseNamedAfterTheSwitch)
{
    using Arguments = std::vector<std::string>;
    // The switch matches in either case, arguments before it are dropped, and at most two after it
    // are taken: a, b, c, d gives a and b.
    const std::pair<Arguments, Arguments> kCases[] = {
        {{"/SHOWEXCEPTION"}, {}},
        {{}, {}},
        {{"/showexception", "/s/Nivor Dorvin.log"}, {"/s/Nivor Dorvin.log"}},
        {{"/x", "/SHOWEXCEPTION", "a.log", "crash-report.txt"}, {"a.log", "crash-report.txt"}},
        {{"/SHOWEXCEPTION", "a", "b", "c", "d"}, {"a", "b"}},
    };
    for (const auto& [arguments, files] : kCases)
        EXPECT_EQ(GetCrashFiles(arguments), files) << ::testing::PrintToString(arguments);
}

}  // namespace
