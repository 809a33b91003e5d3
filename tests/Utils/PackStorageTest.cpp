#include "Utils/PackStorage.h"

#include "PackTestSupport.h"
#include "Support/HangGuard.h"
#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Storage;

namespace {

std::string ReadEntry(CSSSFileStorage& pack, const char* key)
{
    IStorageFile* file = pack.OpenFile(key);
    if (file == nullptr)
        return "<none>";
    std::string bytes(file->GetSize(), '\0');
    file->Read(bytes.data(), file->GetSize());
    pack.CloseFile(file);
    return bytes;
}

TEST(PackStorage, KeysCarryTheTypeWordAndMatchExactly)
{
    CBytesStorage parent;
    parent.m_Files["Sani.SSS"] = CPackBuilder::Build({{"Sleigh", "GO", "sleigh mesh"},
                                                      {"Main", "Scene", "scene"},
                                                      {"Eye", "C", "camera"},
                                                      {"Moon", "L", "light"},
                                                      {"Snow", "M", "material"},
                                                      {"Sky", "Env", "environment"}});
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.Open(&parent, "Sani.SSS"));
    EXPECT_EQ(ReadEntry(pack, "Sleigh+object"), "sleigh mesh");
    EXPECT_EQ(ReadEntry(pack, "Main"), "scene");
    EXPECT_EQ(ReadEntry(pack, "sleigh+object"), "<none>");
    EXPECT_EQ(ReadEntry(pack, "Sleigh"), "<none>");

    std::vector<std::string> names;
    EXPECT_TRUE(pack.FindFiles(".*", &names));
    EXPECT_EQ(names,
              (std::vector<std::string>{"Eye+camera", "Main", "Moon+light", "Sky+environment",
                                        "Sleigh+object", "Snow+material"}));
    names.clear();
    EXPECT_TRUE(pack.FindFiles("sleigh\\+OBJECT", &names)) << "patterns ignore case";
    EXPECT_EQ(names.size(), 1u);
    EXPECT_TRUE(pack.FindFiles("main", nullptr));
    EXPECT_FALSE(pack.FindFiles("nothing", &names));
}

TEST(PackStorage, LaterEntryWithTheSameKeyWins)
{
    CBytesStorage parent;
    parent.m_Files["p"] = CPackBuilder::Build({{"A", "GO", "first"}, {"A", "GO", "second"}});
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.Open(&parent, "p"));
    EXPECT_EQ(pack.GetIndex().size(), 1u);
    EXPECT_EQ(ReadEntry(pack, "A+object"), "second");
}

TEST(PackStorage, EmptyDirectoryAndMissingPack)
{
    CBytesStorage parent;
    parent.m_Files["empty"] = CPackBuilder::Build({});
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.Open(&parent, "empty"));
    EXPECT_TRUE(pack.GetIndex().empty());
    EXPECT_EQ(pack.OpenFile(""), nullptr);

    CSSSFileStorage missing;
    EXPECT_FALSE(missing.Open(&parent, "absent"));
    EXPECT_TRUE(missing.GetIndex().empty());
    EXPECT_EQ(missing.OpenFile("A"), nullptr);
}

TEST(PackStorage, GivesThePackFileBackToItsParent)
{
    CBytesStorage parent;
    parent.m_Files["p"] = CPackBuilder::Build({{"A", "", "a"}});
    {
        CSSSFileStorage pack;
        ASSERT_TRUE(pack.Open(&parent, "p"));
        EXPECT_EQ(parent.m_Closed, 0);
    }
    EXPECT_EQ(parent.m_Closed, 1);
}

TEST(PackStorage, EntryReadsStayWithinTheEntry)
{
    CBytesStorage parent;
    parent.m_Files["p"] = CPackBuilder::Build({{"A", "", "abcdef"}, {"B", "", "XYZ"}});
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.Open(&parent, "p"));
    IStorageFile* file = pack.OpenFile("A");
    ASSERT_NE(file, nullptr);
    file->Seek(2);
    ASSERT_NE(file->MapBytes(4), nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(file->MapBytes(4)), 4), "cdef");
    EXPECT_EQ(file->MapBytes(5), nullptr);
    char buffer[6];
    file->Read(buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string("cdef\0\0", 6));
    pack.CloseFile(file);
}

