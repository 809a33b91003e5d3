// The autostart entry: Exec escaping both ways, reading an entry as on or off, writing that keeps
// the user's file (other keys, comments, the file itself when off), and entries that cannot be
// read, which are kept aside and never lost.
#include "Platform/Shell/Autostart.h"
#include "Support/PlatformLogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

TEST(AutostartExecTest, EscapesRoundTrip)
{
    struct Case {
        const char* program;
        const char* exec;  // the Exec value as the file holds it
    };
    // Two layers of escaping apply. Quoting puts a backslash before a quote, backtick, dollar or
    // backslash, and the file format then doubles each backslash, so one backslash in a path
    // becomes four. Tab and newline need the file's layer only and get one backslash. A percent
    // sign is doubled, because a single one starts a field code such as %U.
    const Case cases[] = {
        {"/opt/nd/player", R"("/opt/nd/player" /w)"},
        {"/home/a b/player", R"("/home/a b/player" /w)"},
        {"/x/\"q\"/p", R"("/x/\\"q\\"/p" /w)"},
        {"/x/$HOME/p", R"("/x/\\$HOME/p" /w)"},
        {"/x/`id`/p", R"("/x/\\`id\\`/p" /w)"},
        {"/x/back\\slash/p", R"("/x/back\\\\slash/p" /w)"},
        {"/x/100%/p", R"("/x/100%%/p" /w)"},
        {"/x/%U/p", R"("/x/%%U/p" /w)"},
        {"/x/Größe/Ümlaut ß", R"("/x/Größe/Ümlaut ß" /w)"},
        {"/x/tab\there/new\nline", R"("/x/tab\there/new\nline" /w)"},
        {"/x/'single'/p;&|", R"("/x/'single'/p;&|" /w)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Arguments arguments = {c.program, "/w"};
        EXPECT_EQ(Platform::FormatExecValue(arguments), c.exec);
        EXPECT_EQ(Platform::ParseExecValue(c.exec), arguments);
    }
    EXPECT_EQ(Platform::FormatCommandLine({"/a b/p", "/w"}), R"("/a b/p" /w)");
    // The program is quoted even when it needs no quotes, other arguments only when they do. An
    // empty argument needs them, or it would vanish between the spaces.
    EXPECT_EQ(Platform::FormatCommandLine({"/p", "two words", ""}), R"("/p" "two words" "")");
    EXPECT_EQ(Platform::ParseExecValue(R"("/p" "two words" "")"),
              (Arguments{"/p", "two words", ""}));
}

TEST(AutostartExecTest, ReadsWhatOthersWriteAndRefusesBrokenQuoting)
{
    EXPECT_EQ(Platform::ParseExecValue("/usr/bin/p   /w"), (Arguments{"/usr/bin/p", "/w"}));
    // The file's escapes are resolved before the value is split, so \s becomes a space and
    // separates two arguments.
    EXPECT_EQ(Platform::ParseExecValue(R"(/usr/bin/p\s/w)"), (Arguments{"/usr/bin/p", "/w"}));
    EXPECT_EQ(Platform::ParseExecValue("p %U"), (Arguments{"p", "%U"}));
    // An empty value is an empty list. The missing result is kept for values that cannot be
    // parsed.
    EXPECT_EQ(Platform::ParseExecValue(""), Arguments{});
    // In order: a quote never closed, a backslash before a character that takes none, a lone
    // percent sign, and a backslash that escapes the closing quote and so leaves the string open.
    for (const char* broken : {R"("/open /w)", R"("/a\\qb")", "p 100%", R"("/ends\\")"})
        EXPECT_EQ(Platform::ParseExecValue(broken), std::nullopt) << broken;
}

// Points XDG_CONFIG_HOME at a temporary folder, so that the tests work on an entry of their own
// and not on the user's autostart folder.
class AutostartEntryTest : public ::testing::Test {
protected:
    std::string Path() const { return Platform::GetAutostartEntryPath("TestEntry"); }
    // A file that cannot be opened gives an empty string, just like an empty file.
    std::string Contents() const
    {
        std::ifstream file(Path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    // Three outcomes: no value when the entry is missing or unreadable, true when it is on for
    // exactly these arguments, false otherwise.
    std::optional<bool> Read(const Arguments& arguments) const
    {
        return Platform::ReadAutostartEntry("TestEntry", arguments);
    }
    bool Write(bool on) const
    {
        return Platform::WriteAutostartEntry("TestEntry", "Test Wallpaper", m_Arguments, on);
    }
    // Throws when the autostart folder does not exist, so call it only after something has been
    // written there.
    std::vector<std::string> AsideFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_Folder.Path() / "autostart"))
            if (entry.path().filename().string().find(".broken-") != std::string::npos)
                names.push_back(entry.path().string());
        return names;
    }

    // Must stand before m_Config, whose initial value is this folder's path.
    CTempFolder m_Folder;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Folder.Path().string()};
    // The space in the path makes quoting matter in each entry written. Write takes these
    // arguments, so a test can replace them to write another program.
    Arguments m_Arguments = {"/opt/My Player/player", "/w"};
};

