// OpenAL side of the sound layer: the device with its context, the primary buffer with the
// listener, and secondary buffers (static, or streaming rings on a buffer queue).
// Internal to Platform/Sound; the engine sees only DirectSound.h.
#pragma once

#include "Platform/Sound/DirectSound.h"
#include "Platform/System/ComObject.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <deque>
#include <mutex>
#include <vector>

namespace Platform::Sound {

// DirectSound's left-handed (x right, y up, z forward) to OpenAL's right-handed frame.
inline void ToAl(const DSVECTOR& v, ALfloat out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = -v.z;
}

class CAlDevice;

bool IsSameIid(const GUID& a, const GUID& b);

// GetFormat of a buffer whose format is `format`: writes the size a caller needs, then the format
// when there is room for it.
HRESULT CopyFormat(const WAVEFORMATEX& format, WAVEFORMATEX* out, DWORD sizeAllocated,
                   DWORD* sizeWritten);

// QueryInterface of a buffer with a 3D view (a secondary buffer's 3D controls, the primary
// buffer's listener): the buffer interface always, the view (null: none) under viewIid.
template <class View>
HRESULT QueryBufferOrView(IDirectSoundBuffer* buffer, View* view, const GUID& viewIid,
                          const GUID& iid, void** out)
{
    if (view && IsSameIid(iid, viewIid)) {
        *out = view;
    } else if (IsSameIid(iid, IID_IDirectSoundBuffer)) {
        *out = buffer;
    } else {
        *out = nullptr;
        return DSERR_NOINTERFACE;
    }
    buffer->AddRef();
    return DS_OK;
}

// The entry points of OpenAL's buffer mapping, all null where it has none.
struct MapFunctions {
    using StorageFn = void(AL_APIENTRY*)(ALuint buffer, ALenum format, const ALvoid* data,
                                         ALsizei size, ALsizei frequency, unsigned flags);
    using MapFn = void*(AL_APIENTRY*)(ALuint buffer, ALsizei offset, ALsizei length,
                                      unsigned access);
    using UnmapFn = void(AL_APIENTRY*)(ALuint buffer);
    StorageFn Storage = nullptr;
    MapFn Map = nullptr;
    UnmapFn Unmap = nullptr;
};

class CAlSoundBuffer final : public CComObject<IDirectSoundBuffer, IDirectSound3DBuffer> {
public:
    // Validates the description; the format must be 8- or 16-bit PCM, mono for 3D control.
    static HRESULT Create(CAlDevice* device, const DSBUFFERDESC& desc, CAlSoundBuffer** out);

    // Shared by both interfaces; the 3D view only with 3D control.
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT GetCaps(DSBCAPS* caps) override;
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT GetFrequency(DWORD* frequency) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2,
                 DWORD* bytes2, DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) override;
    HRESULT Restore() override { return DS_OK; }
    HRESULT GetPlayedBytes(ULONGLONG* bytes) override;

    HRESULT GetAllParameters(DS3DBUFFER* parameters) override;
    HRESULT SetAllParameters(const DS3DBUFFER* parameters, DWORD apply) override;
    HRESULT GetPosition(DSVECTOR* position) override;
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
    HRESULT GetVelocity(DSVECTOR* velocity) override;
    HRESULT SetVelocity(float x, float y, float z, DWORD apply) override;
    HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;

    // The listener's rolloff factor applies to every 3D buffer.
    void ApplyRolloff(float rolloff);

private:
    struct Segment {
        ALuint buffer;
        DWORD start;
        DWORD size;
    };

    CAlSoundBuffer(CAlDevice* device, const DSBUFFERDESC& desc, ALenum alFormat);
    ~CAlSoundBuffer() override;

