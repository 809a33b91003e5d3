// The device, its context and the primary buffer with the listener.
#include "Platform/Sound/AlSound.h"

#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace Platform::Sound {

namespace {

// Opens the single OpenAL device and context and presents them through DirectSound-shaped
// interfaces. A caller obtains the device from DirectSoundCreate8, sets a cooperative level, then
// creates buffers; the primary buffer keeps a reference to the device and turns listener settings
// into OpenAL listener state. OpenAL sets rolloff per source, so the device keeps a list of 3D
// buffers and passes the listener's factor on to them. One process-wide mutex covers opening,
// closing, loopback rendering and pausing, while the device and the primary buffer each have a
// mutex for their own fields.
constexpr float kSpeedOfSoundMetres = 343.3f;
constexpr int kLoopbackRate = 44100;

// Atomic because DirectSoundCreate8 and DirectSoundEnumerateA read it without taking
// g_DeviceMutex.
std::atomic<bool> g_bLoopbackOutput{false};
// Guards g_pOpenDevice and is held for the whole of each render or pause, so the device cannot be
// closed in the middle of one.
std::mutex g_DeviceMutex;
// The one open device (OpenAL's current context is process-wide).
CAlDevice* g_pOpenDevice = nullptr;

bool SameGuid(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// 16-bit stereo at 22050 Hz: a frame is 2 × 2 = 4 bytes, so a second is 22050 × 4 = 88200 bytes.
const WAVEFORMATEX kDefaultPrimaryFormat = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};

ALCdevice* OpenLoopbackDevice()
{
    // Loopback is an OpenAL Soft extension, so its entry point is looked up at run time; null here
    // becomes DSERR_NODRIVER in Open.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return nullptr;
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    return open ? open(nullptr) : nullptr;
}

}  // namespace

bool IsSameIid(const GUID& a, const GUID& b)
{
    return SameGuid(a, b);
}

HRESULT CopyFormat(const WAVEFORMATEX& format, WAVEFORMATEX* out, DWORD sizeAllocated,
                   DWORD* sizeWritten)
{
    // Written before the checks below, so even a failing call learns the size. A null out with
    // sizeWritten is a pure size query that succeeds with 18; a 16-byte allocation fails but still
    // reports 18.
    if (sizeWritten)
        *sizeWritten = sizeof(WAVEFORMATEX);
    if (!out)
        return sizeWritten ? DS_OK : DSERR_INVALIDPARAM;
    if (sizeAllocated < sizeof(WAVEFORMATEX))
        return DSERR_INVALIDPARAM;
    *out = format;
    return DS_OK;
}

// A millibel is a hundredth of a decibel and amplitude gain is 10^(dB/20), hence the divisor 2000:
// 0 gives 1.0, -600 about 0.5, -2000 gives 0.1. The formula would give 0.00001 at -10000, so the
// minimum is turned into true silence separately.
float MillibelsToGain(LONG millibels)
{
    if (millibels <= DSBVOLUME_MIN)
        return 0.0f;
    return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

void SetLoopbackOutput(bool enabled)
{
    // Read when a device is opened or enumerated; a device already open keeps the kind it was
    // opened with.
    g_bLoopbackOutput = enabled;
}

bool RenderLoopback(short* out, std::size_t frames)
{
    std::lock_guard lock(g_DeviceMutex);
    return g_pOpenDevice && g_pOpenDevice->Render(out, frames);
}

void HoldOutput(bool held)
{
    std::lock_guard lock(g_DeviceMutex);
    if (g_pOpenDevice)
        g_pOpenDevice->Hold(held);
}

HRESULT CAlDevice::Open(bool loopback, CAlDevice** out)
{
    *out = nullptr;
    // Held until the new device is published, so two threads cannot both find no open device and
    // replace each other's current context.
    std::lock_guard lock(g_DeviceMutex);
    if (g_pOpenDevice)
        return DSERR_ALLOCATED;
    ALCdevice* device = loopback ? OpenLoopbackDevice() : alcOpenDevice(nullptr);
    if (!device)
        return DSERR_NODRIVER;
    // No effect sends: DirectSound has no effect slots to feed, and each of OpenAL's voices
    // (256 made up front) would hold room for two sends of every channel.
    ALCint attributes[11] = {ALC_MAX_AUXILIARY_SENDS, 0, 0};
    if (loopback) {
        // Five pairs and the terminating zero make 11 values, exactly the size of attributes;
        // another pair needs a larger array there too.
        const ALCint loopbackAttributes[] = {ALC_MAX_AUXILIARY_SENDS,
                                             0,
                                             ALC_FORMAT_CHANNELS_SOFT,
                                             ALC_STEREO_SOFT,
                                             ALC_FORMAT_TYPE_SOFT,
                                             ALC_SHORT_SOFT,
                                             ALC_FREQUENCY,
                                             kLoopbackRate,
                                             ALC_HRTF_SOFT,
                                             ALC_FALSE,
                                             0};
        std::copy(std::begin(loopbackAttributes), std::end(loopbackAttributes), attributes);
    }
    ALCcontext* context = alcCreateContext(device, attributes);
    // A context that was created but could not be made current must be destroyed before its device
    // is closed.
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return DSERR_NODRIVER;
    }
    // The distance model belongs to the current context, so it can be set only once the context is
    // current.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // The global pointer holds no reference of its own: the caller's reference keeps the device
    // alive, and the destructor clears the pointer.
    g_pOpenDevice = new CAlDevice(device, context, loopback);
    *out = g_pOpenDevice;
    return DS_OK;
}

