// Test support: the sound layer on an OpenAL loopback device, mixed on demand into memory and
// measured there.
#pragma once

#include "Platform/Sound/DirectSound.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace SoundTest {

// OpenAL probes the system's sound servers when it first starts, and their client threads are
// not ours to check: the tests only ever mix into memory, so only the silent driver is offered.
inline const bool kOnlyTheSilentDriver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

// Interleaved stereo frames as the loopback device mixes them.
struct Mix {
    std::vector<short> samples;

    std::size_t Frames() const { return samples.size() / 2; }
    short At(std::size_t frame, int channel) const { return samples[frame * 2 + channel]; }
    // Root mean square of one channel (0 left, 1 right) over frames [begin, end).
    double Rms(int channel, std::size_t begin = 0, std::size_t end = ~std::size_t{0}) const
    {
        end = std::min(end, Frames());
        double sum = 0.0;
        for (std::size_t i = begin; i < end; ++i)
            sum += static_cast<double>(At(i, channel)) * At(i, channel);
        return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
    }
};

inline Mix Render(std::size_t frames)
{
    Mix mix;
    mix.samples.resize(frames * 2);
    if (!Platform::Sound::RenderLoopback(mix.samples.data(), frames))
        mix.samples.clear();
    return mix;
}

// 16-bit PCM of a sine: `frames` frames, `channels` channels, `cycles` whole periods.
inline std::vector<BYTE> SinePcm(std::size_t frames, int channels, double cycles,
                                 double amplitude = 12000.0)
{
    std::vector<BYTE> bytes(frames * channels * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<short>(
            std::lround(amplitude * std::sin(2.0 * M_PI * cycles * static_cast<double>(i) /
                                             static_cast<double>(frames))));
        for (int c = 0; c < channels; ++c) {
            bytes[(i * channels + c) * 2] = static_cast<BYTE>(value & 0xFF);
            bytes[(i * channels + c) * 2 + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
        }
    }
    return bytes;
}

inline WAVEFORMATEX PcmFormat(int channels, DWORD rate = 44100)
{
    const auto align = static_cast<WORD>(channels * 2);
    return WAVEFORMATEX{
        WAVE_FORMAT_PCM, static_cast<WORD>(channels), rate, rate * align, align, 16, 0};
}

}  // namespace SoundTest
