#include "Instruments.h"

#include <algorithm>
#include <cmath>

namespace SoundSynth {

double MidiToHz(double midiNote)
{
    return 440.0 * std::pow(2.0, (midiNote - 69.0) / 12.0);
}

void AddBellNote(Samples& bus, size_t start, double hz, float velocity)
{
    // Ratios 2.76 and 5.40 are the overtones of a free bar; they give the metallic shimmer and
    // fade fast, leaving the rounder fundamental and octave.
    struct Partial {
        double ratio, level, t60Scale;
    };
    constexpr Partial kPartials[] = {
        {1.0, 1.0, 1.0}, {2.0, 0.3, 0.45}, {2.76, 0.16, 0.25}, {5.40, 0.07, 0.1}, {3.0, 0.08, 0.3}};
    const double t60 = std::clamp(2.6 * std::sqrt(523.25 / hz), 1.2, 3.5);
    for (const Partial& partial : kPartials) {
        AddDampedPartial(bus, start, hz * partial.ratio, velocity * partial.level,
                         t60 * partial.t60Scale, true);
    }
}

void AddPluckNote(Samples& bus, size_t start, double hz, float velocity, double holdSeconds,
                  CRandom& random)
{
    // The loop delay is the period: the buffer, half a sample of the averaging filter and the
    // all-pass that supplies the fraction (kept between 0.1 and 1.1 samples for a flat delay).
    const double period = kSampleRate / hz;
    int length = static_cast<int>(std::floor(period - 0.5));
    double fraction = period - 0.5 - length;
    if (fraction < 0.1) {
        --length;
        fraction += 1.0;
    }
    const double allPass = (1.0 - fraction) / (1.0 + fraction);

    // The excitation: a burst of noise, softened (more for quiet notes: a finger, not a pick),
    // minus its mean so the string carries no offset, and combed to suggest plucking a fifth of the
    // way along.
    std::vector<double> line(static_cast<size_t>(length));
    COnePoleLowPass softener, softer;
    softener.SetCutoff(700.0 + 2500.0 * velocity);
    softer.SetCutoff(700.0 + 2500.0 * velocity);
    for (double& sample : line) {
        sample = softer.Process(softener.Process(random.Bipolar()));
    }
    double mean = 0.0;
    for (double sample : line) {
        mean += sample;
    }
    mean /= length;
    const size_t pluckOffset = std::max<size_t>(1, static_cast<size_t>(length / 5));
    std::vector<double> excitation(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        excitation[i] = (line[i] - mean) - (i >= pluckOffset ? line[i - pluckOffset] - mean : 0.0);
    }
    line = excitation;

    const double ringT60 = std::clamp(3.0 * std::sqrt(262.0 / hz), 1.0, 5.0);
    constexpr double kDampedT60 = 0.25;
    const double ringGain = std::pow(0.001, 1.0 / (ringT60 * hz));
    const double dampedGain = std::pow(0.001, 1.0 / (kDampedT60 * hz));
    const size_t hold = Frames(holdSeconds);
    const size_t total = hold + Frames(kDampedT60 * 1.3);

    size_t position = 0, index = start % bus.size();
    double previous = 0.0, allPassIn = 0.0, allPassOut = 0.0;
    const double level = 0.9 * velocity;
    for (size_t n = 0; n < total; ++n) {
        const double out = line[position];
        const double gain = n < hold ? ringGain : dampedGain;
        const double averaged = 0.5 * (out + previous) * gain;
        previous = out;
        const double shifted = allPass * averaged + allPassIn - allPass * allPassOut;
        allPassIn = averaged;
        allPassOut = shifted;
        line[position] = shifted;
        position = position + 1 == line.size() ? 0 : position + 1;

        // A short fade at the very end, so the cut-off of the last, tiny residue is silent.
        const double tail = n + 256 > total ? static_cast<double>(total - n) / 256.0 : 1.0;
        bus[index] += static_cast<float>(level * out * tail);
        index = index + 1 == bus.size() ? 0 : index + 1;
    }
}

Samples MakeWavetable(const std::vector<double>& levels, CRandom& random)
{
    constexpr size_t kTableSize = 4096;
    Samples table(kTableSize, 0.0f);
    for (size_t h = 0; h < levels.size(); ++h) {
        const double phase = random.Uniform();
        for (size_t i = 0; i < kTableSize; ++i) {
            table[i] += static_cast<float>(
                levels[h] *
                std::sin(2.0 * kPi * ((h + 1) * static_cast<double>(i) / kTableSize + phase)));
        }
    }
    return table;
}

namespace {

// A smooth 0-to-1 rise without trigonometry (the envelopes run for every sample of every note).
double SmoothRise(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

}  // namespace

void AddWavetableNote(Samples& bus, size_t start, const Samples& table, double hz, float level,
                      double holdSeconds, const Envelope& envelope)
{
    const size_t attack = std::max<size_t>(1, Frames(envelope.attack));
    const size_t hold = std::max(attack, Frames(holdSeconds));
    const size_t release = std::max<size_t>(1, Frames(envelope.release));
    const double decay =
        envelope.t60 > 0.0 ? std::pow(0.001, 1.0 / (envelope.t60 * kSampleRate)) : 1.0;
    const double step = hz * table.size() / kSampleRate;
    double phase = 0.0, held = 1.0;
    size_t index = start % bus.size();
    for (size_t n = 0; n < hold + release; ++n) {
        double amplitude = held;
        if (n < attack) {
            amplitude *= SmoothRise(static_cast<double>(n) / attack);
        }
        if (n >= hold) {
            amplitude *= 1.0 - SmoothRise(static_cast<double>(n - hold) / release);
        } else {
            held *= decay;
        }
        const size_t i0 = static_cast<size_t>(phase);
        const double fraction = phase - i0;
        const double sample = table[i0] + (table[(i0 + 1) % table.size()] - table[i0]) * fraction;
        bus[index] += static_cast<float>(level * amplitude * sample);
        phase += step;
        if (phase >= table.size()) {
            phase -= table.size();
        }
        index = index + 1 == bus.size() ? 0 : index + 1;
    }
}

}  // namespace SoundSynth
