#include "Dsp.h"

#include <algorithm>
#include <cmath>

namespace SoundSynth {

size_t Frames(double seconds)
{
    return static_cast<size_t>(std::lround(seconds * kSampleRate));
}

uint32_t CRandom::Next()
{
    m_State ^= m_State >> 12;
    m_State ^= m_State << 25;
    m_State ^= m_State >> 27;
    return static_cast<uint32_t>((m_State * 0x2545F4914F6CDD1Dull) >> 32);
}

float CRandom::Uniform()
{
    return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f);
}

float CRandom::Bipolar()
{
    return Uniform() * 2.0f - 1.0f;
}

float CRandom::Range(float low, float high)
{
    return low + (high - low) * Uniform();
}

void CStateVariableFilter::SetCutoff(double hz, double q)
{
    m_G = std::tan(kPi * std::min(hz, 0.45 * kSampleRate) / kSampleRate);
    m_K = 1.0 / q;
    m_A1 = 1.0 / (1.0 + m_G * (m_G + m_K));
    m_A2 = m_G * m_A1;
    m_A3 = m_G * m_A2;
}

CStateVariableFilter::Outputs CStateVariableFilter::Process(float input)
{
    const double v3 = input - m_Ic2;
    const double v1 = m_A1 * m_Ic1 + m_A2 * v3;
    const double v2 = m_Ic2 + m_A2 * m_Ic1 + m_A3 * v3;
    m_Ic1 = 2.0 * v1 - m_Ic1;
    m_Ic2 = 2.0 * v2 - m_Ic2;
    return {static_cast<float>(v2), static_cast<float>(v1),
            static_cast<float>(input - m_K * v1 - v2)};
}

void CResonator::Set(double hz, double bandwidthHz)
{
    const double t = 1.0 / kSampleRate;
    m_C = -std::exp(-2.0 * kPi * bandwidthHz * t);
    m_B = 2.0 * std::exp(-kPi * bandwidthHz * t) * std::cos(2.0 * kPi * hz * t);
    m_A = 1.0 - m_B - m_C;
}

float CResonator::Process(float input)
{
    const double y = m_A * input + m_B * m_Y1 + m_C * m_Y2;
    m_Y2 = m_Y1;
    m_Y1 = y;
    return static_cast<float>(y);
}

void COnePoleLowPass::SetCutoff(double hz)
{
    m_Coefficient = 1.0 - std::exp(-2.0 * kPi * hz / kSampleRate);
}

float COnePoleLowPass::Process(float input)
{
    m_State += m_Coefficient * (input - m_State);
    return static_cast<float>(m_State);
}

void AddDampedPartial(Samples& out, size_t start, double hz, double amplitude, double t60,
                      bool wrap)
{
    if (out.empty() || hz <= 0.0 || hz >= 0.45 * kSampleRate || start >= out.size()) {
        return;
    }
    // Rotate a complex phasor that shrinks by the decay every sample: four multiplies a sample
    // instead of a sine and an exponential. Stop once it is 80 dB down.
    const double decay = std::exp(std::log(0.001) / (t60 * kSampleRate));
    const double step = 2.0 * kPi * hz / kSampleRate;
    const double c = decay * std::cos(step), s = decay * std::sin(step);
    const size_t length = static_cast<size_t>(t60 * kSampleRate * 4.0 / 3.0);
    const size_t ramp = kSampleRate / 2000;
    double re = amplitude, im = 0.0;
    size_t index = start;
    for (size_t n = 0; n < length; ++n) {
        const double gain = n < ramp ? static_cast<double>(n) / ramp : 1.0;
        out[index] += static_cast<float>(im * gain);
        const double nextRe = re * c - im * s;
        im = re * s + im * c;
        re = nextRe;
        if (++index == out.size()) {
            if (!wrap) {
                return;
            }
            index = 0;
        }
    }
}

void AddAt(Samples& out, size_t start, const Samples& source, float gain, bool wrap)
{
    if (out.empty() || start >= out.size()) {
        return;
    }
    size_t index = start;
    for (float sample : source) {
        out[index] += sample * gain;
        if (++index == out.size()) {
            if (!wrap) {
                return;
            }
            index = 0;
        }
    }
}

