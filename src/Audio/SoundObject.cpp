#include "Audio/SoundObject.h"

#include "Audio/OggSoundRead.h"
#include "Audio/WaveSoundRead.h"
#include "Objects/Object.h"
#include "Platform/System/Clock.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

using Platform::Sound::GetErrorName;

namespace {

constexpr UINT kFillChunkBytes = 100000;
// A buffer that will not come back is given up after this many tries (10 ms apart when lost).
constexpr int kMaxRestoreAttempts = 100;

std::vector<SoundObject*> g_SoundObjects;
SoundObject::CLoadingProgressHandler* g_pLoadingProgressHandler = nullptr;
SoundObject::CDistanceCurve* g_pDefaultDistanceCurve = nullptr;

std::unique_ptr<CSoundRead> MakeReader(int readerKind)
{
    if (readerKind == 0)
        return std::make_unique<CWaveSoundRead>();
    if (readerKind == 1)
        return std::make_unique<COggSoundRead>();
    return nullptr;
}

float Distance(const SoundVector& a, const SoundVector& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

void SetLoadingProgressHandler(SoundObject::CLoadingProgressHandler* handler)
{
    g_pLoadingProgressHandler = handler;
}

void SetDefaultDistanceCurve(SoundObject::CDistanceCurve* curve)
{
    g_pDefaultDistanceCurve = curve;
}

SoundObject::SoundObject()
{
    g_SoundObjects.push_back(this);
}

SoundObject::~SoundObject()
{
    std::erase(g_SoundObjects, this);
    ReleaseBuffers();
}

const std::vector<SoundObject*>& SoundObject::GetSoundObjects()
{
    return g_SoundObjects;
}

void SoundObject::ReleaseBuffers()
{
    m_pReader.reset();
    if (m_pDS3DBuffer) {
        m_pDS3DBuffer->Release();
        m_pDS3DBuffer = nullptr;
    }
    if (m_pDSBuffer) {
        m_pDSBuffer->Release();
        m_pDSBuffer = nullptr;
    }
}

HRESULT SoundObject::Create(UINT resourceId, const char* fileName, int readerKind, bool is3D,
                            bool controlFrequency)
{
    if (!g_pDS) {
        LogPrint(&g_Log, "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    m_Name = fileName && *fileName ? fileName : "Sound id " + std::to_string(resourceId);
    const HRESULT hr = CreateStaticBuffer(resourceId, fileName, readerKind, is3D, controlFrequency);
    if (FAILED(hr))
        return hr;
    FillBuffer();
    m_pReader->Close();
    return S_OK;
}

HRESULT SoundObject::CreateStaticBuffer(UINT resourceId, const char* fileName, int readerKind,
                                        bool is3D, bool controlFrequency)
{
    if (!g_pDS || !g_pDSListener) {
        LogPrint(&g_Log,
                 "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    ReleaseBuffers();
    m_pReader = MakeReader(readerKind);
    if (!m_pReader)
        return E_FAIL;
    HRESULT hr = m_pReader->Open(resourceId, fileName);
    if (FAILED(hr))
        return hr;

    WAVEFORMATEX format;
    m_pReader->GetFormat(&format);
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                      DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 |
                          (is3D ? DSBCAPS_CTRL3D : 0u) |
                          (controlFrequency ? DSBCAPS_CTRLFREQUENCY : 0u),
                      m_pReader->GetSize(),
                      0,
                      &format,
                      DS3DALG_DEFAULT};
    hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr)) {
        LogPrint(&g_Log,
                 "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s "
                 "returned %s\n",
                 m_Name.c_str(), GetErrorName(hr));
        return hr;
    }
    // The buffer holds whole sample frames; its own size is what gets filled and played.
    DSBCAPS caps{sizeof(DSBCAPS), 0, 0, 0, 0};
    m_pDSBuffer->GetCaps(&caps);
    m_BufferSize = caps.dwBufferBytes;
    m_Duration = format.nAvgBytesPerSec
                     ? static_cast<float>(m_BufferSize) / static_cast<float>(format.nAvgBytesPerSec)
                     : 0.0f;
    m_pDSBuffer->GetFrequency(&m_Frequency);

    if (is3D) {
        if (hr == DS_NO_VIRTUALIZATION)
            LogPrint(&g_Log, "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer "
                             "returned DS_NO_VIRTUALIZATION\n");
        hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer,
                                         reinterpret_cast<void**>(&m_pDS3DBuffer));
        if (FAILED(hr)) {
            LogPrint(&g_Log,
                     "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned "
                     "%s\n",
                     m_Name.c_str(), GetErrorName(hr));
            return hr;
        }
        m_3DParameters.dwSize = sizeof(DS3DBUFFER);
        hr = m_pDS3DBuffer->GetAllParameters(&m_3DParameters);
        if (FAILED(hr))
            LogPrint(&g_Log,
                     "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s "
                     "returned %s\n",
                     m_Name.c_str(), GetErrorName(hr));
        m_3DParameters.dwMode = DS3DMODE_NORMAL;
        hr = m_pDS3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
        if (FAILED(hr))
            LogPrint(&g_Log,
                     "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s "
                     "returned %s\n",
                     m_Name.c_str(), GetErrorName(hr));
        if (g_pDefaultDistanceCurve)
            m_pDistanceCurve = g_pDefaultDistanceCurve;
    }
    return S_OK;
}

UINT SoundObject::GetLoadingUnits(UINT resourceId, const char* fileName, int readerKind)
{
    const std::unique_ptr<CSoundRead> pReader = MakeReader(readerKind);
    if (!pReader || FAILED(pReader->Open(resourceId, fileName)))
        return 0;
    const UINT size = pReader->GetSize();
    pReader->Close();
    return size / kFillChunkBytes + (size % kFillChunkBytes != 0 ? 1 : 0);
}

HRESULT SoundObject::FillBuffer()
{
    if (!m_pReader || !m_pDSBuffer)
        return E_FAIL;
    const UINT size = m_pReader->GetSize();
    std::vector<BYTE> data(size);
    UINT offset = 0;
    while (offset < size) {
        UINT got = 0;
        const HRESULT hr =
            m_pReader->Read(std::min(kFillChunkBytes, size - offset), data.data() + offset, &got);
        if (FAILED(hr))
            return hr;
        // A reader that delivers less than it announced leaves silence behind its data.
        if (got == 0)
            break;
        offset += got;
        if (g_pLoadingProgressHandler)
            g_pLoadingProgressHandler->OnLoadingProgress(0, 0);
    }
    m_pReader->Reset();

    void* region1 = nullptr;
    void* region2 = nullptr;
    DWORD bytes1 = 0;
    DWORD bytes2 = 0;
    const HRESULT hr = m_pDSBuffer->Lock(0, m_BufferSize, &region1, &bytes1, &region2, &bytes2, 0);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n",
                 m_Name.c_str(), GetErrorName(hr));
        return hr;
    }
    std::memcpy(region1, data.data(), std::min<std::size_t>(bytes1, data.size()));
    m_pDSBuffer->Unlock(region1, bytes1, region2, bytes2);
    return S_OK;
}

HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pDSBuffer)
        return S_OK;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrint(&g_Log,
                 "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned "
                 "%s\n",
                 m_Name.c_str(), GetErrorName(hr));
        return hr;
    }
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;
    for (int attempt = 0;; ++attempt) {
        hr = m_pDSBuffer->Restore();
        if (SUCCEEDED(hr))
            break;
        if (attempt + 1 >= kMaxRestoreAttempts)
            return hr;
        if (hr == DSERR_BUFFERLOST)
            Platform::Sleep(10);
    }
    hr = FillBuffer();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT SoundObject::StartPlay(DWORD playFlags)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogPrint(&g_Log,
                 "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                 m_Name.c_str(), GetErrorName(hr));
        return hr;
    }
    if (m_bSilenced || (status & DSBSTATUS_PLAYING)) {
        SetPlayPosition(0.0f);
    } else {
        hr = m_pDSBuffer->Play(0, 0, playFlags);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT SoundObject::PlayBuffer(bool loop)
{
    const HRESULT hr = StartPlay(loop ? DSBPLAY_LOOPING : 0);
    if (FAILED(hr))
        return hr;
    m_PlayCount = 1;
    m_bLooping = loop;
    m_bPlaying = true;
    return S_OK;
}

HRESULT SoundObject::PlayBufferCount(int count)
{
    const HRESULT hr = StartPlay(0);
    if (FAILED(hr))
        return hr;
    m_PlayCount = count;
    m_bLooping = false;
    m_bPlaying = true;
    return S_OK;
}

HRESULT SoundObject::Stop()
{
    if (!m_pDSBuffer)
        return E_FAIL;
    if (!m_bSilenced) {
        const HRESULT hr = m_pDSBuffer->Stop();
        if (FAILED(hr))
            return hr;
    }
    m_bPlaying = false;
    m_bSilenced = false;
    return m_pDSBuffer->SetCurrentPosition(0);
}

bool SoundObject::IsPlaying()
{
    if (!m_pDSBuffer)
        return false;
    if (m_bPlaying && m_bSilenced)
        return true;
    DWORD status = 0;
    m_pDSBuffer->GetStatus(&status);
    return (status & DSBSTATUS_PLAYING) != 0;
}

HRESULT SoundObject::SetVolume(unsigned percent)
{
    m_Volume = percent;
    if (!m_pDSBuffer)
        return E_FAIL;
    unsigned effective = percent;
    if (m_VolumeLow != 0 || m_VolumeHigh != 100)
        effective = static_cast<unsigned>(std::trunc(
            static_cast<float>(percent) * 0.01f * static_cast<float>(m_VolumeHigh - m_VolumeLow) +
            static_cast<float>(m_VolumeLow)));
    if (m_pDistanceCurve)
        effective =
            static_cast<unsigned>(std::trunc(static_cast<float>(effective) * m_DistanceFactor));
    if (m_bMuted)
        return E_FAIL;
    const HRESULT hr = m_pDSBuffer->SetVolume(
        PercentToMillibels(static_cast<int>(std::min<unsigned>(effective, INT_MAX))));
    if (FAILED(hr))
        LogPrint(&g_Log, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n",
                 m_Name.c_str(), GetErrorName(hr));
    return hr;
}

int SoundObject::GetVolume()
{
    if (!m_pDSBuffer)
        return 0;
    LONG volume = 0;
    const HRESULT hr = m_pDSBuffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n",
                 m_Name.c_str(), GetErrorName(hr));
        return 0;
    }
    return VolumeToPercent(volume);
}

