// Ogg Vorbis decoding through vorbisfile, from a built-in resource's memory or from a file.
#include "Audio/OggSoundRead.h"

#include "Audio/SoundResource.h"
#include "Platform/System/OutsideFile.h"
#include "Utils/Log.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int kMaxBytesPerDecode = 4096;

}  // namespace

size_t OggMemoryRead(void* buffer, size_t elementSize, size_t count, void* source)
{
    auto* memory = static_cast<OggMemorySource*>(source);
    if (memory->position < 0 || memory->position >= memory->size)
        return 0;
    const size_t left = static_cast<size_t>(memory->size - memory->position);
    const size_t bytes = std::min(elementSize * count, left);
    std::memcpy(buffer, memory->data + memory->position, bytes);
    memory->position += static_cast<long>(bytes);
    return bytes;
}

int OggMemorySeek(void* source, ogg_int64_t offset, int whence)
{
    auto* memory = static_cast<OggMemorySource*>(source);
    ogg_int64_t position = memory->position;
    if (whence == SEEK_SET)
        position = offset;
    else if (whence == SEEK_CUR)
        position += offset;
    else if (whence == SEEK_END)
        position = memory->size + offset;
    // Reads past the end deliver nothing; a position before the start is refused.
    if (position < 0)
        return -1;
    memory->position = static_cast<long>(std::min<ogg_int64_t>(position, memory->size));
    return 0;
}

int OggMemoryClose(void*)
{
    return 0;
}

long OggMemoryTell(void* source)
{
    return static_cast<OggMemorySource*>(source)->position;
}

COggSoundRead::COggSoundRead() : m_Decoder{}, m_Format{} {}

COggSoundRead::~COggSoundRead()
{
    Close();
}

HRESULT COggSoundRead::Open(UINT resourceId, const char* name)
{
    Close();
    SoundResourceBytes resource;
    if (FindSoundResource(resourceId, name, &resource)) {
        if (!resource.data) {
            LogPrint(&g_Log, "  CCOggSoundRead::LockResource error: returned NULL\n");
            return E_FAIL;
        }
        m_bFromResource = true;
        m_Memory = OggMemorySource{resource.data, static_cast<long>(resource.size), 0};
        const ov_callbacks callbacks = {OggMemoryRead, OggMemorySeek, OggMemoryClose,
                                        OggMemoryTell};
        const int result = ov_open_callbacks(&m_Memory, &m_Decoder, nullptr, 0, callbacks);
        if (result < 0) {
            LogPrint(&g_Log, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n",
                     result);
            return E_FAIL;
        }
    } else {
        // Decoded piece by piece, so a file of any length is taken (long music among them).
        bool refused = false;
        m_pFile =
            OpenSoundFile("COggSoundRead::Open", name, Platform::kNoOutsideFileLimit, &refused);
        if (!m_pFile) {
            if (!refused)
                LogPrint(&g_Log, "  CCOggSoundRead::Open error: fopen call failed\n");
            return E_FAIL;
        }
        const int result = ov_open(m_pFile, &m_Decoder, nullptr, 0);
        if (result < 0) {
            LogPrint(&g_Log, "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
            // vorbisfile only owns the file once it has accepted it.
            std::fclose(m_pFile);
            m_pFile = nullptr;
            return E_FAIL;
        }
    }
    m_bDecoderOpen = true;
    const vorbis_info* info = ov_info(&m_Decoder, -1);
    const auto channels = static_cast<WORD>(info ? info->channels : 0);
    const auto rate = static_cast<DWORD>(info ? info->rate : 0);
    const auto blockAlign = static_cast<WORD>(2 * channels);
    m_Format = WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, blockAlign * rate, blockAlign, 16, 0};
    const ogg_int64_t samples = ov_pcm_total(&m_Decoder, -1);
    // Clamped rather than wrapped: a stream of more than 4 GiB of PCM must not look short.
    m_Size = static_cast<UINT>(
        std::clamp<ogg_int64_t>(static_cast<ogg_int64_t>(blockAlign) * samples, 0, UINT_MAX));
    return S_OK;
}

HRESULT COggSoundRead::Reset()
{
    m_Memory.position = 0;
    if (m_pFile)
        std::fseek(m_pFile, 0, SEEK_SET);
    if (m_bDecoderOpen)
        ov_raw_seek(&m_Decoder, 0);
    return S_OK;
}

HRESULT COggSoundRead::Read(UINT maxBytes, BYTE* destination, UINT* bytesRead)
{
    *bytesRead = 0;
    if (!m_bDecoderOpen)
        return E_FAIL;
    while (*bytesRead < maxBytes) {
        int stream = 0;
        const int wanted =
            static_cast<int>(std::min<UINT>(maxBytes - *bytesRead, kMaxBytesPerDecode));
        const long result = ov_read(&m_Decoder, reinterpret_cast<char*>(destination + *bytesRead),
                                    wanted, 0, 2, 1, &stream);
        if (result == 0)
            break;
        if (result < 0) {
            LogPrint(&g_Log, "  COggSoundRead::Read error: error in the stream\n");
            return E_FAIL;
        }
        *bytesRead += static_cast<UINT>(result);
    }
    return S_OK;
}

HRESULT COggSoundRead::Close()
{
    if (m_bDecoderOpen) {
        // Closes a file that ov_open accepted.
        ov_clear(&m_Decoder);
        m_bDecoderOpen = false;
    }
    m_Decoder = OggVorbis_File{};
    m_pFile = nullptr;
    m_bFromResource = false;
    m_Memory = OggMemorySource{};
    return S_OK;
}

UINT COggSoundRead::GetRemainingSamples()
{
    if (!m_bDecoderOpen)
        return 0;
    const ogg_int64_t left = ov_pcm_total(&m_Decoder, -1) - ov_pcm_tell(&m_Decoder);
    return static_cast<UINT>(std::clamp<ogg_int64_t>(left, 0, UINT_MAX));
}

float COggSoundRead::GetDuration()
{
    return m_bDecoderOpen ? static_cast<float>(ov_time_total(&m_Decoder, -1)) : 0.0f;
}

float COggSoundRead::GetPosition()
{
    return m_bDecoderOpen ? static_cast<float>(ov_time_tell(&m_Decoder)) : 0.0f;
}
