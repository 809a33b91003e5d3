#include "Utils/PackStorage.h"

#include "PackTestSupport.h"
#include "Support/LogMark.h"

#include <gtest/gtest.h>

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

}  // namespace
