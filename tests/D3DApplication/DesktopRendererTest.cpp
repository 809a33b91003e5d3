// The desktop frame's 4:2:2 packing in both paths and both byte orders, the channel-mask and
// clamp helpers, and BMP files read back by stb_image.
#include "D3DApplication/DesktopRendererUtil.h"
#include "D3DApplication/OverlayFrame.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Sample = std::array<std::uint8_t, 4>;

// Packs a frame of one row and two pixels, the smallest unit of 4:2:2, whose four bytes fill the
// pitch of 4 exactly. The result holds the bytes in memory order, so a test can compare the byte
// order directly.
Sample PackPair(std::uint32_t p0, std::uint32_t p1, bool shaderConverted, OverlayFourCC fourCC)
{
    const std::uint32_t pixels[2] = {p0, p1};
    Sample out = {};
    PackOverlayFrame(pixels, 2, 1, shaderConverted, fourCC, out.data(), 4);
    return out;
}

TEST(OverlayFrameTest, ConvertsBlackWhiteAndThePrimariesInBothByteOrders)
{
    // Each pixel keeps its own Y while the pair shares one U and one V. For red then blue, U is
    // (91 + 239) / 2 = 165 and V is (239 + 111) / 2 = 175.
    struct Case {
        const char* name;
        std::uint32_t p0, p1;
        std::uint8_t y0, y1, u, v;
    };
    // Integer products shifted before the sum: white is Y 233, not 235. The fourth byte is
    // ignored.
    const Case cases[] = {
        {"black", 0xFF000000, 0x00000000, 16, 16, 128, 128},
        {"white", 0x00FFFFFF, 0xFFFFFFFF, 233, 233, 129, 129},
        {"red", 0x00FF0000, 0x00FF0000, 79, 79, 91, 239},
        {"green", 0x0000FF00, 0x0000FF00, 145, 145, 55, 35},
        {"blue", 0x000000FF, 0x000000FF, 41, 41, 239, 111},
        {"red then blue: chroma averaged", 0x00FF0000, 0x000000FF, 79, 41, 165, 175},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PackPair(c.p0, c.p1, false, OverlayFourCC::UYVY), (Sample{c.u, c.y0, c.v, c.y1}));
        EXPECT_EQ(PackPair(c.p0, c.p1, false, OverlayFourCC::YUY2), (Sample{c.y0, c.u, c.y1, c.v}));
    }
}

TEST(OverlayFrameTest, ShaderConvertedPixelsOnlyAverageTheirChroma)
{
    // The shader wrote U into the lowest byte, V into the next and Y into the third.
    const std::uint32_t p0 = 0xFF503C64;
    // U is (0x64 + 0x21) / 2 = 133 / 2, rounded down to 66 or 0x42, and V is (0x3C + 0x10) / 2 =
    // 0x26. The Y bytes 0x50 and 0xA0 pass through unchanged, and the differing top bytes have no
    // effect.
    const std::uint32_t p1 = 0x00A01021;
    EXPECT_EQ(PackPair(p0, p1, true, OverlayFourCC::UYVY), (Sample{0x42, 0x50, 0x26, 0xA0}));
    EXPECT_EQ(PackPair(p0, p1, true, OverlayFourCC::YUY2), (Sample{0x50, 0x42, 0xA0, 0x26}));
}

TEST(OverlayFrameTest, OddWidthsLeaveTheLastColumnAndRowsFollowThePitch)
{
    // Width 1 has no complete pair, so its rows must stay untouched; width 3 has one pair and a
    // leftover column.
    for (const int width : {1, 3, 641}) {
        SCOPED_TRACE(width);
        const int height = 3;
        const int pitch = (width + 1) * 2 + 8;
        std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * height, 0x00FF0000);
        // The filler 0xEE (238) equals none of the bytes that packed red produces (79, 91, 239),
        // so a stray write shows up.
        std::vector<std::uint8_t> dest(static_cast<size_t>(pitch) * height, 0xEE);
        PackOverlayFrame(pixels.data(), width, height, false, OverlayFourCC::YUY2, dest.data(),
                         pitch);
        // Dividing first drops the odd column: 641 / 2 * 4 is 1280, not 1282. With the pitch
        // above, 12 filler bytes remain in each row at all three widths.
        const int written = width / 2 * 4;  // 641 columns: 320 pairs
        for (int row = 0; row < height; ++row) {
            const std::uint8_t* line = dest.data() + static_cast<size_t>(row) * pitch;
            for (int i = 0; i < written; i += 4)
                ASSERT_EQ((Sample{line[i], line[i + 1], line[i + 2], line[i + 3]}),
                          (Sample{79, 91, 79, 239}));
            for (int i = written; i < pitch; ++i)
                ASSERT_EQ(line[i], 0xEE) << "row " << row << " byte " << i;
        }
    }
}

