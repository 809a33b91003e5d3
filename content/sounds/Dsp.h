// Signal-processing building blocks of the sound synthesiser: a seeded random generator,
// resonant filters, damped partials, a plate-like reverb and the level stage that finishes
// every clip. Everything is deterministic: the same calls give the same samples on every run.
// It does not know any particular sound; the generators in Sounds.cpp and Music.cpp combine it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SoundSynth {

inline constexpr int kSampleRate = 44100;
inline constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<float>;

// Seconds to whole frames at the synthesiser's rate.
size_t Frames(double seconds);

// xorshift64*: small, fast and identical on every platform, unlike the C library's generator.
class CRandom {
public:
    explicit CRandom(uint64_t seed) : m_State(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint32_t Next();
    float Uniform();  // [0, 1)
    float Bipolar();  // [-1, 1)
    float Range(float low, float high);

private:
    uint64_t m_State;
};

// Topology-preserving state-variable filter; stays stable while its cutoff moves every sample.
class CStateVariableFilter {
public:
    void SetCutoff(double hz, double q);
    struct Outputs {
        float low, band, high;
    };
    Outputs Process(float input);

private:
    double m_G = 0.0, m_K = 1.0, m_A1 = 0.0, m_A2 = 0.0, m_A3 = 0.0;
    double m_Ic1 = 0.0, m_Ic2 = 0.0;
};

// Two-pole resonator with unity gain at 0 Hz, so that a cascade of them shapes a spectrum
// (vocal formants) without changing its overall level.
class CResonator {
public:
    void Set(double hz, double bandwidthHz);
    float Process(float input);

private:
    double m_A = 1.0, m_B = 0.0, m_C = 0.0, m_Y1 = 0.0, m_Y2 = 0.0;
};

class COnePoleLowPass {
public:
    void SetCutoff(double hz);
    float Process(float input);

private:
    double m_Coefficient = 1.0, m_State = 0.0;
};

// Adds an exponentially decaying sine (one partial of a struck bar or bell) into `out` from
// `start`; `t60` is the time to fall by 60 dB. The first millisecond ramps in, so no click.
// Samples past the end of `out` wrap to its start when `wrap` is set (loops), else are dropped.
void AddDampedPartial(Samples& out, size_t start, double hz, double amplitude, double t60,
                      bool wrap);

// Adds `source` into `out` from `start`, with the same wrap rule as AddDampedPartial.
void AddAt(Samples& out, size_t start, const Samples& source, float gain, bool wrap);

// A stereo reverb of parallel damped combs and serial all-passes (the classic Schroeder-Moorer
// structure) fed from one mono send. AddTo runs a whole buffer and adds the reverberation times
// `wetGain` to the two outputs; for a loop (`periodic`) it first runs the loop's own end through
// the reverb, so that the tail crossing the seam is already present at the start.
class CReverb {
public:
    CReverb(double roomSize, double damping, int stereoSpread);
    void AddTo(const Samples& send, float wetGain, Samples& left, Samples& right, bool periodic);

private:
    struct Comb {
        std::vector<float> line;
        size_t pos = 0;
        float store = 0.0f;
    };
    struct AllPass {
        std::vector<float> line;
        size_t pos = 0;
    };
    float Run(std::vector<Comb>& combs, std::vector<AllPass>& allPasses, float input);
    void Clear();

    float m_Feedback, m_Damping;
    std::vector<Comb> m_CombsLeft, m_CombsRight;
    std::vector<AllPass> m_AllPassesLeft, m_AllPassesRight;
};

// The last stage of every clip: the input is scaled so its highest peak reaches `drive`, a soft
// knee rounds off everything above 0.8 (drive 1 touches only the rarest peaks; more drive
// limits harder and makes the sound denser), then one gain makes the highest sample exactly
// `targetPeak`. Memoryless, so a periodic input stays periodic and a loop stays seamless.
void FinishLevels(std::vector<Samples*> channels, float targetPeak, float drive = 1.0f);

// Raised-cosine fade over the first and last frames of a one-shot sound.
void FadeEdges(Samples& samples, size_t fadeInFrames, size_t fadeOutFrames);

}  // namespace SoundSynth
