#include "Audio/OggSoundRead.h"
#include "Audio/SoundResource.h"
#include "Audio/WaveSoundRead.h"

#include "Support/LogMark.h"
#include "TestSounds.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace SoundTest;

std::vector<BYTE> Bytes(std::size_t count, BYTE value = 0x11)
{
    return std::vector<BYTE>(count, value);
}

TEST(WaveSoundRead, PcmFileDeliversItsDataAndStartsAgainAfterReset)
{
    std::vector<BYTE> pcm(30000);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<BYTE>(i * 7);
    const std::string path = WriteTempFile("a.wav", MakeWav(2, 22050, pcm));
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(0, path.c_str()), S_OK);
    WAVEFORMATEX format;
    reader.GetFormat(&format);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.cbSize, 0);
    EXPECT_EQ(reader.GetSize(), 30000u);

    std::vector<BYTE> out(100000);
    UINT got = 0;
    ASSERT_EQ(reader.Read(1000, out.data(), &got), S_OK);
    EXPECT_EQ(got, 1000u);
    EXPECT_EQ(reader.GetSize(), 29000u);
    ASSERT_EQ(reader.Reset(), S_OK);
    EXPECT_EQ(reader.GetSize(), 30000u);
    ASSERT_EQ(reader.Read(100000, out.data(), &got), S_OK);
    EXPECT_EQ(got, 30000u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin()));
    ASSERT_EQ(reader.Read(100000, out.data(), &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(reader.GetRemainingSamples(), 0u);
}

TEST(WaveSoundRead, BrokenFilesAreRefusedWithTheirLogLine)
{
    std::vector<BYTE> fmt14 = Bytes(14);
    std::vector<BYTE> pcmFmt = {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0};
    std::vector<BYTE> adpcmFmt = {2, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 4, 0};
    std::vector<BYTE> adpcmShortExtra = adpcmFmt;
    adpcmShortExtra.insert(adpcmShortExtra.end(), {32, 0, 1, 2});  // claims 32 extra bytes
    struct Case {
        const char* what;
        std::vector<BYTE> file;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"empty file", {}, "  ReadMMIO error: mmioDescend returned 109\n"},
        {"not WAVE", MakeRiff("AVI ", {{"fmt ", pcmFmt}}),
         "  ReadMMIO error: not RIFF/WAVE format\n"},
        {"no fmt chunk", MakeRiff("WAVE", {{"data", Bytes(8)}}),
         "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned 109\n"},
        {"fmt of 14 bytes", MakeRiff("WAVE", {{"fmt ", fmt14}, {"data", Bytes(8)}}),
         "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n"},
        {"extra bytes cut off", MakeRiff("WAVE", {{"fmt ", adpcmShortExtra}}),
         "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n"},
        {"no data chunk", MakeRiff("WAVE", {{"fmt ", pcmFmt}, {"LIST", Bytes(6)}}),
         "  WaveStartDataRead error: mmioDescend returned 109\n"},
    };
    for (const Case& c : cases) {
        CLogMark log;
        CWaveSoundRead reader;
        const std::string path = WriteTempFile("broken.wav", c.file);
        EXPECT_EQ(reader.Open(0, path.c_str()), E_FAIL) << c.what;
        EXPECT_TRUE(log.Contains(c.line)) << c.what << ": " << log.Text();
    }
    CLogMark log;
    CWaveSoundRead reader;
    EXPECT_EQ(reader.Open(0, "/nonexistent/x.wav"), E_FAIL);
    EXPECT_TRUE(log.Contains("  WaveOpenFile error: mmioOpen returned NULL\n"));
}

TEST(WaveSoundRead, TruncatedDataAndOtherFormatTagsAreHandled)
{
    // The data chunk claims 100000 bytes, the file holds 1000 of them.
    std::vector<BYTE> file = MakeWav(1, 8000, Bytes(1000));
    file[file.size() - 1000 - 4] = 0xA0;
    file[file.size() - 1000 - 3] = 0x86;
    file[file.size() - 1000 - 2] = 0x01;
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(0, WriteTempFile("cut.wav", file).c_str()), S_OK);
    EXPECT_EQ(reader.GetSize(), 1000u);

    // A non-PCM format comes with its extra bytes and is taken over as it stands.
    std::vector<BYTE> fmt = {2, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58,
                             1, 0, 2, 0, 4,    0,    2, 0, 9,    9};
    CWaveSoundRead adpcm;
    ASSERT_EQ(adpcm.Open(0, WriteTempFile("adpcm.wav",
                                          MakeRiff("WAVE", {{"fmt ", fmt}, {"data", Bytes(10)}}))
                                .c_str()),
              S_OK);
    WAVEFORMATEX format;
    adpcm.GetFormat(&format);
    EXPECT_EQ(format.wFormatTag, 2);
    EXPECT_EQ(format.cbSize, 2);
}

class OggSoundReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSoundResourceFinder([this](UINT id, const char* name, SoundResourceBytes* out) {
            const auto it = m_Resources.find(id ? "#" + std::to_string(id) : std::string(name));
            if (it == m_Resources.end())
                return false;
            *out = {it->second.data(), it->second.size()};
            return true;
        });
    }
    void TearDown() override { SetSoundResourceFinder({}); }

    std::map<std::string, std::vector<BYTE>> m_Resources;
};

