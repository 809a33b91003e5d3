// Sound readers: the PCM data of one sound, delivered in pieces. A sound comes from the
// program's built-in resource of that number or name, else from the file of that name.
// CWaveSoundRead reads RIFF/WAVE with our own chunk reader (the format chunk is taken over as
// it stands); COggSoundRead decodes Ogg Vorbis through vorbisfile to 16-bit PCM.
// Does not: lock (a reader belongs to one owner, who serialises its use), or resample.
#pragma once

#include "Platform/Sound/DirectSound.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <memory>
#include <vector>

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

// A RIFF chunk as the chunk reader finds it.
struct MMCKINFO {
    DWORD ckid = 0;
    DWORD cksize = 0;
    DWORD fccType = 0;
    // Stream offset of the chunk's data (after its id and size).
    DWORD dwDataOffset = 0;
};

// Byte stream over a built-in resource's memory or a file.
class CRiffStream {
public:
    CRiffStream(const BYTE* data, std::size_t size) : m_pData(data), m_Size(size) {}
    explicit CRiffStream(FILE* file);
    ~CRiffStream();
    CRiffStream(const CRiffStream&) = delete;
    CRiffStream& operator=(const CRiffStream&) = delete;

    std::size_t Read(void* destination, std::size_t bytes);
    bool Seek(std::size_t position);
    std::size_t Tell() const { return m_Position; }
    std::size_t Size() const { return m_Size; }

private:
    const BYTE* m_pData = nullptr;
    FILE* m_pFile = nullptr;
    std::size_t m_Size = 0;
    std::size_t m_Position = 0;
};

// Reads the RIFF/WAVE header up to the end of the "fmt " chunk into riffChunk and format
// (18 bytes plus the extra bytes). E_FAIL with a log line on anything unexpected.
HRESULT ReadMMIO(CRiffStream* stream, MMCKINFO* riffChunk, std::vector<BYTE>* format);

class CWaveSoundRead : public CSoundRead {
public:
    HRESULT Open(UINT resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT maxBytes, BYTE* destination, UINT* bytesRead) override;
    HRESULT Close() override;
    UINT GetSize() override { return m_ckIn.cksize; }
    void GetFormat(WAVEFORMATEX* out) override;
    UINT GetRemainingSamples() override { return 0; }

private:
    std::vector<BYTE> m_Format;
    std::unique_ptr<CRiffStream> m_pStream;
    // The "data" chunk; its size counts the bytes not yet read.
    MMCKINFO m_ckIn;
    MMCKINFO m_ckInRiff;
};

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
