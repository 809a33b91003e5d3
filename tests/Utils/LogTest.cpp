#include "Utils/Log.h"

#include "Platform/System/LogSink.h"
#include "Platform/System/Process.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

constexpr SYSTEMTIME kNoon = {2024, 3, 0, 5, 12, 34, 56, 78};
const std::string kP = "12:34:56:0078 - ";

std::string Prefixed(std::string_view text, bool atLineStart, bool* endsWithNewline = nullptr)
{
    std::string out;
    const bool result = LogAddTimePrefixes(text, atLineStart, kNoon, out);
    if (endsWithNewline)
        *endsWithNewline = result;
    return out;
}

// Replaces every real-time prefix by "P " so whole logs can be compared.
std::string MaskPrefixes(const std::string& text)
{
    static const std::regex prefix(R"(\d\d:\d\d:\d\d:\d\d\d\d - )");
    return std::regex_replace(text, prefix, "P ");
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(LogPrefixes, InsertsPrefixesAtLineStartsOnly)
{
    struct Case {
        const char* text;
        bool atLineStart;
        std::string expected;
        bool endsWithNewline;
    };
    const Case cases[] = {
        {"abc", true, kP + "abc", false},
        {"def\n", false, "def\n", true},
        {"a\nb\n", true, kP + "a\n" + kP + "b\n", true},
        {"\nabc", true, kP + "\n" + kP + "abc", false},
        {"", true, kP, false},
        {"abc\n\n", true, kP + "abc\n" + kP + "\n", true},
    };
    for (const Case& c : cases) {
        bool endsWithNewline = false;
        EXPECT_EQ(Prefixed(c.text, c.atLineStart, &endsWithNewline), c.expected) << c.text;
        EXPECT_EQ(endsWithNewline, c.endsWithNewline) << c.text;
    }
}

TEST(LogPrefixes, ThousandsOfNewlinesExpandPastTheFormatBuffer)
{
    CLogFile log;
    const std::string newlines(kLogMaxMessageLength, '\n');
    LogPrint(&log, "%s", newlines.c_str());
    const std::string text = log.GetText();
    // Every newline but the last starts a prefixed line, plus the first prefix.
    EXPECT_EQ(text.size(), newlines.size() + kLogMaxMessageLength * kP.size());
    EXPECT_TRUE(log.m_bAtLineStart);
}

TEST(Log, MessagesContinueOpenLinesAndShareOnePrefixTime)
{
    CLogFile log;
    LogPrint(&log, "abc");
    LogPrint(&log, "def\n");
    LogPrint(&log, "a\nb\n");
    EXPECT_EQ(MaskPrefixes(log.GetText()), "P abcdef\nP a\nP b\n");

    const std::string text = log.GetText();
    const size_t a = text.find("a\n");
    EXPECT_EQ(text.substr(a - kP.size(), kP.size()), text.substr(a + 2, kP.size()));
}

TEST(Log, DirectWriteBypassesPrefixesAndKeepsTheLineState)
{
    CLogFile log;
    LogPrint(&log, "open");
    log.Write(" raw\n");
    EXPECT_FALSE(log.m_bAtLineStart);
    LogPrint(&log, " more\n");
    EXPECT_EQ(MaskPrefixes(log.GetText()), "P open raw\n more\n");
}

TEST(Log, LongFormatIsCut)
{
    CLogFile log;
    log.m_bAtLineStart = false;
    const std::string longText(20000, 'x');
    LogPrint(&log, "%s", longText.c_str());
    EXPECT_EQ(log.GetText().size(), kLogMaxMessageLength);
}

TEST(Log, BudgetHoldsTheNewestTenAndReleasesThemOnUnlimited)
{
    CLogFile log;
    log.SetLineBudget(3);
    for (int i = 1; i <= 3; ++i)
        log.Write(("m" + std::to_string(i) + "\n").c_str());
    const std::string warning =
        "WARNING! Maximum lines count was reached. Logging was suspended.\n";
    EXPECT_EQ(log.GetText(), "m1\nm2\nm3\n" + warning);

    for (int i = 4; i <= 18; ++i)
        log.Write(("m" + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(log.GetText(), "m1\nm2\nm3\n" + warning);

    log.SetLineBudget(-1);
    std::string expected = "m1\nm2\nm3\n" + warning;
    for (int i = 9; i <= 18; ++i)
        expected += "m" + std::to_string(i) + "\n";
    EXPECT_EQ(log.GetText(), expected);
}

TEST(Log, BudgetZeroHoldsWithoutWarningAndAPositiveBudgetLeavesThemHeld)
{
    CLogFile log;
    log.SetLineBudget(0);
    log.Write("held\n");
    EXPECT_EQ(log.GetText(), "");
    log.SetLineBudget(5);
    log.Write("new\n");
    EXPECT_EQ(log.GetText(), "new\n");
    log.SetLineBudget(-1);
    EXPECT_EQ(log.GetText(), "new\nheld\n");
}

TEST(Log, ARepeatLimitKeepsTheFirstMessagesOfEachFormatAndCountsTheRest)
{
    CLogFile log;
    {
        const CLogRepeatLimit limit(2);
        for (int i = 1; i <= 5; ++i) {
            const CLogRepeatLimit inner(1);  // only the outermost scope counts
            LogPrint(&log, "bad value %d\n", i);
        }
        LogPrint(&log, "other\n");
        LogPrint(&log, "%s", "no line end");
        LogPrint(&log, "%s", "\n");
        LogPrint(&log, "%s", "held");
    }
    LogPrint(&log, "bad value %d\n", 6);
    EXPECT_EQ(MaskPrefixes(log.GetText()), "P bad value 1\nP bad value 2\nP other\nP no line end\n"
                                           "P and 3 more like: bad value 5\n"
                                           "P and 1 more like: held\n"
                                           "P bad value 6\n");
}

TEST(Log, TextBeforeOpenStaysInMemoryOnly)
{
    const auto path = std::filesystem::temp_directory_path() / "nd-log-test.log";
    CLogFile log;
    LogPrint(&log, "early\n");
    ASSERT_TRUE(log.Open(path.c_str(), "w+"));
    EXPECT_EQ(log.GetFilePath(), std::filesystem::absolute(path).string());
    LogPrint(&log, "late\n");
    log.Close();
    EXPECT_EQ(MaskPrefixes(ReadFile(path)), "P late\n");
    EXPECT_EQ(MaskPrefixes(log.GetText()), "P early\nP late\n");
    std::filesystem::remove(path);
}

TEST(Log, OpenWithEarlierTextPutsWhatWasLoggedBeforeIntoTheFile)
{
    const auto path = std::filesystem::temp_directory_path() / "nd-log-early-test.log";
    CLogFile log;
    EXPECT_FALSE(log.OpenWithEarlierText("/nonexistent-folder/x.log", "w+"));
    LogPrint(&log, "early ");
    LogPrint(&log, "and open\nsecond\n");
    ASSERT_TRUE(log.OpenWithEarlierText(path.c_str(), "w+"));
    LogPrint(&log, "late\n");
    log.Close();
    EXPECT_EQ(MaskPrefixes(ReadFile(path)), "P early and open\nP second\nP late\n");
    EXPECT_EQ(ReadFile(path), log.GetText()) << "each line once, in the order logged";
    std::filesystem::remove(path);
}

// An exclusive open leaves alone a file that another open file holds, and once that one is
// closed, it takes the file even while a program started in between still runs.
TEST(Log, AnExclusiveOpenTakesOnlyAFileNoOtherHolds)
{
    CTempFolder folder;
    const std::string path = folder / "instance.log";
    CLogFile holder;
    LogPrint(&holder, "the holder's run\n");
    ASSERT_TRUE(holder.OpenExclusiveWithEarlierText(path.c_str()));
    pid_t started = 0;
    ASSERT_EQ(Platform::StartProgram("/bin/sleep", {"60"}, &started), 0);

    CLogFile other;
    LogPrint(&other, "another run\n");
    EXPECT_FALSE(other.OpenExclusiveWithEarlierText(path.c_str()));
    EXPECT_EQ(other.GetFilePath(), "");
    LogPrint(&holder, "still whole\n");
    EXPECT_EQ(MaskPrefixes(ReadFile(path)), "P the holder's run\nP still whole\n");

    holder.Close();
    EXPECT_TRUE(other.OpenExclusiveWithEarlierText(path.c_str()))
        << "the started program holds the file";
    EXPECT_EQ(MaskPrefixes(ReadFile(path)), "P another run\n");
    EXPECT_FALSE(holder.OpenExclusiveWithEarlierText(path.c_str()));
    EXPECT_FALSE(other.OpenExclusiveWithEarlierText("/nonexistent-folder/x.log"));

    ::kill(started, SIGKILL);
    Platform::ReapChild(started);
}

TEST(Log, FailedOpenKeepsCollectingInMemory)
{
    CLogFile log;
    EXPECT_FALSE(log.Open("/nonexistent-folder/x.log", "w+"));
    EXPECT_EQ(log.GetFilePath(), "");
    LogPrint(&log, "kept\n");
    EXPECT_EQ(MaskPrefixes(log.GetText()), "P kept\n");
}

// The process log is the platform layer's sink: platform lines arrive with LogPrint's time
// prefixes and are cut at LogPrint's length.
TEST(Log, PlatformLinesReachTheProcessLogAsLogPrintWritesThem)
{
    const size_t start = g_Log.GetText().size();
    Platform::LogLine("platform %d\n", 7);
    Platform::LogLine("two\nlines\n");
    EXPECT_EQ(MaskPrefixes(g_Log.GetText().substr(start)), "P platform 7\nP two\nP lines\n");

    const size_t longStart = g_Log.GetText().size();
    Platform::LogLine("%s", std::string(20000, 'x').c_str());
    EXPECT_EQ(g_Log.GetText().size() - longStart, kP.size() + kLogMaxMessageLength);
    Platform::LogLine("\n");
}

TEST(Log, ProcessLogStandsBehindTheExternLog)
{
    EXPECT_EQ(g_ExternLog.GetTarget(), &g_Log);
}

}  // namespace
