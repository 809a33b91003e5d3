// The main storage over this test's embedded fixture resources: "Fog.XML", "Shared.txt" and the
// numbered resource 111 (tests/Utils/CMakeLists.txt).
#include "Utils/Storage.h"
#include "Utils/DiskStorage.h"

#include "Support/LogMark.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Storage;

namespace {

std::string ReadAll(IStorageFile* file)
{
    std::string bytes(file->GetSize(), '\0');
    file->Read(bytes.data(), file->GetSize());
    return bytes;
}

// Counts what reaches it, so tests can see which storage a call went to.
class CCountingStorage : public CDiskStorage {
public:
    void CloseFile(IStorageFile* file) override
    {
        ++m_Closed;
        CDiskStorage::CloseFile(file);
    }
    int m_Closed = 0;
};

class MainStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Folder.Write("Shared.txt", "from the folder");
        m_Folder.Write("folder.xml", "<folder/>");
        m_Disk.SetDirectory(m_Folder.Path().c_str());
    }

    CTempFolder m_Folder;
    CCountingStorage m_Disk;
    CMainStorage m_Main;
};

TEST_F(MainStorageTest, ResourcesComeFirstUnlessAFolderIsMountedInFront)
{
    ASSERT_EQ(m_Main.GetStorages().size(), 1u);

    m_Main.AddStorage(&m_Disk, false);
    IStorageFile* file = m_Main.OpenFile("Shared.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "from the resources");
    m_Main.CloseFile(file);

    m_Main.RemoveStorage(&m_Disk);
    m_Main.AddStorage(&m_Disk, true);
    file = m_Main.OpenFile("Shared.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "from the folder");
    m_Main.CloseFile(file);

    EXPECT_EQ(m_Main.OpenFile("Missing.txt"), nullptr);
}

TEST_F(MainStorageTest, ResourceNamesMatchWithoutRegardToCase)
{
    for (const char* name : {"Fog.XML", "fog.xml", "FOG.xml"}) {
        IStorageFile* file = m_Main.OpenFile(name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(ReadAll(file), "resource fog");
        m_Main.CloseFile(file);
    }
}

TEST_F(MainStorageTest, CloseReachesTheOpeningStorageOnce)
{
    m_Main.AddStorage(&m_Disk, true);
    IStorageFile* file = m_Main.OpenFile("folder.xml");
    ASSERT_NE(file, nullptr);
    m_Main.CloseFile(file);
    EXPECT_EQ(m_Disk.m_Closed, 1);

    // A second close and a file the main storage never opened are left alone.
    m_Main.CloseFile(file);
    IStorageFile* foreign = m_Disk.OpenFile("folder.xml");
    m_Main.CloseFile(foreign);
    EXPECT_EQ(m_Disk.m_Closed, 1);
    m_Disk.CloseFile(foreign);
}

TEST_F(MainStorageTest, RemoveStorageClosesItsOpenFiles)
{
    m_Main.AddStorage(&m_Disk, false);
    IStorageFile* file = m_Main.OpenFile("folder.xml");
    ASSERT_NE(file, nullptr);
    m_Main.RemoveStorage(&m_Disk);
    EXPECT_EQ(m_Disk.m_Closed, 1);
    EXPECT_EQ(m_Main.GetStorages().size(), 1u);
    m_Main.RemoveStorage(&m_Disk);  // no longer listed: nothing changes
    EXPECT_EQ(m_Main.GetStorages().size(), 1u);
}

TEST_F(MainStorageTest, FindFilesAsksEveryStorageInOrder)
{
    m_Main.AddStorage(&m_Disk, false);
    std::vector<std::string> names;
    EXPECT_TRUE(m_Main.FindFiles(R"(.*\.xml)", &names));
    EXPECT_EQ(names, (std::vector<std::string>{"Fog.XML", "folder.xml"}));

    names.clear();
    EXPECT_TRUE(m_Main.FindFiles("SHARED.TXT", &names));
    EXPECT_EQ(names, (std::vector<std::string>{"Shared.txt", "Shared.txt"}));

    // The folder answers true whenever it can be listed, so the answer is true without a match.
    names.clear();
    EXPECT_TRUE(m_Main.FindFiles("nothing", &names));
    EXPECT_TRUE(names.empty());
    m_Main.RemoveStorage(&m_Disk);
    EXPECT_FALSE(m_Main.FindFiles("nothing", &names));
    EXPECT_TRUE(m_Main.FindFiles("fog.*", nullptr));
}

TEST_F(MainStorageTest, NumberedResourcesAreListedByNumberAndOpenedWithHash)
{
    std::vector<std::string> names;
    EXPECT_TRUE(m_Main.FindFiles("[0-9]+", &names));
    EXPECT_EQ(names, (std::vector<std::string>{"111"}));
    EXPECT_EQ(m_Main.OpenFile("111"), nullptr);
    IStorageFile* file = m_Main.OpenFile("#111");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 36u);
    m_Main.CloseFile(file);
}

TEST_F(MainStorageTest, InvalidPatternLogsAndMatchesNothing)
{
    m_Main.AddStorage(&m_Disk, false);
    CLogMark mark;
    std::vector<std::string> names;
    EXPECT_FALSE(m_Main.FindFiles("([", &names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(mark.Lines(), 2u);  // one per storage asked
    EXPECT_NE(mark.Text().find("Storage: file name pattern \"([\" is not a valid expression"),
              std::string::npos);
}

TEST_F(MainStorageTest, FileTimesComeFromFoldersOnly)
{
    m_Main.AddStorage(&m_Disk, false);
    EXPECT_EQ(m_Main.GetFileTime("Fog.XML"), 0);
    EXPECT_GT(m_Main.GetFileTime("folder.xml"), 0);
    EXPECT_EQ(m_Main.GetFileTime("missing.xml"), 0);
}

TEST(ResourceFile, ReadsInPlaceWithinItsBytes)
{
    CMainStorage main;
    IStorageFile* file = main.OpenFile("#111");
    ASSERT_NE(file, nullptr);
    file->Seek(10);
    const char* mapped = static_cast<const char*>(file->MapBytes(4));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::string(mapped, 4), "abcd");
    EXPECT_EQ(file->Tell(), 10u);
    EXPECT_EQ(file->MapBytes(27), nullptr) << "past the end";
    EXPECT_NE(file->MapBytes(26), nullptr);

    char buffer[8];
    file->Seek(32);
    file->Read(buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string("wxyz\0\0\0\0", 8));
    EXPECT_EQ(file->Tell(), 36u);
    main.CloseFile(file);
}

TEST(MainStorageHolder, CreatesOnFirstUseAndReplaces)
{
    CMainStorage* first = GetMainStorage();
    EXPECT_EQ(GetMainStorage(), first);
    EXPECT_EQ(PeekMainStorage(), first);
    auto* replacement = new CMainStorage;
    SetMainStorage(replacement);
    EXPECT_EQ(PeekMainStorage(), replacement);
    SetMainStorage(replacement);  // the same storage again is kept, not deleted
    EXPECT_EQ(GetMainStorage(), replacement);
    SetMainStorage(nullptr);
    EXPECT_EQ(PeekMainStorage(), nullptr);
}

}  // namespace
