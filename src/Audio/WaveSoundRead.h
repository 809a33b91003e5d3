// The RIFF/WAVE reader, with our own chunk reader (the format chunk is taken over as it
// stands).
#pragma once

#include "Audio/SoundRead.h"

#include <cstdio>
#include <memory>
#include <vector>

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
