// Sound readers: the PCM data of one sound, delivered in pieces. A sound comes from the
// program's built-in resource of that number or name, else from the file of that name. The
// readers of each format have their own headers (WaveSoundRead.h, OggSoundRead.h), so only the
// users of the Ogg reader see vorbisfile.
// Does not: lock (a reader belongs to one owner, who serialises its use), or resample.
#pragma once

#include "Platform/Sound/DirectSound.h"

class CSoundRead {
public:
    virtual ~CSoundRead() = default;
    virtual HRESULT Open(UINT resourceId, const char* name) = 0;
    // Back to the first sample.
    virtual HRESULT Reset() = 0;
    // Delivers up to maxBytes; 0 bytes with S_OK at the end of the data.
    virtual HRESULT Read(UINT maxBytes, BYTE* destination, UINT* bytesRead) = 0;
    virtual HRESULT Close() = 0;
    virtual UINT GetSize() = 0;
    // The 18 format bytes, without extra bytes.
    virtual void GetFormat(WAVEFORMATEX* out) = 0;
    // Samples per channel not yet read; 0 when the reader cannot tell.
    virtual UINT GetRemainingSamples() = 0;
};

// A reader of long sounds that can tell its length and position: what a stream plays.
class CStreamSoundRead : public CSoundRead {
public:
    // Length and position of the stream, in seconds.
    virtual float GetDuration() = 0;
    virtual float GetPosition() = 0;
};
