#include "Audio/MediaSoundRead.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

HRESULT CMediaSoundRead::Open(UINT, const char* name)
{
    return m_Decoder.Open(name) ? S_OK : E_FAIL;
}

HRESULT CMediaSoundRead::Reset()
{
    return m_Decoder.Rewind() ? S_OK : E_FAIL;
}

HRESULT CMediaSoundRead::Read(UINT maxBytes, BYTE* destination, UINT* bytesRead)
{
    *bytesRead = 0;
    if (!m_Decoder.IsOpen())
        return E_FAIL;
    *bytesRead = static_cast<UINT>(m_Decoder.Read(destination, maxBytes));
    return S_OK;
}

HRESULT CMediaSoundRead::Close()
{
    m_Decoder.Close();
    return S_OK;
}

UINT CMediaSoundRead::GetSize()
{
    const double bytes =
        m_Decoder.GetDuration() * m_Decoder.GetSampleRate() * m_Decoder.GetChannels() * 2.0;
    return static_cast<UINT>(std::clamp(bytes, 0.0, static_cast<double>(UINT_MAX)));
}

void CMediaSoundRead::GetFormat(WAVEFORMATEX* out)
{
    const auto channels = static_cast<WORD>(m_Decoder.GetChannels());
    const auto rate = static_cast<DWORD>(m_Decoder.GetSampleRate());
    const auto blockAlign = static_cast<WORD>(2 * channels);
    *out = WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, blockAlign * rate, blockAlign, 16, 0};
}

UINT CMediaSoundRead::GetRemainingSamples()
{
    if (m_Decoder.IsAtEnd())
        return 0;
    // The decoder finds the end only by reaching it: until then at least one sample is left.
    const double left =
        (m_Decoder.GetDuration() - m_Decoder.GetPosition()) * m_Decoder.GetSampleRate();
    return static_cast<UINT>(std::clamp(std::floor(left), 1.0, static_cast<double>(UINT_MAX)));
}

float CMediaSoundRead::GetDuration()
{
    return static_cast<float>(m_Decoder.GetDuration());
}

float CMediaSoundRead::GetPosition()
{
    return static_cast<float>(m_Decoder.GetPosition());
}
