#include "Platform/Sound/DirectSound.h"

#include "LoopbackOutput.h"

#include <AL/alext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace SoundTest;

class DirectSoundTest : public ::testing::Test {
protected:
    void SetUp() override { OpenDevice(true); }
    void TearDown() override
    {
        if (m_pDevice)
            m_pDevice->Release();
        Platform::Sound::SetLoopbackOutput(false);
    }

    // The loopback device mixes when the test asks; the other one, OpenAL's silent driver,
    // mixes on a thread of its own as a sound card's device does.
    void OpenDevice(bool loopback)
    {
        Platform::Sound::SetLoopbackOutput(loopback);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DS_OK);
        ASSERT_EQ(m_pDevice->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }

    IDirectSoundBuffer* CreateBuffer(DWORD flags, const WAVEFORMATEX& format, DWORD bytes)
    {
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags, bytes, 0, &format, DS3DALG_DEFAULT};
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(m_pDevice->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        return buffer;
    }

    static void Fill(IDirectSoundBuffer* buffer, const std::vector<BYTE>& pcm, DWORD offset = 0)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0;
        DWORD n2 = 0;
        ASSERT_EQ(buffer->Lock(offset, static_cast<DWORD>(pcm.size()), &p1, &n1, &p2, &n2, 0),
                  DS_OK);
        std::memcpy(p1, pcm.data(), n1);
        if (n2)
            std::memcpy(p2, pcm.data() + n1, n2);
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }

    IDirectSound8* m_pDevice = nullptr;
};

TEST_F(DirectSoundTest, SourceOnTheRightIsLouderInTheRightChannel)
{
    IDirectSoundBuffer* primary =
        CreateBuffer(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, PcmFormat(2), 0);
    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(
        primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)),
        DS_OK);
    const std::vector<BYTE> pcm = SinePcm(44100, 1, 441);
    IDirectSoundBuffer* buffer = CreateBuffer(DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, PcmFormat(1),
                                              static_cast<DWORD>(pcm.size()));
    Fill(buffer, pcm);
    IDirectSound3DBuffer* buffer3D = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3D)),
              DS_OK);
    struct Case {
        float x;
        bool rightLouder;
    };
    for (const Case& c : {Case{5.0f, true}, Case{-5.0f, false}}) {
        ASSERT_EQ(buffer3D->SetPosition(c.x, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const Mix mix = Render(8192);
        ASSERT_EQ(mix.Frames(), 8192u);
        EXPECT_EQ(mix.Rms(1) > 2.0 * mix.Rms(0), c.rightLouder) << c.x;
        EXPECT_EQ(mix.Rms(0) > 2.0 * mix.Rms(1), !c.rightLouder) << c.x;
        buffer->Stop();
    }
    // A sound straight ahead is centred, and a 3D stereo buffer is refused.
    ASSERT_EQ(buffer3D->SetPosition(0.0f, 0.0f, 5.0f, DS3D_IMMEDIATE), DS_OK);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    const Mix ahead = Render(8192);
    EXPECT_NEAR(ahead.Rms(0), ahead.Rms(1), ahead.Rms(0) * 0.05);
    const WAVEFORMATEX stereo = PcmFormat(2);
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_CTRL3D, 4096, 0, &stereo, DS3DALG_DEFAULT};
    IDirectSoundBuffer* refused = nullptr;
    EXPECT_EQ(m_pDevice->CreateSoundBuffer(&desc, &refused, nullptr), DSERR_INVALIDPARAM);
    buffer3D->Release();
    buffer->Release();
    listener->Release();
    primary->Release();
}

