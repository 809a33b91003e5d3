// One synthesised sound as the encoder takes it: planar float channels at the synthesiser's
// rate, nominally within [-1, 1]. A clip marked as a loop is periodic: its last sample is
// followed by its first without a jump.
#pragma once

#include "Dsp.h"

#include <string>
#include <vector>

namespace SoundSynth {

struct Clip {
    std::vector<Samples> channels;
    bool loops = false;
    std::string title;  // written into the stream's comment header

    size_t FrameCount() const { return channels.empty() ? 0 : channels.front().size(); }
};

}  // namespace SoundSynth
