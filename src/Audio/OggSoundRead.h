// The Ogg Vorbis reader: decodes through vorbisfile to 16-bit PCM.
#pragma once

#include "Audio/SoundRead.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>

// The decoder's view of a built-in resource.
struct OggMemorySource {
    const BYTE* data = nullptr;
    long size = 0;
    long position = 0;
};

size_t OggMemoryRead(void* buffer, size_t elementSize, size_t count, void* source);
int OggMemorySeek(void* source, ogg_int64_t offset, int whence);
int OggMemoryClose(void* source);
long OggMemoryTell(void* source);

class COggSoundRead : public CStreamSoundRead {
public:
    COggSoundRead();
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(UINT resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT maxBytes, BYTE* destination, UINT* bytesRead) override;
    HRESULT Close() override;
    UINT GetSize() override { return m_Size; }
    void GetFormat(WAVEFORMATEX* out) override { *out = m_Format; }
    UINT GetRemainingSamples() override;
    float GetDuration() override;
    float GetPosition() override;

private:
    OggVorbis_File m_Decoder;
    bool m_bDecoderOpen = false;
    OggMemorySource m_Memory;
    UINT m_Size = 0;
    WAVEFORMATEX m_Format;
    bool m_bFromResource = false;
    FILE* m_pFile = nullptr;
};
