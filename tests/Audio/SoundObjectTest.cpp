#include "Audio/SoundObject.h"
#include "Audio/SoundResource.h"

#include "LoopbackSoundTest.h"
#include "Objects/Object.h"
#include "Platform/System/Clock.h"
#include "Support/LogMark.h"
#include "TestSounds.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>

namespace {

using namespace SoundTest;

TEST(SoundVolume, PercentAndMillibelsConvertBothWays)
{
    struct Case {
        int percent;
        long millibels;
    };
    for (const Case& c : {Case{0, -10000}, Case{100, 0}, Case{50, -1505}, Case{10, -5000}}) {
        EXPECT_EQ(PercentToMillibels(c.percent), c.millibels) << c.percent;
        EXPECT_EQ(VolumeToPercent(c.millibels), c.percent) << c.millibels;
    }
    EXPECT_GT(PercentToMillibels(150), 0);
    EXPECT_EQ(PercentToMillibels(-5), -10000);
}

TEST(SoundVolume, SpeakerConfigurationTexts)
{
    struct Case {
        DWORD config;
        const char* text;
    };
    const Case cases[] = {
        {DSSPEAKER_STEREO | (10u << 16),
         "The audio is played through stereo speakers.\nThe speakers are directed over an arc "
         "of 10 degrees."},
        {DSSPEAKER_STEREO | (15u << 16), "The audio is played through stereo speakers.\n"},
        {DSSPEAKER_HEADPHONE, "The audio is played through headphones."},
        {8, "unknown speaker config"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeakerConfigText(c.config), c.text);
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
}

TEST(SoundObjectWithoutDevice, CreateLogsWhatIsMissing)
{
    CLogMark log;
    SoundObject sound;
    EXPECT_EQ(sound.Create(0, "x.wav", 0, false, false), E_FAIL);
    EXPECT_TRUE(log.Contains("  SoundObject error: No DirectSound interface\n"));
    EXPECT_EQ(sound.CreateStaticBuffer(0, "x.wav", 0, false, false), E_FAIL);
    EXPECT_TRUE(log.Contains(
        "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n"));
    // A sound that failed to be created stays a silent object.
    EXPECT_EQ(sound.PlayBuffer(true), E_FAIL);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.SetVolume(40), E_FAIL);
    sound.Update();
}

class ConstantCurve : public SoundObject::CDistanceCurve {
public:
    float GetVolumeFactor(float, float, float) override { return m_Factor; }
    float m_Factor = 1.0f;
};

class SoundObjectTest : public LoopbackSoundTest {
protected:
    void SetUp() override
    {
        LoopbackSoundTest::SetUp();
        // Listener at the origin looking along engine +y with +z up.
        const SoundVector zero;
        const SoundVector front{0, 1, 0};
        const SoundVector top{0, 0, 1};
        SetListenerParameters(&zero, &zero, &front, &top, 0.0f);
    }
    void TearDown() override
    {
        SetDefaultDistanceCurve(nullptr);
        LoopbackSoundTest::TearDown();
    }

    // A mono 44100 Hz sine of `seconds` as a built-in WAV resource.
    void AddWav(const std::string& name, double seconds, int channels = 1)
    {
        const auto frames = static_cast<std::size_t>(seconds * 44100.0);
        m_Resources[name] = MakeWav(channels, 44100, SinePcm(frames, channels, seconds * 441.0));
    }
};

TEST_F(SoundObjectTest, EmitterOnTheRightIsLouderInTheRightChannel)
{
    AddWav("BELLS.WAV", 0.5);
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "BELLS.WAV", 0, true, false), S_OK);
    Object emitter("sleigh");
    emitter.SetPosition(5.0f, 0.0f, 0.0f);
    sound.SetEmitter(&emitter);
    ASSERT_EQ(sound.PlayBuffer(true), S_OK);
    Mix mix = Render(8192);
    EXPECT_GT(mix.Rms(1), 2.0 * mix.Rms(0));
    // Engine height (z) is the device's y: a sound above the listener stays centred.
    emitter.SetPosition(0.0f, 0.0f, 5.0f);
    SoundObject::UpdateAll();
    Render(1024);
    mix = Render(8192);
    EXPECT_NEAR(mix.Rms(0), mix.Rms(1), 0.05 * mix.Rms(0));
    const SoundVector position = sound.GetPosition();
    EXPECT_EQ(position.z, 5.0f);
    EXPECT_EQ(SoundObject::FindByEmitter(&emitter), &sound);
}

