// sound_synth <output folder>: synthesises the title's sounds and music and writes them there as
// Ogg Vorbis files. The same build always writes the same bytes.
#include "Sounds.h"
#include "VorbisWriter.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Output {
    const char* fileName;
    SoundSynth::Clip (*make)();
    float quality;
    int serialNumber;
};

constexpr Output kOutputs[] = {
    {"sleighbells01.ogg", SoundSynth::MakeSleighBells, 0.5f, 0x4E440001},
    {"wind.ogg", SoundSynth::MakeWind, 0.3f, 0x4E440002},
    {"nivorhoho01.ogg", SoundSynth::MakeHoHo, 0.5f, 0x4E440003},
    {"horse_7_1.ogg", SoundSynth::MakeHoof, 0.5f, 0x4E440004},
    {"music.ogg", SoundSynth::MakeCarol, 0.4f, 0x4E440200},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sound_synth <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const Output& output : kOutputs) {
        const auto bytes =
            SoundSynth::EncodeVorbis(output.make(), output.quality, output.serialNumber);
        const std::string path = folder + "/" + output.fileName;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (bytes.empty() || !file.write(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<std::streamsize>(bytes.size()))) {
            std::fprintf(stderr, "sound_synth: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
