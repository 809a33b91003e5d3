// The player's own sounds, as the build embeds them: each decodes, the ones that follow the
// sleigh, the driver and the reindeer are mono (a stereo sound cannot be placed in 3D; the wind
// is an ambient stereo bed), and the built-in music is there.
#include "Audio/OggSoundRead.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentSounds, EmbeddedSoundsDecodeAndPositionedOnesAreMono)
{
    struct Case {
        const char* name;
        bool positioned;
    };
    for (const Case& c : {Case{"sleighbells01.ogg", true}, Case{"wind.ogg", false},
                          Case{"nivorhoho01.ogg", true}, Case{"horse_7_1.ogg", true}}) {
        COggSoundRead reader;
        ASSERT_EQ(reader.Open(0, c.name), S_OK) << c.name;
        WAVEFORMATEX format;
        reader.GetFormat(&format);
        if (c.positioned) {
            EXPECT_EQ(format.nChannels, 1) << c.name;
        }
        EXPECT_GT(reader.GetSize(), 0u) << c.name;
    }
    COggSoundRead music;
    ASSERT_EQ(music.Open(200, ""), S_OK);
    EXPECT_GT(music.GetDuration(), 10.0f);
}

}  // namespace
