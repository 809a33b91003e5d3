/*
 * Judges a hosted player from the outside, by the pixels the X server reports for its window and
 * by the text of its log. The two functions share no state. An image that cannot be fetched counts
 * as nothing drawn.
 */
#include "Support/HostedPlayerChecks.h"

#include <algorithm>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace HostedPlayer {

double DrawnShare(_XDisplay* display, unsigned long window, int width, int height,
                  unsigned long background)
{
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return 0.0;
    int drawn = 0;
    // Only the low 24 bits are compared, so `background` must be a plain 0xRRGGBB value with
    // nothing above them.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            drawn += (XGetPixel(image, x, y) & 0xFFFFFF) != background;
    XDestroyImage(image);
    return static_cast<double>(drawn) / (width * height);
}

::testing::AssertionResult ShowsOrderlyEnd(const std::string& log,
                                           const std::vector<std::string>& reasons)
{
    // npos is the largest size_t, so the minimum passes over reasons the log lacks and keeps the
    // earliest one found.
    size_t position = std::string::npos;
    for (const std::string& reason : reasons)
        position = std::min(position, log.find(reason));
    if (position == std::string::npos)
        return ::testing::AssertionFailure() << "no reason to end in\n" << log;
    for (const char* line : {"Deleting resources...\n", "Deleting resources completed\n",
                             "Release m_pd3dDevice\n", "Release m_pD3D\n", "FinalCleanup\n"}) {
        const size_t found = log.find(line, position);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << line << "missing in order in\n" << log;
        position = found;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace HostedPlayer