CAlDevice::CAlDevice(ALCdevice* device, ALCcontext* context, bool loopback)
    : m_pAlDevice(device), m_pContext(context), m_bLoopback(loopback)
{
}

CAlDevice::~CAlDevice()
{
    // Waits for a RenderLoopback or HoldOutput in progress. The order below matters: a context
    // must not be current when destroyed, and a device cannot be closed while it still has
    // contexts.
    std::lock_guard lock(g_DeviceMutex);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_pContext);
    alcCloseDevice(m_pAlDevice);
    g_pOpenDevice = nullptr;
}

HRESULT CAlDevice::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void*)
{
    if (!desc || !buffer)
        return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    // Zero means SetCooperativeLevel has not succeeded yet, since it accepts only the nonzero
    // levels DSSCL_NORMAL and DSSCL_PRIORITY.
    if (m_CooperativeLevel == 0)
        return DSERR_PRIOLEVELNEEDED;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        {
            // The lock covers only the claim on the primary slot. The CAlPrimaryBuffer constructor
            // applies the listener, which calls SetRolloff and takes m_Mutex again; holding it
            // across the construction would deadlock.
            std::lock_guard lock(m_Mutex);
            if (m_bHasPrimary)
                return DSERR_ALLOCATED;
            m_bHasPrimary = true;
        }
        *buffer = new CAlPrimaryBuffer(this);
        return DS_OK;
    }
    CAlSoundBuffer* created = nullptr;
    const HRESULT result = CAlSoundBuffer::Create(this, *desc, &created);
    *buffer = created;
    return result;
}

HRESULT CAlDevice::GetCaps(DSCAPS* caps)
{
    if (!caps || caps->dwSize != sizeof(DSCAPS))
        return DSERR_INVALIDPARAM;
    // Clears the whole structure, so every hardware count and memory size not set below reads as
    // zero.
    std::memset(caps, 0, sizeof(DSCAPS));
    caps->dwSize = sizeof(DSCAPS);
    // Everything is mixed in software: no hardware buffers of any kind.
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT |
                    DSCAPS_PRIMARY16BIT | DSCAPS_CONTINUOUSRATE;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
}

HRESULT CAlDevice::GetSpeakerConfig(DWORD* config)
{
    if (!config)
        return DSERR_INVALIDPARAM;
    // OpenAL Soft mixes for two speakers unless configured otherwise; it does not say which.
    *config = DSSPEAKER_STEREO;
    return DS_OK;
}

HRESULT CAlDevice::SetCooperativeLevel(HWND, DWORD level)
{
    if (level != DSSCL_NORMAL && level != DSSCL_PRIORITY)
        return DSERR_INVALIDPARAM;
    m_CooperativeLevel = level;
    return DS_OK;
}

// The list holds plain pointers without references, so a buffer must be unregistered before it is
// destroyed. The current rolloff is applied at once, because a buffer made after the listener was
// set would otherwise miss it.
void CAlDevice::Register3DBuffer(CAlSoundBuffer* buffer)
{
    std::lock_guard lock(m_Mutex);
    m_3DBuffers.push_back(buffer);
    buffer->ApplyRolloff(m_Rolloff);
}

void CAlDevice::Unregister3DBuffer(CAlSoundBuffer* buffer)
{
    std::lock_guard lock(m_Mutex);
    std::erase(m_3DBuffers, buffer);
}

void CAlDevice::SetRolloff(float rolloff)
{
    // ApplyRolloff is called with m_Mutex held, so it must not call back into GetRolloff or the
    // registration methods.
    std::lock_guard lock(m_Mutex);
    m_Rolloff = rolloff;
    for (CAlSoundBuffer* buffer : m_3DBuffers)
        buffer->ApplyRolloff(rolloff);
}

