// Sound objects: one sound decoded completely into one static buffer, optionally positioned in
// 3D, with a volume in percent, a mute flag, a count of plays, an optional scene object that it
// follows, and an optional distance curve that silences it far away and lets it go on, where it
// would have been, when it comes near again.
// Every sound object is on the sound-object list from construction to destruction, so the
// per-frame update and mute-all never visit a destroyed one.
// Main thread only. Does not: stream (see OggStream.h), or own its emitter.
#pragma once

#include "Audio/DirectSoundOutput.h"
#include "Audio/SoundRead.h"

#include <memory>
#include <string>
#include <vector>

class Object;

class SoundObject {
public:
    class CLoadingProgressHandler {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual int OnLoadingProgress(int, int) = 0;
    };

    class CDistanceCurve {
    public:
        virtual ~CDistanceCurve() = default;
        // The factor (1 = full volume) at that distance; at most 2^-126 where silent.
        virtual float GetVolumeFactor(float distance, float minDistance, float maxDistance) = 0;
    };

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // readerKind 0 reads WAV, 1 Ogg Vorbis. The sound comes from the built-in resource of that
    // number (or name when resourceId is 0), else from the file.
    HRESULT Create(UINT resourceId, const char* fileName, int readerKind, bool is3D,
                   bool controlFrequency);
    HRESULT CreateStaticBuffer(UINT resourceId, const char* fileName, int readerKind, bool is3D,
                               bool controlFrequency);
    HRESULT FillBuffer();
    // How many loading-progress reports creating this sound makes: one per piece of its data
    // that FillBuffer reads; 0 when the sound cannot be opened.
    static UINT GetLoadingUnits(UINT resourceId, const char* fileName, int readerKind);
    HRESULT RestoreBuffers();

    HRESULT PlayBuffer(bool loop);
    HRESULT PlayBufferCount(int count);
    HRESULT Stop();
    bool IsPlaying();

    HRESULT SetVolume(unsigned percent);
    int GetVolume();
    void ToggleMute();
    static void ToggleMuteAll();
    float GetDuration() const { return m_Duration; }

    void SetPosition(const SoundVector& position);
    HRESULT SetObjectProperties(const SoundVector* position, const SoundVector* velocity,
                                float minDistance, float maxDistance);
    HRESULT SetDistances(float minDistance, float maxDistance);
    HRESULT SetPlayPosition(float seconds);
    float GetPlayPosition();
    void SetEmitter(Object* emitter);
    void Update();
    static void UpdateAll();

    std::string GetName() const { return m_Name; }
    DSBCAPS GetCaps();
    SoundVector GetPosition();
    void SetVelocity(const SoundVector& velocity);
    SoundVector GetVelocity();
    void GetObjectProperties(DS3DBUFFER* out);
    void SetDistancesFrom(const DS3DBUFFER* source);
    void GetDistances(float* minDistance, float* maxDistance) const;
    void SetConeAngles(DWORD inside, DWORD outside);
    void SetVolumeRange(unsigned low, unsigned high);
    void SetVolumeRangeAndApply(unsigned low, unsigned high);
    bool Is3D() const { return m_pDS3DBuffer != nullptr; }
    bool IsSoftware();
    DWORD GetFrequency();
    DWORD GetCreationFrequency() const { return m_Frequency; }
    HRESULT SetFrequency(DWORD hz);
    Object* GetEmitter() const { return m_pEmitter; }
    void ClearEmitter() { m_pEmitter = nullptr; }
    void UpdatePosition();
    static SoundObject* FindByEmitter(Object* emitter);

    // Test support: the objects on the sound-object list, in order of construction.
    static const std::vector<SoundObject*>& GetSoundObjects();

private:
    HRESULT StartPlay(DWORD playFlags);
    void SendPosition();
    HRESULT SendDistances(bool logFailure);
    void ReleaseBuffers();
    void ApplyDistanceCurve();

    IDirectSoundBuffer* m_pDSBuffer = nullptr;
    IDirectSound3DBuffer* m_pDS3DBuffer = nullptr;
    DS3DBUFFER m_3DParameters{};
    DWORD m_BufferSize = 0;
    float m_Duration = 0.0f;
    std::unique_ptr<CSoundRead> m_pReader;
    bool m_bPlaying = false;
    std::string m_Name;
    unsigned m_VolumeLow = 0;
    unsigned m_VolumeHigh = 100;
    unsigned m_Volume = 100;
    bool m_bMuted = false;
    int m_PlayCount = 0;
    SoundVector m_Position;
    Object* m_pEmitter = nullptr;
    DWORD m_Frequency = 0;
    bool m_bLooping = false;
    CDistanceCurve* m_pDistanceCurve = nullptr;
    float m_DistanceFactor = 1.0f;
    float m_MinDistance = DS3D_DEFAULTMINDISTANCE;
    float m_MaxDistance = DS3D_DEFAULTMAXDISTANCE;
    bool m_bSilenced = false;
    float m_PausedPosition = 0.0f;
    DWORD m_PauseTime = 0;
};

void SetLoadingProgressHandler(SoundObject::CLoadingProgressHandler* handler);
// Given to every 3D sound created while it is set; not owned.
void SetDefaultDistanceCurve(SoundObject::CDistanceCurve* curve);
