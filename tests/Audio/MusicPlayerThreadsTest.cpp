#include "Audio/DirectSoundOutput.h"
#include "Audio/MusicPlayer.h"
#include "Audio/SoundResource.h"

#include "LoopbackSoundTest.h"
#include "TestSounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

using namespace SoundTest;

class MusicPlayerThreadsTest : public LoopbackSoundTest {
protected:
    void SetUp() override
    {
        LoopbackSoundTest::SetUp();
        m_Resources["#200"] = MakeOgg(2, 44100, 0.4, 440.0);
        m_Resources["SECOND.OGG"] = MakeOgg(1, 22050, 0.3, 660.0);
    }
};

TEST_F(MusicPlayerThreadsTest, StreamedTracksPlayToTheirEndsInTurn)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack("", 200, kOggTrack, 0, 100));
    ASSERT_TRUE(player.AddTrack("SECOND.OGG", 0, kOggTrack, 0, 100));
    // The user's music files in other formats stream through the media decoder.
    const std::string wav = WriteTempFile("third.wav", MakeWav(1, 44100, SinePcm(13230, 1, 90)));
    ASSERT_TRUE(player.AddTrack(wav, 0, kMediaTrack, 0, 100));
    player.Play(false, false);
    std::vector<int> order = {player.GetActiveTrack()};
    for (int frame = 0; frame < 4000 && order.size() < 4; ++frame) {
        Render(1024);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        player.Update();
        const int active = player.GetActiveTrack();
        if (active != -1 && active != order.back())
            order.push_back(active);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
}

TEST_F(MusicPlayerThreadsTest, BuiltInTrackLoopsUntilThePlayerGoes)
{
    auto player = std::make_unique<CMusicPlayer>();
    ASSERT_TRUE(player->AddTrack("", 200, kOggTrack, 0, 100));
    player->Play(true, false);
    CMusicTrack* track = player->GetTrack(0);
    for (int frame = 0; frame < 100; ++frame) {
        Render(1024);  // 2.3 s in all: several times the track
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        player->Update();
    }
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_EQ(track->GetVolume(), 100);
    player.reset();
}

}  // namespace