TEST_F(SoundObjectTest, VolumeRangeMuteAndNames)
{
    m_Resources["#7"] = MakeWav(1, 22050, SinePcm(2205, 1, 10));
    SoundObject sound;
    ASSERT_EQ(sound.Create(7, "", 0, false, false), S_OK);
    EXPECT_EQ(sound.GetName(), "Sound id 7");
    EXPECT_NEAR(sound.GetDuration(), 0.1f, 1e-6f);
    ASSERT_EQ(sound.SetVolume(30), S_OK);
    EXPECT_EQ(sound.GetVolume(), 30);
    sound.SetVolumeRange(20, 80);
    ASSERT_EQ(sound.SetVolume(10), S_OK);
    EXPECT_EQ(sound.GetVolume(), 26);  // trunc(0.1 * 60 + 20)
    sound.SetVolumeRange(0, 100);

    ASSERT_EQ(sound.PlayBuffer(true), S_OK);
    sound.ToggleMute();
    EXPECT_EQ(sound.SetVolume(50), E_FAIL);
    Render(1024);
    EXPECT_LT(Render(4096).Rms(0), 1.0);
    SoundObject::ToggleMuteAll();
    EXPECT_EQ(sound.GetVolume(), 50);
    Render(1024);
    EXPECT_GT(Render(4096).Rms(0), 500.0);
    // 0 % is silence, not merely quiet: only the mixer's dither of a sample or so remains.
    ASSERT_EQ(sound.SetVolume(0), S_OK);
    Render(1024);
    EXPECT_LT(Render(4096).Rms(0), 1.5);

    CLogMark log;
    SoundObject wrongKind;
    EXPECT_EQ(wrongKind.Create(7, "", 2, false, false), E_FAIL);
    EXPECT_EQ(log.Text(), "");
    // A stereo sound cannot be positioned; a missing file fails with the reader's line.
    AddWav("STEREO.WAV", 0.1, 2);
    SoundObject stereo;
    EXPECT_EQ(stereo.Create(0, "STEREO.WAV", 0, true, false), DSERR_INVALIDPARAM);
    EXPECT_TRUE(
        log.Contains("g_pDS->CreateSoundBuffer for STEREO.WAV returned DSERR_INVALIDPARAM"));
    SoundObject missing;
    EXPECT_EQ(missing.Create(0, "missing.ogg", 1, false, false), E_FAIL);
    EXPECT_TRUE(log.Contains("  CCOggSoundRead::Open error: fopen call failed\n"));
}

TEST_F(SoundObjectTest, PlayCountRepeatsThroughTheFrameUpdate)
{
    AddWav("HOOF.WAV", 0.1);
    for (int count : {1, 3}) {
        SoundObject sound;
        ASSERT_EQ(sound.Create(0, "HOOF.WAV", 0, false, false), S_OK);
        ASSERT_EQ(sound.PlayBufferCount(count), S_OK);
        std::size_t soundingFrames = 0;
        for (int frame = 0; frame < 100; ++frame) {
            const Mix mix = Render(441);
            for (std::size_t i = 0; i < mix.Frames(); ++i)
                soundingFrames += std::abs(mix.At(i, 0)) > 50 ? 1 : 0;
            sound.Update();
        }
        // Each play lasts 4410 frames; the sine passes near zero a few times of its own.
        EXPECT_NEAR(static_cast<double>(soundingFrames), count * 4410.0, count * 100.0) << count;
        EXPECT_FALSE(sound.IsPlaying());
    }
}

