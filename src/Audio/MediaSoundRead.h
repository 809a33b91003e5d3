// A stream reader for the user's music files in any format the media decoder reads (MP3,
// AAC/M4A, WMA, FLAC, Opus, ...), so that they stream like Ogg tracks.
// Files only: built-in music is Ogg. Does not: tell the exact size before the end (GetSize is
// an estimate from the duration; the stream relies on GetRemainingSamples reaching 0 at the end).
#pragma once

#include "Audio/SoundRead.h"
#include "Platform/Media/AudioDecoder.h"

class CMediaSoundRead : public CStreamSoundRead {
public:
    HRESULT Open(UINT resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT maxBytes, BYTE* destination, UINT* bytesRead) override;
    HRESULT Close() override;
    UINT GetSize() override;
    void GetFormat(WAVEFORMATEX* out) override;
    UINT GetRemainingSamples() override;
    float GetDuration() override;
    float GetPosition() override;

private:
    Platform::Media::CAudioDecoder m_Decoder;
};
