// RIFF/WAVE reading. Chunk sizes come from the file, so every size is checked against the bytes
// actually present before it is used to read or allocate.
#include "Audio/WaveSoundRead.h"

#include "Audio/SoundResource.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr DWORD MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<DWORD>(static_cast<BYTE>(a)) |
           static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(c)) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

constexpr DWORD kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr DWORD kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr DWORD kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr DWORD kData = MakeFourCC('d', 'a', 't', 'a');
constexpr std::size_t kPcmWaveFormatSize = 16;
// RIFF sizes are 32-bit: no wave file holds more.
constexpr std::uint64_t kMaxWaveFileBytes = UINT32_MAX;

// The chunk reader's result codes (those of the multimedia-file functions).
constexpr unsigned kErrCannotSeek = 0x107;
constexpr unsigned kErrChunkNotFound = 0x109;

DWORD ReadDword(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

// Reads the chunk header at the stream's position; RIFF chunks also give their form type.
unsigned DescendHere(CRiffStream* stream, MMCKINFO* chunk)
{
    BYTE header[8];
    if (stream->Read(header, 8) != 8)
        return kErrChunkNotFound;
    chunk->ckid = ReadDword(header);
    chunk->cksize = ReadDword(header + 4);
    chunk->fccType = 0;
    chunk->dwDataOffset = static_cast<DWORD>(stream->Tell());
    if (chunk->ckid == kRiff) {
        BYTE type[4];
        if (stream->Read(type, 4) != 4)
            return kErrChunkNotFound;
        chunk->fccType = ReadDword(type);
    }
    return 0;
}

// Finds the chunk with the id inside parent, from the stream's position on; the stream is left
// at the chunk's data.
unsigned DescendFind(CRiffStream* stream, const MMCKINFO& parent, DWORD id, MMCKINFO* chunk)
{
    // A parent that claims more than the file holds is searched to the end of the file.
    const std::size_t end = std::min<std::size_t>(
        stream->Size(), static_cast<std::size_t>(parent.dwDataOffset) + parent.cksize);
    while (stream->Tell() + 8 <= end) {
        if (DescendHere(stream, chunk) != 0)
            return kErrChunkNotFound;
        if (chunk->ckid == id) {
            stream->Seek(chunk->dwDataOffset);
            return 0;
        }
        const std::size_t next =
            static_cast<std::size_t>(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
        if (next > end || !stream->Seek(next))
            return kErrChunkNotFound;
    }
    return kErrChunkNotFound;
}

}  // namespace

CRiffStream::CRiffStream(FILE* file) : m_pFile(file)
{
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        m_Size = size > 0 ? static_cast<std::size_t>(size) : 0;
    }
    std::fseek(file, 0, SEEK_SET);
}

CRiffStream::~CRiffStream()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

std::size_t CRiffStream::Read(void* destination, std::size_t bytes)
{
    bytes = std::min(bytes, m_Size - std::min(m_Position, m_Size));
    if (bytes == 0)
        return 0;
    std::size_t got = bytes;
    if (m_pFile)
        got = std::fread(destination, 1, bytes, m_pFile);
    else
        std::memcpy(destination, m_pData + m_Position, bytes);
    m_Position += got;
    return got;
}

bool CRiffStream::Seek(std::size_t position)
{
    if (position > m_Size)
        return false;
    if (m_pFile && std::fseek(m_pFile, static_cast<long>(position), SEEK_SET) != 0)
        return false;
    m_Position = position;
    return true;
}

