#include "Audio/MusicPlayer.h"
#include "Audio/SoundObject.h"
#include "Audio/SoundResource.h"

#include "LoopbackSoundTest.h"
#include "Support/LogMark.h"
#include "TestSounds.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace SoundTest;

// Frames of 10 ms: the debug frame clock steps 0.01 s and each frame mixes 441 samples.
class MusicPlayerTest : public LoopbackSoundTest {
protected:
    void SetUp() override
    {
        SetDebugTimerMode();
        LoopbackSoundTest::SetUp();
    }
    void TearDown() override
    {
        m_pPlayer.reset();
        LoopbackSoundTest::TearDown();
        ResetGlobalTimersForTesting();
    }

    void AddWav(const std::string& name, double seconds)
    {
        const auto frames = static_cast<std::size_t>(seconds * 44100.0);
        m_Resources[name] = MakeWav(1, 44100, SinePcm(frames, 1, seconds * 441.0));
    }

    CMusicPlayer& Player()
    {
        if (!m_pPlayer)
            m_pPlayer = std::make_unique<CMusicPlayer>();
        return *m_pPlayer;
    }

    Mix Frame()
    {
        GetGlobalTimer()->Update();
        Mix mix = Render(441);
        Player().Update();
        return mix;
    }

    std::unique_ptr<CMusicPlayer> m_pPlayer;
};

TEST_F(MusicPlayerTest, NothingHappensWithoutTracksOrBeforePlay)
{
    Player().Update();
    EXPECT_EQ(Player().GetState(), 0);
    Player().Play(false, false);
    EXPECT_EQ(Player().GetState(), 0);
    EXPECT_EQ(Player().GetActiveTrack(), -1);
    AddWav("A.WAV", 0.5);
    ASSERT_TRUE(Player().AddTrack("A.WAV", 0, kWaveTrack, 0, 100));
    Player().Update();
    EXPECT_FALSE(Player().GetTrack(0)->IsPlaying());
    EXPECT_EQ(Player().GetTrack(1), nullptr);
}

TEST_F(MusicPlayerTest, SingleTrackPlaysToItsEndAndStartsAgain)
{
    AddWav("A.WAV", 0.5);
    ASSERT_TRUE(Player().AddTrack("A.WAV", 0, kWaveTrack, 0, 100));
    Player().Play(false, false);
    CMusicTrack* track = Player().GetTrack(0);
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_EQ(Player().GetState(), WaitWhilePlaying);
    EXPECT_EQ(track->GetVolume(), 100);
    int restarts = 0;
    bool wasPlaying = true;
    for (int frame = 0; frame < 160; ++frame) {
        Frame();
        const bool playing = track->IsPlaying();
        restarts += playing && !wasPlaying ? 1 : 0;
        wasPlaying = playing;
    }
    EXPECT_EQ(restarts, 3);
}

TEST_F(MusicPlayerTest, FadesReachTheirLevels)
{
    AddWav("A.WAV", 1.5);
    ASSERT_TRUE(Player().AddTrack("A.WAV", 0, kWaveTrack, 0, 100));
    Player().Play(false, true);
    CMusicTrack* track = Player().GetTrack(0);
    EXPECT_EQ(track->GetVolume(), 0);
    EXPECT_EQ(Player().GetState(), FadeIn);
    for (int frame = 0; frame < 50; ++frame)
        Frame();
    EXPECT_NEAR(track->GetVolume(), 50, 1);
    const double halfwayRms = Render(441).Rms(0);
    // The fade-in ends with the full volume; the fade-out point of a 1.5 s track is already
    // behind its start, so the fade-out follows.
    for (int frame = 0; frame < 55 && Player().GetState() != FadeOut; ++frame)
        Frame();
    ASSERT_EQ(Player().GetState(), FadeOut);
    EXPECT_GE(track->GetVolume(), 99);
    EXPECT_GT(Render(441).Rms(0), 1.5 * halfwayRms);
    for (int frame = 0; frame < 100; ++frame)
        Frame();
    EXPECT_NEAR(track->GetVolume(), 50, 2);
    // Faded out, stopped, and the next start (the same track) begins silent again.
    for (int frame = 0; frame < 110 && Player().GetState() != FadeIn; ++frame)
        Frame();
    ASSERT_EQ(Player().GetState(), FadeIn);
    EXPECT_LE(track->GetVolume(), 1);
    EXPECT_TRUE(track->IsPlaying());
}

