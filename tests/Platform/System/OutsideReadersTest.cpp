// Every reader that takes a path, fed what the file system can hand it besides a file it can
// read: a folder, a FIFO nobody writes to, an endless device and a file over the reader's limit.
// Each must refuse at once, in this process, with its one line; a reader that blocked would
// hang the test (ctest's timeout is the guard), one that read on would run out of memory.
#include "Audio/MusicPlayer.h"
#include "Audio/OggSoundRead.h"
#include "Audio/Playlist.h"
#include "Audio/WaveSoundRead.h"
#include "Graphics/FontAtlas.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Media/AudioDecoder.h"
#include "Utils/DiskStorage.h"
#include "Utils/Localization.h"
#include "Utils/Node.h"
#include "Utils/TuningControl.h"

#include "Support/LogMark.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PathReader {
    const char* name;
    std::uint64_t limit;                                // 0: the reader streams files of any size
    std::function<bool(const std::string& path)> read;  // true when it took the file
};

std::function<bool(const std::string&)> AddTrack(int kind)
{
    return
        [kind](const std::string& path) { return CMusicPlayer().AddTrack(path, 0, kind, 0, 100); };
}

const std::vector<PathReader>& Readers()
{
    static const std::vector<PathReader> s_Readers = {
        {"FontAtlas::LoadFromFile", kMaxFontFileBytes,
         [](const std::string& path) { return FontAtlas().LoadFromFile(path.c_str()); }},
        {"D3DXCreateTextureFromFileExA", kMaxTextureFileBytes,
         [](const std::string& path) {
             IDirect3DTexture9* pTexture = nullptr;
             return SUCCEEDED(D3DXCreateTextureFromFileA(nullptr, path.c_str(), &pTexture));
         }},
        {"TuningControl::LoadFile", kMaxTuningFileBytes,
         [](const std::string& path) { return TuningControl().LoadFile(path, 2); }},
        {"Localization (the English texts are shown)", Localization::kMaxLanguagesFileBytes,
         [](const std::string& path) {
             Localization table;
             table.Init(path, 9999);  // no built-in table to fall back on
             return !table.GetCurrentLanguageTag().empty();
         }},
        {"Playlist", kMaxPlaylistFileBytes,
         [](const std::string& path) {
             std::vector<std::string> entries;
             return LoadPlaylist(path, entries);
         }},
        // Every kind of track: the check comes before the reader of any of them.
        {"CMusicTrack::Create", 0, AddTrack(kWaveTrack)},
        {"CMusicTrack::Create", 0, AddTrack(kOggTrack)},
        {"CMusicTrack::Create", 0, AddTrack(kMediaTrack)},
        {"CWaveSoundRead::Open", UINT32_MAX,
         [](const std::string& path) { return CWaveSoundRead().Open(0, path.c_str()) == S_OK; }},
        {"COggSoundRead::Open", 0,
         [](const std::string& path) { return COggSoundRead().Open(0, path.c_str()) == S_OK; }},
        {"Media", 0,
         [](const std::string& path) {
             return Platform::Media::CAudioDecoder().Open(path.c_str());
         }},
        {"Node::LoadFromTextFile", Node::kMaxTextFileBytes,
         [](const std::string& path) { return Node().LoadFromTextFile(path); }},
        {"CDiskStorage::OpenFile", UINT32_MAX,
         [](const std::string& path) {
             Storage::CDiskStorage storage;
             const std::string folder = path.substr(0, path.rfind('/') + 1);
             storage.SetDirectory(folder.c_str());
             Storage::IStorageFile* file = storage.OpenFile(path.substr(folder.size()).c_str());
             storage.CloseFile(file);
             return file != nullptr;
         }},
    };
    return s_Readers;
}

class OutsideReadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir((m_Folder + "/folder").c_str(), 0700), 0);
        ASSERT_EQ(::mkfifo((m_Folder + "/fifo").c_str(), 0600), 0);
    }

    // A file one byte over the limit, without its bytes on the disk.
    std::string OverLimit(std::uint64_t limit)
    {
        const std::string path = m_Folder + "/large";
        std::filesystem::remove(path);
        std::filesystem::resize_file(Touch(path), limit + 1);
        return path;
    }

    static std::string Touch(const std::string& path)
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fclose(file);
        return path;
    }

    CTempFolder m_Temp;
    const std::string m_Folder = m_Temp.Path().string();
};

TEST_F(OutsideReadersTest, EachReaderRefusesWhatIsNotARegularFileWithinItsLimit)
{
    for (const PathReader& reader : Readers()) {
        struct Case {
            std::string path;
            std::string why;
        };
        std::vector<Case> cases = {
            {m_Folder + "/folder", "it is a folder"},
            {m_Folder + "/fifo", "it is a FIFO"},
            {"/dev/zero", "it is a device"},
        };
        if (reader.limit != 0)
            cases.push_back(
                {OverLimit(reader.limit),
                 "more than the " + std::to_string(reader.limit) + " this reader takes"});
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(reader.name) + " on " + c.path);
            const CLogMark mark;
            EXPECT_FALSE(reader.read(c.path));
            const std::string log = mark.Text();
            const std::string line = std::string(reader.name) + ": \"" + c.path + "\" refused: ";
            EXPECT_NE(log.find(line), std::string::npos) << log;
            EXPECT_NE(log.find(c.why + "\n"), std::string::npos) << log;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        }
    }
}

}  // namespace