    bool IsStreaming() const { return (m_Flags & DSBCAPS_CTRLPOSITIONNOTIFY) != 0; }
    bool Is3D() const { return (m_Flags & DSBCAPS_CTRL3D) != 0; }
    ALint SourceState() const;
    ALint SampleOffset() const;
    void Apply3DLocked();
    // Streaming: unqueues what the source has finished, counting it as played.
    void ReclaimProcessedLocked();
    void QueueLocked(DWORD start, DWORD size);
    DWORD StreamPlayCursorLocked();
    void UploadStaticLocked();
    // A static buffer's sound lives only in OpenAL, mapped for the buffer's life, where OpenAL
    // can map it; false (nothing mapped) where it cannot.
    bool MapStaticLocked();

    CAlDevice* m_pDevice;
    DWORD m_Flags;
    WAVEFORMATEX m_Format;
    ALenum m_AlFormat;
    DWORD m_Size;
    // The buffer's bytes: OpenAL's own, mapped (a static buffer, where OpenAL maps), or else
    // the copy in m_Data that is sent to OpenAL (a static buffer's whole at each unlock, a
    // ring's regions as they are written).
    BYTE* m_pBytes = nullptr;
    bool m_bMapped = false;
    std::vector<BYTE> m_Data;

    std::mutex m_Mutex;
    ALuint m_Source = 0;
    ALuint m_StaticBuffer = 0;
    LONG m_Volume = 0;
    DWORD m_Frequency;
    DS3DBUFFER m_3D;
    // Static buffers: where a stopped buffer resumes.
    DWORD m_StoppedCursor = 0;
    // Streaming rings.
    std::deque<Segment> m_Queue;
    std::vector<ALuint> m_SpareBuffers;
    DWORD m_QueueEnd = 0;
    ULONGLONG m_PlayedBase = 0;
    bool m_bPlaying = false;
};

class CAlPrimaryBuffer final : public CComObject<IDirectSoundBuffer, IDirectSound3DListener> {
public:
    explicit CAlPrimaryBuffer(CAlDevice* device);

    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT GetCaps(DSBCAPS* caps) override;
    HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT GetFrequency(DWORD* frequency) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override
    {
        return DSERR_PRIOLEVELNEEDED;
    }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }
    HRESULT GetPlayedBytes(ULONGLONG*) override { return DSERR_INVALIDCALL; }

    HRESULT GetAllParameters(DS3DLISTENER* parameters) override;
    HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) override;
    HRESULT GetDistanceFactor(float* factor) override;
    HRESULT SetDistanceFactor(float factor, DWORD apply) override;
    HRESULT SetRolloffFactor(float factor, DWORD apply) override;

private:
    ~CAlPrimaryBuffer() override;
    void ApplyListenerLocked();

    CAlDevice* m_pDevice;
    std::mutex m_Mutex;
    WAVEFORMATEX m_Format;
    LONG m_Volume = 0;
    DS3DLISTENER m_Listener;
};

class CAlDevice final : public CComObject<IDirectSound8> {
public:
    static HRESULT Open(bool loopback, CAlDevice** out);

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                              void* outer) override;
    HRESULT GetCaps(DSCAPS* caps) override;
    HRESULT GetSpeakerConfig(DWORD* config) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;

    void Register3DBuffer(CAlSoundBuffer* buffer);
    void Unregister3DBuffer(CAlSoundBuffer* buffer);
    void SetRolloff(float rolloff);
    float GetRolloff();
    void PrimaryReleased();
    bool Render(short* out, std::size_t frames);
    void Hold(bool held);

private:
    CAlDevice(ALCdevice* device, ALCcontext* context, bool loopback);
    ~CAlDevice() override;

    ALCdevice* m_pAlDevice;
    ALCcontext* m_pContext;
    bool m_bLoopback;
    std::mutex m_Mutex;
    std::vector<CAlSoundBuffer*> m_3DBuffers;
    float m_Rolloff = 1.0f;
    bool m_bHasPrimary = false;
    DWORD m_CooperativeLevel = 0;
};

}  // namespace Platform::Sound