namespace {

// Delay lengths in samples at 44.1 kHz, mutually prime-ish so the echoes do not line up.
constexpr int kCombLengths[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassLengths[] = {556, 441, 341, 225};
constexpr float kInputGain = 0.03f;  // the send is mono: both inputs of the classic form
constexpr float kAllPassFeedback = 0.5f;
// Seconds of the loop's end that prime the reverb before a periodic pass.
constexpr double kPrimeSeconds = 5.0;

}  // namespace

CReverb::CReverb(double roomSize, double damping, int stereoSpread)
    : m_Feedback(static_cast<float>(0.7 + 0.28 * roomSize)),
      m_Damping(static_cast<float>(0.4 * damping))
{
    for (int length : kCombLengths) {
        m_CombsLeft.push_back({std::vector<float>(length, 0.0f)});
        m_CombsRight.push_back({std::vector<float>(length + stereoSpread, 0.0f)});
    }
    for (int length : kAllPassLengths) {
        m_AllPassesLeft.push_back({std::vector<float>(length, 0.0f)});
        m_AllPassesRight.push_back({std::vector<float>(length + stereoSpread, 0.0f)});
    }
}

float CReverb::Run(std::vector<Comb>& combs, std::vector<AllPass>& allPasses, float input)
{
    float sum = 0.0f;
    for (Comb& comb : combs) {
        const float delayed = comb.line[comb.pos];
        comb.store = delayed * (1.0f - m_Damping) + comb.store * m_Damping;
        comb.line[comb.pos] = input + comb.store * m_Feedback;
        comb.pos = comb.pos + 1 == comb.line.size() ? 0 : comb.pos + 1;
        sum += delayed;
    }
    for (AllPass& allPass : allPasses) {
        const float delayed = allPass.line[allPass.pos];
        allPass.line[allPass.pos] = sum + delayed * kAllPassFeedback;
        allPass.pos = allPass.pos + 1 == allPass.line.size() ? 0 : allPass.pos + 1;
        sum = delayed - sum;
    }
    return sum;
}

void CReverb::Clear()
{
    for (auto* combs : {&m_CombsLeft, &m_CombsRight}) {
        for (Comb& comb : *combs) {
            std::fill(comb.line.begin(), comb.line.end(), 0.0f);
            comb.pos = 0;
            comb.store = 0.0f;
        }
    }
    for (auto* allPasses : {&m_AllPassesLeft, &m_AllPassesRight}) {
        for (AllPass& allPass : *allPasses) {
            std::fill(allPass.line.begin(), allPass.line.end(), 0.0f);
            allPass.pos = 0;
        }
    }
}

void CReverb::AddTo(const Samples& send, float wetGain, Samples& left, Samples& right,
                    bool periodic)
{
    Clear();
    const size_t frames = send.size();
    if (periodic) {
        const size_t prime = std::min(frames, Frames(kPrimeSeconds));
        for (size_t i = frames - prime; i < frames; ++i) {
            const float input = send[i] * kInputGain;
            Run(m_CombsLeft, m_AllPassesLeft, input);
            Run(m_CombsRight, m_AllPassesRight, input);
        }
    }
    for (size_t i = 0; i < frames; ++i) {
        const float input = send[i] * kInputGain;
        left[i] += wetGain * Run(m_CombsLeft, m_AllPassesLeft, input);
        right[i] += wetGain * Run(m_CombsRight, m_AllPassesRight, input);
    }
}

void FinishLevels(std::vector<Samples*> channels, float targetPeak, float drive)
{
    auto peakOf = [&] {
        float peak = 0.0f;
        for (const Samples* channel : channels) {
            for (float sample : *channel) {
                peak = std::max(peak, std::fabs(sample));
            }
        }
        return peak;
    };
    const float inputPeak = peakOf();
    if (inputPeak <= 0.0f) {
        return;
    }
    // Above the knee the curve bends smoothly (matching slope) towards 1.
    constexpr float kKnee = 0.8f;
    for (Samples* channel : channels) {
        for (float& sample : *channel) {
            const float x = std::fabs(sample * drive / inputPeak);
            const float y =
                x <= kKnee ? x : kKnee + (1.0f - kKnee) * std::tanh((x - kKnee) / (1.0f - kKnee));
            sample = std::copysign(y, sample);
        }
    }
    const float gain = targetPeak / peakOf();
    for (Samples* channel : channels) {
        for (float& sample : *channel) {
            sample *= gain;
        }
    }
}

void FadeEdges(Samples& samples, size_t fadeInFrames, size_t fadeOutFrames)
{
    const size_t frames = samples.size();
    for (size_t i = 0; i < std::min(fadeInFrames, frames); ++i) {
        samples[i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * i / fadeInFrames));
    }
    for (size_t i = 0; i < std::min(fadeOutFrames, frames); ++i) {
        samples[frames - 1 - i] *=
            static_cast<float>(0.5 - 0.5 * std::cos(kPi * i / fadeOutFrames));
    }
}

}  // namespace SoundSynth
