#include "Audio/DirectSoundOutput.h"

#include "Utils/Log.h"

#include <cmath>

using Platform::Sound::GetErrorName;

IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;

namespace {

DSCAPS g_DSCaps{};
DS3DLISTENER g_ListenerParameters{};
SoundVector g_ListenerPosition;

const WAVEFORMATEX kPrimaryFormat = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

BOOL LogSoundDevice(GUID*, const char* description, const char* module, void*)
{
    LogPrint(&g_Log, " Sound device: %s\n", description);
    LogPrint(&g_Log, " Device module: %s\n", module);
    return TRUE;
}

void LogDeviceParameters(const DSCAPS& caps)
{
    LogPrint(&g_Log, " Sound device parameters:\n");
    struct Flag {
        DWORD flag;
        const char* text;
    };
    static constexpr Flag kFlags[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT,
         "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    for (const Flag& flag : kFlags) {
        if (caps.dwFlags & flag.flag)
            LogPrint(&g_Log, "%s", flag.text);
    }
    LogPrint(&g_Log, "  supports sample rates from %u Hz to %u Hz\n", caps.dwMinSecondarySampleRate,
             caps.dwMaxSecondarySampleRate);
    LogPrint(&g_Log, "  number of unallocated static buffers %u\n",
             caps.dwFreeHwMixingStaticBuffers);
    LogPrint(&g_Log, "  maximum number of static buffers %u\n", caps.dwMaxHwMixingStaticBuffers);
    LogPrint(&g_Log, "  number of unallocated 3-D buffers %u\n", caps.dwFreeHw3DStaticBuffers);
    LogPrint(&g_Log, "  maximum number of static 3-D buffers %u\n", caps.dwMaxHw3DStaticBuffers);
}

template <class T>
void ReleaseInterface(T*& pointer, const char* line)
{
    if (!pointer)
        return;
    LogPrint(&g_Log, "%s", line);
    pointer->Release();
    pointer = nullptr;
}

}  // namespace

HRESULT InitDirectSound(HWND window)
{
    DirectSoundEnumerateA(LogSoundDevice, nullptr);
    HRESULT hr = DirectSoundCreate8(nullptr, &g_pDS, nullptr);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "  InitDirectSound error: DirectSoundCreate8 returned %s\n",
                 GetErrorName(hr));
        return hr;
    }
    GetSoundDeviceBufferCaps(&g_DSCaps);
    LogDeviceParameters(g_DSCaps);
    LogPrint(&g_Log, "%s\n", GetSoundDeviceSpeakerConfig().c_str());

    hr = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "  InitDirectSound error: SetCooperativeLevel returned %s\n",
                 GetErrorName(hr));
        return hr;
    }
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                      DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME,
                      0,
                      0,
                      nullptr,
                      DS3DALG_DEFAULT};
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr)) {
        LogPrint(&g_Log,
                 "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
                 GetErrorName(hr));
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
        if (FAILED(hr)) {
            LogPrint(&g_Log, "  InitDirectSound error: CreateSoundBuffer returned %s\n",
                     GetErrorName(hr));
            return hr;
        }
    }
    hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener,
                                       reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(hr)) {
        LogPrint(&g_Log,
                 "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) "
                 "returned %s\n",
                 GetErrorName(hr));
        return hr;
    }
    g_ListenerParameters.dwSize = sizeof(DS3DLISTENER);
    g_pDSListener->GetAllParameters(&g_ListenerParameters);
    g_ListenerPosition = SoundVector{};

    hr = g_pDSBPrimary->SetFormat(&kPrimaryFormat);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "  InitDirectSound error: SetFormat returned %s\n", GetErrorName(hr));
        return hr;
    }
    return S_OK;
}

HRESULT ReleaseDirectSound()
{
    ReleaseInterface(g_pDSBPrimary, " Release g_pDSBPrimary\n");
    ReleaseInterface(g_pDSListener, " Release g_pDSListener\n");
    ReleaseInterface(g_pDS, " Release g_pDS\n");
    g_DSCaps = DSCAPS{};
    return S_OK;
}

IDirectSound8* GetDirectSound()
{
    return g_pDS;
}

