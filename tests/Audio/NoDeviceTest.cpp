// A machine without any sound output: the player starts, logs, and stays silent.
#include "Audio/DirectSoundOutput.h"
#include "Audio/MusicPlayer.h"
#include "Audio/SoundObject.h"

#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// OpenAL reads its driver list once, at its first use: no driver at all is no device.
const int kNoDrivers = setenv("ALSOFT_DRIVERS", "none", 1);

TEST(NoSoundDevice, EverythingStaysSilentWithALogLine)
{
    ASSERT_EQ(kNoDrivers, 0);
    CLogMark log;
    EXPECT_EQ(InitDirectSound(nullptr), DSERR_NODRIVER);
    EXPECT_TRUE(
        log.Contains("  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER\n"));
    EXPECT_EQ(GetDirectSound(), nullptr);

    SoundObject sound;
    EXPECT_EQ(sound.Create(0, "WIND.OGG", 1, true, false), E_FAIL);
    sound.Update();
    CMusicPlayer player;
    EXPECT_FALSE(player.AddTrack("MUSIC.OGG", 200, kOggTrack, 0, 100));
    player.Play(true, false);
    player.Update();
    EXPECT_EQ(SetListenerParameters(nullptr, nullptr, nullptr, nullptr, 0.0f), E_FAIL);
    EXPECT_EQ(ReleaseDirectSound(), S_OK);
}

}  // namespace
