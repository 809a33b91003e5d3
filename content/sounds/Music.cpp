// The built-in music: "Silent Night" (Franz Xaver Gruber, 1818; public domain) arranged for
// tuned bells, plucked strings, a soft pad and bass, as a loop of about two minutes.
#include "Instruments.h"
#include "Sounds.h"

#include <array>
#include <cmath>
#include <map>

namespace SoundSynth {

namespace {

// Time is counted in sixteenth notes; a bar of 6/8 holds twelve.
constexpr double kSixteenthSeconds = 0.18;
constexpr int kBar = 12;
constexpr int kHalfBar = 6;
constexpr int kTranspose = 2;  // written in C, played in D

size_t AtSixteenth(double sixteenths)
{
    return Frames(sixteenths * kSixteenthSeconds);
}

struct MelodyNote {
    int midi;
    int length;  // sixteenths
};

// The tune, one verse of twelve bars.
constexpr MelodyNote kMelody[] = {
    {67, 3},  {69, 1}, {67, 2}, {64, 6},                    // Si-lent night,
    {67, 3},  {69, 1}, {67, 2}, {64, 6},                    // ho-ly night,
    {74, 4},  {74, 2}, {71, 6},                             // all is calm,
    {72, 4},  {72, 2}, {67, 6},                             // all is bright
    {69, 4},  {69, 2}, {72, 3}, {71, 1}, {69, 2},           // round yon vir-gin
    {67, 3},  {69, 1}, {67, 2}, {64, 6},                    // mo-ther and child,
    {69, 4},  {69, 2}, {72, 3}, {71, 1}, {69, 2},           // ho-ly in-fant so
    {67, 3},  {69, 1}, {67, 2}, {64, 6},                    // ten-der and mild,
    {74, 4},  {74, 2}, {77, 3}, {74, 1}, {71, 2},           // sleep in hea-ven-ly
    {72, 6},  {76, 6},                                      // peace,
    {72, 2},  {67, 2}, {64, 2}, {67, 3}, {65, 1}, {62, 2},  // sleep in hea-ven-ly
    {60, 12},                                               // peace.
};

// Chords as the pad voices them (close position around middle C), with the bass root.
struct Chord {
    std::array<int, 4> tones;  // 0 ends the list
    int bass;
};
constexpr Chord kTonic = {{55, 60, 64, 0}, 36};
constexpr Chord kSubdominant = {{57, 60, 65, 0}, 41};
constexpr Chord kDominant7 = {{55, 59, 62, 65}, 43};

// One chord per half bar of the verse, four bars a row.
constexpr const Chord* kVerseHarmony[kBar * 2] = {
    &kTonic,       &kTonic,       &kTonic, &kTonic, &kDominant7,   &kDominant7,   &kTonic, &kTonic,
    &kSubdominant, &kSubdominant, &kTonic, &kTonic, &kSubdominant, &kSubdominant, &kTonic, &kTonic,
    &kDominant7,   &kDominant7,   &kTonic, &kTonic, &kTonic,       &kDominant7,   &kTonic, &kTonic,
};
constexpr const Chord* kIntroHarmony[] = {&kTonic, &kTonic, &kSubdominant, &kSubdominant,
                                          &kTonic, &kTonic, &kDominant7,   &kDominant7};
constexpr const Chord* kOutroHarmony[] = {&kTonic, &kTonic, &kDominant7, &kDominant7};

// What plays besides the melody, the pad and the bass.
enum class Accompaniment { None, MusicBox, Countermelody, Arpeggio };

struct Section {
    const Chord* const* harmony;  // one chord per half bar
    int bars;
    float melodyBells, melodyPluck;  // velocities of the tune on each voice, 0 for silent
    Accompaniment accompaniment;
    bool walkingBass;  // root and fifth instead of one long root
};

constexpr Section kArrangement[] = {
    {kIntroHarmony, 4, 0.0f, 0.0f, Accompaniment::MusicBox, false},
    {kVerseHarmony, 12, 0.8f, 0.0f, Accompaniment::None, false},
    {kVerseHarmony, 12, 0.0f, 0.9f, Accompaniment::Countermelody, true},
    {kVerseHarmony, 12, 0.75f, 0.0f, Accompaniment::Arpeggio, true},
    {kVerseHarmony, 12, 0.4f, 0.85f, Accompaniment::None, false},
    {kOutroHarmony, 2, 0.0f, 0.0f, Accompaniment::MusicBox, false},
};

int ChordSize(const Chord& chord)
{
    int size = 0;
    while (size < 4 && chord.tones[size] != 0) {
        ++size;
    }
    return size;
}

// The broken chord the music box and the plucked arpeggios play, six eighths a bar.
int ArpeggioTone(const Chord& chord, int eighth)
{
    constexpr int kPattern[] = {0, 1, 2, 3, 2, 1};
    const int size = ChordSize(chord);
    const int step = kPattern[eighth % 6];
    return step < size ? chord.tones[step] : chord.tones[step - size] + 12;
}

enum class Voice { Bells, Pluck, Bass, PadFlat, PadSharp };
constexpr Voice kVoices[] = {Voice::Bells, Voice::Pluck, Voice::Bass, Voice::PadFlat,
                             Voice::PadSharp};

struct NoteEvent {
    Voice voice;
    double at;  // sixteenths from the start of the loop
    double midi;
    float velocity;
    double holdSeconds;
};

// Turns the arrangement into note events; the voices render them afterwards one at a time.
class CArranger {
public:
    explicit CArranger(CRandom& random) : m_Random(random) {}