TEST_F(MusicPlayerTest, StopWithFadeEndsThePlaylist)
{
    AddWav("LONG.WAV", 5.0);
    ASSERT_TRUE(Player().AddTrack("LONG.WAV", 0, kWaveTrack, 0, 100));
    Player().Play(false, false);
    Player().Stop(true);
    CMusicTrack* track = Player().GetTrack(0);
    for (int frame = 0; frame < 100; ++frame)
        Frame();
    EXPECT_NEAR(track->GetVolume(), 50, 1);
    EXPECT_TRUE(track->IsPlaying());
    for (int frame = 0; frame < 150; ++frame)
        Frame();
    EXPECT_FALSE(track->IsPlaying());
    EXPECT_EQ(Player().GetActiveTrack(), -1);
    EXPECT_EQ(track->GetVolume(), 0);

    // After a looped start Stop changes nothing.
    Player().Play(true, false);
    Player().Stop(true);
    for (int frame = 0; frame < 300; ++frame)
        Frame();
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_EQ(track->GetVolume(), 100);
}

TEST_F(MusicPlayerTest, TrackRangeMapsThePercentage)
{
    AddWav("A.WAV", 0.5);
    ASSERT_TRUE(Player().AddTrack("A.WAV", 0, kWaveTrack, 20, 80));
    CMusicTrack* track = Player().GetTrack(0);
    EXPECT_EQ(track->GetVolume(), 20);
    track->SetVolume(50);
    EXPECT_EQ(track->GetVolume(), 50);
    track->SetVolume(10);
    EXPECT_EQ(track->GetVolume(), 26);
    Player().Play(true, false);
    Player().SetVolume(0);
    EXPECT_EQ(track->GetVolume(), 20);
    Player().ToggleMute();
    Render(441);
    EXPECT_LT(Render(441).Rms(0), 1.0);
    Player().ToggleMute();
    Render(441);
    EXPECT_GT(Render(441).Rms(0), 20.0);
}

TEST_F(MusicPlayerTest, BrokenFilesAreLeftOutOfThePlaylist)
{
    const std::vector<BYTE> ogg = MakeOgg(1, 22050, 0.5);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        int kind;
    };
    const std::vector<Case> cases = {
        {"zero-length ogg", {}, kOggTrack},
        {"garbage ogg", std::vector<BYTE>(3000, 0x33), kOggTrack},
        {"ogg cut in its headers", std::vector<BYTE>(ogg.begin(), ogg.begin() + 50), kOggTrack},
        {"zero-length wav", {}, kWaveTrack},
        {"wav without data", MakeWav(1, 44100, {}), kWaveTrack},
        {"zero-length mp3", {}, kMediaTrack},
        {"garbage mp3", std::vector<BYTE>(3000, 0x33), kMediaTrack},
        {"midi", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, kMediaTrack},
    };
    for (const Case& c : cases) {
        CLogMark log;
        EXPECT_FALSE(Player().AddTrack(WriteTempFile("track", c.bytes), 0, c.kind, 0, 100))
            << c.what;
        EXPECT_NE(log.Text(), "") << c.what;
    }
    EXPECT_FALSE(Player().AddTrack("/nonexistent/a.mp3", 0, kMediaTrack, 0, 100));
    EXPECT_EQ(Player().GetTrackCount(), 0);
}

TEST_F(MusicPlayerTest, ATrackThatEndsAtOnceNeverHoldsUpAFrame)
{
    m_Resources["CLICK.WAV"] = MakeWav(1, 44100, std::vector<BYTE>(4, 0));
    ASSERT_TRUE(Player().AddTrack("CLICK.WAV", 0, kWaveTrack, 0, 100));
    ASSERT_TRUE(Player().AddTrack("CLICK.WAV", 0, kWaveTrack, 0, 100));
    Player().Play(false, false);
    std::vector<int> played;  // the active track, each time it changes
    for (int frame = 0; frame < 20; ++frame) {
        Frame();  // returns although every track ends in the frame it starts
        const int active = Player().GetActiveTrack();
        EXPECT_NE(active, -1) << "frame " << frame << ": no track chosen";
        if (played.empty() || played.back() != active)
            played.push_back(active);
    }
    ASSERT_GE(played.size(), 8u) << "the playlist keeps moving on";
    for (size_t i = 0; i < played.size(); ++i)
        EXPECT_EQ(played[i], static_cast<int>(i % 2)) << "in playlist order, turn " << i;
}

}  // namespace
