// Encodes a clip as an Ogg Vorbis stream with libvorbisenc. The stream serial number is fixed
// by the caller, so the same clip always gives the same bytes. It does not decode or resample.
#pragma once

#include "Clip.h"

#include <cstdint>
#include <vector>

namespace SoundSynth {

// `quality` is libvorbis's variable-bit-rate quality, -0.1 to 1.0. Returns an empty vector when
// the encoder refuses the settings.
std::vector<uint8_t> EncodeVorbis(const Clip& clip, float quality, int serialNumber);

}  // namespace SoundSynth
