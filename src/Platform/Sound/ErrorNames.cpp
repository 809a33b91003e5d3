// Names of the sound layer's result codes, as log lines quote them.
#include "Platform/Sound/DirectSound.h"

#include <cstdio>

namespace Platform::Sound {

const char* GetErrorName(HRESULT result)
{
    struct Name {
        HRESULT code;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {DS_OK, "DS_OK"},
        {S_FALSE, "S_FALSE"},
        {DS_NO_VIRTUALIZATION, "DS_NO_VIRTUALIZATION"},
        {DSERR_ALLOCATED, "DSERR_ALLOCATED"},
        {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL"},
        {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM"},
        {DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
        {DSERR_GENERIC, "DSERR_GENERIC"},
        {DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED"},
        {DSERR_OUTOFMEMORY, "DSERR_OUTOFMEMORY"},
        {DSERR_BADFORMAT, "DSERR_BADFORMAT"},
        {DSERR_UNSUPPORTED, "DSERR_UNSUPPORTED"},
        {DSERR_NODRIVER, "DSERR_NODRIVER"},
        {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
        {DSERR_NOINTERFACE, "DSERR_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
    };
    for (const Name& name : kNames) {
        if (name.code == result)
            return name.name;
    }
    // Unknown codes are shown by value; one buffer per thread keeps the text stable for a log line.
    thread_local char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace Platform::Sound
