/*
 * Exercises a storage rooted in a disk folder: how it resolves, matches and refuses names, and how
 * an opened file reads, maps and seeks. The tests write real files into a temporary folder, point
 * the storage at it with SetDirectory and then open by relative name. A file that opens is handed
 * back through CloseFile on the storage that opened it. Refusals are checked by the null result
 * and by the line left in the log.
 */
#include "Utils/DiskStorage.h"

#include "Support/LogMark.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Storage;

namespace {

// Reads from the file's current position for its full size, so it expects a file that has just
// been opened. The file stays open; the caller closes it.
std::string ReadAll(IStorageFile* file)
{
    std::string bytes(file->GetSize(), '\0');
    file->Read(bytes.data(), file->GetSize());
    return bytes;
}

TEST(DiskStorage, DirectoryGetsOneTrailingSeparator)
{
    CDiskStorage storage;
    for (const char* path : {"Tangents", "Tangents\\", "Tangents/"}) {
        storage.SetDirectory(path);
        EXPECT_EQ(storage.GetDirectory(), "Tangents/") << path;
    }
    storage.SetDirectory("");
    EXPECT_EQ(storage.GetDirectory(), "");
}

TEST(DiskStorage, OpensRelativeToTheCurrentFolderAtEachAccess)
{
    CTempFolder a;
    CTempFolder b;
    a.Write("Tangents/mesh.bin", "from a");
    b.Write("Tangents/mesh.bin", "from b");
    const std::string previous = std::filesystem::current_path().string();
    CDiskStorage storage;
    storage.SetDirectory("Tangents");
    // The directory is set once, before the loop, and is relative. Both folders hold the same name
    // with different text, so a path fixed at SetDirectory could not give both answers.
    for (const CTempFolder* folder : {&a, &b}) {
        std::filesystem::current_path(folder->Path());
        IStorageFile* file = storage.OpenFile("mesh.bin");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ReadAll(file), folder == &a ? "from a" : "from b");
        storage.CloseFile(file);
    }
    // The current folder belongs to the whole process, so it is put back for whatever runs next.
    std::filesystem::current_path(previous);
}

TEST(DiskStorage, FindsNamesThatDifferOnlyInCase)
{
    CTempFolder folder;
    folder.Write("Textures/Snow.TGA", "snow");
    CDiskStorage storage;
    storage.SetDirectory(folder.Path().c_str());
    for (const char* name : {"Textures/Snow.TGA", "textures\\snow.tga", "TEXTURES/SNOW.tga"}) {
        IStorageFile* file = storage.OpenFile(name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(ReadAll(file), "snow");
        storage.CloseFile(file);
        EXPECT_GT(storage.GetFileTime(name), 0) << name;
    }
    EXPECT_EQ(storage.OpenFile("Textures/Rain.tga"), nullptr);
    EXPECT_EQ(storage.OpenFile("Textures"), nullptr) << "a folder is not a file";
    EXPECT_EQ(storage.GetFileTime("missing"), 0);
}

TEST(DiskStorage, RefusesNamesThatLeaveTheFolder)
{
    CTempFolder folder;
    folder.Write("inside/file.txt", "inside");
    folder.Write("outside.txt", "outside");
    CDiskStorage storage;
    storage.SetDirectory((folder / "inside").c_str());
    const std::string absolute = folder / "outside.txt";
    // The target exists, so null here means refused rather than not found. The third name steps
    // into a, back out and then one level higher, so looking for dots at the start of a name would
    // not catch it.
    for (const char* name :
         {"../outside.txt", "..\\outside.txt", "a/../../outside.txt", absolute.c_str()}) {
        CLogMark mark;
        EXPECT_EQ(storage.OpenFile(name), nullptr) << name;
        EXPECT_EQ(mark.Lines(), 1u) << name;
        EXPECT_NE(mark.Text().find("leaves the folder"), std::string::npos);
    }
    EXPECT_EQ(storage.OpenFile(""), nullptr);
}

TEST(DiskStorage, FindFilesMatchesWholeNamesAndAnswersForTheFolder)
{
    CTempFolder folder;
    folder.Write("Fog.XML", "");
    folder.Write("fog.xml", "");
    folder.Write("fog.xml.bak", "");
    CDiskStorage storage;
    storage.SetDirectory(folder.Path().c_str());

    std::vector<std::string> names;
    EXPECT_TRUE(storage.FindFiles(R"(.*\.xml)", &names));
    // The case of the extension is ignored, but the pattern must cover the whole name, which
    // leaves out fog.xml.bak.
    EXPECT_EQ(names, (std::vector<std::string>{"Fog.XML", "fog.xml"}));

    names.clear();
    EXPECT_TRUE(storage.FindFiles(R"(\.\.?)", &names)) << "the . and .. entries take part";
    EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));

    names.clear();
    EXPECT_TRUE(storage.FindFiles("nothing", &names));
    EXPECT_TRUE(names.empty());
    // The result says whether the folder could be listed, not whether anything matched, and the
    // list itself is optional.
    EXPECT_TRUE(storage.FindFiles("nothing", nullptr));

    storage.SetDirectory((folder / "missing").c_str());
    EXPECT_FALSE(storage.FindFiles(".*", &names));
    EXPECT_TRUE(names.empty());
}

TEST(DiskFile, ReadsMapsAndSeeks)
{
    CTempFolder folder;
    folder.Write("data.bin", "0123456789abcdefghijklmnopqrstuvwxyz");
    CDiskStorage storage;
    storage.SetDirectory(folder.Path().c_str());
    IStorageFile* file = storage.OpenFile("data.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 36u);

    file->Seek(4);
    const void* first = file->MapBytes(16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(first), 16), "456789abcdefghij");
    EXPECT_EQ(file->Tell(), 4u);
    // Mapping does not move the position, so this second mapping starts at byte 4 again and not at
    // 20.
    const void* second = file->MapBytes(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(second), 2), "45");
    // From position 4, 33 bytes would end at 37, one past the size of 36.
    EXPECT_EQ(file->MapBytes(33), nullptr) << "past the end";
    file->UnmapBytes();

    char buffer[8];
    file->Seek(32);
    // Four bytes remain after position 32. The buffer starts uninitialised, so the four zeros
    // after wxyz must come from Read.
    file->Read(buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string("wxyz\0\0\0\0", 8));
    storage.CloseFile(file);
    storage.CloseFile(nullptr);
}

}  // namespace