TEST_F(SoundObjectTest, PlayRestartsA3DSoundAndStopRewinds)
{
    AddWav("WIND.WAV", 1.0);
    SoundObject sound;
    ASSERT_EQ(sound.Create(0, "WIND.WAV", 0, true, false), S_OK);
    ASSERT_EQ(sound.PlayBuffer(false), S_OK);
    Render(22050);
    EXPECT_NEAR(sound.GetPlayPosition(), 0.5f, 0.01f);
    ASSERT_EQ(sound.PlayBuffer(true), S_OK);
    EXPECT_NEAR(sound.GetPlayPosition(), 0.0f, 0.01f);
    EXPECT_EQ(sound.Stop(), S_OK);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.GetPlayPosition(), 0.0f);

    const SoundVector position{1, 2, 3};
    const SoundVector velocity;
    ASSERT_EQ(sound.SetObjectProperties(&position, &velocity, 0.0f, 100.0f), S_OK);
    DS3DBUFFER parameters{};
    sound.GetObjectProperties(&parameters);
    EXPECT_EQ(parameters.flMinDistance, FLT_EPSILON);
    EXPECT_EQ(parameters.vPosition.y, 3.0f);
    ASSERT_EQ(sound.SetDistances(2.0f, 50.0f), S_OK);
    sound.GetObjectProperties(&parameters);
    EXPECT_EQ(parameters.flMaxDistance, 50.0f);
    EXPECT_EQ(parameters.vPosition.z, 2.0f);
}

TEST_F(SoundObjectTest, DistanceCurveSilencesAndResumesWhereTheSoundWouldBe)
{
    Platform::FakeClock clock(1'000'000'000);
    ConstantCurve curve;
    SetDefaultDistanceCurve(&curve);
    AddWav("LAUGH.WAV", 4.0);
    struct Case {
        bool loop;
        double awaySeconds;
        bool playing;
        float position;
    };
    for (const Case& c : {Case{true, 10.0, true, 3.5f}, Case{false, 3.0, false, -2.0f},
                          Case{false, 2.0, true, 3.5f}}) {
        SoundObject sound;
        ASSERT_EQ(sound.Create(0, "LAUGH.WAV", 0, true, false), S_OK);
        ASSERT_EQ(sound.PlayBuffer(c.loop), S_OK);
        ASSERT_EQ(sound.SetPlayPosition(1.5f), S_OK);
        curve.m_Factor = 0.0f;
        sound.Update();
        EXPECT_TRUE(sound.IsPlaying());  // silenced, but counted as playing
        Render(4410);
        EXPECT_NEAR(sound.GetPlayPosition(), 1.5f, 0.001f);
        clock.AdvanceSeconds(c.awaySeconds);
        curve.m_Factor = 1.0f;
        sound.Update();
        EXPECT_EQ(sound.IsPlaying(), c.playing) << c.loop << " " << c.awaySeconds;
        if (c.playing) {
            EXPECT_NEAR(sound.GetPlayPosition(), c.position, 0.001f);
        }
        SetDefaultDistanceCurve(&curve);
    }
}

TEST_F(SoundObjectTest, DestroyedSoundsLeaveTheList)
{
    const std::size_t before = SoundObject::GetSoundObjects().size();
    auto first = std::make_unique<SoundObject>();
    SoundObject second;
    EXPECT_EQ(SoundObject::GetSoundObjects().size(), before + 2);
    first.reset();
    EXPECT_EQ(SoundObject::GetSoundObjects().size(), before + 1);
    EXPECT_EQ(SoundObject::GetSoundObjects().back(), &second);
    SoundObject::UpdateAll();
    SoundObject::ToggleMuteAll();
    SoundObject::ToggleMuteAll();
}

TEST_F(SoundObjectTest, LoadingProgressIsReportedPerChunk)
{
    struct Counter : SoundObject::CLoadingProgressHandler {
        int OnLoadingProgress(int, int) override { return ++calls, 0; }
        int calls = 0;
    } counter;
    SetLoadingProgressHandler(&counter);
    AddWav("LONG.WAV", 3.0);  // 264600 bytes: three chunks of at most 100000
    SoundObject sound;
    EXPECT_EQ(sound.Create(0, "LONG.WAV", 0, false, false), S_OK);
    SetLoadingProgressHandler(nullptr);
    EXPECT_EQ(counter.calls, 3);
}

}  // namespace
