// contact_sheet <sheet.png> <columns> <width> <picture>...
// Writes the pictures (any format stb reads) as one PNG: each scaled to <width> pixels across,
// keeping its shape, in rows of <columns> from the top left, on a dark grey ground with a gap
// between them. A picture that cannot be read, or a bad number, ends it with a message and
// status 1, before anything is written.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr int kGap = 8;
constexpr unsigned char kGround = 40;

struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> Rgb;
};

bool ParseCount(std::string_view text, int lowest, int highest, int& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= lowest &&
           value <= highest;
}

// The picture scaled to the width; false when it cannot be read.
bool LoadScaled(const char* path, int width, Picture& out)
{
    int w = 0;
    int h = 0;
    int components = 0;
    const std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load(path, &w, &h, &components, 3), stbi_image_free);
    if (!pixels) {
        std::fprintf(stderr, "contact_sheet: %s cannot be read: %s\n", path, stbi_failure_reason());
        return false;
    }
    out.Width = width;
    out.Height = std::max(1, static_cast<int>(static_cast<long long>(h) * width / w));
    out.Rgb.resize(static_cast<size_t>(out.Width) * out.Height * 3);
    return stbir_resize_uint8(pixels.get(), w, h, 0, out.Rgb.data(), out.Width, out.Height, 0, 3) !=
           0;
}

}  // namespace

int main(int argc, char** argv)
{
    int columns = 0;
    int width = 0;
    if (argc < 5 || !ParseCount(argv[2], 1, 100, columns) || !ParseCount(argv[3], 8, 4096, width)) {
        std::fprintf(stderr, "usage: contact_sheet <sheet.png> <columns 1-100> <width 8-4096> "
                             "<picture>...\n");
        return 1;
    }
    std::vector<Picture> pictures(static_cast<size_t>(argc - 4));
    for (int i = 4; i < argc; ++i)
        if (!LoadScaled(argv[i], width, pictures[static_cast<size_t>(i - 4)]))
            return 1;

    // Each row as tall as its tallest picture.
    const int count = static_cast<int>(pictures.size());
    const int used = std::min(columns, count);
    const int rows = (count + columns - 1) / columns;
    std::vector<int> rowTop(static_cast<size_t>(rows) + 1, kGap);
    for (int row = 0; row < rows; ++row) {
        int tallest = 0;
        for (int i = row * columns; i < std::min(count, (row + 1) * columns); ++i)
            tallest = std::max(tallest, pictures[static_cast<size_t>(i)].Height);
        rowTop[static_cast<size_t>(row) + 1] = rowTop[static_cast<size_t>(row)] + tallest + kGap;
    }
    const int sheetWidth = kGap + used * (width + kGap);
    const int sheetHeight = rowTop.back();
    std::vector<unsigned char> sheet(static_cast<size_t>(sheetWidth) * sheetHeight * 3, kGround);
    for (int i = 0; i < count; ++i) {
        const Picture& picture = pictures[static_cast<size_t>(i)];
        const int left = kGap + (i % columns) * (width + kGap);
        const int top = rowTop[static_cast<size_t>(i / columns)];
        for (int y = 0; y < picture.Height; ++y)
            std::copy_n(picture.Rgb.data() + static_cast<size_t>(y) * picture.Width * 3,
                        static_cast<size_t>(picture.Width) * 3,
                        sheet.data() + (static_cast<size_t>(top + y) * sheetWidth + left) * 3);
    }
    if (!stbi_write_png(argv[1], sheetWidth, sheetHeight, 3, sheet.data(), sheetWidth * 3)) {
        std::fprintf(stderr, "contact_sheet: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
