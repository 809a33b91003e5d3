#include "Audio/Playlist.h"

#include "Support/LogMark.h"
#include "TestSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

using SoundTest::WriteTempFile;

class PlaylistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_A = WriteTempFile("a.ogg", {1});
        m_Folder = m_A.substr(0, m_A.rfind('/') + 1);
        m_B = WriteTempFile("b.mp3", {1});
        std::filesystem::create_directories(m_Folder + "music");
        m_C = m_Folder + "music/c.ogg";
        std::ofstream(m_C) << "x";
    }

    std::string WritePlaylist(const std::string& name, const std::string& text)
    {
        const std::string path = m_Folder + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string m_A, m_B, m_C, m_Folder;
};

TEST_F(PlaylistTest, RegistryTextKeepsExistingFilesInOrder)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"two files", m_A + "\n" + m_B + "\n", {m_A, m_B}},
        {"comments, blanks, missing",
         "#EXTM3U\n\n\n" + m_B + "\n#" + m_A + "\n/nope.ogg\n" + m_A,
         {m_B, m_A}},
        {"leading blank and trailing CR are part of the name", " " + m_A + "\n" + m_B + "\r\n", {}},
        {"windows paths and garbage",
         "C:\\Music\\a.mp3\n\x01\x02garbage\n[playlist]\nFile1=" + m_A + "\n",
         {}},
        {"empty value", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(ResolvePlaylistEntry(out, "", c.text), !c.expected.empty()) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
    // The list is appended to, and the result counts what it already held.
    std::vector<std::string> out = {"kept"};
    EXPECT_TRUE(ResolvePlaylistEntry(out, "", "/missing\n"));
    EXPECT_EQ(out, std::vector<std::string>{"kept"});
}

// Only regular files and folders are kept: a device or a FIFO (nobody writes to it) would block
// or fail the player, while a folder the user chose stays in the stored list. Each dropped entry
// is one line per list, however often it is named.
TEST_F(PlaylistTest, FoldersAreKeptAndDevicesFifosAndMissingFilesDroppedWithALineEach)
{
    const std::string fifo = m_Folder + "fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = m_Folder + "music";
    const std::string text = "/dev/zero\n" + fifo + "\n" + folder + "\n" + m_A + "\n/dev/zero\n" +
                             fifo + "\n/nope.ogg\n";
    struct Reader {
        const char* what;
        std::function<bool(std::vector<std::string>&)> read;
    };
    const Reader readers[] = {
        {"the PlayList value", [&](auto& out) { return ResolvePlaylistEntry(out, "", text); }},
        {"a playlist file",
         [&](auto& out) { return LoadPlaylist(WritePlaylist("hostile.m3u", text), out); }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        CLogMark log;
        std::vector<std::string> out;
        EXPECT_TRUE(reader.read(out));
        EXPECT_EQ(out, (std::vector<std::string>{folder, m_A}));
        const std::string lines = log.Text();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
        for (const std::string& dropped : {std::string("\"/dev/zero\" dropped: it is a device\n"),
                                           "\"" + fifo + "\" dropped: it is a FIFO\n",
                                           std::string("\"/nope.ogg\" dropped: no such file\n")})
            EXPECT_TRUE(log.Contains("Playlist: entry " + dropped)) << dropped << lines;
    }
}

// A list of a great many missing files (a 14 MB value holds 800,000) names ten and counts the
// rest in one line; an entry named again is not counted again.
TEST_F(PlaylistTest, AFloodOfDroppedEntriesNamesTenAndCountsTheRest)
{
    std::string text = "/missing/0\n/missing/0\n";
    for (int entry = 0; entry < 100000; ++entry)
        text += "/missing/" + std::to_string(entry) + "\n";
    CLogMark log;
    std::vector<std::string> out;
    EXPECT_FALSE(ResolvePlaylistEntry(out, "", text));
    const std::string lines = log.Text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 11) << lines.substr(0, 2000);
    EXPECT_TRUE(log.Contains("Playlist: entry \"/missing/9\" dropped: no such file\n")) << lines;
    EXPECT_TRUE(log.Contains("Playlist: 99990 more entries dropped\n")) << lines;
}

TEST_F(PlaylistTest, JoinLinesRoundTrips)
{
    std::string text = "x";
    JoinLines({}, text);
    EXPECT_EQ(text, "x");
    text.clear();
    JoinLines({m_A, m_B}, text);
    EXPECT_EQ(text, m_A + "\n" + m_B + "\n");
    std::vector<std::string> out;
    EXPECT_TRUE(ResolvePlaylistEntry(out, "", text));
    EXPECT_EQ(out, (std::vector<std::string>{m_A, m_B}));
}

TEST_F(PlaylistTest, FilesResolveRelativeEntriesAgainstTheirFolder)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> expected;
    };
    const std::string longestLine(2022, 'y');
    const std::string tooLongLine(2023, 'x');
    const std::vector<Case> cases = {
        {"relative to the playlist",
         "music/c.ogg\r\nb.mp3\r\n",
         {m_Folder + "music/c.ogg", m_Folder + "b.mp3"}},
        {"absolute", "#EXTM3U\n#EXTINF:1,Title\n" + m_A + "\n", {m_A}},
        {"missing and garbage", "none.ogg\n\xff\xfe\n", {}},
        {"line too long ends the reading", m_A + "\n" + tooLongLine + "\n" + m_B + "\n", {m_A}},
        {"longest line is read", longestLine + "\n" + m_B + "\n", {m_B}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(LoadPlaylist(WritePlaylist("list.m3u", c.text), out), !c.expected.empty())
            << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
    // A playlist that names itself is just an entry: nothing follows it.
    const std::string self = m_Folder + "self.m3u";
    WritePlaylist("self.m3u", "self.m3u\n");
    std::vector<std::string> out;
    EXPECT_TRUE(LoadPlaylist(self, out));
    EXPECT_EQ(out, std::vector<std::string>{self});
    out.clear();
    EXPECT_FALSE(LoadPlaylist(m_Folder + "missing.m3u", out));
    EXPECT_FALSE(LoadPlaylist(m_Folder, out));
}

TEST_F(PlaylistTest, SavedPlaylistLoadsAgain)
{
    const std::string path = m_Folder + "saved.m3u";
    SavePlaylist({m_A, m_C}, path);
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(bytes, m_A + "\r\n" + m_C + "\r\n");
    std::vector<std::string> out;
    EXPECT_TRUE(LoadPlaylist(path, out));
    EXPECT_EQ(out, (std::vector<std::string>{m_A, m_C}));
}

}  // namespace