TEST_F(OggSoundReadTest, FormatFollowsTheStream)
{
    struct Case {
        int channels;
        long rate;
        WORD blockAlign;
        DWORD bytesPerSecond;
    };
    for (const Case& c : {Case{2, 44100, 4, 176400}, Case{1, 22050, 2, 44100}}) {
        m_Resources["X.OGG"] = MakeOgg(c.channels, c.rate, 0.5);
        COggSoundRead reader;
        ASSERT_EQ(reader.Open(0, "X.OGG"), S_OK);
        WAVEFORMATEX format;
        reader.GetFormat(&format);
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.nBlockAlign, c.blockAlign);
        EXPECT_EQ(format.nAvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(reader.GetSize(), static_cast<UINT>(c.rate / 2) * c.blockAlign);
        EXPECT_NEAR(reader.GetDuration(), 0.5f, 0.001f);
    }
}

TEST_F(OggSoundReadTest, ReadsFullPiecesUntilTheEnd)
{
    m_Resources["#200"] = MakeOgg(2, 44100, 0.5);
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(200, "ignored"), S_OK);
    const UINT size = reader.GetSize();
    std::vector<BYTE> out(40960);
    UINT total = 0;
    UINT got = 0;
    do {
        EXPECT_NE(reader.GetRemainingSamples(), 0u);
        ASSERT_EQ(reader.Read(40960, out.data(), &got), S_OK);
        if (total + 40960 <= size) {
            EXPECT_EQ(got, 40960u);
        }
        total += got;
    } while (got == 40960);
    EXPECT_EQ(total, size);
    EXPECT_EQ(reader.GetRemainingSamples(), 0u);
    ASSERT_EQ(reader.Read(40960, out.data(), &got), S_OK);
    EXPECT_EQ(got, 0u);
    reader.Reset();
    EXPECT_EQ(reader.GetRemainingSamples(), size / 4);
    EXPECT_EQ(reader.Close(), S_OK);
    EXPECT_EQ(reader.Close(), S_OK);
}

TEST_F(OggSoundReadTest, FilesAndBrokenInput)
{
    const std::vector<BYTE> ogg = MakeOgg(1, 22050, 0.3);
    COggSoundRead fromFile;
    ASSERT_EQ(fromFile.Open(0, WriteTempFile("a.ogg", ogg).c_str()), S_OK);
    EXPECT_EQ(fromFile.GetRemainingSamples(), 6615u);

    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<BYTE> garbage(5000, 0x5A);
    std::vector<BYTE> headerOnly(ogg.begin(), ogg.begin() + 60);
    for (const Case& c : {Case{"zero length", {}}, Case{"garbage", garbage},
                          Case{"cut in the headers", headerOnly}}) {
        CLogMark log;
        COggSoundRead reader;
        EXPECT_EQ(reader.Open(0, WriteTempFile("bad.ogg", c.bytes).c_str()), E_FAIL) << c.what;
        EXPECT_TRUE(log.Contains("  CCOggSoundRead::Open error: ov_open returned -")) << c.what;
        m_Resources["BAD.OGG"] = c.bytes;
        EXPECT_EQ(reader.Open(0, "BAD.OGG"), E_FAIL) << c.what;
        EXPECT_TRUE(log.Contains(
            c.bytes.empty() ? "  CCOggSoundRead::LockResource error: returned NULL\n"
                            : "  CCOggSoundRead::Open error: ov_open_callbacks returned -"))
            << c.what;
    }
    CLogMark log;
    COggSoundRead missing;
    EXPECT_EQ(missing.Open(0, "no such sound"), E_FAIL);
    EXPECT_TRUE(log.Contains("  CCOggSoundRead::Open error: fopen call failed\n"));

    // Cut in the middle of the audio: what is there decodes, the rest ends the stream.
    const std::vector<BYTE> longer = MakeOgg(1, 22050, 8.0);
    std::vector<BYTE> cut(longer.begin(),
                          longer.begin() + static_cast<long>(longer.size() * 3 / 4));
    COggSoundRead truncated;
    ASSERT_EQ(truncated.Open(0, WriteTempFile("cut.ogg", cut).c_str()), S_OK);
    std::vector<BYTE> out(200000);
    UINT got = 0;
    EXPECT_EQ(truncated.Read(200000, out.data(), &got), S_OK);
    EXPECT_GT(got, 40000u);
    EXPECT_LT(got, 8u * 22050u * 2u);
}

TEST(OggMemorySource, SeekTellAndReadFollowTheCallbacksContract)
{
    const BYTE data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    OggMemorySource source{data, 10, 0};
    BYTE out[8] = {};
    EXPECT_EQ(OggMemoryRead(out, 1, 4, &source), 4u);
    EXPECT_EQ(OggMemoryTell(&source), 4);
    EXPECT_EQ(OggMemorySeek(&source, -2, SEEK_END), 0);
    EXPECT_EQ(OggMemoryRead(out, 1, 8, &source), 2u);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(OggMemoryRead(out, 1, 8, &source), 0u);
    EXPECT_EQ(OggMemorySeek(&source, -3, SEEK_CUR), 0);
    EXPECT_EQ(OggMemoryTell(&source), 7);
    EXPECT_EQ(OggMemorySeek(&source, -100, SEEK_SET), -1);
    EXPECT_EQ(OggMemoryClose(&source), 0);
}

}  // namespace
