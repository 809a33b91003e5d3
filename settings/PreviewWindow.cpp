/*
 * Draws a still picture in a child window placed inside another X window. RunPreview creates the
 * child, decodes the picture once and then serves X events until the child is destroyed; Paint
 * redraws from the decoded pixels at the size last reported. The error handler must be in place
 * before the parent window is first touched, because Xlib's default handler ends the program on an
 * error such as a bad window id.
 */
#include "PreviewWindow.h"

#include "Platform/System/Resources.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb_image.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> Rgb;
};

Picture DecodePreviewPicture()
{
    const Platform::Resource* resource = Platform::FindResource("#150");
    if (!resource) {
        std::fprintf(stderr, "Preview: the program holds no preview picture\n");
        return {};
    }
    Picture picture;
    int channels = 0;
    // The last argument asks for three channels whatever the image has, so the result is packed
    // RGB of width * height * 3 bytes.
    unsigned char* pixels = stbi_load_from_memory(resource->pData, static_cast<int>(resource->size),
                                                  &picture.Width, &picture.Height, &channels, 3);
    if (!pixels) {
        std::fprintf(stderr, "Preview: the preview picture does not decode (%s)\n",
                     stbi_failure_reason());
        return {};
    }
    picture.Rgb.assign(pixels, pixels + static_cast<size_t>(picture.Width) * picture.Height * 3);
    stbi_image_free(pixels);
    return picture;
}

// X errors come after the call that caused them (a window that went away meanwhile): they are
// noted, and the window's own destruction ends the preview.
int g_LastXError = 0;
int NoteXError(Display*, XErrorEvent* error)
{
    g_LastXError = error->error_code;
    return 0;
}
// A dropped connection: nothing is left to draw into.
int EndWithConnection(Display*)
{
    ::_exit(0);
}

// Keeps the top bits of an 8-bit colour and moves them to where the mask lies. For 200 and the
// mask 0xF800, shift is 11 and bits is 5: 200 >> 3 is 25, and 25 << 11 is 0xC800.
unsigned long ScaleToMask(unsigned char value, unsigned long mask)
{
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    return (static_cast<unsigned long>(value) >> (8 - bits) << shift) & mask;
}

// The picture stretched over the whole window, each window pixel taking the picture pixel it
// falls on.
void Paint(Display* display, Window window, const XWindowAttributes& attributes,
           const Picture& picture, int width, int height)
{
    Visual* visual = attributes.visual;
    // Pixel values are composed below from the visual's colour masks, which suits TrueColor. An
    // empty picture, the result of a failed decode, leaves the background as it is.
    if (picture.Rgb.empty() || width <= 0 || height <= 0 || visual->c_class != TrueColor)
        return;
    XImage* image =
        XCreateImage(display, visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0, nullptr,
                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!image)
        return;
    // XCreateImage has worked out bytes_per_line with rows padded to 32 bits. The buffer comes
    // from malloc because XDestroyImage releases it together with the image.
    image->data = static_cast<char*>(
        std::malloc(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height)));
    for (int y = 0; y < height; ++y) {
        const int sourceY = static_cast<int>(static_cast<long long>(y) * picture.Height / height);
        for (int x = 0; x < width; ++x) {
            // With a picture 100 wide in a window 250 wide, x = 249 takes column 99: the result
            // stays below the picture's width because x stays below the window's. The product is
            // computed as long long so that it does not overflow an int.
            const int sourceX = static_cast<int>(static_cast<long long>(x) * picture.Width / width);
            const unsigned char* rgb =
                &picture.Rgb[(static_cast<size_t>(sourceY) * picture.Width + sourceX) * 3];
            XPutPixel(image, x, y,
                      ScaleToMask(rgb[0], visual->red_mask) |
                          ScaleToMask(rgb[1], visual->green_mask) |
                          ScaleToMask(rgb[2], visual->blue_mask));
        }
    }
    XPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image, 0, 0, 0, 0,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
    XDestroyImage(image);
}

}  // namespace

void RunPreview(unsigned long parent)
{
    if (parent == 0)
        return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "Preview: no display\n");
        return;
    }
    XSetErrorHandler(NoteXError);
    XSetIOErrorHandler(EndWithConnection);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, parent, &attributes)) {
        std::fprintf(stderr, "Preview: there is no window 0x%lx\n", parent);
        XCloseDisplay(display);
        return;
    }
    int width = attributes.width;
    int height = attributes.height;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(
        display, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
        BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    XMapWindow(display, window);
    // Waits until the server has handled the requests so far, so that their errors have reached
    // NoteXError before the test below.
    XSync(display, False);
    if (g_LastXError != 0) {
        std::fprintf(stderr, "Preview: the window 0x%lx went away\n", parent);
        XCloseDisplay(display);
        return;
    }
    const Picture picture = DecodePreviewPicture();
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        // A count above 0 says that more Expose events of the same series follow; painting at the
        // last one draws once for them all.
        if (event.type == Expose && event.xexpose.count == 0) {
            Paint(display, window, attributes, picture, width, height);
        } else if (event.type == ConfigureNotify) {
            width = event.xconfigure.width;
            height = event.xconfigure.height;
        } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
            break;
        }
    }
    XCloseDisplay(display);
}
