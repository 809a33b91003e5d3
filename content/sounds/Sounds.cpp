#include "Sounds.h"

#include <algorithm>
#include <cmath>

namespace SoundSynth {

namespace {

double Sine(double cycles)
{
    return std::sin(2.0 * kPi * cycles);
}

// A light room around a mono sound: the same buffer with a little reverb mixed in.
void AddRoom(Samples& mono, double roomSize, float wet, bool periodic)
{
    CReverb reverb(roomSize, 0.6, 0);
    const Samples dry = mono;
    reverb.AddTo(dry, 0.5f * wet, mono, mono, periodic);  // both sides fold into the one channel
}

// ---- Sleigh bells ------------------------------------------------------------------------

constexpr double kBellsLoopSeconds = 6.0;
constexpr double kStrideSeconds = 0.6;  // ten gallop strides a loop
constexpr int kBellCount = 9;           // bells on the strap
constexpr int kPartialCount = 5;

// A gallop stride: three footfalls close together, then a lighter rebound of the harness.
struct Shake {
    double offset;  // seconds into the stride
    float strength;
};
constexpr Shake kGallop[] = {{0.0, 0.7f}, {0.1, 0.82f}, {0.2, 1.0f}, {0.37, 0.42f}};

// A small spherical bell rings at a few inharmonic partials; the higher ones die away faster.
constexpr double kPartialRatios[kPartialCount] = {1.0, 1.52, 2.27, 2.94, 3.71};
constexpr double kPartialLevels[kPartialCount] = {1.0, 0.55, 0.38, 0.24, 0.14};
constexpr double kPartialT60[kPartialCount] = {0.55, 0.34, 0.22, 0.14, 0.1};

void StrikeBell(Samples& out, size_t at, double fundamental, float strength, CRandom& random)
{
    // Larger (lower) bells ring longer.
    const double size = std::pow(2400.0 / fundamental, 0.7);
    for (int p = 0; p < kPartialCount; ++p) {
        AddDampedPartial(out, at, fundamental * kPartialRatios[p],
                         strength * kPartialLevels[p] * random.Range(0.7f, 1.0f),
                         kPartialT60[p] * size, true);
    }
    // The pellet's tick: a couple of milliseconds of decaying noise.
    const size_t tick = Frames(0.0025);
    for (size_t i = 0; i < tick; ++i) {
        const float envelope = 1.0f - static_cast<float>(i) / tick;
        out[(at + i) % out.size()] += 0.08f * strength * envelope * envelope * random.Bipolar();
    }
}

}  // namespace

Clip MakeSleighBells()
{
    CRandom random(0x534C454947480001ull);
    Samples bells(Frames(kBellsLoopSeconds), 0.0f);

    double fundamentals[kBellCount];
    for (double& hz : fundamentals) {
        hz = random.Range(1500.0f, 3700.0f);
    }
    const int strides = static_cast<int>(std::lround(kBellsLoopSeconds / kStrideSeconds));
    for (int stride = 0; stride < strides; ++stride) {
        for (const Shake& shake : kGallop) {
            const double shakeTime =
                stride * kStrideSeconds + shake.offset + random.Range(-0.006f, 0.006f);
            for (double fundamental : fundamentals) {
                // Not every bell swings into its pellet on every shake.
                if (random.Uniform() < 0.25f) {
                    continue;
                }
                double time = shakeTime + random.Range(0.0f, 0.035f);
                float strength = shake.strength * random.Range(0.4f, 1.0f);
                const int rattles = 1 + static_cast<int>(random.Uniform() * 3.0f);
                for (int r = 0; r < rattles; ++r) {
                    // Negative times from the jitter wrap to the loop's end like everything else.
                    const double wrapped = std::fmod(time + kBellsLoopSeconds, kBellsLoopSeconds);
                    StrikeBell(bells, Frames(wrapped) % bells.size(), fundamental, strength,
                               random);
                    time += random.Range(0.012f, 0.03f);
                    strength *= 0.45f;
                }
            }
        }
    }
    AddRoom(bells, 0.3, 0.35f, true);

    Clip clip{{}, true, "Sleigh bells"};
    clip.channels.push_back(std::move(bells));
    // Driven into the limiter: the bells play quietly in the mix, so the file is dense.
    FinishLevels({&clip.channels[0]}, 0.8f, 2.0f);
    return clip;
}

// ---- Wind --------------------------------------------------------------------------------

namespace {

constexpr double kWindLoopSeconds = 16.0;

// Gust strength, 0.05 to 1, periodic over the loop: sines with whole numbers of cycles in it.
// `u` is the position in the loop (0 to 1); `shift` offsets one side's gusts from the other's.
double Gust(double u, double shift)
{
    const double g = 0.5 + 0.18 * Sine(u + 0.1 + shift) + 0.14 * Sine(2.0 * u + 0.35 + shift) +
                     0.14 * Sine(3.0 * u + 0.8) + 0.08 * Sine(5.0 * u + 0.2 + 2.0 * shift) +
                     0.05 * Sine(9.0 * u + 0.6);
    return std::clamp(g, 0.05, 1.0);
}

Samples WindChannel(const Samples& shared, CRandom& random, double shift)
{
    const size_t frames = shared.size();
    Samples noise(frames);
    for (size_t i = 0; i < frames; ++i) {
        noise[i] = 0.55f * shared[i] + 0.83f * random.Bipolar();
    }
    CStateVariableFilter whoosh, body, whistle, hiss;
    COnePoleLowPass darken;
    body.SetCutoff(160.0, 0.6);
    hiss.SetCutoff(3800.0, 0.7);
    Samples out(frames, 0.0f);
    // The filters settle within a fraction of a second; running the loop's last second through
    // them first leaves them in the state the seam needs, so the output is periodic.
    const size_t prime = Frames(1.0);
    constexpr size_t kControlPeriod = 16;
    for (size_t n = frames - prime; n < 2 * frames; ++n) {
        const size_t i = n % frames;
        const double u = static_cast<double>(i) / frames;
        const double g = Gust(u, shift);
        if (n % kControlPeriod == 0) {
            whoosh.SetCutoff(220.0 + 650.0 * g, 0.8);
            darken.SetCutoff(500.0 + 1400.0 * g);  // stronger gusts are brighter
            whistle.SetCutoff(470.0 + 360.0 * g + 50.0 * Sine(5.0 * u + shift), 9.0);
        }
        const float x = noise[i];
        const float whooshed = darken.Process(whoosh.Process(x).band);
        const float sample = static_cast<float>(
            (0.35 + 1.2 * g) * whooshed + 0.45 * body.Process(x).low +
            0.22 * g * g * whistle.Process(x).band + 0.02 * g * g * hiss.Process(x).high);
        if (n >= frames) {
            out[i] = sample;
        }
    }
    return out;
}

}  // namespace

Clip MakeWind()
{
    CRandom random(0x57494E4400000002ull);
    Samples shared(Frames(kWindLoopSeconds));
    for (float& sample : shared) {
        sample = random.Bipolar();
    }
    Clip clip{{}, true, "Wind"};
    // Each side has noise of its own besides the shared part, and its gusts a little later.
    clip.channels.push_back(WindChannel(shared, random, 0.0));
    clip.channels.push_back(WindChannel(shared, random, 0.06));
    FinishLevels({&clip.channels[0], &clip.channels[1]}, 0.5f);
    return clip;
}

// ---- Ho ho ho ----------------------------------------------------------------------------

namespace {

constexpr double kLaughSeconds = 2.1;

struct Syllable {
    double start;       // seconds: the breathy "h" begins
    double aspiration;  // seconds of "h" before the voice sets in
    double voiced;      // seconds of voiced "o"
    double pitchStart, pitchEnd;
    float level;
};
// A jolly laugh falls in pitch, and its last "ho" is the longest and lowest.
constexpr Syllable kLaugh[] = {
    {0.04, 0.08, 0.34, 124.0, 106.0, 1.0f},
    {0.58, 0.07, 0.30, 115.0, 100.0, 0.85f},
    {1.10, 0.07, 0.55, 108.0, 76.0, 0.92f},
};

constexpr int kFormantCount = 5;
// A deep male "oh" gliding towards "oo": formant frequencies and bandwidths in Hz.
constexpr double kFormantStart[kFormantCount] = {480.0, 830.0, 2450.0, 3300.0, 3850.0};
constexpr double kFormantEnd[kFormantCount] = {400.0, 760.0, 2400.0, 3250.0, 3800.0};
constexpr double kFormantBandwidth[kFormantCount] = {80.0, 90.0, 120.0, 180.0, 250.0};

// Glottal flow over one period (phase 0 to 1): a smooth opening, a faster closing, then shut.
double GlottalFlow(double phase)
{
    constexpr double kOpening = 0.45, kClosing = 0.09;
    if (phase < kOpening) {
        return 0.5 - 0.5 * std::cos(kPi * phase / kOpening);
    }
    if (phase < kOpening + kClosing) {
        return std::cos(0.5 * kPi * (phase - kOpening) / kClosing);
    }
    return 0.0;
}

double SmoothStep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

}  // namespace

Clip MakeHoHo()
{
    CRandom random(0x484F484F00000003ull);
    const size_t frames = Frames(kLaughSeconds);
    Samples voice(frames, 0.0f);
    CResonator formants[kFormantCount];
    COnePoleLowPass aspirationColour;
    aspirationColour.SetCutoff(4500.0);

    for (const Syllable& syllable : kLaugh) {
        const double voiceOn = syllable.start + syllable.aspiration;
        const double voiceOff = voiceOn + syllable.voiced;
        const size_t first = Frames(syllable.start);
        const size_t last = std::min(frames, Frames(voiceOff + 0.15));
        double phase = 0.0, previousFlow = 0.0, drift = 0.0;
        for (size_t i = first; i < last; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            const double progress = std::clamp((t - voiceOn) / syllable.voiced, 0.0, 1.0);
            if ((i - first) % 64 == 0) {
                for (int f = 0; f < kFormantCount; ++f) {
                    const double hz =
                        kFormantStart[f] + (kFormantEnd[f] - kFormantStart[f]) * progress;
                    formants[f].Set(hz, kFormantBandwidth[f]);
                }
                drift = 0.97 * drift + 0.03 * random.Bipolar();
            }
            // Pitch falls across the syllable with a little vibrato and wander, as a voice does.
            const double pitch =
                (syllable.pitchStart + (syllable.pitchEnd - syllable.pitchStart) * progress) *
                (1.0 + 0.012 * Sine(5.3 * t) + 0.02 * drift);
            phase += pitch / kSampleRate;
            phase -= std::floor(phase);
            const double flow = GlottalFlow(phase);
            const double source = (flow - previousFlow) * kSampleRate / pitch;  // lip radiation
            previousFlow = flow;

            const double voicing = SmoothStep(voiceOn - 0.01, voiceOn + 0.05, t) *
                                   (1.0 - SmoothStep(voiceOff - 0.12, voiceOff, t)) *
                                   (1.0 - 0.25 * progress);
            // The "h" swells into the vowel and fades as the voice takes over.
            const double breath = SmoothStep(syllable.start, voiceOn, t) *
                                  (1.0 - SmoothStep(voiceOn, voiceOn + 0.06, t));
            const double noise = aspirationColour.Process(random.Bipolar());
            double excitation = voicing * (source + 0.35 * flow * noise) + breath * 4.0 * noise;

            for (CResonator& formant : formants) {
                excitation = formant.Process(static_cast<float>(excitation));
            }
            voice[i] += static_cast<float>(excitation * syllable.level);
        }
    }
    AddRoom(voice, 0.35, 0.18f, false);
    FadeEdges(voice, Frames(0.004), Frames(0.08));
    Clip clip{{}, false, "Ho ho ho"};
    clip.channels.push_back(std::move(voice));
    FinishLevels({&clip.channels[0]}, 0.84f);
    return clip;
}

// ---- Hoof and snort ----------------------------------------------------------------------

namespace {

constexpr double kHoofSeconds = 1.0;

// A hoof sinking into snow: a low thump whose pitch drops as it stops, a puff of low noise and
// the crunch of compressed snow crystals (a spray of tiny clicks through two band-passes).
void AddHoofFall(Samples& out, double at, float strength, CRandom& random)
{
    const size_t start = Frames(at);
    const size_t length = Frames(0.22);
    CStateVariableFilter puff, crunchLow, crunchHigh;
    puff.SetCutoff(320.0, 0.7);
    crunchLow.SetCutoff(1500.0, 1.2);
    crunchHigh.SetCutoff(3600.0, 2.0);
    double phase = 0.0;
    for (size_t i = 0; i < length && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        phase += (48.0 + 75.0 * std::exp(-t / 0.025)) / kSampleRate;
        const double thump = (1.0 - std::exp(-t / 0.002)) * std::exp(-t / 0.06) * Sine(phase);
        const float noise = random.Bipolar();
        const double puffed = puff.Process(noise).low * std::exp(-t / 0.04) * 0.8;
        // Clicks thin out as the hoof comes to rest.
        const float click =
            random.Uniform() < 0.03f * std::exp(-t / 0.05) ? random.Bipolar() * 4.0f : 0.0f;
        const double crunch =
            (crunchLow.Process(click).band + 0.6 * crunchHigh.Process(click).band) *
            std::exp(-t / 0.06);
        out[start + i] += static_cast<float>(strength * (thump + puffed + 0.5 * crunch));
    }
}

// A short exhale through the nostrils: noise through nasal resonances, fluttering at first.
void AddSnort(Samples& out, double at, CRandom& random)
{
    const size_t start = Frames(at);
    const size_t length = Frames(0.55);
    CStateVariableFilter low, middle, high, air;
    COnePoleLowPass soften;
    air.SetCutoff(5000.0, 0.7);
    soften.SetCutoff(6000.0);
    for (size_t i = 0; i < length && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        if (i % 32 == 0) {
            const double fall = 1.0 - 0.1 * std::min(1.0, t / 0.4);
            low.SetCutoff(420.0 * fall, 3.0);
            middle.SetCutoff(1150.0 * fall, 4.0);
            high.SetCutoff(2550.0 * fall, 5.0);
        }
        const double envelope = (1.0 - std::exp(-t / 0.012)) * std::exp(-t / 0.13);
        const double flutter = 1.0 - 0.55 * std::exp(-t / 0.15) * (0.5 + 0.5 * Sine(31.0 * t));
        const float noise = random.Bipolar();
        const double sound = low.Process(noise).band + 0.6 * middle.Process(noise).band +
                             0.35 * high.Process(noise).band + 0.04 * air.Process(noise).high;
        out[start + i] += 1.4f * soften.Process(static_cast<float>(envelope * flutter * sound));
    }
}

}  // namespace

Clip MakeHoof()
{
    CRandom random(0x484F4F4600000004ull);
    Samples sound(Frames(kHoofSeconds), 0.0f);
    AddHoofFall(sound, 0.02, 1.0f, random);
    AddHoofFall(sound, 0.16, 0.75f, random);
    AddSnort(sound, 0.34, random);
    FadeEdges(sound, Frames(0.002), Frames(0.04));
    Clip clip{{}, false, "Reindeer hoof and snort"};
    clip.channels.push_back(std::move(sound));
    FinishLevels({&clip.channels[0]}, 0.8f);
    return clip;
}

}  // namespace SoundSynth
