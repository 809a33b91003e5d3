/*
 * Opens sound files written by the test itself and compares what the decoder delivers with what
 * went into them. WAV data must come back byte for byte, while Ogg data is checked by its length
 * only. Files that cannot be decoded must fail to open, log a line and then deliver nothing, and a
 * file cut short must still deliver the samples it has.
 */
#include "Platform/Media/AudioDecoder.h"

#include "Support/PlatformLogMark.h"
#include "TestSounds.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Platform::Media::CAudioDecoder;
using namespace SoundTest;

// The product wraps at 256, so byte 20 is 260 - 256 = 4. The added i / 256 shifts each block by
// one: byte 0 is 0 but byte 256 is 1, so a lost or repeated block shows up.
std::vector<BYTE> Ramp(std::size_t bytes)
{
    std::vector<BYTE> pcm(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        pcm[i] = static_cast<BYTE>(i * 13 + i / 256);
    return pcm;
}

// Relies on Read returning 0 at the end. 88200 bytes take at least three calls with this buffer,
// so joins between reads are covered too.
std::vector<BYTE> ReadAll(CAudioDecoder& decoder)
{
    std::vector<BYTE> all;
    BYTE chunk[40960];
    while (std::size_t got = decoder.Read(chunk, sizeof(chunk)))
        all.insert(all.end(), chunk, chunk + got);
    return all;
}

TEST(AudioDecoder, WavDecodesToTheSameSamplesAndRewinds)
{
    const std::vector<BYTE> pcm = Ramp(88200);  // 0.5 s of 44100 Hz stereo
    CAudioDecoder decoder;
    ASSERT_TRUE(decoder.Open(WriteTempFile("a.wav", MakeWav(2, 44100, pcm)).c_str()));
    EXPECT_EQ(decoder.GetChannels(), 2);
    EXPECT_EQ(decoder.GetSampleRate(), 44100);
    EXPECT_NEAR(decoder.GetDuration(), 0.5, 0.001);
    EXPECT_EQ(ReadAll(decoder), pcm);
    EXPECT_TRUE(decoder.IsAtEnd());
    EXPECT_NEAR(decoder.GetPosition(), 0.5, 0.001);
    ASSERT_TRUE(decoder.Rewind());
    EXPECT_FALSE(decoder.IsAtEnd());
    EXPECT_EQ(decoder.GetPosition(), 0.0);
    // A second full read shows that rewinding resets the decoding itself, not just the reported
    // position.
    EXPECT_EQ(ReadAll(decoder), pcm);
}

TEST(AudioDecoder, OggDecodesToTheStreamLength)
{
    CAudioDecoder decoder;
    ASSERT_TRUE(decoder.Open(WriteTempFile("a.ogg", MakeOgg(1, 22050, 1.0)).c_str()));
    EXPECT_EQ(decoder.GetChannels(), 1);
    EXPECT_EQ(decoder.GetSampleRate(), 22050);
    // Reads deliver whole frames only.
    BYTE odd[3];
    EXPECT_EQ(decoder.Read(odd, 3), 2u);
    // The 2 restores the frame read above. One second of 16-bit mono is 22050 * 2 = 44100 bytes,
    // and the tolerance of 2048 bytes is about 46 ms.
    EXPECT_NEAR(static_cast<double>(ReadAll(decoder).size() + 2), 44100.0, 2048.0);
}

TEST(AudioDecoder, BadFilesAreRefusedWithALogLine)
{
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"zero length", {}, "Media: "},
        {"garbage", std::vector<BYTE>(4096, 0x47), "Media: "},
        {"midi",
         {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96},
         "Media: MIDI files are not supported: "},
    };
    for (const Case& c : cases) {
        CPlatformLogMark log;
        CAudioDecoder decoder;
        // All cases get the name bad.mp3, so the MIDI line has to come from the content and not
        // from the extension.
        EXPECT_FALSE(decoder.Open(WriteTempFile("bad.mp3", c.bytes).c_str())) << c.what;
        EXPECT_TRUE(log.Contains(c.line)) << c.what << ": " << log.Text();
        BYTE out[16];
        EXPECT_EQ(decoder.Read(out, sizeof(out)), 0u);
    }
    CPlatformLogMark log;
    CAudioDecoder decoder;
    EXPECT_FALSE(decoder.Open("/nonexistent/x.flac"));
    EXPECT_TRUE(log.Contains("Media: cannot open /nonexistent/x.flac"));
}

TEST(AudioDecoder, TruncatedFileDeliversWhatItHolds)
{
    std::vector<BYTE> file = MakeWav(1, 8000, Ramp(8000));
    // The cut is at the end, so the header still describes 8000 bytes while 5000 remain, which is
    // 2500 whole frames.
    file.erase(file.end() - 3000, file.end());
    CAudioDecoder decoder;
    ASSERT_TRUE(decoder.Open(WriteTempFile("cut.wav", file).c_str()));
    const std::vector<BYTE> all = ReadAll(decoder);
    EXPECT_EQ(all.size(), 5000u);
    EXPECT_TRUE(decoder.IsAtEnd());
}

}  // namespace
