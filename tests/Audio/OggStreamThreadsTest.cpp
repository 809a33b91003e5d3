#include "Audio/DirectSoundOutput.h"
#include "Audio/OggStream.h"
#include "Audio/SoundResource.h"

#include "LoopbackSoundTest.h"
#include "Support/LogMark.h"
#include "TestSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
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

// 16-bit stereo PCM at 44100 Hz whose reads wait until the test lets them through, so that a
// refill can be made late at a chosen point of the track.
class HeldReader : public CStreamSoundRead {
public:
    explicit HeldReader(std::vector<BYTE> pcm) : m_Pcm(std::move(pcm)) {}

    // Lets `reads` more reads through (all of them from then on with Release).
    void Allow(int reads)
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Allowed += reads;
        }
        m_Changed.notify_all();
    }
    void Release() { Allow(1 << 20); }

    HRESULT Open(UINT, const char*) override { return S_OK; }
    HRESULT Reset() override
    {
        m_Position = 0;
        return S_OK;
    }
    HRESULT Read(UINT maxBytes, BYTE* destination, UINT* bytesRead) override
    {
        std::unique_lock lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Allowed > 0; });
        --m_Allowed;
        const std::size_t bytes = std::min<std::size_t>(maxBytes, m_Pcm.size() - m_Position);
        std::copy_n(m_Pcm.begin() + static_cast<std::ptrdiff_t>(m_Position), bytes, destination);
        m_Position += bytes;
        *bytesRead = static_cast<UINT>(bytes);
        return S_OK;
    }
    HRESULT Close() override { return S_OK; }
    UINT GetSize() override { return static_cast<UINT>(m_Pcm.size()); }
    void GetFormat(WAVEFORMATEX* out) override { *out = PcmFormat(2); }
    UINT GetRemainingSamples() override
    {
        return static_cast<UINT>((m_Pcm.size() - m_Position) / 4);
    }
    float GetDuration() override { return static_cast<float>(m_Pcm.size()) / 176400.0f; }
    float GetPosition() override { return static_cast<float>(m_Position) / 176400.0f; }

private:
    std::vector<BYTE> m_Pcm;
    std::size_t m_Position = 0;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_Allowed = 0;
};

// Frames of the mix's left channel that are not silent.
std::size_t SoundingFrames(const Mix& mix)
{
    std::size_t frames = 0;
    for (std::size_t i = 0; i < mix.Frames(); ++i)
        frames += std::abs(mix.At(i, 0)) > 50 ? 1 : 0;
    return frames;
}

class StreamThreadsTest : public LoopbackSoundTest {
protected:
    void SetUp() override
    {
        LoopbackSoundTest::SetUp();
        m_Resources["MUSIC.OGG"] = MakeOgg(2, 44100, 1.0);
    }

    static DWORD Queued(DirectSoundStream* ring)
    {
        return ring->GetBufferSize() - ring->GetAvailableSize();
    }

    // Renders a chunk once the ring plays and the refill thread has queued enough for it (or has
    // queued the end), so the mix never runs dry however slowly the machine runs the refill
    // thread. The loopback device is the clock: the ring plays only what is rendered. A ring that
    // ran dry is stopped by its watchdog and restarted by the refill thread only once it holds
    // more than two chunks again; a render before that would hear the stopped ring.
    static Mix RenderFed(COggStream& stream, std::size_t frames)
    {
        DirectSoundStream* ring = stream.GetStream();
        const DWORD bytes = static_cast<DWORD>(frames * 4);
        WaitFor([&] {
            const int state = stream.GetState();
            const bool feeding =
                state == COggStream::PlayingOnce || state == COggStream::PlayingLooped;
            return !feeding || (ring->IsPlaying() && Queued(ring) >= bytes);
        });
        return Render(frames);
    }

    // Every 2048-frame window of the mix sounds: no silence was queued.
    static void ExpectEveryWindowSounds(const Mix& mix)
    {
        for (std::size_t begin = 0; begin + 2048 <= mix.Frames(); begin += 2048)
            ASSERT_GT(mix.Rms(0, begin, begin + 2048), 1000.0) << "frame " << begin;
    }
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
    CLogMark log;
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
        soundingFrames += SoundingFrames(RenderFed(stream, 2048));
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
    for (int chunk = 0; chunk < 54; ++chunk)
        ASSERT_GT(RenderFed(stream, 2048).Rms(0), 1000.0) << chunk;
    EXPECT_EQ(stream.GetState(), COggStream::PlayingLooped);
    ASSERT_TRUE(stream.Stop());
    EXPECT_FALSE(stream.IsPlaying());
    Render(64);  // the mixer fades a stopped source out over its next mix
    EXPECT_LT(Render(4096).Rms(0), 5.0);
}

