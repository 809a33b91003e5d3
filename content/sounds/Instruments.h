// The music's voices, each adding one note into a mono bus: a tuned bell, a plucked string
// (Karplus-Strong), and wavetable voices for the pad and the bass. Notes that run past the end
// of a looping bus wrap to its start. It does not know about scores, panning or mixing.
#pragma once

#include "Dsp.h"

namespace SoundSynth {

double MidiToHz(double midiNote);

// A celesta-like bell: a strong fundamental, an octave and a few inharmonic bar partials.
void AddBellNote(Samples& bus, size_t start, double hz, float velocity);

// A nylon-like plucked string that rings for `holdSeconds`, then is damped by the player.
void AddPluckNote(Samples& bus, size_t start, double hz, float velocity, double holdSeconds,
                  CRandom& random);

// One cycle of a band-limited waveform: harmonic n gets `levels[n - 1]`, with fixed random
// phases so that stacked voices do not peak together.
Samples MakeWavetable(const std::vector<double>& levels, CRandom& random);

struct Envelope {
    double attack;   // seconds, smooth rise
    double t60;      // seconds to decay by 60 dB while held (0: sustain flat)
    double release;  // seconds, smooth fall after the hold
};

void AddWavetableNote(Samples& bus, size_t start, const Samples& table, double hz, float level,
                      double holdSeconds, const Envelope& envelope);

}  // namespace SoundSynth