HRESULT ReadMMIO(CRiffStream* stream, MMCKINFO* riffChunk, std::vector<BYTE>* format)
{
    format->clear();
    if (const unsigned result = DescendHere(stream, riffChunk); result != 0) {
        LogPrint(&g_Log, "  ReadMMIO error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    if (riffChunk->ckid != kRiff || riffChunk->fccType != kWave) {
        LogPrint(&g_Log, "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }
    MMCKINFO ckIn;
    if (const unsigned result = DescendFind(stream, *riffChunk, kFmt, &ckIn); result != 0) {
        LogPrint(&g_Log, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", result);
        return E_FAIL;
    }
    if (ckIn.cksize < kPcmWaveFormatSize) {
        LogPrint(&g_Log, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    BYTE pcmFormat[kPcmWaveFormatSize];
    if (stream->Read(pcmFormat, kPcmWaveFormatSize) != kPcmWaveFormatSize) {
        LogPrint(&g_Log, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    WORD extraBytes = 0;
    const WORD tag = static_cast<WORD>(pcmFormat[0] | pcmFormat[1] << 8);
    if (tag != WAVE_FORMAT_PCM) {
        BYTE count[2];
        if (stream->Read(count, 2) != 2) {
            LogPrint(&g_Log, "  ReadMMIO error: mmioRead returned != size of WORD\n");
            return E_FAIL;
        }
        extraBytes = static_cast<WORD>(count[0] | count[1] << 8);
    }
    std::vector<BYTE> built(sizeof(WAVEFORMATEX) + extraBytes);
    std::memcpy(built.data(), pcmFormat, kPcmWaveFormatSize);
    built[16] = static_cast<BYTE>(extraBytes & 0xFF);
    built[17] = static_cast<BYTE>(extraBytes >> 8);
    if (extraBytes != 0 &&
        stream->Read(built.data() + sizeof(WAVEFORMATEX), extraBytes) != extraBytes) {
        LogPrint(&g_Log, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
        return E_FAIL;
    }
    const std::size_t fmtEnd =
        static_cast<std::size_t>(ckIn.dwDataOffset) + ckIn.cksize + (ckIn.cksize & 1);
    if (!stream->Seek(std::min(fmtEnd, stream->Size()))) {
        LogPrint(&g_Log, "  ReadMMIO error: mmioAscend returned %x\n", kErrCannotSeek);
        return E_FAIL;
    }
    *format = std::move(built);
    return S_OK;
}

HRESULT CWaveSoundRead::Open(UINT resourceId, const char* name)
{
    m_Format.clear();
    m_pStream.reset();
    SoundResourceBytes resource;
    bool refused = false;
    if (FindSoundResource(resourceId, name, &resource)) {
        m_pStream = std::make_unique<CRiffStream>(resource.data, resource.size);
    } else if (FILE* file =
                   OpenSoundFile("CWaveSoundRead::Open", name, kMaxWaveFileBytes, &refused)) {
        m_pStream = std::make_unique<CRiffStream>(file);
    } else {
        if (!refused)
            LogPrint(&g_Log, "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    if (const HRESULT result = ReadMMIO(m_pStream.get(), &m_ckInRiff, &m_Format); FAILED(result)) {
        m_pStream.reset();
        return result;
    }
    return Reset();
}

HRESULT CWaveSoundRead::Reset()
{
    m_ckIn = MMCKINFO{};
    if (!m_pStream || !m_pStream->Seek(static_cast<std::size_t>(m_ckInRiff.dwDataOffset) + 4)) {
        LogPrint(&g_Log, "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    if (const unsigned result = DescendFind(m_pStream.get(), m_ckInRiff, kData, &m_ckIn);
        result != 0) {
        m_ckIn = MMCKINFO{};
        LogPrint(&g_Log, "  WaveStartDataRead error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    // A truncated file delivers the data it has.
    const std::size_t present = m_pStream->Size() - m_ckIn.dwDataOffset;
    if (m_ckIn.cksize > present) {
        LogPrint(&g_Log, "  WaveStartDataRead warning: data chunk of %u bytes holds only %zu\n",
                 m_ckIn.cksize, present);
        m_ckIn.cksize = static_cast<DWORD>(present);
    }
    return S_OK;
}

HRESULT CWaveSoundRead::Read(UINT maxBytes, BYTE* destination, UINT* bytesRead)
{
    *bytesRead = 0;
    if (!m_pStream)
        return E_FAIL;
    const UINT n = std::min<UINT>(maxBytes, m_ckIn.cksize);
    m_ckIn.cksize -= n;
    if (m_pStream->Read(destination, n) != n) {
        LogPrint(&g_Log, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
        return E_FAIL;
    }
    *bytesRead = n;
    return S_OK;
}

HRESULT CWaveSoundRead::Close()
{
    m_pStream.reset();
    return S_OK;
}

void CWaveSoundRead::GetFormat(WAVEFORMATEX* out)
{
    std::memset(out, 0, sizeof(WAVEFORMATEX));
    if (m_Format.size() >= sizeof(WAVEFORMATEX))
        std::memcpy(out, m_Format.data(), sizeof(WAVEFORMATEX));
}