    void Play(const Section& section, int firstBar)
    {
        const int begin = firstBar * kBar;
        PlayMelody(section, begin);
        for (int half = 0; half < section.bars * 2; ++half) {
            const Chord& chord = *section.harmony[half];
            const int at = begin + half * kHalfBar;
            HoldPad(chord, at);
            PlayBass(section, chord, at, half);
            PlayAccompaniment(section, chord, at, half);
        }
    }

    // Tones still held at the end of the loop are released there; their tails wrap round.
    std::vector<NoteEvent> Finish(int endSixteenth)
    {
        ReleasePad(endSixteenth, {});
        return std::move(m_Events);
    }

private:
    double Humanise() { return m_Random.Range(-0.02f, 0.02f); }  // sixteenths
    float Vary(float velocity) { return velocity * m_Random.Range(0.9f, 1.05f); }

    void Bell(double at, int midi, float velocity)
    {
        m_Events.push_back(
            {Voice::Bells, at + Humanise(), static_cast<double>(midi), Vary(velocity), 0.0});
    }

    void Pluck(double at, int midi, float velocity, int lengthSixteenths)
    {
        m_Events.push_back({Voice::Pluck, at + Humanise(), static_cast<double>(midi),
                            Vary(velocity), (lengthSixteenths + 0.5) * kSixteenthSeconds});
    }

    void PlayMelody(const Section& section, int begin)
    {
        int at = begin;
        for (const MelodyNote& note : kMelody) {
            if (section.melodyBells > 0.0f) {
                Bell(at, note.midi + 12, section.melodyBells);
            }
            if (section.melodyPluck > 0.0f) {
                Pluck(at, note.midi, section.melodyPluck, note.length);
            }
            at += note.length;
        }
    }

    // The pad ties tones shared by consecutive chords, so it swells only where harmony moves.
    void HoldPad(const Chord& chord, int at)
    {
        std::map<int, int> next;
        for (int i = 0; i < ChordSize(chord); ++i) {
            const int tone = chord.tones[i];
            const auto held = m_PadHeld.find(tone);
            next[tone] = held != m_PadHeld.end() ? held->second : at;
        }
        ReleasePad(at, next);
    }

    void ReleasePad(int at, std::map<int, int> next)
    {
        // Two voices a few cents apart, one on each side: a gentle chorus.
        constexpr double kDetune = 0.06;  // semitones
        for (const auto& [tone, since] : m_PadHeld) {
            if (next.count(tone) == 0) {
                const double hold = (at - since) * kSixteenthSeconds;
                m_Events.push_back(
                    {Voice::PadFlat, static_cast<double>(since), tone - kDetune, 1.0f, hold});
                m_Events.push_back(
                    {Voice::PadSharp, static_cast<double>(since), tone + kDetune, 1.0f, hold});
            }
        }
        m_PadHeld = std::move(next);
    }

    void PlayBass(const Section& section, const Chord& chord, int at, int half)
    {
        const bool sameAsBefore = half % 2 == 1 && section.harmony[half - 1] == &chord;
        if (!section.walkingBass && sameAsBefore) {
            return;  // the long root of the first half rings on
        }
        const int tone = section.walkingBass && sameAsBefore ? chord.bass + 7 : chord.bass;
        const bool wholeBar =
            !section.walkingBass && half % 2 == 0 && section.harmony[half + 1] == &chord;
        const int length = wholeBar ? kBar : kHalfBar;
        m_Events.push_back({Voice::Bass, static_cast<double>(at), static_cast<double>(tone),
                            Vary(0.9f), (length - 0.5) * kSixteenthSeconds});
    }

    void PlayAccompaniment(const Section& section, const Chord& chord, int at, int half)
    {
        for (int eighth = 0; eighth < 3; ++eighth) {
            const int step = (half % 2) * 3 + eighth;
            const int time = at + eighth * 2;
            switch (section.accompaniment) {
            case Accompaniment::MusicBox:
                Bell(time, ArpeggioTone(chord, step) + 12, step == 0 ? 0.6f : 0.45f);
                break;
            case Accompaniment::Arpeggio:
                Pluck(time, ArpeggioTone(chord, step), step == 0 ? 0.65f : 0.5f, 2);
                break;
            case Accompaniment::Countermelody:
                // Light chimes off the beat, on the second and fifth eighths.
                if (step == 1 || step == 4) {
                    Bell(time, ArpeggioTone(chord, step == 1 ? 2 : 3) + 12, 0.3f);
                }
                break;
            case Accompaniment::None:
                break;
            }
        }
    }

