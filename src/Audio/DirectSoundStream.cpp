#include "Audio/DirectSoundStream.h"

#include "Audio/DirectSoundOutput.h"
#include "Utils/Log.h"

#include <cstring>
#include <vector>

namespace {

constexpr DWORD kRingSeconds = 3;
constexpr DWORD kWatchdogMilliseconds = 50;

}  // namespace

DWORD RingFreeBytes(DWORD ringSize, DWORD writeOffset, DWORD playCursor)
{
    if (writeOffset > playCursor)
        return ringSize - writeOffset + playCursor;
    if (writeOffset < playCursor)
        return playCursor - writeOffset;
    return ringSize;
}

DirectSoundStream::~DirectSoundStream()
{
    EndThread();
    if (m_pSoundBuffer)
        m_pSoundBuffer->Release();
}

bool DirectSoundStream::Init(IDirectSound8* device, const WAVEFORMATEX& format)
{
    if (!device)
        return false;
    std::lock_guard lock(m_Mutex);
    m_Format = format;
    m_Format.cbSize = 0;
    const DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                            DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY |
                                DSBCAPS_GETCURRENTPOSITION2,
                            kRingSeconds * format.nAvgBytesPerSec,
                            0,
                            &m_Format,
                            DS3DALG_DEFAULT};
    HRESULT hr = device->CreateSoundBuffer(&desc, &m_pSoundBuffer, nullptr);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "pDirectSound->CreateSoundBuffer FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_Caps.dwSize = sizeof(DSBCAPS);
    hr = m_pSoundBuffer->GetCaps(&m_Caps);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "m_pSoundBuffer->GetCaps FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_State = Stopped;
    return true;
}

DWORD DirectSoundStream::GetAvailableSizeLocked()
{
    if (!m_pSoundBuffer)
        return 0;
    DWORD playCursor = 0;
    const HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&playCursor, nullptr);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n",
                 static_cast<unsigned>(hr));
        return 0;
    }
    return RingFreeBytes(m_Caps.dwBufferBytes, m_WriteOffset, playCursor);
}

DWORD DirectSoundStream::GetAvailableSize()
{
    std::lock_guard lock(m_Mutex);
    return GetAvailableSizeLocked();
}

