// The pictures the settings program embeds: the preview (a baseline JPEG of the generated world)
// and the program icon (an icon file with the sizes 16 to 256, transparent round its corners).
#include "Platform/System/Resources.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdint>
#include <string>

namespace {

std::string ResourceBytes(const char* name)
{
    const Platform::Resource* resource = Platform::FindResource(name);
    if (!resource)
        return {};
    return {reinterpret_cast<const char*>(resource->pData), resource->size};
}

uint32_t Read(const std::string& bytes, size_t at, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return value;
}

TEST(SettingsResources, ThePreviewIsABaselineJpegOfTheWorld)
{
    const std::string jpeg = ResourceBytes("#150");
    ASSERT_FALSE(jpeg.empty());
    // Baseline: a start-of-frame 0 marker and no progressive one.
    EXPECT_NE(jpeg.find("\xFF\xC0"), std::string::npos);
    EXPECT_EQ(jpeg.find("\xFF\xC2"), std::string::npos);
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()),
                              static_cast<int>(jpeg.size()), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 152);
    EXPECT_EQ(height, 112);
    // A night picture, but not an empty one: the sky's top is dark, the snow below is bright.
    const auto brightness = [&](int x, int y) {
        const stbi_uc* p = pixels + (static_cast<size_t>(y) * 152 + static_cast<size_t>(x)) * 3;
        return p[0] + p[1] + p[2];
    };
    int brightest = 0;
    for (int x = 0; x < width; ++x)
        brightest = std::max(brightest, brightness(x, height * 3 / 4));
    EXPECT_LT(brightness(width / 2, 0), 3 * 128);
    EXPECT_GT(brightest, 3 * 128);
    stbi_image_free(pixels);
}

TEST(SettingsResources, TheIconHoldsEverySizeWithAlpha)
{
    const std::string icon = ResourceBytes("#100");
    ASSERT_GE(icon.size(), 6u);
    EXPECT_EQ(Read(icon, 0, 2), 0u);
    EXPECT_EQ(Read(icon, 2, 2), 1u);  // an icon, not a cursor
    const unsigned sizes[] = {16, 24, 32, 48, 64, 128, 256};
    ASSERT_EQ(Read(icon, 4, 2), std::size(sizes));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const unsigned size = sizes[i];
        SCOPED_TRACE(size);
        const size_t entry = 6 + 16 * i;
        EXPECT_EQ(Read(icon, entry, 1), size % 256);
        EXPECT_EQ(Read(icon, entry + 6, 2), 32u);
        const uint32_t length = Read(icon, entry + 8, 4), offset = Read(icon, entry + 12, 4);
        const size_t maskRow = (size + 31) / 32 * 4;
        ASSERT_EQ(length, 40 + size * size * 4 + maskRow * size);
        ASSERT_LE(size_t{offset} + length, icon.size());
        EXPECT_EQ(Read(icon, offset + 4, 4), size);
        EXPECT_EQ(Read(icon, offset + 8, 4), 2 * size);
        // Alpha of the colour rows (bottom row first): the corner clear, the centre opaque.
        const auto alpha = [&](unsigned x, unsigned rowFromBottom) {
            return Read(icon, offset + 40 + (size_t{rowFromBottom} * size + x) * 4 + 3, 1);
        };
        EXPECT_EQ(alpha(0, 0), 0u);
        EXPECT_EQ(alpha(size / 2, size / 2), 255u);
        // The mask marks the clear corner.
        EXPECT_EQ(Read(icon, offset + 40 + size * size * 4, 1) & 0x80, 0x80u);
    }
}

}  // namespace
