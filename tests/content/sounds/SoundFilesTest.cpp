// Checks the synthesised sounds and music as the player will decode them: format, length,
// seamless loops, levels without clipping, and byte-identical output from a second run.
#include "OggDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using SoundCheck::DecodedSound;
using SoundCheck::DecodeOggFile;

const std::string kSoundsDir = ND_SOUNDS_DIR;

struct Expected {
    const char* file;
    int channels;
    double minSeconds, maxSeconds;
    bool loops;
    // Windows in dBFS. With the player's volumes (bells 43 %, wind 55 %: -18 and -13 dB) these
    // keep the loops a quiet bed under the music and the one-shots clearly audible.
    double minPeakDb, maxPeakDb;
    double minRmsDb, maxRmsDb;
};

const Expected kSounds[] = {
    {"sleighbells01.ogg", 1, 4.0, 8.0, true, -2.5, -0.3, -18.0, -11.0},
    {"wind.ogg", 2, 10.0, 20.0, true, -9.0, -3.0, -26.0, -18.0},
    {"nivorhoho01.ogg", 1, 1.6, 2.5, false, -3.0, -0.3, -20.0, -12.0},
    {"horse_7_1.ogg", 1, 0.7, 1.3, false, -4.0, -0.3, -24.0, -16.0},
    {"music.ogg", 2, 90.0, 180.0, true, -3.0, -0.3, -22.0, -13.0},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Expected& expected, std::ostream* out)
{
    *out << expected.file;
}

double ToDb(double amplitude)
{
    return 20.0 * std::log10(std::max(amplitude, 1e-9));
}

double Peak(const DecodedSound& sound)
{
    double peak = 0.0;
    for (const auto& channel : sound.samples) {
        for (float sample : channel) {
            peak = std::max(peak, double(std::fabs(sample)));
        }
    }
    return peak;
}

double Rms(const DecodedSound& sound)
{
    double sum = 0.0;
    for (const auto& channel : sound.samples) {
        for (float sample : channel) {
            sum += double(sample) * sample;
        }
    }
    return std::sqrt(sum / double(sound.channels * sound.FrameCount()));
}

// A loop clicks where its last sample jumps to its first by more than the signal itself moves
// nearby. The allowance: the largest step among the 256 samples on either side of the seam,
// with a floor of 0.02 of full scale for quiet passages (a click is a jump of tenths).
constexpr size_t kSeamWindow = 256;
constexpr double kSeamFloor = 0.02;

bool SeamIsSmooth(const std::vector<float>& channel, double& jump, double& allowance)
{
    const size_t n = channel.size();
    jump = std::fabs(double(channel.front()) - channel.back());
    allowance = kSeamFloor;
    for (size_t i = 1; i < kSeamWindow && i < n; ++i) {
        allowance = std::max(allowance, 1.5 * std::fabs(double(channel[i]) - channel[i - 1]));
        allowance =
            std::max(allowance, 1.5 * std::fabs(double(channel[n - i]) - channel[n - i - 1]));
    }
    return jump <= allowance;
}

DecodedSound Decode(const std::string& file)
{
    DecodedSound sound;
    std::string error;
    EXPECT_TRUE(DecodeOggFile(kSoundsDir + "/" + file, sound, error)) << error;
    return sound;
}

class SoundFileTest : public testing::TestWithParam<Expected> {};

TEST_P(SoundFileTest, HasTheFormatAndLengthThePlayerExpects)
{
    const Expected& expected = GetParam();
    const DecodedSound sound = Decode(expected.file);
    EXPECT_EQ(sound.channels, expected.channels) << "positioned sounds must be mono";
    EXPECT_EQ(sound.sampleRate, 44100);
    EXPECT_GE(sound.Seconds(), expected.minSeconds);
    EXPECT_LE(sound.Seconds(), expected.maxSeconds);
}

TEST_P(SoundFileTest, LevelsStayInTheirWindowWithoutClipping)
{
    const Expected& expected = GetParam();
    const DecodedSound sound = Decode(expected.file);
    ASSERT_GT(sound.FrameCount(), 0u);
    const double peak = Peak(sound);
    EXPECT_LT(peak, 0.99) << "decoded samples reach full scale: the encoder's overshoot clips";
    EXPECT_GE(ToDb(peak), expected.minPeakDb);
    EXPECT_LE(ToDb(peak), expected.maxPeakDb);
    EXPECT_GE(ToDb(Rms(sound)), expected.minRmsDb);
    EXPECT_LE(ToDb(Rms(sound)), expected.maxRmsDb);
}

TEST_P(SoundFileTest, LoopsJoinWithoutAClickAndOneShotsStartAndEndInSilence)
{
    const Expected& expected = GetParam();
    const DecodedSound sound = Decode(expected.file);
    ASSERT_GT(sound.FrameCount(), 2 * kSeamWindow);
    for (int c = 0; c < sound.channels; ++c) {
        const auto& channel = sound.samples[c];
        if (expected.loops) {
            double jump = 0.0, allowance = 0.0;
            EXPECT_TRUE(SeamIsSmooth(channel, jump, allowance))
                << "channel " << c << ": seam jump " << jump << " above " << allowance;
        } else {
            EXPECT_LT(std::fabs(channel.front()), 0.01) << "channel " << c;
            EXPECT_LT(std::fabs(channel.back()), 0.01) << "channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sounds, SoundFileTest, testing::ValuesIn(kSounds),
                         [](const testing::TestParamInfo<Expected>& param) {
                             std::string name = param.param.file;
                             name.erase(name.find('.'));
                             return name;
                         });

// The seam check itself: a sine cut at a whole number of cycles passes; one cut mid-cycle (the
// fault of a loop that is not periodic) fails, however smooth the rest of it is.
TEST(SoundSeamCheck, PassesAPeriodicLoopAndCatchesACutOne)
{
    auto sine = [](double cycles) {
        std::vector<float> samples(44100);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] =
                float(0.5 * std::sin(2.0 * std::numbers::pi * cycles * double(i) / samples.size()));
        }
        return samples;
    };
    double jump = 0.0, allowance = 0.0;
    EXPECT_TRUE(SeamIsSmooth(sine(220.0), jump, allowance));
    EXPECT_FALSE(SeamIsSmooth(sine(220.25), jump, allowance)) << jump << " vs " << allowance;
}

std::vector<char> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SoundSynthTool, GeneratesIdenticalFilesOnASecondRun)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("nd_sounds_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string command = "\"" ND_SOUND_SYNTH "\" \"" + folder.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const Expected& expected : kSounds) {
        const auto built = ReadBytes(std::filesystem::path(kSoundsDir) / expected.file);
        const auto again = ReadBytes(folder / expected.file);
        EXPECT_FALSE(built.empty()) << expected.file;
        EXPECT_TRUE(built == again) << expected.file << " differs between two runs";
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
