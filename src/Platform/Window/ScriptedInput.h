// Input from a script instead of the user, for unit tests, as the recording device stands in for
// the GL one. While a CScriptedInput exists, GetKeyState, GetCursorPos, SetCursorPos and the
// DirectInput mouse (DirectInput.h) answer from it, with or without a display: keys and
// buttons held, toggled keys, where the cursor is, the mouse's relative motion and the wheel.
// Main thread only; one at a time.
// Does not: produce window messages (post them with PostMessageA where a test needs them), or
// move the real pointer.
#pragma once

#include "Platform/Window/WinUser.h"

#include <vector>

namespace Platform {

class CScriptedInput {
public:
    CScriptedInput();
    ~CScriptedInput();
    CScriptedInput(const CScriptedInput&) = delete;
    CScriptedInput& operator=(const CScriptedInput&) = delete;

    // Keys and mouse buttons (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON) by virtual key.
    void SetKeyDown(int virtualKey, bool down);
    // The toggle bit (Caps Lock, Num Lock, Scroll Lock).
    void SetToggled(int virtualKey, bool toggled);
    // The cursor jumps without any motion of the mouse.
    void SetCursor(int x, int y);
    // The user moves the mouse: the cursor follows, and the DirectInput mouse reports the motion.
    void MoveMouse(int dx, int dy);
    // Wheel notches, positive away from the user.
    void TurnWheel(int notches);

    POINT GetCursor() const { return m_Cursor; }
    // Every SetCursorPos since the script began, in order.
    const std::vector<POINT>& GetWarps() const { return m_Warps; }

    // For the window layer.
    SHORT KeyState(int virtualKey) const;
    void Warp(int x, int y);
    // The motion since the previous call (x, y, wheel as 120 per notch), then none.
    void TakeMotion(LONG* pX, LONG* pY, LONG* pWheel);

private:
    bool m_Down[256] = {};
    bool m_Toggled[256] = {};
    POINT m_Cursor = {};
    LONG m_MotionX = 0;
    LONG m_MotionY = 0;
    LONG m_Wheel = 0;
    std::vector<POINT> m_Warps;
};

// The selected script, null when the user's input counts.
CScriptedInput* GetScriptedInput();

}  // namespace Platform
