// The system mouse in the shape of DirectInput 8, the subset the steered cameras use: one
// interface from DirectInput8Create, one device (GUID_SysMouse) with the c_dfDIMouse format,
// acquired and read with GetDeviceState as a DIMOUSESTATE.
// - GetDeviceState answers the mouse's motion since the previous call (or since Acquire): lX and
//   lY in pixels, lZ the wheel as 120 per notch (positive away from the user), and one byte per
//   button (left, right, middle, unused), 0x80 while held.
// - The motion is the pointer's travel with our own SetCursorPos warps discounted: a warp moves
//   the pointer but is no motion of the mouse, so a cursor pinned by warping on every tick still
//   reports what the user moved in between. The wheel counts the notches the message queue read
//   since the previous call, over our windows.
// - Without a display the interface is not created (DirectInput8Create fails), unless a
//   CScriptedInput (ScriptedInput.h) is selected: the device then reads the script.
// Main thread only.
// Does not: set cooperative levels, read buffered data or other devices, or report motion that
// the pointer could not make (the pointer stops at the screen's edge).
#pragma once

#include "Platform/Window/WinUser.h"

namespace Platform {

inline constexpr DWORD DIRECTINPUT_VERSION = 0x0800;
inline constexpr HRESULT DI_OK = S_OK;
inline constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
inline constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);

extern const GUID IID_IDirectInput8A;
extern const GUID GUID_SysMouse;

// A device data format; only c_dfDIMouse is known.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwDataSize;
};
extern const DIDATAFORMAT c_dfDIMouse;

struct DIMOUSESTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
};
static_assert(sizeof(DIMOUSESTATE) == 16, "DIMOUSESTATE is 16 bytes, as GetDeviceState is asked");

class IDirectInputDevice8A : public IUnknown {
public:
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // DIERR_NOTACQUIRED before Acquire; DIERR_INVALIDPARAM for a size other than the format's.
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
};

class IDirectInput8A : public IUnknown {
public:
    // GUID_SysMouse only; DIERR_DEVICENOTREG for any other device.
    virtual HRESULT CreateDevice(const GUID& device, IDirectInputDevice8A** ppDevice,
                                 IUnknown* outer) = 0;
};

// E_FAIL, with a null interface, without a display (and no scripted input selected);
// DIERR_INVALIDPARAM for another interface or a version other than DIRECTINPUT_VERSION.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, void** ppInterface,
                           IUnknown* outer);

}  // namespace Platform
