// The DirectInput mouse of the steered cameras: one process-wide DirectInput interface and one
// system-mouse device, made on first use, and the relative motion accumulated from it. The
// shell sets the data format and acquires the device once the Direct3D device exists.
// Does not: acquire the device itself (an unacquired device adds nothing), or set a cooperative
// level.
#pragma once

#include "Platform/Window/DirectInput.h"

#include <cstdint>

// The DirectInput interface; null, after the log line "Failed to create DirectInput8\n", when it
// cannot be made (no display).
Platform::IDirectInput8A* GetDirectInput();

class DirectInputMouse {
public:
    DirectInputMouse();
    ~DirectInputMouse();
    DirectInputMouse(const DirectInputMouse&) = delete;
    DirectInputMouse& operator=(const DirectInputMouse&) = delete;

    // The system mouse, null when DirectInput could not be made.
    Platform::IDirectInputDevice8A* GetDevice() const { return m_pDevice; }
    // Adds the device's motion since the last poll to the accumulated x, y and wheel, when the
    // device exists and reads; returns the accumulated motion (x, y, wheel, spare) either way.
    const std::int32_t* Poll();

private:
    Platform::IDirectInputDevice8A* m_pDevice = nullptr;
    std::int32_t m_Motion[4] = {};
};

DirectInputMouse* GetDirectInputMouse();

// Lets go of the mouse and the interface, so the next use makes them again (tests that change
// between scripted input and none).
void ResetDirectInputForTesting();