bool DirectSoundStream::AddSoundData(const BYTE* data, DWORD size)
{
    std::lock_guard lock(m_Mutex);
    if (!m_pSoundBuffer || !data || size == 0)
        return false;
    if (size > GetAvailableSizeLocked()) {
        LogPrint(&g_Log, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* region1 = nullptr;
    void* region2 = nullptr;
    DWORD bytes1 = 0;
    DWORD bytes2 = 0;
    HRESULT hr = m_pSoundBuffer->Lock(m_WriteOffset, size, &region1, &bytes1, &region2, &bytes2, 0);
    if (hr == DSERR_BUFFERLOST) {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(0, size, &region1, &bytes1, &region2, &bytes2,
                                  DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr)) {
        LogPrint(&g_Log, "m_pSoundBuffer->Lock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    std::memcpy(region1, data, bytes1);
    if (region2 && bytes2)
        std::memcpy(region2, data + bytes1, bytes2);
    hr = m_pSoundBuffer->Unlock(region1, bytes1, region2, bytes2);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "m_pSoundBuffer->Unlock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_WriteOffset = (m_WriteOffset + size) % m_Caps.dwBufferBytes;
    m_BytesWritten += size;
    return true;
}

bool DirectSoundStream::AddSilence()
{
    const auto bytes = static_cast<DWORD>(static_cast<float>(m_Format.nAvgBytesPerSec) * 0.1f);
    // Whole sample frames only: the ring is played frame by frame.
    const std::vector<BYTE> silence(bytes - bytes % std::max<WORD>(m_Format.nBlockAlign, 1), 0);
    return AddSoundData(silence.data(), static_cast<DWORD>(silence.size()));
}

bool DirectSoundStream::Play()
{
    {
        std::lock_guard lock(m_Mutex);
        if (!m_pSoundBuffer) {
            LogPrint(&g_Log, "DirectSoundStream == Can't play!\n");
            return false;
        }
        const HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        if (FAILED(hr)) {
            LogPrint(&g_Log, "m_pSoundBuffer->Play FAILED: %x\n", static_cast<unsigned>(hr));
            return false;
        }
        m_bEndReached = false;
        m_State = Playing;
    }
    Resume();
    return true;
}

bool DirectSoundStream::StopLocked()
{
    if (!m_pSoundBuffer || m_State != Playing)
        return false;
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr)) {
        LogPrint(&g_Log, "m_pSoundBuffer->Stop FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n",
                 static_cast<unsigned>(hr));
        return false;
    }
    m_WriteOffset = 0;
    m_BytesWritten = 0;
    m_State = Stopped;
    return true;
}

bool DirectSoundStream::Stop()
{
    std::lock_guard lock(m_Mutex);
    return StopLocked();
}

bool DirectSoundStream::SetVolume(int percent)
{
    std::lock_guard lock(m_Mutex);
    if (!m_pSoundBuffer)
        return false;
    if (m_bMuted) {
        m_SavedVolume = percent;
        return true;
    }
    const HRESULT hr = m_pSoundBuffer->SetVolume(PercentToMillibels(percent));
    if (FAILED(hr)) {
        LogPrint(&g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

int DirectSoundStream::GetVolumeLocked()
{
    if (!m_pSoundBuffer)
        return 0;
    LONG volume = 0;
    const HRESULT hr = m_pSoundBuffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "m_pSoundBuffer->GetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    return VolumeToPercent(volume);
}

int DirectSoundStream::GetVolume()
{
    std::lock_guard lock(m_Mutex);
    return GetVolumeLocked();
}

void DirectSoundStream::ToggleMute()
{
    std::lock_guard lock(m_Mutex);
    if (!m_pSoundBuffer)
        return;
    LONG millibels = DSBVOLUME_MIN;
    if (!m_bMuted) {
        m_SavedVolume = GetVolumeLocked();
        m_bMuted = true;
    } else {
        m_bMuted = false;
        millibels = PercentToMillibels(m_SavedVolume);
    }
    const HRESULT hr = m_pSoundBuffer->SetVolume(millibels);
    if (FAILED(hr))
        LogPrint(&g_Log, "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
}

bool DirectSoundStream::IsPlaying()
{
    std::lock_guard lock(m_Mutex);
    return m_pSoundBuffer && m_State == Playing;
}

bool DirectSoundStream::HasEndReached()
{
    std::lock_guard lock(m_Mutex);
    return m_bEndReached;
}

bool DirectSoundStream::HasFinished()
{
    std::lock_guard lock(m_Mutex);
    return m_bEndReached && m_State != Playing;
}

DWORD DirectSoundStream::GetBufferSize()
{
    std::lock_guard lock(m_Mutex);
    return m_Caps.dwBufferBytes;
}

void DirectSoundStream::GetFormat(WAVEFORMATEX* out)
{
    std::memset(out, 0, sizeof(WAVEFORMATEX));
    std::lock_guard lock(m_Mutex);
    if (!m_pSoundBuffer)
        return;
    const HRESULT hr = m_pSoundBuffer->GetFormat(out, sizeof(WAVEFORMATEX), nullptr);
    if (FAILED(hr))
        LogPrint(&g_Log, "m_pSoundBuffer->GetFormat FAILED: %x\n", static_cast<unsigned>(hr));
}

DWORD DirectSoundStream::Run()
{
    {
        std::lock_guard lock(m_Mutex);
        if (!m_pSoundBuffer)
            return 1;
    }
    for (;;) {
        bool parked = false;
        {
            std::lock_guard lock(m_Mutex);
            if (m_State == Playing) {
                // The ring's own count of bytes played, not an estimate from the clock: a ring
                // that started late or stalled is never cut short.
                ULONGLONG played = 0;
                m_pSoundBuffer->GetPlayedBytes(&played);
                if (!m_bEndReached && played >= m_BytesWritten) {
                    m_bEndReached = true;
                    StopLocked();
                }
            } else {
                parked = true;
            }
        }
        if (parked ? !Park() : !Wait(kWatchdogMilliseconds))
            return 0;
    }
}
