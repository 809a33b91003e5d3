// A streaming ring: a looping buffer of three seconds of sound that its owner keeps filling
// (AddSoundData), with a watchdog thread that stops the ring once everything written has been
// played, so that a ring never replays old data.
// Thread-safe: the owner's refill thread, the watchdog and the main thread share it; the write
// offset, the byte counts, the end-reached flag and the state are kept under one lock.
// Does not: decode (COggStream and the media stream feed it).
#pragma once

#include "Audio/Thread.h"
#include "Platform/Sound/DirectSound.h"

#include <atomic>
#include <mutex>

// Free bytes of a ring of ringSize bytes with that write offset and play cursor; equal offsets
// count as an empty ring.
DWORD RingFreeBytes(DWORD ringSize, DWORD writeOffset, DWORD playCursor);

class DirectSoundStream : public CThreadImpl<DirectSoundStream> {
public:
    DirectSoundStream() = default;
    ~DirectSoundStream();

    bool Init(IDirectSound8* device, const WAVEFORMATEX& format);
    DWORD GetAvailableSize();
    bool AddSoundData(const BYTE* data, DWORD size);
    // Appends 100 ms of silence.
    bool AddSilence();
    bool Play();
    bool Stop();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    bool IsPlaying();
    // The ring ran out of written data (its watchdog stopped it) and has not been played since.
    bool HasEndReached();
    bool HasFinished();
    DWORD GetBufferSize();
    void GetFormat(WAVEFORMATEX* out);

    // The watchdog.
    DWORD Run();

private:
    enum State { NotInitialised = 0, Stopped = 1, Playing = 2 };

    DWORD GetAvailableSizeLocked();
    bool StopLocked();
    int GetVolumeLocked();

    std::mutex m_Mutex;
    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_Caps{};
    WAVEFORMATEX m_Format{};
    DWORD m_WriteOffset = 0;
    int m_SavedVolume = 0;
    bool m_bMuted = false;
    bool m_bEndReached = false;
    // 64-bit: hours of looping never wrap it (the watchdog compares it with the bytes played).
    ULONGLONG m_BytesWritten = 0;
    std::atomic<int> m_State{NotInitialised};
};
