// Virtual-key codes of SDL's keys and buttons. Internal to the window module.
#pragma once

#include <SDL.h>

namespace Platform::Keys {

// The virtual key of a key: letters and digits by what the layout prints on them (so Z and Y
// follow a German layout), where that is a Latin letter or a digit; every other key, and the
// letters of non-Latin layouts, by its position on a US keyboard. 0 for keys without one.
// Modifier keys give the generic VK_SHIFT, VK_CONTROL and VK_MENU, as key messages carry them.
int VirtualKeyFromSdl(SDL_Keycode keycode, SDL_Scancode scancode);

// Whether the key at `scancode` counts as `virtualKey` for GetKeyState, which also asks for the
// left and right modifier keys apart (VK_LCONTROL ...).
bool ScancodeMatches(SDL_Scancode scancode, int virtualKey);

}  // namespace Platform::Keys