TEST(DesktopRendererUtilTest, MaskHelpersAndClamp)
{
    struct MaskCase {
        std::uint32_t mask;
        int lowest, count;
    };
    // An empty mask gives 0 from both helpers, so its lowest bit looks like that of mask 1; only
    // the bit count tells them apart.
    const MaskCase masks[] = {{0, 0, 0},           {0x00FF0000, 16, 8}, {0x0000F800, 11, 5},
                              {0x80000000, 31, 1}, {0xFFFFFFFF, 0, 32}, {0x00000001, 0, 1}};
    for (const MaskCase& c : masks) {
        EXPECT_EQ(LowestSetBit(c.mask), c.lowest) << std::hex << c.mask;
        EXPECT_EQ(CountSetBits(c.mask), c.count) << std::hex << c.mask;
    }

    struct ClampCase {
        int value, maximum, expected;
    };
    // Both ends of the range belong to it, and a maximum of 0 leaves 0 as the one possible result.
    const ClampCase clamps[] = {{-1, 10000, 0},      {INT_MIN, 10, 0}, {0, 10, 0},
                                {10, 10, 10},        {11, 10, 10},     {INT_MAX, 500, 500},
                                {9999, 10000, 9999}, {5, 0, 0}};
    for (const ClampCase& c : clamps) {
        int value = c.value;
        ClampToRange(value, c.maximum);
        EXPECT_EQ(value, c.expected) << c.value << " within 0.." << c.maximum;
    }
}

// Goes from the highest byte down, shifting earlier ones up, so 36 00 00 00 in hex reads as 54.
// The offset is not checked against the size: callers must first make sure that the bytes are
// there.
std::uint32_t ReadLittleEndian(const std::vector<std::uint8_t>& bytes, size_t offset, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[offset + static_cast<size_t>(i)];
    return value;
}

TEST(DesktopRendererUtilTest, BitmapFilesOfEveryRowPaddingReadBack)
{
    CTempFolder folder;
    // Rows of 3, 6, 9 and 12 bytes are padded to 4, 8, 12 and 12, which covers padding of 1, 2, 3
    // and 0 bytes.
    for (int width = 1; width <= 4; ++width) {
        SCOPED_TRACE(width);
        const int height = 3;
        std::vector<std::uint32_t> pixels;
        // Every pixel gets a different colour, so swapped rows, columns or channels are noticed.
        // The largest, for i = 11, is 0x7F4B14, which stays clear of the top byte.
        for (int i = 0; i < width * height; ++i)
            pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(i * 0x0A1B2C + 0x102030));
        const std::string path = folder / ("frame" + std::to_string(width) + ".bmp");
        ASSERT_TRUE(SaveBitmapFile(path, pixels.data(), width, height));

        std::ifstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
        // The headers take 14 + 40 = 54 bytes; at width 3 the file has 54 + 12 * 3 = 90. A
        // mismatch has to end the test here, because the reads below index into the bytes
        // unchecked.
        ASSERT_EQ(bytes.size(), 54 + rowBytes * height);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(ReadLittleEndian(bytes, 2, 4), bytes.size());
        EXPECT_EQ(ReadLittleEndian(bytes, 10, 4), 54u);
        EXPECT_EQ(ReadLittleEndian(bytes, 14, 4), 40u);
        // A positive height is what marks a BMP as stored bottom-up.
        EXPECT_EQ(ReadLittleEndian(bytes, 22, 4), static_cast<std::uint32_t>(height));
        EXPECT_EQ(ReadLittleEndian(bytes, 26, 2), 1u);
        EXPECT_EQ(ReadLittleEndian(bytes, 28, 2), 24u);
        EXPECT_EQ(ReadLittleEndian(bytes, 30, 4), 0u);
        EXPECT_EQ(ReadLittleEndian(bytes, 34, 4), rowBytes * height);
        // Bottom-up: the file's first row is the frame's last.
        EXPECT_EQ(ReadLittleEndian(bytes, 54, 3),
                  pixels[static_cast<size_t>(width) * 2] & 0xFFFFFF);

        int w = 0, h = 0, channels = 0;
        // stb_image returns the rows top-down as RGB, so its pixels line up with the source by
        // index despite the file's row order.
        stbi_uc* picture = stbi_load(path.c_str(), &w, &h, &channels, 3);
        ASSERT_NE(picture, nullptr) << stbi_failure_reason();
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const std::uint32_t p = pixels[i];
            EXPECT_EQ(picture[i * 3], (p >> 16) & 0xFF) << "red of pixel " << i;
            EXPECT_EQ(picture[i * 3 + 1], (p >> 8) & 0xFF) << "green of pixel " << i;
            EXPECT_EQ(picture[i * 3 + 2], p & 0xFF) << "blue of pixel " << i;
        }
        stbi_image_free(picture);
    }
}

TEST(DesktopRendererUtilTest, BitmapFileWithoutPixelsOrPlaceWritesNothing)
{
    CTempFolder folder;
    const std::uint32_t pixel = 0x123456;
    EXPECT_FALSE(SaveBitmapFile(folder / "none.bmp", nullptr, 1, 1));
    EXPECT_FALSE(SaveBitmapFile(folder / "empty.bmp", &pixel, 0, 1));
    EXPECT_FALSE(SaveBitmapFile(folder / "negative.bmp", &pixel, 1, -1));
    // Checked before the next calls, so a file left by any of the three refusals above would be
    // found.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_FALSE(SaveBitmapFile(folder / "no/such/folder.bmp", &pixel, 1, 1));
    // Too large for a BMP's 32-bit sizes: refused before any pixel is read.
    EXPECT_FALSE(SaveBitmapFile(folder / "huge.bmp", &pixel, 1 << 20, 1 << 12));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
