// The effect index over a folder on disk, as a mounted folder serves effect files: it lists only
// the ".xml" files, watches their modification times, reads a changed file again and tells the
// observers, and keeps the last text of a file that went away.
#include "Effects/EffectManager.h"
#include "EffectsTestSupport.h"
#include "Support/LogMark.h"
#include "Support/TempFolder.h"
#include "Utils/DiskStorage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string EffectText(const std::string& name, const std::string& texture)
{
    return "<Effect><Name>" + name + "</Name><Condition><Texture>" + texture +
           "</Texture></Condition><Technique><Name>T</Name><Pass/></Technique></Effect>";
}

class EffectIndexDiskTest : public CEffectsTest {
protected:
    void SetUp() override
    {
        CEffectsTest::SetUp();
        DestroyEffectManager();
        m_Storage.SetDirectory(m_Folder.Path().c_str());
    }
    void TearDown() override
    {
        DestroyEffectManager();
        CEffectsTest::TearDown();
    }
    // Writes the file and dates it the given number of seconds after a fixed past time, so that
    // a rewrite is seen however fast the test runs.
    void Write(const std::string& name, const std::string& text, int seconds)
    {
        const std::filesystem::path path = m_Folder.Path() / name;
        std::ofstream(path, std::ios::binary) << text;
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1) +
                                                   std::chrono::seconds(seconds));
    }
    EffectManager* Manager() { return GetEffectManager(&m_Storage); }

    CTempFolder m_Folder;
    Storage::CDiskStorage m_Storage;
};

class NameObserver : public EffectUpdateObserver {
public:
    void OnEffectUpdate(std::shared_ptr<Effect>& effect) override
    {
        names.push_back(effect->GetName());
    }
    std::vector<std::string> names;
};

TEST_F(EffectIndexDiskTest, IndexesTheXmlFilesOfTheFolderAndReloadsThemByTheirTime)
{
    Write("Water.xml", EffectText("Water", "Bump"), 0);
    Write("Sky.xml", EffectText("Sky", "Diffuse"), 0);
    Write("Notes.txt", EffectText("Notes", "Diffuse"), 0);
    std::vector<std::string> files;
    for (const EffectIndexEntry& entry : Manager()->GetEntries()) {
        files.push_back(entry.GetFileName());
        EXPECT_TRUE(entry.IsWatched()) << entry.GetFileName();
    }
    EXPECT_EQ(files, (std::vector<std::string>{"Sky.xml", "Water.xml"}));
    ASSERT_NE(Manager()->FindEffect({"Diffuse"}, "S.*"), nullptr);
    EXPECT_EQ(Manager()->FindEffect({"Diffuse"}, "Notes"), nullptr);

    NameObserver observer;
    Manager()->ReloadEffectFile();
    EXPECT_TRUE(observer.names.empty());

    // A rewritten file is read again; an untouched one is not.
    Write("Sky.xml", EffectText("NightSky", "Diffuse"), 10);
    Manager()->ReloadEffectFile();
    EXPECT_EQ(observer.names, std::vector<std::string>{"NightSky"});
    EXPECT_NE(Manager()->FindEffect({"Diffuse"}, "NightSky"), nullptr);
    EXPECT_EQ(Manager()->FindEffect({"Diffuse"}, "Sky"), nullptr);

    // A file that went away keeps its last text, after one line.
    std::filesystem::remove(m_Folder.Path() / "Water.xml");
    CLogMark log;
    Manager()->ReloadEffectFile();
    EXPECT_EQ(log.Count("Effect file Water.xml cannot be read; the previous text stays\n"), 1);
    EXPECT_NE(Manager()->FindEffect({"Bump"}, "Water"), nullptr);
}

}  // namespace