TEST_F(DirectSoundTest, VolumeInMillibelsScalesTheAmplitude)
{
    const std::vector<BYTE> pcm = SinePcm(4410, 2, 10);
    IDirectSoundBuffer* buffer =
        CreateBuffer(DSBCAPS_CTRLVOLUME, PcmFormat(2), static_cast<DWORD>(pcm.size()));
    Fill(buffer, pcm);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const double full = Render(4410).Rms(0);
    ASSERT_GT(full, 1000.0);
    struct Case {
        LONG millibels;
        double ratio;
    };
    for (const Case& c : {Case{-600, 0.501}, Case{-2000, 0.1}, Case{DSBVOLUME_MIN, 0.0}}) {
        ASSERT_EQ(buffer->SetVolume(c.millibels), DS_OK);
        Render(1024);  // let the mixer's gain ramp settle
        EXPECT_NEAR(Render(4410).Rms(0) / full, c.ratio, 0.02) << c.millibels;
    }
    LONG volume = 0;
    EXPECT_EQ(buffer->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, DSBVOLUME_MIN);
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    buffer->Release();
}

TEST_F(DirectSoundTest, LoopedBufferHasNoClickAtTheSeam)
{
    // 10 whole periods in the buffer: a seamless loop is one continuous sine.
    const std::vector<BYTE> pcm = SinePcm(4410, 1, 10);
    IDirectSoundBuffer* buffer =
        CreateBuffer(DSBCAPS_CTRLVOLUME, PcmFormat(1), static_cast<DWORD>(pcm.size()));
    Fill(buffer, pcm);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const Mix mix = Render(4410 * 5);
    // The largest step of the sine is 2*pi*10/4410 of its amplitude; a click or a gap jumps more.
    const double amplitude = mix.Rms(0, 100) * std::sqrt(2.0);
    const double largestStep = amplitude * 2.0 * M_PI * 10.0 / 4410.0;
    int steps = 0;
    for (std::size_t i = 100; i < mix.Frames(); ++i) {
        const double step = std::abs(mix.At(i, 0) - mix.At(i - 1, 0));
        if (step > largestStep * 1.2 + 2.0)
            ++steps;
    }
    EXPECT_EQ(steps, 0);
    DWORD status = 0;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    buffer->Release();
}

TEST_F(DirectSoundTest, AStaticBufferLockedAgainHoldsWhatItsLocksWroteAndPlaysIt)
{
    const std::vector<BYTE> pcm = SinePcm(4410, 1, 10);
    IDirectSoundBuffer* buffer =
        CreateBuffer(DSBCAPS_CTRLVOLUME, PcmFormat(1), static_cast<DWORD>(pcm.size()));
    Fill(buffer, pcm);
    // A part written again; the rest keeps the first write, read back by a later lock.
    const std::vector<BYTE> silence(2000, 0);
    Fill(buffer, silence, 4000);
    std::vector<BYTE> expected = pcm;
    std::copy(silence.begin(), silence.end(), expected.begin() + 4000);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n1, expected.size());
    EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(p1), static_cast<BYTE*>(p1) + n1), expected);
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

    // It plays what was written: the sine, then the silence written over its middle.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const Mix mix = Render(3000);
    EXPECT_GT(mix.Rms(0, 0, 1900), 1000.0);
    EXPECT_LT(mix.Rms(0, 2100, 2900), 10.0);
    buffer->Release();
}

TEST_F(DirectSoundTest, OneShotStopsAtItsEndAndResumesWhereStopped)
{
    const std::vector<BYTE> pcm = SinePcm(4410, 1, 10);
    IDirectSoundBuffer* buffer = CreateBuffer(DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2,
                                              PcmFormat(1), static_cast<DWORD>(pcm.size()));
    Fill(buffer, pcm);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    Render(1000);
    DWORD cursor = 0;
    buffer->GetCurrentPosition(&cursor, nullptr);
    EXPECT_EQ(cursor, 2000u);
    buffer->Stop();
    buffer->GetCurrentPosition(&cursor, nullptr);
    EXPECT_EQ(cursor, 2000u);
    buffer->Play(0, 0, 0);
    Render(5000);
    DWORD status = DSBSTATUS_PLAYING;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    buffer->Release();
}