void SoundObject::ToggleMute()
{
    if (m_bMuted) {
        m_bMuted = false;
        SetVolume(m_Volume);
        return;
    }
    if (m_pDSBuffer)
        m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_bMuted = true;
}

void SoundObject::ToggleMuteAll()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->ToggleMute();
}

void SoundObject::SendPosition()
{
    if (!m_pDS3DBuffer)
        return;
    const DSVECTOR position = ToDirectSound(m_Position);
    m_3DParameters.vPosition = position;
    m_pDS3DBuffer->SetPosition(position.x, position.y, position.z, DS3D_IMMEDIATE);
}

void SoundObject::SetPosition(const SoundVector& position)
{
    m_Position = position;
    SendPosition();
}

HRESULT SoundObject::SendDistances(bool logFailure)
{
    const bool curve = m_pDistanceCurve != nullptr;
    m_3DParameters.dwSize = sizeof(DS3DBUFFER);
    m_3DParameters.flMinDistance = curve ? FLT_MAX : m_MinDistance;
    m_3DParameters.flMaxDistance = curve ? FLT_MAX : m_MaxDistance;
    if (!m_pDS3DBuffer)
        return E_FAIL;
    const HRESULT hr = m_pDS3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
    if (FAILED(hr) && logFailure)
        LogPrint(&g_Log,
                 "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                 m_Name.c_str(), GetErrorName(hr));
    return hr;
}

HRESULT SoundObject::SetObjectProperties(const SoundVector* position, const SoundVector* velocity,
                                         float minDistance, float maxDistance)
{
    m_Position = *position;
    m_3DParameters.vPosition = ToDirectSound(*position);
    m_3DParameters.vVelocity = ToDirectSound(*velocity);
    m_MinDistance = std::max(minDistance, FLT_EPSILON);
    m_MaxDistance = maxDistance;
    return SendDistances(true);
}

HRESULT SoundObject::SetDistances(float minDistance, float maxDistance)
{
    if (m_pDS3DBuffer) {
        m_pDS3DBuffer->GetPosition(&m_3DParameters.vPosition);
        m_pDS3DBuffer->GetVelocity(&m_3DParameters.vVelocity);
    }
    m_MinDistance = std::max(minDistance, FLT_EPSILON);
    m_MaxDistance = maxDistance;
    return SendDistances(true);
}

void SoundObject::SetDistancesFrom(const DS3DBUFFER* source)
{
    m_MinDistance = std::max(source->flMinDistance, FLT_EPSILON);
    m_MaxDistance = source->flMaxDistance;
    SendDistances(false);
}

HRESULT SoundObject::SetPlayPosition(float seconds)
{
    if (!m_pDS3DBuffer || !(seconds < m_Duration))
        return E_FAIL;
    const auto cursor =
        static_cast<DWORD>(std::trunc(seconds / m_Duration * static_cast<float>(m_BufferSize)));
    const HRESULT hr = m_pDSBuffer->SetCurrentPosition(cursor);
    if (m_bSilenced) {
        m_PausedPosition = seconds;
        m_PauseTime = Platform::timeGetTime();
    }
    return hr;
}

float SoundObject::GetPlayPosition()
{
    if (!m_pDS3DBuffer || m_BufferSize == 0)
        return -1.0f;
    DWORD cursor = 0;
    if (FAILED(m_pDSBuffer->GetCurrentPosition(&cursor, nullptr)))
        return -1.0f;
    return static_cast<float>(cursor) / static_cast<float>(m_BufferSize) * m_Duration;
}

void SoundObject::SetEmitter(Object* emitter)
{
    if (!emitter)
        return;
    m_pEmitter = emitter;
    Update();
}

void SoundObject::Update()
{
    if (m_pEmitter) {
        const float* position = m_pEmitter->GetPosition();
        m_Position = SoundVector{position[0], position[1], position[2]};
        SendPosition();
    }
    if (m_PlayCount != 0) {
        bool stillPlaying = false;
        if (m_pDSBuffer) {
            DWORD status = 0;
            m_pDSBuffer->GetStatus(&status);
            stillPlaying = (m_bPlaying && m_bSilenced) || (status & DSBSTATUS_PLAYING);
        }
        if (!stillPlaying && --m_PlayCount != 0)
            PlayBufferCount(m_PlayCount);
    }
    if (m_pDistanceCurve)
        ApplyDistanceCurve();
}

void SoundObject::ApplyDistanceCurve()
{
    const float distance = Distance(m_Position, GetListenerPosition());
    const float factor = m_pDistanceCurve->GetVolumeFactor(distance, m_MinDistance, m_MaxDistance);
    m_DistanceFactor = factor;
    const DWORD now = Platform::timeGetTime();
    if (factor > FLT_MIN && m_bSilenced) {
        m_bSilenced = false;
        // Unsigned, so a tick count that wrapped in between still gives the right interval.
        const float elapsed = static_cast<float>(now - m_PauseTime) * 0.001f;
        if (m_bLooping) {
            SetPlayPosition(std::fmod(m_PausedPosition + elapsed, m_Duration));
        } else if (elapsed > m_Duration - m_PausedPosition) {
            m_bPlaying = false;
            if (m_pDSBuffer && m_BufferSize > 0)
                m_pDSBuffer->SetCurrentPosition(m_BufferSize - 1);
        } else {
            SetPlayPosition(m_PausedPosition + elapsed);
        }
        if (m_bPlaying && m_pDSBuffer) {
            m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
            m_pDSBuffer->Play(0, 0, m_bLooping ? DSBPLAY_LOOPING : 0);
        }
    } else if (factor <= FLT_MIN && m_bPlaying && !m_bSilenced) {
        m_bSilenced = true;
        m_PausedPosition = GetPlayPosition();
        m_PauseTime = now;
        if (m_pDSBuffer)
            m_pDSBuffer->Stop();
    }
    SetVolume(m_Volume);
}

void SoundObject::UpdateAll()
{
    // Index-based: a sound object may be created or destroyed while the list is visited.
    for (std::size_t i = 0; i < g_SoundObjects.size(); ++i)
        g_SoundObjects[i]->Update();
}

DSBCAPS SoundObject::GetCaps()
{
    DSBCAPS caps{sizeof(DSBCAPS), 0, 0, 0, 0};
    if (m_pDSBuffer)
        m_pDSBuffer->GetCaps(&caps);
    return caps;
}

SoundVector SoundObject::GetPosition()
{
    DSVECTOR position{0, 0, 0};
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->GetPosition(&position);
    return FromDirectSound(position);
}

void SoundObject::SetVelocity(const SoundVector& velocity)
{
    if (!m_pDS3DBuffer)
        return;
    const DSVECTOR v = ToDirectSound(velocity);
    m_3DParameters.vVelocity = v;
    m_pDS3DBuffer->SetVelocity(v.x, v.y, v.z, DS3D_IMMEDIATE);
}

SoundVector SoundObject::GetVelocity()
{
    DSVECTOR velocity{0, 0, 0};
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->GetVelocity(&velocity);
    return FromDirectSound(velocity);
}

void SoundObject::GetObjectProperties(DS3DBUFFER* out)
{
    if (m_pDS3DBuffer) {
        out->dwSize = sizeof(DS3DBUFFER);
        m_pDS3DBuffer->GetAllParameters(out);
    }
}

void SoundObject::GetDistances(float* minDistance, float* maxDistance) const
{
    *minDistance = m_MinDistance;
    *maxDistance = m_MaxDistance;
}

void SoundObject::SetConeAngles(DWORD inside, DWORD outside)
{
    if (m_pDS3DBuffer)
        m_pDS3DBuffer->SetConeAngles(inside, outside, DS3D_IMMEDIATE);
}

void SoundObject::SetVolumeRange(unsigned low, unsigned high)
{
    m_VolumeLow = low;
    m_VolumeHigh = high;
}

void SoundObject::SetVolumeRangeAndApply(unsigned, unsigned high)
{
    m_VolumeLow = 0;
    m_VolumeHigh = high;
    SetVolume(m_Volume);
}

bool SoundObject::IsSoftware()
{
    if (!m_pDSBuffer)
        return false;
    return !(GetCaps().dwFlags & DSBCAPS_LOCHARDWARE);
}

DWORD SoundObject::GetFrequency()
{
    DWORD frequency = 0;
    if (m_pDSBuffer)
        m_pDSBuffer->GetFrequency(&frequency);
    return frequency;
}

HRESULT SoundObject::SetFrequency(DWORD hz)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    const DSCAPS& caps = GetDirectSoundCaps();
    hz = std::clamp(hz, caps.dwMinSecondarySampleRate,
                    std::max(caps.dwMinSecondarySampleRate, caps.dwMaxSecondarySampleRate));
    return m_pDSBuffer->SetFrequency(hz);
}

void SoundObject::UpdatePosition()
{
    if (m_pEmitter) {
        const float* position = m_pEmitter->GetPosition();
        m_Position = SoundVector{position[0], position[1], position[2]};
    }
    SendPosition();
}

SoundObject* SoundObject::FindByEmitter(Object* emitter)
{
    for (SoundObject* sound : g_SoundObjects) {
        if (sound->m_pEmitter == emitter)
            return sound;
    }
    return nullptr;
}
