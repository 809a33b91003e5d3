// Any bytes as a built-in sound: both readers open, read to the end and reset without
// reading outside the data or allocating what the data does not hold.
#include "Audio/OggSoundRead.h"
#include "Audio/SoundResource.h"
#include "Audio/WaveSoundRead.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SetSoundResourceFinder([data, size](UINT, const char*, SoundResourceBytes* out) {
        *out = {data, size};
        return true;
    });
    std::vector<BYTE> chunk(100000);
    CWaveSoundRead wave;
    COggSoundRead ogg;
    for (CSoundRead* reader : {static_cast<CSoundRead*>(&wave), static_cast<CSoundRead*>(&ogg)}) {
        if (FAILED(reader->Open(0, "FUZZ")))
            continue;
        WAVEFORMATEX format;
        reader->GetFormat(&format);
        for (int pass = 0; pass < 2; ++pass) {
            UINT got = 0;
            // Bounded: a damaged stream may keep failing rather than end.
            for (int i = 0; i < 64; ++i) {
                if (FAILED(reader->Read(static_cast<UINT>(chunk.size()), chunk.data(), &got)) ||
                    got == 0)
                    break;
            }
            reader->GetRemainingSamples();
            reader->Reset();
        }
        reader->Close();
    }
    SetSoundResourceFinder({});
    return 0;
}