TEST_F(DirectSoundTest, StreamingRingTracksItsCursorAndRunsDryIntoSilence)
{
    const WAVEFORMATEX format = PcmFormat(2);
    const DWORD ring = 3 * format.nAvgBytesPerSec;
    IDirectSoundBuffer* buffer =
        CreateBuffer(DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY |
                         DSBCAPS_GETCURRENTPOSITION2,
                     format, ring);
    // Written across the end of the ring: the second region starts at 0.
    ASSERT_EQ(buffer->SetCurrentPosition(ring - 4000), DS_OK);
    const std::vector<BYTE> pcm = SinePcm(2000, 2, 20);
    Fill(buffer, pcm, ring - 4000);
    DWORD play = 0;
    DWORD write = 0;
    buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, ring - 4000);
    EXPECT_EQ(write, 4000u);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const Mix first = Render(1500);
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 2000u);
    ULONGLONG played = 0;
    buffer->GetPlayedBytes(&played);
    EXPECT_EQ(played, 6000u);
    // Dry: silence, still counted as playing; new data plays on.
    const Mix dry = Render(2000);
    EXPECT_LT(dry.Rms(0, 600), 5.0);
    DWORD status = 0;
    buffer->GetStatus(&status);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    Fill(buffer, pcm, 4000);
    EXPECT_GT(Render(1000).Rms(0), 1000.0);
    buffer->GetPlayedBytes(&played);
    EXPECT_EQ(played, 12000u);
    // Out-of-order writes are refused.
    void* p1 = nullptr;
    DWORD n1 = 0;
    EXPECT_EQ(buffer->Lock(0, 400, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    buffer->Stop();
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    // A stopped ring keeps what is written for its next Play.
    ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    Fill(buffer, pcm, 0);
    Render(64);  // the mixer fades a stopped source out over its next mix
    EXPECT_LT(Render(1000).Rms(0), 5.0);
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    buffer->Release();
}

class MixingThreadTest : public DirectSoundTest {
protected:
    void SetUp() override { OpenDevice(false); }
};

TEST_F(MixingThreadTest, HeldOutputStopsEveryBufferWhereItIsUntilLetGo)
{
    const WAVEFORMATEX format = PcmFormat(2);
    IDirectSoundBuffer* buffer =
        CreateBuffer(DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2, format, 44100 * 4);
    Fill(buffer, SinePcm(44100, 2, 441));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto cursor = [buffer] {
        DWORD play = 0;
        buffer->GetCurrentPosition(&play, nullptr);
        return play;
    };
    // Polls until the play cursor leaves `from`; the bound only keeps a broken build from
    // hanging.
    const auto movesFrom = [&](DWORD from) {
        for (int i = 0; i < 20000 && cursor() == from; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return cursor() != from;
    };
    ASSERT_TRUE(movesFrom(0));

    Platform::Sound::HoldOutput(true);
    const DWORD held = cursor();
    // The mixing thread would play a few of its periods meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(cursor(), held);
    DWORD status = 0;
    buffer->GetStatus(&status);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);

    Platform::Sound::HoldOutput(false);
    EXPECT_TRUE(movesFrom(held));
    buffer->Release();
}

TEST_F(DirectSoundTest, OnlyOneDeviceAtATime)
{
    IDirectSound8* second = nullptr;
    EXPECT_EQ(DirectSoundCreate8(nullptr, &second, nullptr), DSERR_ALLOCATED);
    EXPECT_EQ(second, nullptr);
    EXPECT_STREQ(Platform::Sound::GetErrorName(DSERR_NODRIVER), "DSERR_NODRIVER");
}

TEST_F(DirectSoundTest, EitherDeviceAsksOpenAlForNoEffectSends)
{
    // Nothing feeds an effect send; each of OpenAL's voices would hold room for its sends.
    for (const bool loopback : {true, false}) {
        SCOPED_TRACE(loopback);
        if (!loopback) {
            m_pDevice->Release();
            m_pDevice = nullptr;
            ASSERT_NO_FATAL_FAILURE(OpenDevice(false));
        }
        ALCint sends = -1;
        alcGetIntegerv(alcGetContextsDevice(alcGetCurrentContext()), ALC_MAX_AUXILIARY_SENDS, 1,
                       &sends);
        EXPECT_EQ(sends, 0);
    }
}

}  // namespace
