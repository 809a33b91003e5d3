/*
 * Turns the images embedded in a scene pack into float texels and writes computed pictures out as
 * PNG. DecodeImages tries the DXT1 decoder on each image first and hands whatever it refuses to
 * stb_image. Both ways fill the same layout, three floats a texel with the top row first, which
 * Sample and SampleAlpha then read through Texel. An image that fails keeps zero size and empty
 * vectors, and the samplers rely on that to answer white and opaque.
 */
#include "PackImages.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace PackImages {

// Needs an image with at least one texel, so both samplers test for an empty one first. At width
// 4, u = -0.25 wraps to 0.75 and gives column 3, while clamping gives column 0.
size_t Image::Texel(float u, float v, bool clamp) const
{
    u = clamp ? std::clamp(u, 0.0f, 1.0f) : u - std::floor(u);
    v = clamp ? std::clamp(v, 0.0f, 1.0f) : v - std::floor(v);
    // A u of exactly 1 would give column 4 of 4; the min keeps it on column 3. Wrapping can also
    // round a tiny negative u up to 1.
    const int x = std::min(width - 1, static_cast<int>(u * static_cast<float>(width)));
    const int y = std::min(height - 1, static_cast<int>(v * static_cast<float>(height)));
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

Rgb Image::Sample(float u, float v, bool clamp) const
{
    if (width == 0)
        return {1, 1, 1};
    const float* p = &rgb[Texel(u, v, clamp) * 3];
    return {p[0], p[1], p[2]};
}

float Image::SampleAlpha(float u, float v, bool clamp) const
{
    return alpha.empty() ? 1.0f : alpha[Texel(u, v, clamp)];
}

namespace {

// Assembles the value low byte first, whatever the host's byte order. The cast to uint8_t stops a
// byte above 127 from being sign-extended over the higher bits. The caller must make sure that
// four bytes are there.
uint32_t ReadU32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// A one-level DXT1 DDS, as the generators write the sky's faces; false for anything else.
bool DecodeDxt1(const std::string& bytes, Image& image)
{
    constexpr size_t kHeader = 128;
    // The length is tested first, so that the comparisons and header reads below stay inside the
    // string.
    if (bytes.size() < kHeader || bytes.compare(0, 4, "DDS ") != 0 ||
        bytes.compare(84, 4, "DXT1") != 0)
        return false;
    const int height = static_cast<int>(ReadU32(bytes, 12));
    const int width = static_cast<int>(ReadU32(bytes, 16));
    // Blocks cover 4 by 4 texels and partial ones count in full: a width of 5 gives (5 + 3) / 4 =
    // 2 blocks.
    const int across = (width + 3) / 4, down = (height + 3) / 4;
    if (width <= 0 || height <= 0 ||
        bytes.size() < kHeader + static_cast<size_t>(across) * static_cast<size_t>(down) * 8)
        return false;
    image.width = width;
    image.height = height;
    image.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0.0f);
    // Five bits red, six green, five blue, each scaled to 0..1: 0xF800 becomes (1, 0, 0).
    const auto rgb565 = [](uint32_t c) {
        return Rgb{static_cast<float>((c >> 11) & 31) / 31.0f,
                   static_cast<float>((c >> 5) & 63) / 63.0f, static_cast<float>(c & 31) / 31.0f};
    };
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            const size_t block = kHeader + (static_cast<size_t>(by) * across + bx) * 8;
            const uint32_t colours = ReadU32(bytes, block), indices = ReadU32(bytes, block + 4);
            const uint32_t c0 = colours & 0xFFFF, c1 = colours >> 16;
            const Rgb a = rgb565(c0), b = rgb565(c1);
            Rgb palette[4] = {a, b, {}, {}};
            for (size_t k = 0; k < 3; ++k) {
                // The order of the two end colours picks the mode. With c0 > c1 the other entries
                // lie at one and two thirds between them; otherwise they are the midpoint and
                // black. Red 0xF800 before blue 0x001F makes entry 2 (2/3, 0, 1/3).
                palette[2][k] = c0 > c1 ? (2 * a[k] + b[k]) / 3 : (a[k] + b[k]) / 2;
                palette[3][k] = c0 > c1 ? (a[k] + 2 * b[k]) / 3 : 0.0f;
            }
            for (int texel = 0; texel < 16; ++texel) {
                const int x = bx * 4 + texel % 4, y = by * 4 + texel / 4;
                // Edge blocks reach past the picture: at width 5 the second block spans columns 4
                // to 7 and only column 4 is kept.
                if (x >= width || y >= height)
                    continue;
                const Rgb& colour = palette[(indices >> (2 * texel)) & 3];
                std::copy(colour.begin(), colour.end(),
                          image.rgb.begin() + (static_cast<ptrdiff_t>(y) * width + x) * 3);
            }
        }
    return true;
}

}  // namespace

std::map<std::string, std::unique_ptr<Image>> DecodeImages(const ScenePack::Scene& scene)
{
    std::map<std::string, std::unique_ptr<Image>> images;
    for (const ScenePack::TextureImage& embedded : scene.textureimage()) {
        auto image = std::make_unique<Image>();
        // A refusal comes before the decoder sets any field, so stb_image starts on an untouched
        // image.
        if (DecodeDxt1(embedded.data(), *image)) {
            images[embedded.name()] = std::move(image);
            continue;
        }
        int channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(
            reinterpret_cast<const stbi_uc*>(embedded.data().data()),
            static_cast<int>(embedded.data().size()), &image->width, &image->height, &channels, 4);
        if (pixels) {
            const size_t count =
                static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
            // The pixels come back with four channels as requested, but `channels` tells what the
            // file held: 2 is grey with alpha, 4 is colour with alpha.
            const bool hasAlpha = channels == 2 || channels == 4;
            image->rgb.resize(count * 3);
            image->alpha.resize(hasAlpha ? count : 0);
            for (size_t i = 0; i < count; ++i) {
                for (size_t k = 0; k < 3; ++k)
                    image->rgb[i * 3 + k] = pixels[i * 4 + k] / 255.0f;
                if (hasAlpha)
                    image->alpha[i] = pixels[i * 4 + 3] / 255.0f;
            }
            stbi_image_free(pixels);
        } else {
            // A failed load must not leave a size behind, since Sample takes width 0 as the sign
            // to return white.
            image->width = image->height = 0;
        }
        // When two images share a name, the later one replaces the earlier.
        images[embedded.name()] = std::move(image);
    }
    return images;
}

bool WritePng(const std::string& path, int width, int height,
              const std::function<Rgb(size_t)>& colour)
{
    std::vector<uint8_t> bytes;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    bytes.reserve(count * 3);
    // Adding 0.5 rounds to the nearest byte: 0.5 becomes 128, and 1 becomes 255.5, cut to 255.
    for (size_t i = 0; i < count; ++i)
        for (float component : colour(i))
            bytes.push_back(
                static_cast<uint8_t>(std::clamp(component, 0.0f, 1.0f) * 255.0f + 0.5f));
    return stbi_write_png(path.c_str(), width, height, 3, bytes.data(), width * 3) != 0;
}

}  // namespace PackImages
