#include "Platform/Window/Icons.h"

#include "Platform/Window/Window.h"

#include <array>
#include <cmath>

namespace Platform {
namespace {

constexpr UINT kIconSize = 32;
constexpr std::uint32_t kTransparent = 0x00000000;
constexpr std::uint32_t kNightBlue = 0xFF1B2A4E;
constexpr std::uint32_t kSnowWhite = 0xFFF4F8FF;

int g_ProgramIcon;

// Distance of the point from the segment from the centre to the end.
float DistanceToArm(float x, float y, float endX, float endY)
{
    const float along =
        std::fmax(0.0f, std::fmin(1.0f, (x * endX + y * endY) / (endX * endX + endY * endY)));
    return std::hypot(x - along * endX, y - along * endY);
}

// Six arms with a pair of twigs each, on a disc.
IconImage DrawProgramIcon()
{
    IconImage image{kIconSize, kIconSize, 0, 0,
                    std::vector<std::uint32_t>(kIconSize * kIconSize, kTransparent)};
    const float centre = (kIconSize - 1) * 0.5f;
    constexpr float kPi = 3.14159265f;
    for (UINT row = 0; row < kIconSize; ++row)
        for (UINT column = 0; column < kIconSize; ++column) {
            const float x = static_cast<float>(column) - centre;
            const float y = static_cast<float>(row) - centre;
            if (std::hypot(x, y) > centre + 0.5f)
                continue;
            bool snow = false;
            for (int arm = 0; arm < 6 && !snow; ++arm) {
                const float angle = static_cast<float>(arm) * kPi / 3.0f;
                const float endX = 12.0f * std::cos(angle);
                const float endY = 12.0f * std::sin(angle);
                snow = DistanceToArm(x, y, endX, endY) < 1.1f;
                // The twigs leave the arm two thirds out, 45 degrees to each side.
                for (const float side : {-1.0f, 1.0f}) {
                    const float twig = angle + side * kPi / 4.0f;
                    const float baseX = endX * 0.6f;
                    const float baseY = endY * 0.6f;
                    snow = snow || DistanceToArm(x - baseX, y - baseY, 4.0f * std::cos(twig),
                                                 4.0f * std::sin(twig)) < 0.9f;
                }
            }
            image.pixels[row * kIconSize + column] = snow ? kSnowWhite : kNightBlue;
        }
    return image;
}

// 'X' the outline, '.' the inside, ' ' transparent; the hot spot is the tip.
constexpr std::array<const char*, 19> kArrow = {
    "X           ", "XX          ", "X.X         ", "X..X        ", "X...X       ",
    "X....X      ", "X.....X     ", "X......X    ", "X.......X   ", "X........X  ",
    "X.........X ", "X......XXXXX", "X...X..X    ", "X..XX..X    ", "X.X  X..X   ",
    "XX   X..X   ", "X     X..X  ", "      X..X  ", "       XX   ",
};

IconImage DrawArrow()
{
    IconImage image{kIconSize, kIconSize, 0, 0,
                    std::vector<std::uint32_t>(kIconSize * kIconSize, kTransparent)};
    for (UINT row = 0; row < kArrow.size(); ++row)
        for (UINT column = 0; kArrow[row][column] != '\0'; ++column) {
            const char c = kArrow[row][column];
            if (c != ' ')
                image.pixels[row * kIconSize + column] = c == 'X' ? 0xFF000000 : 0xFFFFFFFF;
        }
    return image;
}

}  // namespace

HICON LoadIconA(HINSTANCE /*instance*/, LPCSTR /*name*/)
{
    return reinterpret_cast<HICON>(&g_ProgramIcon);
}

BOOL GetIconImage(const void* iconOrCursor, IconImage* image)
{
    if (iconOrCursor == LoadIconA(nullptr, nullptr)) {
        static const IconImage s_Icon = DrawProgramIcon();
        *image = s_Icon;
        return TRUE;
    }
    if (iconOrCursor == LoadCursorA(nullptr, IDC_ARROW)) {
        static const IconImage s_Arrow = DrawArrow();
        *image = s_Arrow;
        return TRUE;
    }
    return FALSE;
}

}  // namespace Platform
