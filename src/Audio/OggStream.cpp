#include "Audio/OggStream.h"

#include "Audio/DirectSoundOutput.h"
#include "Audio/OggSoundRead.h"
#include "Utils/Log.h"

namespace {

constexpr DWORD kDecodeChunkBytes = 40960;
// Refill while more than this is free; a ring that ran dry restarts once this much is queued.
constexpr DWORD kRefillThresholdBytes = 81920;
constexpr int kMaxFailedRefills = 10;
// Between looks at a ring that needs nothing. The ring holds three seconds and is refilled once
// two chunks of it are free (half a second of 44.1 kHz stereo, more at lower rates), so a tenth
// of a second between looks keeps it far from running dry; a stream whose output is held looks
// ten times a second, not a hundred.
constexpr DWORD kIdleMilliseconds = 100;

}  // namespace

COggStream::~COggStream()
{
    {
        std::lock_guard lock(m_Lock);
        if (m_pStream)
            StopLocked();
    }
    // The refill thread ends before the reader, the ring and the buffer it uses go.
    EndThread();
    if (m_pOggStream)
        m_pOggStream->Close();
}

bool COggStream::IsPlayingState(int state) const
{
    return state == PlayingOnce || state == Draining || state == PlayingLooped;
}

void COggStream::ResetReaderLocked()
{
    if (!m_pOggStream)
        return;
    const HRESULT hr = m_pOggStream->Reset();
    if (FAILED(hr))
        LogPrint(&g_Log, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
}

void COggStream::StopLocked()
{
    if (m_pStream)
        m_pStream->Stop();
    ResetReaderLocked();
    m_State = Stopped;
}

bool COggStream::Init()
{
    std::lock_guard lock(m_Lock);
    m_DecodeBuffer.assign(kDecodeChunkBytes, 0);
    m_State = Stopped;
    return true;
}

bool COggStream::Open(UINT resourceId, const std::string& name)
{
    return OpenWith(std::make_unique<COggSoundRead>(), resourceId, name);
}

bool COggStream::OpenWith(std::unique_ptr<CStreamSoundRead> reader, UINT resourceId,
                          const std::string& name)
{
    std::lock_guard lock(m_Lock);
    m_pOggStream = std::move(reader);
    const HRESULT hr = m_pOggStream->Open(resourceId, name.c_str());
    if (FAILED(hr)) {
        LogPrint(&g_Log, "m_pOggStream->Open %u %s FAILED: %x\n", resourceId, name.c_str(),
                 static_cast<unsigned>(hr));
        return false;
    }
    WAVEFORMATEX format;
    m_pOggStream->GetFormat(&format);
    m_pStream = std::make_unique<DirectSoundStream>();
    return m_pStream->Init(g_pDS, format);
}

bool COggStream::Refill()
{
    std::lock_guard lock(m_Lock);
    if (!m_pOggStream || !m_pStream || m_DecodeBuffer.empty())
        return false;
    if (m_pStream->GetAvailableSize() < kDecodeChunkBytes)
        return false;
    // A Stop between the refill thread's look at the state and this lock: the stopped ring
    // takes nothing, or the next Play would first repeat the start of the track.
    if (m_State != PlayingOnce && m_State != PlayingLooped)
        return true;
    // A looped track wraps to its start inside the chunk, and its reader is never left at its
    // end: the ring gets whole chunks across the loop point, and the refill thread never takes
    // the loop point for the end of the track. A reader may find its end only by reading: both
    // ways of ending are the same end.
    const bool looping = m_State == PlayingLooped;
    UINT filled = 0;
    bool justReset = false;
    for (;;) {
        if (m_pOggStream->GetRemainingSamples() == 0) {
            // The chunk ends with a track that ends, or with a looped one that gave nothing
            // since its reset (an empty track).
            if (!looping || justReset)
                break;
            m_pOggStream->Reset();
            justReset = true;
        }
        if (filled == kDecodeChunkBytes)
            break;
        UINT bytes = 0;
        const HRESULT hr =
            m_pOggStream->Read(kDecodeChunkBytes - filled, m_DecodeBuffer.data() + filled, &bytes);
        if (FAILED(hr)) {
            LogPrint(&g_Log, "m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(hr));
            return false;
        }
        if (bytes == 0 && m_pOggStream->GetRemainingSamples() != 0)
            break;
        filled += bytes;
        justReset = justReset && bytes == 0;
    }
    if (filled > 0)
        return m_pStream->AddSoundData(m_DecodeBuffer.data(), filled);
    if (looping || m_pOggStream->GetRemainingSamples() != 0)
        return false;
    m_pStream->AddSilence();
    m_State = Draining;
    return true;
}

bool COggStream::Play(bool loop)
{
    {
        std::lock_guard lock(m_Lock);
        if (!m_pOggStream || !m_pStream || m_pStream->GetBufferSize() == 0)
            return false;
        if (IsPlayingState(m_State))
            StopLocked();
        m_pOggStream->Reset();
        // The mode before the first refills: a looped track shorter than them wraps at once
        // rather than queueing the trailing silence of a track that ends.
        m_State = loop ? PlayingLooped : PlayingOnce;
        Refill();
        Refill();
        m_pStream->Play();
    }
    CThreadT::Resume();
    return true;
}

bool COggStream::Stop()
{
    // Under the lock: the refill thread must not write into the ring while it is stopped.
    std::lock_guard lock(m_Lock);
    StopLocked();
    return true;
}

bool COggStream::Pause()
{
    std::lock_guard lock(m_Lock);
    if (m_pStream)
        m_pStream->Stop();
    m_State = m_State == PlayingLooped ? PausedLooped : Paused;
    return true;
}

bool COggStream::Resume()
{
    {
        std::lock_guard lock(m_Lock);
        if (!m_pStream)
            return false;
        m_State = m_State == PausedLooped ? PlayingLooped : PlayingOnce;
        m_pStream->Play();
    }
    CThreadT::Resume();
    return true;
}

bool COggStream::Rewind()
{
    std::lock_guard lock(m_Lock);
    ResetReaderLocked();
    return true;
}

bool COggStream::SetVolume(int percent)
{
    return m_pStream && m_pStream->SetVolume(percent);
}

int COggStream::GetVolume()
{
    return m_pStream ? m_pStream->GetVolume() : 0;
}

void COggStream::ToggleMute()
{
    if (m_pStream)
        m_pStream->ToggleMute();
}

bool COggStream::IsPlaying() const
{
    return IsPlayingState(m_State);
}

float COggStream::GetDuration()
{
    std::lock_guard lock(m_Lock);
    return m_pOggStream ? m_pOggStream->GetDuration() : 0.0f;
}

float COggStream::GetPosition()
{
    std::lock_guard lock(m_Lock);
    return m_pOggStream ? m_pOggStream->GetPosition() : 0.0f;
}

DWORD COggStream::Run()
{
    {
        std::lock_guard lock(m_Lock);
        if (!m_pOggStream || !m_pStream)
            m_State = Stopped;
    }
    // Failed refills count over the life of the stream.
    int failures = 0;
    while (failures < kMaxFailedRefills) {
        const int state = m_State;
        if (state == Stopped || state == Paused || state == PausedLooped || state == Created) {
            if (!Park())
                return 0;
            continue;
        }
        if (state == Draining) {
            if (!Wait(kIdleMilliseconds))
                return 0;
        } else if (m_pStream->GetAvailableSize() > kRefillThresholdBytes) {
            DWORD free = m_pStream->GetAvailableSize();
            // Stops once the end is queued: the trailing silence goes in once.
            while (free > kRefillThresholdBytes && failures < kMaxFailedRefills &&
                   (m_State == PlayingOnce || m_State == PlayingLooped)) {
                if (!Refill())
                    ++failures;
                free = m_pStream->GetAvailableSize();
                // A ring that ran dry restarts once it holds enough again, or once the rest of
                // the track is queued: a track's end may be shorter than that.
                const bool refilled = m_pStream->GetBufferSize() - free > kRefillThresholdBytes ||
                                      m_State == Draining;
                if (m_pStream->HasEndReached() && !m_pStream->IsPlaying() && refilled)
                    m_pStream->Play();
            }
        } else if (!Wait(kIdleMilliseconds)) {
            return 0;
        }
        std::lock_guard lock(m_Lock);
        // Under the lock, so that a Play on the main thread cannot be undone here.
        if (IsPlayingState(m_State) && !m_pStream->IsPlaying() &&
            (m_pOggStream->GetRemainingSamples() == 0 || !m_pStream->HasEndReached()))
            m_State = Stopped;
    }
    LogPrint(&g_Log, "OggStream::Run NumFails >= 10\n");
    std::lock_guard lock(m_Lock);
    StopLocked();
    return 0;
}