    CRandom& m_Random;
    std::vector<NoteEvent> m_Events;
    std::map<int, int> m_PadHeld;  // tone -> sixteenth it began
};

// Where each voice sits: pan (-1 left to 1 right), level and share sent to the reverb.
struct Placement {
    float pan, gain, send;
};

Placement PlacementOf(Voice voice)
{
    switch (voice) {
    case Voice::Bells:
        return {0.25f, 0.30f, 0.45f};
    case Voice::Pluck:
        return {-0.3f, 0.55f, 0.35f};
    case Voice::Bass:
        return {0.0f, 0.40f, 0.08f};
    case Voice::PadFlat:
        return {-0.7f, 0.03f, 0.6f};
    case Voice::PadSharp:
        return {0.7f, 0.03f, 0.6f};
    }
    return {};
}

void Render(const NoteEvent& note, Samples& bus, const Samples& padTable, const Samples& bassTable,
            CRandom& random)
{
    constexpr Envelope kPad = {0.6, 0.0, 1.2};
    constexpr Envelope kBass = {0.008, 3.0, 0.15};
    // Notes nudged before the loop's start wrap to its end.
    const auto frames = static_cast<long long>(bus.size());
    const long long at = std::llround(note.at * kSixteenthSeconds * kSampleRate);
    const auto start = static_cast<size_t>((at % frames + frames) % frames);
    const double hz = MidiToHz(note.midi + kTranspose);
    switch (note.voice) {
    case Voice::Bells:
        AddBellNote(bus, start, hz, note.velocity);
        break;
    case Voice::Pluck:
        AddPluckNote(bus, start, hz, note.velocity, note.holdSeconds, random);
        break;
    case Voice::Bass:
        AddWavetableNote(bus, start, bassTable, hz, note.velocity, note.holdSeconds, kBass);
        break;
    case Voice::PadFlat:
    case Voice::PadSharp:
        AddWavetableNote(bus, start, padTable, hz, note.velocity, note.holdSeconds, kPad);
        break;
    }
}

// Constant-power placement of a mono bus into the stereo mix and the (mono) reverb send.
void Place(const Samples& bus, const Placement& placement, Samples& left, Samples& right,
           Samples& send)
{
    const double angle = (placement.pan + 1.0) * kPi / 4.0;
    const auto leftGain = static_cast<float>(placement.gain * std::cos(angle));
    const auto rightGain = static_cast<float>(placement.gain * std::sin(angle));
    const float sendGain = placement.gain * placement.send;
    for (size_t i = 0; i < bus.size(); ++i) {
        left[i] += bus[i] * leftGain;
        right[i] += bus[i] * rightGain;
        send[i] += bus[i] * sendGain;
    }
}

}  // namespace

Clip MakeCarol()
{
    int bars = 0;
    for (const Section& section : kArrangement) {
        bars += section.bars;
    }
    CRandom random(0x43414E544F000005ull);
    CArranger arranger(random);
    int bar = 0;
    for (const Section& section : kArrangement) {
        arranger.Play(section, bar);
        bar += section.bars;
    }
    const std::vector<NoteEvent> notes = arranger.Finish(bars * kBar);

    // One voice at a time through a single bus keeps memory (and page faults) down.
    const size_t frames = AtSixteenth(bars * kBar);
    const Samples padTable = MakeWavetable({1.0, 0.4, 0.2, 0.1, 0.05, 0.025}, random);
    const Samples bassTable = MakeWavetable({1.0, 0.45, 0.18, 0.08, 0.04}, random);
    Clip clip;
    clip.loops = true;
    clip.title = "Silent Night (F. X. Gruber, 1818), arranged for bells, strings, pad and bass";
    clip.channels.assign(2, Samples(frames, 0.0f));
    Samples& left = clip.channels[0];
    Samples& right = clip.channels[1];
    Samples send(frames, 0.0f), bus;
    for (Voice voice : kVoices) {
        bus.assign(frames, 0.0f);
        for (const NoteEvent& note : notes) {
            if (note.voice == voice) {
                Render(note, bus, padTable, bassTable, random);
            }
        }
        Place(bus, PlacementOf(voice), left, right, send);
    }
    bus = Samples();

    CReverb reverb(0.82, 0.5, 23);
    reverb.AddTo(send, 2.5f, left, right, true);
    FinishLevels({&left, &right}, 0.84f);
    return clip;
}

}  // namespace SoundSynth
