// Speed targets of the audio path: Ogg music decodes at least 20 times faster than it plays on
// one core (the refill thread must stay ahead), and mixing 32 positioned sounds costs under 5 %
// of one core. The counters report both ratios.
#include "Audio/DirectSoundOutput.h"
#include "Audio/OggSoundRead.h"
#include "Audio/SoundObject.h"
#include "Audio/SoundResource.h"

#include "LoopbackOutput.h"
#include "TestSounds.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void OggDecode(benchmark::State& state)
{
    constexpr double kSeconds = 10.0;
    static const std::vector<BYTE> music = SoundTest::MakeOgg(2, 44100, kSeconds);
    SetSoundResourceFinder([](UINT, const char*, SoundResourceBytes* out) {
        *out = {music.data(), music.size()};
        return true;
    });
    std::vector<BYTE> chunk(40960);
    for (auto _ : state) {
        COggSoundRead reader;
        reader.Open(0, "MUSIC.OGG");
        UINT got = 0;
        do {
            reader.Read(static_cast<UINT>(chunk.size()), chunk.data(), &got);
        } while (got > 0);
    }
    SetSoundResourceFinder({});
    // Seconds of music per second of decoding: at least 20.
    state.counters["realtime_factor"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(OggDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void Mix32PositionedSounds(benchmark::State& state)
{
    Platform::Sound::SetLoopbackOutput(true);
    if (FAILED(InitDirectSound(nullptr))) {
        state.SkipWithError("no loopback device");
        return;
    }
    static const std::vector<BYTE> wav =
        SoundTest::MakeWav(1, 44100, SoundTest::SinePcm(44100, 1, 441));
    SetSoundResourceFinder([](UINT, const char*, SoundResourceBytes* out) {
        *out = {wav.data(), wav.size()};
        return true;
    });
    std::vector<std::unique_ptr<SoundObject>> sounds;
    for (int i = 0; i < 32; ++i) {
        auto sound = std::make_unique<SoundObject>();
        sound->Create(0, "BELLS.WAV", 0, true, false);
        sound->SetPosition(SoundVector{static_cast<float>(i % 8) * 3.0f - 10.0f,
                                       static_cast<float>(i / 8) * 4.0f, 1.0f});
        sound->PlayBuffer(true);
        sounds.push_back(std::move(sound));
    }
    std::vector<short> out(44100 * 2);
    for (auto _ : state)
        Platform::Sound::RenderLoopback(out.data(), 44100);
    // Seconds of mixing per second of sound: under 0.05.
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    sounds.clear();
    SetSoundResourceFinder({});
    ReleaseDirectSound();
    Platform::Sound::SetLoopbackOutput(false);
}
BENCHMARK(Mix32PositionedSounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
