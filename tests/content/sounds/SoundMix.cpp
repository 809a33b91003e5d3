// sound_mix <sounds folder> <output.wav>: a 30-second stereo WAV of the title's sounds as the
// player balances them with its default settings, for a person to listen to: the music at 40 %,
// the sleigh bells and wind looping at their tuned volumes (43 % and 55 %), and the laugh and
// hoof one-shots at typical distances. The whole mix is then raised to a comfortable level
// (the balance stays). Fails when a file cannot be decoded.
#include "OggDecode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using SoundCheck::DecodedSound;

constexpr long kRate = 44100;
constexpr double kSeconds = 30.0;

// The player's volume percent to an amplitude: 5000 millibels per decade of percent.
double PercentToGain(double percent)
{
    return std::pow(percent / 100.0, 2.5);
}

struct Placement {
    const char* file;
    double gain;
    double pan;                  // -1 left to 1 right, for mono sounds
    std::vector<double> starts;  // seconds; a loop plays from its first start to the end
    bool loops;
};

void AddSound(const DecodedSound& sound, const Placement& placement, std::vector<float>& left,
              std::vector<float>& right)
{
    const size_t frames = left.size();
    const double angle = (placement.pan + 1.0) * 0.25 * 3.14159265358979;
    for (double start : placement.starts) {
        const size_t first = static_cast<size_t>(start * kRate);
        const size_t length = placement.loops ? frames - first : sound.FrameCount();
        for (size_t i = 0; i < length && first + i < frames; ++i) {
            const size_t at = i % sound.FrameCount();
            if (sound.channels == 2) {
                left[first + i] += float(placement.gain * sound.samples[0][at]);
                right[first + i] += float(placement.gain * sound.samples[1][at]);
            } else {
                const double mono = placement.gain * sound.samples[0][at];
                left[first + i] += float(mono * std::cos(angle));
                right[first + i] += float(mono * std::sin(angle));
            }
        }
    }
}

void PutLittleEndian(std::ofstream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

bool WriteWav(const std::string& path, const std::vector<float>& left,
              const std::vector<float>& right)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto dataBytes = static_cast<uint32_t>(left.size() * 4);
    out.write("RIFF", 4);
    PutLittleEndian(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    PutLittleEndian(out, 16, 4);
    PutLittleEndian(out, 1, 2);  // PCM
    PutLittleEndian(out, 2, 2);
    PutLittleEndian(out, kRate, 4);
    PutLittleEndian(out, kRate * 4, 4);
    PutLittleEndian(out, 4, 2);
    PutLittleEndian(out, 16, 2);
    out.write("data", 4);
    PutLittleEndian(out, dataBytes, 4);
    for (size_t i = 0; i < left.size(); ++i) {
        for (float sample : {left[i], right[i]}) {
            const auto value = static_cast<int16_t>(std::lround(sample * 32767.0f));
            PutLittleEndian(out, static_cast<uint16_t>(value), 2);
        }
    }
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sound_mix <sounds folder> <output.wav>\n");
        return 2;
    }
    // Distances: the laugh 45 units away (full level within 30), a hoof 30 away (within 15).
    const Placement placements[] = {
        {"music.ogg", PercentToGain(40), 0.0, {0.0}, true},
        {"sleighbells01.ogg", PercentToGain(43), 0.2, {0.0}, true},
        {"wind.ogg", PercentToGain(55), 0.0, {0.0}, true},
        {"nivorhoho01.ogg", 30.0 / 45.0, -0.2, {6.0, 19.5}, false},
        {"horse_7_1.ogg", 15.0 / 30.0, 0.4, {3.0, 11.0, 15.5, 24.0}, false},
    };
    const auto frames = static_cast<size_t>(kSeconds * kRate);
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    for (const Placement& placement : placements) {
        DecodedSound sound;
        std::string error;
        if (!SoundCheck::DecodeOggFile(std::string(argv[1]) + "/" + placement.file, sound, error) ||
            sound.FrameCount() == 0) {
            std::fprintf(stderr, "sound_mix: %s\n", error.c_str());
            return 1;
        }
        AddSound(sound, placement, left, right);
    }
    // Fade the last two seconds so the excerpt ends gently, then bring the peak to 0.9.
    const size_t fade = 2 * kRate;
    float peak = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        const float gain = i + fade > frames ? float(frames - i) / fade : 1.0f;
        left[i] *= gain;
        right[i] *= gain;
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    const float makeUp = peak > 0.0f ? 0.9f / peak : 1.0f;
    for (size_t i = 0; i < frames; ++i) {
        left[i] *= makeUp;
        right[i] *= makeUp;
    }
    if (!WriteWav(argv[2], left, right)) {
        std::fprintf(stderr, "sound_mix: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("sound_mix: wrote %s (raised by %.1f dB)\n", argv[2], 20.0 * std::log10(makeUp));
    return 0;
}
