// The process's sound output: the one DirectSound device, its primary buffer and 3D listener,
// the listener's parameters, and the volume conversions every audio interface uses (volumes
// cross interfaces as integer percent; the device takes millibels).
// Engine vectors are (x, y, z) with z up; the device's are (x, z, y): every vector handed over or
// read back has its second and third components exchanged here.
// Main thread only, except that streaming threads create their buffers on g_pDS.
// Does not: decode, or keep any sound object (see SoundObject.h).
#pragma once

#include "Platform/Sound/DirectSound.h"

#include <string>

// A vector in engine coordinates.
struct SoundVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Engine (x, y, z) is the device's (x, z, y), and back.
inline DSVECTOR ToDirectSound(const SoundVector& v)
{
    return DSVECTOR{v.x, v.z, v.y};
}
inline SoundVector FromDirectSound(const DSVECTOR& v)
{
    return SoundVector{v.x, v.z, v.y};
}

extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;

// S_OK when the device, the primary buffer, the listener and the primary format are in place;
// otherwise the failing call's code, with what was created left for ReleaseDirectSound.
HRESULT InitDirectSound(HWND window);
HRESULT ReleaseDirectSound();
IDirectSound8* GetDirectSound();

HRESULT SetDistanceFactor(float value);
HRESULT SetRolloffFactor(float value);
float GetDistanceFactor();
HRESULT SetListenerParameters(const SoundVector* position, const SoundVector* velocity,
                              const SoundVector* front, const SoundVector* top,
                              float dopplerFactor);
// The listener position last given to SetListenerParameters, in engine coordinates.
SoundVector GetListenerPosition();
DSCAPS* GetSoundDeviceBufferCaps(DSCAPS* out);
// The capabilities InitDirectSound read (zero before it).
const DSCAPS& GetDirectSoundCaps();
std::string GetSoundDeviceSpeakerConfig();
// The text for a speaker configuration value (arrangement in the low byte, geometry in bits 16-23).
std::string SpeakerConfigText(DWORD config);

int VolumeToPercent(long millibels);
long PercentToMillibels(int percent);