// Damaged packs: each case keeps what is sound, logs what is not, and reads nothing beyond the
// data present.
TEST(PackStorage, DamagedPacksAreRefusedEntryByEntry)
{
    const std::string good = CPackBuilder::Build({{"A", "", "aaaa"}, {"B", "", "bbbb"}});
    std::string offsetPastEnd = good;
    offsetPastEnd[4 + 2 + 2 + 1 + 2 + 0] = '\x7f';  // A's data offset, low byte ...
    offsetPastEnd[4 + 2 + 2 + 1 + 2 + 3] = '\x7f';  // ... and high byte
    std::string lengthPastEnd = good;
    lengthPastEnd[lengthPastEnd.size() - 4 - 4 + 3] = '\x7f';  // B's content length
    std::string directoryPastEnd = good;
    directoryPastEnd[3] = '\x7f';
    std::string countPastDirectory = good;
    countPastDirectory[4] = '\x05';  // five entries announced, two present

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> keys;
        const char* readable;
        const char* logged;
    };
    const Case cases[] = {
        {"offset past the end", offsetPastEnd, {"B"}, "B", "starts past the end"},
        {"length past the end", lengthPastEnd, {"A", "B"}, "A", "runs past the end of the pack"},
        {"directory past the end", directoryPastEnd, {}, nullptr, "directory of"},
        {"count past the directory", countPastDirectory, {"A", "B"}, "A", "entry 2 runs past"},
        {"too short", std::string("\x01\x00", 2), {}, nullptr, "too short"},
        {"no count", std::string("\x00\x00\x00\x00", 4), {}, nullptr, "no entry count"},
    };
    for (const Case& c : cases) {
        CBytesStorage parent;
        parent.m_Files["p"] = c.bytes;
        CLogMark mark;
        CSSSFileStorage pack;
        ASSERT_TRUE(pack.Open(&parent, "p")) << c.what;
        std::vector<std::string> keys;
        for (const auto& [key, entry] : pack.GetIndex())
            keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << c.what;
        if (c.readable != nullptr) {
            EXPECT_EQ(ReadEntry(pack, c.readable).size(), 4u) << c.what;
        }
        for (const std::string& key : keys)
            ReadEntry(pack, key.c_str());
        EXPECT_NE(mark.Text().find(c.logged), std::string::npos) << c.what << ": " << mark.Text();
    }
}

// A pack of `count` entries named "e<k>" with `contents` after the directory; entry k's data
// offset is `offset(contentsStart, k)`, contentsStart being where the contents begin.
std::string
BuildPackWithOffsets(unsigned count,
                     const std::function<std::uint32_t(std::uint32_t, unsigned)>& offset,
                     const std::string& contents)
{
    size_t directorySize = 2;
    for (unsigned k = 0; k < count; ++k)
        directorySize += 2 + ("e" + std::to_string(k)).size() + 2 + 8;
    const auto contentsStart = static_cast<std::uint32_t>(4 + directorySize);
    std::string directory;
    CPackBuilder::U16(directory, static_cast<std::uint16_t>(count));
    for (unsigned k = 0; k < count; ++k) {
        CPackBuilder::Text(directory, "e" + std::to_string(k));
        CPackBuilder::Text(directory, "");
        CPackBuilder::U32(directory, offset(contentsStart, k));
        CPackBuilder::U32(directory, 0);
    }
    std::string pack;
    CPackBuilder::U32(pack, static_cast<std::uint32_t>(directory.size()));
    return pack + directory + contents;
}

// A directory as full as its count allows: entries with contents of their own are all kept;
// entries whose content lies in the directory or in another entry's are left out with one line,
// so that reading every entry reads no more than the pack, however the offsets point.
TEST(PackStorage, ReadingEveryEntryOfAFullDirectoryReadsNoMoreThanThePack)
{
    constexpr unsigned kCount = 0xFFFF;
    std::vector<CPackBuilder::Entry> ownEntries;
    for (unsigned k = 0; k < kCount; ++k)
        ownEntries.push_back({"e" + std::to_string(k), "", "c"});
    std::string bigContent;
    CPackBuilder::U32(bigContent, 1 << 20);
    bigContent.resize(4 + (1 << 20), 'b');
    // Entry k starts 4k bytes in and claims the rest of the pack.
    std::string staircase;
    for (unsigned k = 0; k < kCount; ++k)
        CPackBuilder::U32(staircase, 4 * (kCount - k - 1));

    struct Case {
        const char* what;
        std::string bytes;
        size_t kept;
    };
    const Case cases[] = {
        {"contents of their own", CPackBuilder::Build(ownEntries), kCount},
        {"all in the directory",
         BuildPackWithOffsets(
             kCount, [](std::uint32_t, unsigned) { return 0u; }, ""),
         0},
        {"one content for all",
         BuildPackWithOffsets(
             kCount, [](std::uint32_t start, unsigned) { return start; }, bigContent),
         1},
        {"each to the end",
         BuildPackWithOffsets(
             kCount, [](std::uint32_t start, unsigned k) { return start + 4 * k; }, staircase),
         1},
    };
    CHangGuard guard("reading every entry of full directories");
    for (const Case& c : cases) {
        CBytesStorage parent;
        parent.m_Files["p"] = c.bytes;
        CLogMark mark;
        CSSSFileStorage pack;
        ASSERT_TRUE(pack.Open(&parent, "p")) << c.what;
        EXPECT_EQ(pack.GetIndex().size(), c.kept) << c.what;
        size_t read = 0;
        for (const auto& [key, entry] : pack.GetIndex())
            read += ReadEntry(pack, key.c_str()).size();
        EXPECT_LE(read, c.bytes.size()) << c.what;
        const bool refused = c.kept < kCount;
        EXPECT_EQ(mark.Text().find("lie in the directory or in another entry: skipped") !=
                      std::string::npos,
                  refused)
            << c.what << ": " << mark.Text();
        EXPECT_LE(mark.Lines(), 1u) << c.what;
    }
}

}  // namespace
