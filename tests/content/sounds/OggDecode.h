// Decodes an Ogg Vorbis file whole with vorbisfile, for the sound tests and the listening mix.
#pragma once

#include <string>
#include <vector>

namespace SoundCheck {

struct DecodedSound {
    int channels = 0;
    long sampleRate = 0;
    std::vector<std::vector<float>> samples;  // one vector per channel

    size_t FrameCount() const { return samples.empty() ? 0 : samples.front().size(); }
    double Seconds() const { return sampleRate > 0 ? double(FrameCount()) / sampleRate : 0.0; }
};

// False, with `error` set, when the file cannot be opened or is not a valid stream.
bool DecodeOggFile(const std::string& path, DecodedSound& sound, std::string& error);

}  // namespace SoundCheck
