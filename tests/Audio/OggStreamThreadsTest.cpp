#include "Audio/DirectSoundOutput.h"
#include "Audio/OggStream.h"
#include "Audio/SoundResource.h"

#include "LogCapture.h"
#include "LoopbackOutput.h"
#include "TestSounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace {

using namespace SoundTest;

// Polls until the condition holds; the bound only keeps a broken build from hanging.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 20000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

class StreamThreadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::Sound::SetLoopbackOutput(true);
        ASSERT_EQ(InitDirectSound(nullptr), S_OK);
        m_Resources["MUSIC.OGG"] = MakeOgg(2, 44100, 1.0);
        SetSoundResourceFinder([this](UINT, const char* name, SoundResourceBytes* out) {
            const auto it = m_Resources.find(name);
            if (it == m_Resources.end())
                return false;
            *out = {it->second.data(), it->second.size()};
            return true;
        });
    }
    void TearDown() override
    {
        SetSoundResourceFinder({});
        ReleaseDirectSound();
        Platform::Sound::SetLoopbackOutput(false);
    }

    // Renders a chunk once the refill thread has queued enough for it (or has queued the end),
    // so the mix never runs dry however slowly the machine runs the refill thread.
    static Mix RenderFed(COggStream& stream, std::size_t frames)
    {
        DirectSoundStream* ring = stream.GetStream();
        const DWORD bytes = static_cast<DWORD>(frames * 4);
        WaitFor([&] {
            const int state = stream.GetState();
            const bool feeding =
                state == COggStream::PlayingOnce || state == COggStream::PlayingLooped;
            return !feeding || ring->GetBufferSize() - ring->GetAvailableSize() >= bytes;
        });
        return Render(frames);
    }

    std::map<std::string, std::vector<BYTE>> m_Resources;
};

TEST_F(StreamThreadsTest, WatchdogStopsTheRingOnceEverythingWrittenHasPlayed)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Init(g_pDS, PcmFormat(2)));
    EXPECT_EQ(stream.GetBufferSize(), 529200u);
    const std::vector<BYTE> second = SinePcm(44100, 2, 441);
    for (DWORD offset = 0; offset < second.size(); offset += 40960) {
        const DWORD size = std::min<DWORD>(40960, static_cast<DWORD>(second.size()) - offset);
        ASSERT_TRUE(stream.AddSoundData(second.data() + offset, size));
    }
    EXPECT_EQ(stream.GetAvailableSize(), 529200u - 176400u);
    ASSERT_TRUE(stream.Play());
    Render(22050);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_FALSE(stream.HasEndReached());
    Render(22050);
    EXPECT_TRUE(WaitFor([&] { return !stream.IsPlaying(); }));
    EXPECT_TRUE(stream.HasFinished());
    EXPECT_EQ(stream.GetAvailableSize(), 529200u);
    // Too much for the ring is refused.
    LogCapture log;
    const std::vector<BYTE> tooMuch(529200 + 4);
    EXPECT_FALSE(stream.AddSoundData(tooMuch.data(), static_cast<DWORD>(tooMuch.size())));
    EXPECT_TRUE(log.Contains("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n"));
}

TEST_F(StreamThreadsTest, TrackPlaysToItsEndThroughTheDrainingState)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "MUSIC.OGG"));
    EXPECT_NEAR(stream.GetDuration(), 1.0f, 0.001f);
    ASSERT_TRUE(stream.Play(false));
    bool drained = false;
    std::size_t soundingFrames = 0;
    for (int chunk = 0; chunk < 200 && stream.IsPlaying(); ++chunk) {
        drained = drained || stream.GetState() == COggStream::Draining;
        const Mix mix = RenderFed(stream, 2048);
        for (std::size_t i = 0; i < mix.Frames(); ++i)
            soundingFrames += std::abs(mix.At(i, 0)) > 50 ? 1 : 0;
    }
    EXPECT_TRUE(WaitFor([&] { return !stream.IsPlaying(); }));
    EXPECT_TRUE(drained);
    EXPECT_EQ(stream.GetState(), COggStream::Stopped);
    EXPECT_NEAR(static_cast<double>(soundingFrames), 44100.0, 1500.0);
    // And it plays again from the start.
    ASSERT_TRUE(stream.Play(false));
    EXPECT_GT(RenderFed(stream, 4096).Rms(0), 1000.0);
}

TEST_F(StreamThreadsTest, LoopedTrackIsFedWithoutAGap)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "MUSIC.OGG"));
    ASSERT_TRUE(stream.Play(true));
    // 2.5 times the track: every chunk sounds, so no silence was queued at the seams.
    for (int chunk = 0; chunk < 54; ++chunk) {
        const Mix mix = RenderFed(stream, 2048);
        ASSERT_GT(mix.Rms(0), 1000.0) << chunk;
    }
    EXPECT_EQ(stream.GetState(), COggStream::PlayingLooped);
    ASSERT_TRUE(stream.Stop());
    EXPECT_FALSE(stream.IsPlaying());
    Render(64);  // the mixer fades a stopped source out over its next mix
    EXPECT_LT(Render(4096).Rms(0), 5.0);
}

TEST_F(StreamThreadsTest, FailedOpenLeavesAStreamThatDoesNotPlay)
{
    LogCapture log;
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    EXPECT_FALSE(stream.Open(0, "missing.ogg"));
    EXPECT_TRUE(log.Contains("m_pOggStream->Open 0 missing.ogg FAILED: 80004005\n"));
    EXPECT_FALSE(stream.Play(false));
    EXPECT_FALSE(stream.Play(true));
    EXPECT_FALSE(stream.IsPlaying());
}

TEST_F(StreamThreadsTest, StreamsAreDestroyedWhilePlaying)
{
    for (int i = 0; i < 5; ++i) {
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        ASSERT_TRUE(stream.Open(0, "MUSIC.OGG"));
        ASSERT_TRUE(stream.Play(i % 2 == 0));
        stream.SetVolume(50);
        stream.ToggleMute();
        Render(1024);
    }
}

}  // namespace
