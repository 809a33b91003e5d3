#include "OggDecode.h"

#include <vorbis/vorbisfile.h>

namespace SoundCheck {

bool DecodeOggFile(const std::string& path, DecodedSound& sound, std::string& error)
{
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        error = "ov_fopen failed for " + path;
        return false;
    }
    const vorbis_info* info = ov_info(&file, -1);
    sound.channels = info->channels;
    sound.sampleRate = info->rate;
    sound.samples.assign(static_cast<size_t>(info->channels), {});
    bool ok = true;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long frames = ov_read_float(&file, &pcm, 4096, &section);
        if (frames == 0) {
            break;
        }
        if (frames < 0) {
            error = "ov_read_float failed in " + path;
            ok = false;
            break;
        }
        for (int channel = 0; channel < sound.channels; ++channel) {
            sound.samples[channel].insert(sound.samples[channel].end(), pcm[channel],
                                          pcm[channel] + frames);
        }
    }
    ov_clear(&file);
    return ok;
}

}  // namespace SoundCheck