float CAlDevice::GetRolloff()
{
    std::lock_guard lock(m_Mutex);
    return m_Rolloff;
}

void CAlDevice::PrimaryReleased()
{
    std::lock_guard lock(m_Mutex);
    m_bHasPrimary = false;
}

// Reached through RenderLoopback with g_DeviceMutex held. A device that plays to real output mixes
// on its own and is refused here.
bool CAlDevice::Render(short* out, std::size_t frames)
{
    if (!m_bLoopback)
        return false;
    // Looked up once, on the first loopback render, and kept for later calls.
    static const auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!render)
        return false;
    render(m_pAlDevice, out, static_cast<ALCsizei>(frames));
    return true;
}

void CAlDevice::Hold(bool held)
{
    if (m_bLoopback || !alcIsExtensionPresent(m_pAlDevice, "ALC_SOFT_pause_device"))
        return;
    // Pause and resume share one signature.
    static_assert(std::is_same_v<LPALCDEVICEPAUSESOFT, LPALCDEVICERESUMESOFT>);
    // Holding picks the pause entry point and letting go the resume one; a missing entry point
    // leaves the device as it is.
    const auto call = reinterpret_cast<LPALCDEVICEPAUSESOFT>(
        alcGetProcAddress(m_pAlDevice, held ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT"));
    if (call)
        call(m_pAlDevice);
}

// The primary buffer: the output's volume and format, and the listener.

CAlPrimaryBuffer::CAlPrimaryBuffer(CAlDevice* device)
    : m_pDevice(device), m_Format(kDefaultPrimaryFormat)
{
    m_pDevice->AddRef();
    // The listener starts at the origin, facing +z with +y up, with distance, rolloff and Doppler
    // factors of 1.
    m_Listener = DS3DLISTENER{
        sizeof(DS3DLISTENER), {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 1.0f, 1.0f};
    std::lock_guard lock(m_Mutex);
    ApplyListenerLocked();
}

CAlPrimaryBuffer::~CAlPrimaryBuffer()
{
    // The slot is given back before the reference, because Release may destroy the device.
    m_pDevice->PrimaryReleased();
    m_pDevice->Release();
}

HRESULT CAlPrimaryBuffer::QueryInterface(const GUID& iid, void** out)
{
    // The object is both buffer and listener, so each this converts to a different base interface,
    // and one reference count serves both.
    return QueryBufferOrView<IDirectSound3DListener>(this, this, IID_IDirectSound3DListener, iid,
                                                     out);
}

HRESULT CAlPrimaryBuffer::GetCaps(DSBCAPS* caps)
{
    if (!caps || caps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    *caps = DSBCAPS{
        sizeof(DSBCAPS),
        DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE, 0, 0, 0};
    return DS_OK;
}

HRESULT CAlPrimaryBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten)
{
    std::lock_guard lock(m_Mutex);
    return CopyFormat(m_Format, format, sizeAllocated, sizeWritten);
}

HRESULT CAlPrimaryBuffer::GetVolume(LONG* volume)
{
    if (!volume)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    *volume = m_Volume;
    return DS_OK;
}

HRESULT CAlPrimaryBuffer::GetFrequency(DWORD* frequency)
{
    if (!frequency)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    *frequency = m_Format.nSamplesPerSec;
    return DS_OK;
}

HRESULT CAlPrimaryBuffer::GetStatus(DWORD* status)
{
    // Reported as playing and looping whatever the caller did, in keeping with Play and Stop,
    // which do nothing on this buffer.
    if (!status)
        return DSERR_INVALIDPARAM;
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
}

HRESULT CAlPrimaryBuffer::SetFormat(const WAVEFORMATEX* format)
{
    // The device mixes at its own rate; the format asked for is only remembered.
    if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels == 0 ||
        format->nChannels > 2 || (format->wBitsPerSample != 8 && format->wBitsPerSample != 16))
        return DSERR_BADFORMAT;
    std::lock_guard lock(m_Mutex);
    m_Format = *format;
    // The extra bytes cbSize would count are not stored, so the remembered format must not claim
    // them.
    m_Format.cbSize = 0;
    return DS_OK;
}

HRESULT CAlPrimaryBuffer::SetVolume(LONG volume)
{
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    m_Volume = volume;
    // Listener gain scales the whole mix, so this acts as a master volume; m_Volume keeps the
    // millibels so that GetVolume returns exactly what was set.
    alListenerf(AL_GAIN, MillibelsToGain(volume));
    return DS_OK;
}

HRESULT CAlPrimaryBuffer::GetAllParameters(DS3DLISTENER* parameters)
{
    if (!parameters || parameters->dwSize != sizeof(DS3DLISTENER))
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    *parameters = m_Listener;
    return DS_OK;
}

HRESULT CAlPrimaryBuffer::SetAllParameters(const DS3DLISTENER* parameters, DWORD)
{
    // The negated comparisons also reject NaN, which fails every ordered comparison. The distance
    // factor must be above zero because ApplyListenerLocked divides by it. A refused call leaves
    // the old listener untouched.
    if (!parameters || parameters->dwSize != sizeof(DS3DLISTENER) ||
        !(parameters->flDistanceFactor > 0.0f) || !(parameters->flRolloffFactor >= 0.0f) ||
        !(parameters->flDopplerFactor >= 0.0f))
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    m_Listener = *parameters;
    ApplyListenerLocked();
    return DS_OK;
}

HRESULT CAlPrimaryBuffer::GetDistanceFactor(float* factor)
{
    if (!factor)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    *factor = m_Listener.flDistanceFactor;
    return DS_OK;
}

HRESULT CAlPrimaryBuffer::SetDistanceFactor(float factor, DWORD)
{
    // Refuses zero, negative values and NaN before the factor can become a divisor.
    if (!(factor > 0.0f))
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    m_Listener.flDistanceFactor = factor;
    ApplyListenerLocked();
    return DS_OK;
}

HRESULT CAlPrimaryBuffer::SetRolloffFactor(float factor, DWORD)
{
    if (!(factor >= 0.0f))
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    m_Listener.flRolloffFactor = factor;
    ApplyListenerLocked();
    return DS_OK;
}

// Sends the complete listener state to OpenAL after any change; the caller must hold m_Mutex. With
// a distance factor of 0.5 metres per unit, sound travels 343.3 / 0.5 = 686.6 units per second.
void CAlPrimaryBuffer::ApplyListenerLocked()
{
    ALfloat position[3];
    ALfloat velocity[3];
    ALfloat orientation[6];
    // ToAl negates z, so the default front (0, 0, 1) becomes (0, 0, -1), OpenAL's own forward
    // direction.
    ToAl(m_Listener.vPosition, position);
    ToAl(m_Listener.vVelocity, velocity);
    ToAl(m_Listener.vOrientFront, orientation);
    // AL_ORIENTATION takes six floats, the forward vector and then the up vector, so the top goes
    // in at index 3.
    ToAl(m_Listener.vOrientTop, orientation + 3);
    alListenerfv(AL_POSITION, position);
    alListenerfv(AL_VELOCITY, velocity);
    alListenerfv(AL_ORIENTATION, orientation);
    // The distance factor is metres per unit: it changes the speed of sound in units.
    alSpeedOfSound(kSpeedOfSoundMetres / m_Listener.flDistanceFactor);
    alDopplerFactor(m_Listener.flDopplerFactor);
    // Takes the device's mutex while this buffer's is held. Device code must therefore never call
    // into the primary buffer with its own mutex locked.
    m_pDevice->SetRolloff(m_Listener.flRolloffFactor);
}

}  // namespace Platform::Sound

using Platform::Sound::CAlDevice;

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, void*)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    // Only the default device can be opened; enumeration likewise passes a null GUID for each
    // entry, so its names are for display and select nothing.
    if (device)
        return DSERR_NODRIVER;
    CAlDevice* created = nullptr;
    const HRESULT result = CAlDevice::Open(Platform::Sound::g_bLoopbackOutput, &created);
    *out = created;
    return result;
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context)
{
    if (!callback)
        return DSERR_INVALIDPARAM;
    // The loopback output is the one device there is; the system's are not probed.
    if (Platform::Sound::g_bLoopbackOutput) {
        callback(nullptr, "OpenAL Soft loopback", "OpenAL Soft", context);
        return DS_OK;
    }
    // The newer extension lists each output separately; without it the basic device list is used.
    const ALCenum which = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT")
                              ? ALC_ALL_DEVICES_SPECIFIER
                              : ALC_DEVICE_SPECIFIER;
    // A list of NUL-terminated names ended by an empty one.
    const ALCchar* names = alcGetString(nullptr, which);
    // Each step skips a name and its terminator: in "A", "BC", "" the names start at 0 and 2, and
    // the empty string at 5 ends the loop. A null list yields no names.
    for (const ALCchar* name = names; name && *name; name += std::strlen(name) + 1) {
        // A zero return from the callback stops the enumeration, which still counts as success.
        if (!callback(nullptr, name, "OpenAL Soft", context))
            break;
    }
    return DS_OK;
}
