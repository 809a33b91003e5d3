// The program's window icon and the arrow cursor as pictures. The icon is drawn here (a white
// snowflake on a night-blue disc) until the programs carry an icon resource of their own; the
// arrow is the classic black-edged white one. The pictures serve the window icon (WM_SETICON)
// and the device cursor, which draws the arrow itself.
// Does not: read icon files or resources, or animate cursors.
#pragma once

#include "Platform/Window/WinUser.h"

#include <cstdint>
#include <vector>

namespace Platform {

inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;
inline constexpr UINT WM_GETICON = 0x007F;

// A picture of 0xAARRGGBB pixels, the top row first, with the hot spot of a cursor (0, 0 for
// an icon).
struct IconImage {
    UINT width = 0;
    UINT height = 0;
    UINT hotSpotX = 0;
    UINT hotSpotY = 0;
    std::vector<std::uint32_t> pixels;
};

// The program's icon, whatever is asked (the module's icon 100 stands for it).
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// The picture of the program's icon or of the arrow cursor (LoadCursorA); FALSE for any other
// handle.
BOOL GetIconImage(const void* iconOrCursor, IconImage* image);

}  // namespace Platform
