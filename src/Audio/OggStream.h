// A music track (Ogg Vorbis, or any stream reader) streamed into a DirectSoundStream ring by its
// own refill thread. The lock guards the reader, the decode buffer and the writes into the ring;
// every operation that touches them, and every change of the state, takes it. The state itself is
// atomic so that the main thread's queries never wait on the refill thread. Does not: own a device
// (it creates its ring on g_pDS), or sequence tracks (see MusicPlayer.h).
#pragma once

#include "Audio/DirectSoundStream.h"
#include "Audio/SoundRead.h"
#include "Audio/Thread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class COggStream : public CThreadImpl<COggStream> {
public:
    enum State {
        Created = 0,
        Stopped = 1,
        PlayingOnce = 2,
        Draining = 3,
        PlayingLooped = 4,
        Paused = 5,
        PausedLooped = 6,
    };

    COggStream() = default;
    ~COggStream();

    bool Init();
    bool Open(UINT resourceId, const std::string& name);
    // Open with another stream reader (the user's music files in other formats).
    bool OpenWith(std::unique_ptr<CStreamSoundRead> reader, UINT resourceId,
                  const std::string& name);
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Rewind();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    bool IsPlaying() const;
    float GetDuration();
    float GetPosition();
    int GetState() const { return m_State; }
    // The ring, for the music player's volume check and for tests; null before Open.
    DirectSoundStream* GetStream() const { return m_pStream.get(); }

    // One chunk into the ring.
    bool Refill();
    // The refill thread.
    DWORD Run();

private:
    bool IsPlayingState(int state) const;
    void ResetReaderLocked();
    void StopLocked();

    std::recursive_mutex m_Lock;
    std::unique_ptr<CStreamSoundRead> m_pOggStream;
    std::unique_ptr<DirectSoundStream> m_pStream;
    std::vector<BYTE> m_DecodeBuffer;
    std::atomic<int> m_State{Created};
};
