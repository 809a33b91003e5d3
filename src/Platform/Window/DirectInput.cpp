#include "Platform/Window/DirectInput.h"

#include "Platform/System/ComObject.h"
#include "Platform/Window/MouseMotion.h"
#include "Platform/Window/ScriptedInput.h"
#include "Platform/Window/Video.h"

#include <cstring>

namespace Platform {

const GUID IID_IDirectInput8A = {
    0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID GUID_SysMouse = {
    0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const DIDATAFORMAT c_dfDIMouse = {24, sizeof(DIMOUSESTATE)};

namespace {

bool SameGuid(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The one system mouse: where the pointer was when the motion was last read (or where we warped
// it since), and the wheel notches read by the message queue since.
struct CSystemMouse {
    bool m_bKnown = false;
    int m_X = 0;
    int m_Y = 0;
    int m_WheelNotches = 0;
};
CSystemMouse g_SystemMouse;

void ReadSystemMouse(DIMOUSESTATE* pState)
{
    int x = 0, y = 0;
    const Uint32 buttons = SDL_GetGlobalMouseState(&x, &y);
    if (g_SystemMouse.m_bKnown) {
        pState->lX = x - g_SystemMouse.m_X;
        pState->lY = y - g_SystemMouse.m_Y;
    }
    pState->lZ = g_SystemMouse.m_WheelNotches * 120;
    g_SystemMouse = {true, x, y, 0};
    pState->rgbButtons[0] = (buttons & SDL_BUTTON_LMASK) ? 0x80 : 0;
    pState->rgbButtons[1] = (buttons & SDL_BUTTON_RMASK) ? 0x80 : 0;
    pState->rgbButtons[2] = (buttons & SDL_BUTTON_MMASK) ? 0x80 : 0;
}

void ReadScriptedMouse(CScriptedInput& script, DIMOUSESTATE* pState)
{
    script.TakeMotion(&pState->lX, &pState->lY, &pState->lZ);
    pState->rgbButtons[0] = (script.KeyState(VK_LBUTTON) & 0x8000) ? 0x80 : 0;
    pState->rgbButtons[1] = (script.KeyState(VK_RBUTTON) & 0x8000) ? 0x80 : 0;
    pState->rgbButtons[2] = (script.KeyState(VK_MBUTTON) & 0x8000) ? 0x80 : 0;
}

class CMouseDevice : public CComObject<IDirectInputDevice8A> {
public:
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        if (format != &c_dfDIMouse)
            return DIERR_INVALIDPARAM;
        m_bFormatSet = true;
        return DI_OK;
    }
    HRESULT Acquire() override
    {
        if (!m_bFormatSet)
            return DIERR_INVALIDPARAM;
        if (!m_bAcquired) {
            // Motion counts from here on.
            m_bAcquired = true;
            DIMOUSESTATE discarded = {};
            Read(&discarded);
        }
        return DI_OK;
    }
    HRESULT Unacquire() override
    {
        const bool wasAcquired = m_bAcquired;
        m_bAcquired = false;
        return wasAcquired ? DI_OK : S_FALSE;
    }
    HRESULT GetDeviceState(DWORD size, void* data) override
    {
        if (!m_bAcquired)
            return DIERR_NOTACQUIRED;
        if (size != sizeof(DIMOUSESTATE) || !data)
            return DIERR_INVALIDPARAM;
        DIMOUSESTATE state = {};
        Read(&state);
        std::memcpy(data, &state, sizeof(state));
        return DI_OK;
    }

private:
    static void Read(DIMOUSESTATE* pState)
    {
        if (CScriptedInput* script = GetScriptedInput()) {
            ReadScriptedMouse(*script, pState);
            return;
        }
        if (Video::HasDisplay())
            ReadSystemMouse(pState);
    }

    bool m_bFormatSet = false;
    bool m_bAcquired = false;
};

class CDirectInput : public CComObject<IDirectInput8A> {
public:
    HRESULT CreateDevice(const GUID& device, IDirectInputDevice8A** ppDevice,
                         IUnknown* outer) override
    {
        if (!ppDevice || outer)
            return DIERR_INVALIDPARAM;
        *ppDevice = nullptr;
        if (!SameGuid(device, GUID_SysMouse))
            return DIERR_DEVICENOTREG;
        *ppDevice = new CMouseDevice;
        return DI_OK;
    }
};

}  // namespace

namespace MouseMotion {

void NoteWheel(int notches)
{
    g_SystemMouse.m_WheelNotches += notches;
}

void NoteWarp(int x, int y)
{
    if (g_SystemMouse.m_bKnown) {
        g_SystemMouse.m_X = x;
        g_SystemMouse.m_Y = y;
    }
}

}  // namespace MouseMotion

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, void** ppInterface,
                           IUnknown* outer)
{
    if (!ppInterface)
        return DIERR_INVALIDPARAM;
    *ppInterface = nullptr;
    if (version != DIRECTINPUT_VERSION || !SameGuid(iid, IID_IDirectInput8A) || outer)
        return DIERR_INVALIDPARAM;
    if (!GetScriptedInput() && !Video::HasDisplay())
        return E_FAIL;
    *ppInterface = static_cast<IDirectInput8A*>(new CDirectInput);
    return DI_OK;
}

}  // namespace Platform