TEST_F(AutostartEntryTest, OnAndOffKeepTheFileAndEverythingElseInIt)
{
    EXPECT_EQ(Read(m_Arguments), std::nullopt) << "no entry yet";
    ASSERT_TRUE(Write(true));
    // Exec is a command line and needs the quotes; TryExec is a plain path and has none.
    EXPECT_EQ(Contents(), "[Desktop Entry]\nType=Application\nName=Test Wallpaper\n"
                          "Exec=\"/opt/My Player/player\" /w\nTryExec=/opt/My Player/player\n"
                          "Hidden=false\n");
    EXPECT_EQ(Read(m_Arguments), true);
    // Another copy of the program, or the same path in other letter case, is not this entry.
    EXPECT_EQ(Read({"/opt/other/player", "/w"}), false);
    EXPECT_EQ(Read({"/opt/my player/player", "/w"}), false);
    // The whole argument list has to match, so the same program without /w does not count as on.
    EXPECT_EQ(Read({"/opt/My Player/player"}), false);

    // What the user or the desktop added stays through every write.
    m_Folder.Write("autostart/TestEntry.desktop",
                   "# kept comment\n[Desktop Entry]\nName=Mine\nName[de]=Meins\n"
                   "Exec=\"/opt/old/player\" /w\nX-GNOME-Autostart-enabled=false\n\n"
                   "[Desktop Action extra]\nExec=other\n");
    EXPECT_EQ(Read(m_Arguments), false);
    ASSERT_TRUE(Write(true));
    // Keys already present change in place, and the user's own Name is not replaced by the one
    // passed in. Missing keys go at the end of the main group, before the blank line; placed after
    // it they would belong to the extra action.
    EXPECT_EQ(Contents(), "# kept comment\n[Desktop Entry]\nName=Mine\nName[de]=Meins\n"
                          "Exec=\"/opt/My Player/player\" /w\nX-GNOME-Autostart-enabled=true\n"
                          "TryExec=/opt/My Player/player\nHidden=false\n\n"
                          "[Desktop Action extra]\nExec=other\n");
    EXPECT_EQ(Read(m_Arguments), true);

    ASSERT_TRUE(Write(false));
    EXPECT_TRUE(std::filesystem::is_regular_file(Path())) << "off never deletes the entry";
    // The line breaks on both sides make this match a whole line, not part of another one.
    EXPECT_NE(Contents().find("\nHidden=true\n"), std::string::npos);
    EXPECT_NE(Contents().find("# kept comment\n"), std::string::npos);
    EXPECT_EQ(Read(m_Arguments), false);
    EXPECT_TRUE(AsideFiles().empty());
}

TEST_F(AutostartEntryTest, EntriesThatCannotBeReadAreKeptAsideBeforeANewOne)
{
    struct Case {
        const char* name;
        std::string contents;
    };
    // Each text has one defect. The byte C3 opens a two-byte UTF-8 sequence, which 28 cannot
    // complete. The huge one is well formed, so only its 70 KiB comment stands in the way.
    const Case cases[] = {
        {"garbled", "[Desktop Entry]\nthis is no key\n"},
        {"not UTF-8", "[Desktop Entry]\nName=\xC3\x28\nExec=p /w\n"},
        {"two Exec lines", "[Desktop Entry]\nExec=\"/opt/My Player/player\" /w\nExec=x\n"},
        {"no group", "Exec=p\n"},
        {"huge", "[Desktop Entry]\n# " + std::string(70 * 1024, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the files of the previous case, or the count of files kept aside would grow with
        // each turn.
        std::filesystem::remove_all(m_Folder.Path() / "autostart");
        m_Folder.Write("autostart/TestEntry.desktop", c.contents);
        const CPlatformLogMark log;
        EXPECT_EQ(Read(m_Arguments), std::nullopt);
        // Read gives the same result for a missing entry, so this line is what tells the two
        // apart.
        EXPECT_EQ(log.Count("cannot be read"), 1) << log.Text();

        ASSERT_TRUE(Write(true));
        const std::vector<std::string> aside = AsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        std::ifstream kept(aside[0], std::ios::binary);
        // Compared byte for byte, as the user may want to repair the old entry by hand.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.contents);
        EXPECT_EQ(Read(m_Arguments), true);
    }
}

TEST_F(AutostartEntryTest, AFolderOrAProgramPathThatIsNotUtf8IsLeftAlone)
{
    // Creates a folder at the very path where the entry file belongs.
    std::filesystem::create_directories(Path());
    {
        const CPlatformLogMark log;
        EXPECT_EQ(Read(m_Arguments), std::nullopt);
        EXPECT_FALSE(Write(true));
        // One line from the read and one from the write.
        EXPECT_EQ(log.Lines(), 2u) << log.Text();
        EXPECT_TRUE(std::filesystem::is_directory(Path()));
    }
    // Clears the way, so that the write below can fail only because of the program's path.
    std::filesystem::remove(Path());
    // The byte FF occurs nowhere in valid UTF-8.
    m_Arguments = {"/opt/\xFF/player", "/w"};
    const CPlatformLogMark log;
    EXPECT_FALSE(Write(true));
    EXPECT_TRUE(log.Contains("not UTF-8")) << log.Text();
    // The refusal comes before anything is written, so not even an empty entry is left.
    EXPECT_FALSE(std::filesystem::exists(Path()));
}

}  // namespace
