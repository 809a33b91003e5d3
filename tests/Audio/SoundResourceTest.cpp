// Sounds built into the program: the test's own embedded files, and the player's sounds.
#include "Audio/SoundResource.h"
#include "Audio/OggSoundRead.h"
#include "Audio/WaveSoundRead.h"

#include <gtest/gtest.h>

namespace {

TEST(SoundResource, EmbeddedSoundsAreFoundByNameOrNumberWithoutTheDisk)
{
    SoundResourceBytes bytes;
    EXPECT_TRUE(FindSoundResource(0, "CLICK.WAV", &bytes));
    EXPECT_GT(bytes.size, 44u);
    EXPECT_TRUE(FindSoundResource(200, "ignored", &bytes));
    EXPECT_FALSE(FindSoundResource(0, "missing.wav", &bytes));
    EXPECT_FALSE(FindSoundResource(201, "CLICK.WAV", &bytes));

    CWaveSoundRead wave;
    ASSERT_EQ(wave.Open(0, "click.wav"), S_OK);
    EXPECT_EQ(wave.GetSize(), 64u);
    COggSoundRead music;
    ASSERT_EQ(music.Open(200, ""), S_OK);
    EXPECT_GT(music.GetRemainingSamples(), 0u);
}

}  // namespace
