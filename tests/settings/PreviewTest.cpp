// "/p <window>" of the settings program: on a private Xvfb server it covers a window of the
// test's own with the preview picture stretched over it, ends with 0 when the window is
// destroyed, and ends at once, drawing nothing, when the window id names no live window.
#include "Platform/System/Resources.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: only a hang would take this long.
constexpr auto kLimit = 60s;
// Not the picture's own size, so the stretch shows: wider, and lower than twice as high.
constexpr int kWidth = 300, kHeight = 200;
constexpr unsigned long kBackground = 0xFF00FF;  // a colour the night picture has nowhere

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// The picture the program embeds, decoded as the program decodes it.
Picture DecodeEmbeddedPreview()
{
    Picture picture;
    const Platform::Resource* resource = Platform::FindResource("#150");
    if (!resource)
        return picture;
    int channels = 0;
    unsigned char* pixels = stbi_load_from_memory(resource->pData, static_cast<int>(resource->size),
                                                  &picture.width, &picture.height, &channels, 3);
    if (pixels) {
        picture.rgb.assign(pixels, pixels + static_cast<size_t>(picture.width) *
                                                static_cast<size_t>(picture.height) * 3);
        stbi_image_free(pixels);
    }
    return picture;
}

class SettingsPreview : public WindowTest::HostWindowTest {
protected:
    void StartPreview(const std::string& window)
    {
        StartChild(ND_SETTINGS_PROGRAM, {"/p", window},
                   [&] { setenv("XDG_CONFIG_HOME", (m_Folder / "config").c_str(), 1); });
    }
    // The window's children, once it has one (or none at the limit).
    unsigned WaitForChild(Window parent)
    {
        const auto end = Clock::now() + kLimit;
        for (;;) {
            const unsigned count = CountChildren(parent);
            if (count > 0 || Clock::now() >= end)
                return count;
            std::this_thread::sleep_for(10ms);
        }
    }
    unsigned CountChildren(Window parent)
    {
        Window root = 0, parentOfParent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(m_pDisplay, parent, &root, &parentOfParent, &children, &count);
        if (children)
            XFree(children);
        return count;
    }
    // The window's pixels as 0xRRGGBB, rows top first, once `shown` holds for them (as they are
    // at the limit otherwise).
    std::vector<unsigned long>
    WaitForPixels(Window window,
                  const std::function<bool(const std::vector<unsigned long>&)>& shown)
    {
        const auto end = Clock::now() + kLimit;
        for (;;) {
            std::vector<unsigned long> pixels = Capture(window);
            if (shown(pixels) || Clock::now() >= end)
                return pixels;
            std::this_thread::sleep_for(10ms);
        }
    }
    std::vector<unsigned long> Capture(Window window)
    {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(m_pDisplay, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }
};

void WritePng(const std::string& path, const std::vector<unsigned long>& pixels)
{
    std::vector<unsigned char> rgb;
    for (unsigned long pixel : pixels)
        for (int shift : {16, 8, 0})
            rgb.push_back(static_cast<unsigned char>(pixel >> shift));
    EXPECT_NE(stbi_write_png(path.c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3), 0);
}

TEST_F(SettingsPreview, StretchesThePictureOverTheWindowUntilItIsDestroyed)
{
    const Picture picture = DecodeEmbeddedPreview();
    ASSERT_FALSE(picture.rgb.empty());
    const Window parent = CreateHostWindow(kWidth, kHeight, kBackground);
    StartPreview(std::to_string(parent));
    ASSERT_EQ(WaitForChild(parent), 1u);

    // Corners, centre and points between: each window pixel shows the picture pixel it falls on.
    const std::pair<int, int> points[] = {{0, 0},
                                          {kWidth - 1, 0},
                                          {0, kHeight - 1},
                                          {kWidth - 1, kHeight - 1},
                                          {kWidth / 2, kHeight / 2},
                                          {77, 31},
                                          {211, 148}};
    const auto expected = [&](int x, int y) {
        const size_t sx = static_cast<size_t>(x * picture.width / kWidth);
        const size_t sy = static_cast<size_t>(y * picture.height / kHeight);
        const unsigned char* rgb = &picture.rgb[(sy * static_cast<size_t>(picture.width) + sx) * 3];
        return static_cast<unsigned long>(rgb[0]) << 16 | static_cast<unsigned long>(rgb[1]) << 8 |
               rgb[2];
    };
    const auto at = [](const std::vector<unsigned long>& pixels, int x, int y) {
        return pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
    };
    const std::vector<unsigned long> shown =
        WaitForPixels(parent, [&](const std::vector<unsigned long>& pixels) {
            return pixels.size() == size_t{kWidth} * kHeight &&
                   std::all_of(std::begin(points), std::end(points), [&](const auto& point) {
                       return at(pixels, point.first, point.second) ==
                              expected(point.first, point.second);
                   });
        });
    ASSERT_EQ(shown.size(), size_t{kWidth} * kHeight);
    WritePng(ND_PICTURE_DIR "/preview.png", shown);
    for (const auto& [x, y] : points)
        EXPECT_EQ(at(shown, x, y), expected(x, y)) << x << ", " << y;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), kBackground), 0);

    XDestroyWindow(m_pDisplay, parent);
    XSync(m_pDisplay, False);
    const std::optional<int> status = WaitForExit(kLimit);
    ASSERT_TRUE(status.has_value()) << "the preview outlived its window";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(SettingsPreview, AWindowThatIsGoneEndsItAtOnceDrawingNothing)
{
    const Window gone = CreateHostWindow(kWidth, kHeight, kBackground);
    XDestroyWindow(m_pDisplay, gone);
    XSync(m_pDisplay, False);
    const Window root = DefaultRootWindow(m_pDisplay);
    const unsigned windowsBefore = CountChildren(root);
    for (const std::string& id : {std::to_string(gone), std::string("0"), std::string("x")}) {
        StartPreview(id);
        const std::optional<int> status = WaitForExit(kLimit);
        ASSERT_TRUE(status.has_value()) << id;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << id;
        // No window of its own instead.
        EXPECT_EQ(CountChildren(root), windowsBefore) << id;
    }
}

}  // namespace
