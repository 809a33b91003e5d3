// What the rest of the window module tells the DirectInput mouse. Internal to the module.
#pragma once

namespace Platform::MouseMotion {

// Wheel notches the message queue read (positive away from the user).
void NoteWheel(int notches);
// The pointer was warped to (x, y) by us: the travel there is no motion of the mouse.
void NoteWarp(int x, int y);

}  // namespace Platform::MouseMotion