// The refill thread fills the ring in whole chunks until two chunks or fewer are free, then
// waits for the ring to play: with nothing rendered, the test steps the refills itself.
TEST_F(StreamThreadsTest, LoopedTrackWrapsInsideOneRefill)
{
    constexpr DWORD kChunk = 40960;
    constexpr DWORD kFilled = 11 * kChunk;  // the first count of chunks that leaves <= 2 free
    constexpr double kBytesPerSecond = 176400.0;
    struct Case {
        const char* name;
        double seconds;
    };
    const Case cases[] = {
        {"the next refill crosses the loop point", 0.64},          // 112896 bytes
        {"every refill ends on the loop point", 10240 / 44100.0},  // one chunk
        {"shorter than the first refills", 0.1},                   // 17640 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Resources["LOOP.OGG"] = MakeOgg(2, 44100, c.seconds);
        const auto trackBytes = static_cast<DWORD>(std::lround(c.seconds * 44100.0) * 4);
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        ASSERT_TRUE(stream.Open(0, "LOOP.OGG"));
        ASSERT_TRUE(stream.Play(true));
        DirectSoundStream* ring = stream.GetStream();
        ASSERT_TRUE(WaitFor([&] { return Queued(ring) >= kFilled; }));
        // Whole chunks across every loop point, and a reader at its start, never at its end.
        EXPECT_EQ(Queued(ring), kFilled);
        EXPECT_NEAR(stream.GetPosition(), (kFilled % trackBytes) / kBytesPerSecond, 1e-4);
        // One more refill by hand: a whole chunk, wherever the loop point falls in it.
        ASSERT_TRUE(stream.Refill());
        EXPECT_EQ(Queued(ring), kFilled + kChunk);
        EXPECT_NEAR(stream.GetPosition(), ((kFilled + kChunk) % trackBytes) / kBytesPerSecond,
                    1e-4);
        // The ring plays all of it without a gap.
        ExpectEveryWindowSounds(Render((kFilled + kChunk) / 4));
        // Having run dry, it is restarted and the track keeps looping.
        const Mix after = RenderFed(stream, 2048);
        EXPECT_EQ(stream.GetState(), COggStream::PlayingLooped);
        EXPECT_GT(after.Rms(0), 1000.0);
    }
}

TEST_F(StreamThreadsTest, RingThatRanDryBeforeTheEndOfATrackStillPlaysTheEnd)
{
    // Three chunks and a short end: 135440 bytes.
    constexpr std::size_t kFrames = 33860;
    auto reader = std::make_unique<HeldReader>(SinePcm(kFrames, 2, 338));
    HeldReader* held = reader.get();
    held->Allow(2);  // the first two refills, by Play
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.OpenWith(std::move(reader), 0, "held"));
    ASSERT_TRUE(stream.Play(false));
    DirectSoundStream* ring = stream.GetStream();
    ASSERT_EQ(Queued(ring), 81920u);
    // The refill thread is held in its next read while the ring plays dry; its watchdog stops it.
    std::size_t soundingFrames = SoundingFrames(Render(81920 / 4));
    ASSERT_TRUE(WaitFor([&] { return ring->HasFinished(); }));
    // The late refills bring the rest of the track, less than the ring restarts on mid-track.
    held->Release();
    for (int chunk = 0; chunk < 100 && stream.IsPlaying(); ++chunk)
        soundingFrames += SoundingFrames(RenderFed(stream, 2048));
    EXPECT_TRUE(WaitFor([&] { return !stream.IsPlaying(); }));
    EXPECT_NEAR(static_cast<double>(soundingFrames), static_cast<double>(kFrames), 300.0);
}

TEST_F(StreamThreadsTest, RefillAfterAStopQueuesNothing)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "MUSIC.OGG"));
    ASSERT_TRUE(stream.Play(false));
    DirectSoundStream* ring = stream.GetStream();
    ASSERT_TRUE(WaitFor([&] { return Queued(ring) > 0; }));
    ASSERT_TRUE(stream.Stop());
    const DWORD queued = Queued(ring);
    // What the refill thread does when the Stop comes between its look at the state and its
    // refill.
    EXPECT_TRUE(stream.Refill());
    EXPECT_EQ(Queued(ring), queued);
    EXPECT_EQ(stream.GetState(), COggStream::Stopped);
}

TEST_F(StreamThreadsTest, FailedOpenLeavesAStreamThatDoesNotPlay)
{
    CLogMark log;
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
