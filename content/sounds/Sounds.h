// The synthesised sounds of the title, each a pure function with a fixed seed: the sleigh bells
// and wind as seamless loops, the driver's laugh and a reindeer's hoof and snort as one-shots,
// and the built-in music. Positioned sounds are mono; the wind and the music are stereo.
// Levels are set so that the player's tuned volumes give a balanced mix. Encoding is elsewhere.
#pragma once

#include "Clip.h"

namespace SoundSynth {

Clip MakeSleighBells();  // mono loop, 6 s: small bells shaken in a galloping rhythm
Clip MakeWind();         // stereo loop, 16 s: filtered noise with slow gusts
Clip MakeHoHo();         // mono, about 2 s: a deep "ho ho ho" from a formant voice
Clip MakeHoof();         // mono, 1 s: two soft hoof falls on snow and a breathy snort
Clip MakeCarol();        // stereo loop, about 2 minutes: "Silent Night" for bells, plucked
                         // strings, a soft pad and bass

}  // namespace SoundSynth