HRESULT SetDistanceFactor(float value)
{
    if (!g_pDSListener)
        return E_FAIL;
    const HRESULT hr = g_pDSListener->SetDistanceFactor(value, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrint(&g_Log, "  SetDistanceFactor error: SetDistanceFactor returned %s\n",
                 GetErrorName(hr));
    g_ListenerParameters.flDistanceFactor = value;
    return hr;
}

HRESULT SetRolloffFactor(float value)
{
    if (!g_pDSListener)
        return E_FAIL;
    const HRESULT hr = g_pDSListener->SetRolloffFactor(value, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrint(&g_Log, "  SetRolloffFactor error: SetRolloffFactor returned %s\n",
                 GetErrorName(hr));
    g_ListenerParameters.flRolloffFactor = value;
    return hr;
}

float GetDistanceFactor()
{
    if (!g_pDSListener)
        return 0.0f;
    float factor = 0.0f;
    const HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "  GetDistanceFactor error: GetDistanceFactor returned %s\n",
                 GetErrorName(hr));
        return 0.0f;
    }
    return factor;
}

HRESULT SetListenerParameters(const SoundVector* position, const SoundVector* velocity,
                              const SoundVector* front, const SoundVector* top, float dopplerFactor)
{
    if (!g_pDSListener)
        return E_FAIL;
    g_ListenerPosition = *position;
    g_ListenerParameters.dwSize = sizeof(DS3DLISTENER);
    g_ListenerParameters.vPosition = ToDirectSound(*position);
    g_ListenerParameters.vVelocity = ToDirectSound(*velocity);
    g_ListenerParameters.vOrientFront = ToDirectSound(*front);
    g_ListenerParameters.vOrientTop = ToDirectSound(*top);
    g_ListenerParameters.flDopplerFactor = dopplerFactor;
    return g_pDSListener->SetAllParameters(&g_ListenerParameters, DS3D_IMMEDIATE);
}

SoundVector GetListenerPosition()
{
    return g_ListenerPosition;
}

DSCAPS* GetSoundDeviceBufferCaps(DSCAPS* out)
{
    out->dwSize = sizeof(DSCAPS);
    if (g_pDS) {
        const HRESULT hr = g_pDS->GetCaps(out);
        if (FAILED(hr))
            LogPrint(&g_Log, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n",
                     GetErrorName(hr));
    }
    return out;
}

const DSCAPS& GetDirectSoundCaps()
{
    return g_DSCaps;
}

std::string SpeakerConfigText(DWORD config)
{
    static const char* const kArrangements[] = {
        "The audio is passed through directly, without being configured for speakers.",
        "The audio is played through headphones.",
        "The audio is played through a single speaker.",
        "The audio is played through quadraphonic speakers.",
        "The audio is played through stereo speakers.\n",
        "The audio is played through surround speakers.",
        "The audio is played through a speaker arrangement of five surround speakers with a "
        "subwoofer.",
        "The audio is played through a speaker arrangement of seven surround speakers with a "
        "subwoofer.",
    };
    const DWORD arrangement = config & 0xFF;
    if (arrangement >= std::size(kArrangements))
        return "unknown speaker config";
    std::string text = kArrangements[arrangement];
    if (arrangement == DSSPEAKER_STEREO) {
        const DWORD geometry = (config >> 16) & 0xFF;
        if (geometry == 20 || geometry == 10 || geometry == 5 || geometry == 180)
            text += "The speakers are directed over an arc of " + std::to_string(geometry) +
                    " degrees.";
    }
    return text;
}

std::string GetSoundDeviceSpeakerConfig()
{
    if (!g_pDS)
        return "unknown speaker config";
    DWORD config = 0;
    const HRESULT hr = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n",
                 GetErrorName(hr));
        return "unknown speaker config";
    }
    return SpeakerConfigText(config);
}

long PercentToMillibels(int percent)
{
    // Below 0 would have no logarithm: it is as silent as 0.
    if (percent <= 0)
        return DSBVOLUME_MIN;
    return static_cast<long>(
        std::floor(5000.0f * std::log10(static_cast<float>(percent) * 0.01f) + 0.5f));
}

int VolumeToPercent(long millibels)
{
    if (millibels == DSBVOLUME_MIN)
        return 0;
    return static_cast<int>(
        std::floor(100.0f * std::pow(10.0f, static_cast<float>(millibels) * 0.0002f) + 0.5f));
}
