// The background music: the title's built-in track, looped, or the user's own music files one
// after the other, with fades. Each track holds one player: a stream (Ogg Vorbis, or the user's
// files in other formats through the media decoder) or a static buffer (WAV). Playback is
// sequenced by a small queue of commands that Update works off once per frame; fades run on
// two local timers over the frame clock.
// Main thread only. Does not: look for or use any outside audio library, or read playlists
// itself beyond LoadPlaylist (the title resolves the "PlayList" value).
#pragma once

#include "Utils/Timer.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class SoundObject;
class COggStream;

enum MusicCommand {
    StopTrack = 0,
    StartTrack = 1,
    StartTrackLooped = 2,
    SetSilentVolume = 4,
    SetFullVolume = 5,
    FadeOut = 6,
    FadeIn = 7,
    NextTrack = 8,
    WaitWhilePlaying = 9,
    WaitForFadeOutPoint = 10,
    Flush = 11,
};

// Kinds of track AddTrack takes.
enum MusicTrackKind { kWaveTrack = 0, kOggTrack = 1, kMediaTrack = 2 };

class CMusicTrack {
public:
    CMusicTrack();
    ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    // Sets up the player for the kind; false (the player has logged why) when it cannot. A name
    // that is not a built-in resource must be a regular file: anything else is refused.
    bool Create(const std::string& name, UINT resourceId, int kind);

    void Play(bool loop);
    void Stop();
    // percent is mapped into the track's range; the result is the track's current volume.
    void SetVolume(int percent);
    int GetVolume() const { return m_Volume; }
    void SetVolumeRange(int low, int high);
    void ToggleMute();
    bool IsPlaying();
    float GetPosition();
    float GetDuration();
    // Stops and destroys the player.
    void Release();

private:
    std::unique_ptr<SoundObject> m_pSoundObject;
    std::unique_ptr<COggStream> m_pStream;
    int m_VolumeLow = 0;
    int m_VolumeHigh = 100;
    int m_Volume = 100;
};

class CMusicPlayer {
public:
    CMusicPlayer();
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // kind: 0 WAV, 1 Ogg Vorbis, 2 any other music file. False (track not added) on failure.
    bool AddTrack(const std::string& name, UINT resourceId, int kind, int rangeLow, int rangeHigh);
    void Play(bool loop, bool fade);
    void Stop(bool fade);
    void Update();
    void SetVolume(unsigned percent);
    void ToggleMute();
    void PushCommand(int code, int urgent);
    int PopCommand();

    bool LoadPlaylist(const std::string& path, int rangeLow, int rangeHigh);
    void Next(bool loop, bool fade);
    void StopCurrentTrack();
    void SetCurrentTrack(int index) { m_PlaylistPosition = index; }
    void SetFadeInTime(float seconds) { m_FadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { m_FadeOutTime = seconds; }
    CMusicTrack* GetTrack(int index);
    int GetTrackCount() const { return static_cast<int>(m_Tracks.size()); }
    int GetState() const { return m_State; }
    int GetActiveTrack() const { return m_ActiveTrack; }

private:
    void QueueSequence(bool loop, bool fade);
    void TakeCommand();
    void Execute(int code);
    void FinishWaitOrFade();
    CMusicTrack* ActiveTrack();

    std::deque<std::pair<int, int>> m_Commands;
    bool m_bFrontUrgent = false;
    int m_State = 0;
    std::vector<std::unique_ptr<CMusicTrack>> m_Tracks;
    int m_PlaylistPosition = -1;
    int m_ActiveTrack = -1;
    bool m_bLoop = false;
    bool m_bFade = false;
    CAdjustableLocalTimer m_FadeInTimer;
    CAdjustableLocalTimer m_FadeOutTimer;
    float m_FadeInTime = 1.0f;
    float m_FadeOutTime = 2.0f;
    unsigned m_FullVolume = 100;
    unsigned m_SilentVolume = 0;
};
