// The particle textures and the loading emblem as the player reads them: the TGA headers the
// texture loader needs, the pixels decoded with stb, the shapes the renderers' blending relies
// on, and a preview of each texture composited as its renderer blends it.
#include "PackImages.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string ReadBytes(const std::string& name)
{
    std::ifstream file(std::string(ND_ATMOSPHERE_DIR "/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A decoded picture, components 0..1, rows top first.
struct Decoded {
    int width = 0, height = 0, channels = 0;
    std::vector<float> values;
    const float* At(int x, int y) const
    {
        return &values[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                        static_cast<size_t>(x)) *
                       static_cast<size_t>(channels)];
    }
    float Alpha(int x, int y) const { return At(x, y)[3]; }
    // Distance of a texel's centre from the picture's centre, in half-sizes.
    float Radius(int x, int y) const
    {
        return std::hypot((2.0f * static_cast<float>(x) + 1.0f) / static_cast<float>(width) - 1.0f,
                          (2.0f * static_cast<float>(y) + 1.0f) / static_cast<float>(height) -
                              1.0f);
    }
};

Decoded Decode(const std::string& bytes, int channels)
{
    Decoded picture;
    int stored = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &picture.width,
                                            &picture.height, &stored, channels);
    if (!pixels)
        return {};
    picture.channels = channels;
    const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) *
                         static_cast<size_t>(channels);
    picture.values.assign(pixels, pixels + count);
    for (float& value : picture.values)
        value /= 255.0f;
    stbi_image_free(pixels);
    return picture;
}

struct Texture {
    const char* name;
    int size;
};
constexpr std::array<Texture, 4> kTextures = {{{"DeerSpark.tga", 32},
                                               {"NivorSaniSpark.tga", 32},
                                               {"SnowParticle.tga", 32},
                                               {"CloudParticle.tga", 128}}};

Decoded Load(const char* name)
{
    return Decode(ReadBytes(name), 4);
}

// The largest alpha of the texels at least `radius` from the centre.
float MaxAlphaFrom(const Decoded& t, float radius)
{
    float most = 0.0f;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            if (t.Radius(x, y) >= radius)
                most = std::max(most, t.Alpha(x, y));
    return most;
}

TEST(AtmosphereTextures, HeadersAreUncompressed32BitWithAlphaAndDecode)
{
    for (const Texture& texture : kTextures) {
        SCOPED_TRACE(texture.name);
        const std::string bytes = ReadBytes(texture.name);
        ASSERT_EQ(bytes.size(), 18u + static_cast<size_t>(texture.size * texture.size) * 4u);
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
        EXPECT_EQ(byte(2), 2) << "uncompressed true colour";
        EXPECT_EQ(byte(12) | byte(13) << 8, texture.size);
        EXPECT_EQ(byte(14) | byte(15) << 8, texture.size);
        EXPECT_EQ(byte(16), 32) << "bits per pixel";
        EXPECT_EQ(byte(17) & 0x0F, 8) << "alpha bits";
        EXPECT_EQ(byte(17) & 0x20, 0x20) << "rows stored top first";
        const Decoded decoded = Load(texture.name);
        EXPECT_EQ(decoded.width, texture.size);
        EXPECT_EQ(decoded.height, texture.size);
    }
}

// Round: every texture looks the same turned by a quarter; nothing is drawn near the rim, so
// no square edge shows; the centre is the most opaque.
TEST(AtmosphereTextures, ShapesAreRoundAndFadeToNothingInsideTheSquare)
{
    struct Case {
        const char* name;
        float clearFrom;   // radius from which alpha is exactly 0
        float centre;      // least alpha at the centre
        bool quarterTurn;  // the same turned by 90 degrees
    };
    for (const Case& c :
         {Case{"DeerSpark.tga", 0.8f, 0.95f, true}, Case{"NivorSaniSpark.tga", 0.8f, 0.95f, true},
          Case{"SnowParticle.tga", 0.95f, 0.9f, true},
          Case{"CloudParticle.tga", 0.9f, 0.3f, false}}) {
        SCOPED_TRACE(c.name);
        const Decoded t = Load(c.name);
        ASSERT_GT(t.width, 0);
        EXPECT_EQ(MaxAlphaFrom(t, c.clearFrom), 0.0f);
        const int mid = t.width / 2;
        EXPECT_GE(t.Alpha(mid, mid), c.centre);
        if (!c.quarterTurn)
            continue;
        float worst = 0.0f;
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                worst = std::max(worst, std::abs(t.Alpha(x, y) - t.Alpha(t.width - 1 - y, x)));
        EXPECT_LE(worst, 2.0f / 255.0f) << "round";
        // Soft: alpha falls step by step from the centre outwards along a row.
        for (int x = mid; x + 1 < t.width; ++x)
            EXPECT_GE(t.Alpha(x, mid) + 1.0f / 255.0f, t.Alpha(x + 1, mid)) << x;
    }
}

TEST(AtmosphereTextures, ColoursAreWhiteOrTheSparksHues)
{
    // Both sparks are pale gold, the hoof spark's core near white; the flake is white and the
    // puff a light grey, shaded by its billows, for the vertex colour to tint without a hue of
    // their own.
    const Decoded hoof = Load("DeerSpark.tga");
    const float* core = hoof.At(15, 15);
    EXPECT_GT(std::min({core[0], core[1], core[2]}), 0.8f) << "white-hot core";
    for (const char* name : {"DeerSpark.tga", "NivorSaniSpark.tga"}) {
        const Decoded spark = Load(name);
        for (int y = 0; y < spark.height; ++y)
            for (int x = 0; x < spark.width; ++x)
                if (spark.Alpha(x, y) > 0.02f) {
                    const float* p = spark.At(x, y);
                    ASSERT_GE(p[0], p[1]) << name;
                    ASSERT_GT(p[1], p[2]) << "gold at " << x << "," << y << " of " << name;
                }
    }
    for (const auto& [name, lightest] :
         {std::pair{"SnowParticle.tga", 1.0f}, std::pair{"CloudParticle.tga", 0.7f}}) {
        const Decoded t = Load(name);
        ASSERT_GT(t.width, 0);
        for (size_t i = 0; i < t.values.size(); i += 4) {
            ASSERT_EQ(t.values[i], t.values[i + 1]) << name;
            ASSERT_EQ(t.values[i], t.values[i + 2]) << name;
            ASSERT_GE(t.values[i], lightest) << name;
        }
    }
}

// The cloud renderer keeps texels whose alpha times a vertex alpha of at most 0.3 exceeds 1/255:
// the margin must be exactly 0, and the inside must vary (noise), not be a plain disc.
TEST(AtmosphereTextures, CloudPuffHasAClearMarginAndNoisyDensity)
{
    const Decoded cloud = Load("CloudParticle.tga");
    ASSERT_EQ(cloud.width, 128);
    const int margin = 6;
    for (int y = 0; y < cloud.height; ++y)
        for (int x = 0; x < cloud.width; ++x) {
            if (std::min({x, y, cloud.width - 1 - x, cloud.height - 1 - y}) < margin) {
                ASSERT_EQ(cloud.Alpha(x, y), 0.0f) << x << "," << y;
            }
        }
    // Along a circle inside the puff the density varies by more than rounding.
    float least = 1.0f, most = 0.0f;
    for (int step = 0; step < 64; ++step) {
        const float angle = 6.2831853f * static_cast<float>(step) / 64.0f;
        const int x = 64 + static_cast<int>(std::lround(std::cos(angle) * 32.0f));
        const int y = 64 + static_cast<int>(std::lround(std::sin(angle) * 32.0f));
        least = std::min(least, cloud.Alpha(x, y));
        most = std::max(most, cloud.Alpha(x, y));
    }
    EXPECT_GT(most - least, 0.1f);
}

// Seen through the clouds' alpha, the puff must not read as a round ball: where it is clearly
// visible (alpha above a quarter) its reach from the centre varies by half and more round it,
// and its outline is long and ragged for its area. A digital disc scores about 0.62 on the
// isoperimetric quotient 4 pi area / perimeter^2, counting texel sides as the perimeter.
TEST(AtmosphereTextures, CloudPuffOutlineIsLumpyAndFrayedNotACircle)
{
    const Decoded cloud = Load("CloudParticle.tga");
    ASSERT_EQ(cloud.width, 128);
    const auto visible = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < cloud.width && y < cloud.height && cloud.Alpha(x, y) > 0.25f;
    };
    float nearest = 1e9f, farthest = 0.0f;
    for (int step = 0; step < 64; ++step) {
        const float angle = 6.2831853f * static_cast<float>(step) / 64.0f;
        float reach = 0.0f;
        for (float r = 0.0f; r < 64.0f; r += 0.5f)
            if (visible(64 + static_cast<int>(std::cos(angle) * r),
                        64 + static_cast<int>(std::sin(angle) * r)))
                reach = r;
        nearest = std::min(nearest, reach);
        farthest = std::max(farthest, reach);
    }
    EXPECT_GE(farthest, 1.5f * nearest);

    int area = 0, perimeter = 0;
    for (int y = 0; y < cloud.height; ++y)
        for (int x = 0; x < cloud.width; ++x)
            if (visible(x, y)) {
                ++area;
                perimeter += !visible(x + 1, y) + !visible(x - 1, y) + !visible(x, y + 1) +
                             !visible(x, y - 1);
            }
    ASSERT_GT(area, 1000) << "a cloud, not a speck";
    EXPECT_LT(4.0f * 3.14159265f * static_cast<float>(area) /
                  static_cast<float>(perimeter * perimeter),
              0.4f);
}

// Laid level by the clouds' tuning, the puff is a flat bank of mist rather than a ball: its
// alpha-weighted spread across is at least twice its spread up and down.
TEST(AtmosphereTextures, CloudPuffIsAFlatBank)
{
    const Decoded cloud = Load("CloudParticle.tga");
    ASSERT_EQ(cloud.width, 128);
    double weight = 0.0, meanX = 0.0, meanY = 0.0;
    for (int y = 0; y < cloud.height; ++y)
        for (int x = 0; x < cloud.width; ++x) {
            weight += cloud.Alpha(x, y);
            meanX += cloud.Alpha(x, y) * x;
            meanY += cloud.Alpha(x, y) * y;
        }
    ASSERT_GT(weight, 0.0);
    meanX /= weight;
    meanY /= weight;
    double spreadX = 0.0, spreadY = 0.0;
    for (int y = 0; y < cloud.height; ++y)
        for (int x = 0; x < cloud.width; ++x) {
            spreadX += cloud.Alpha(x, y) * (x - meanX) * (x - meanX);
            spreadY += cloud.Alpha(x, y) * (y - meanY) * (y - meanY);
        }
    EXPECT_GE(std::sqrt(spreadX), 2.0 * std::sqrt(spreadY));
}

// The emblem: a 480 x 480 JPEG, night blue darkening to black in the corners, a white six-armed
// flake whose arms run along the horizontal and every 60 degrees, with night between them.
TEST(AtmosphereTextures, LoadingEmblemIsAWhiteFlakeOverNightBlue)
{
    const Decoded emblem = Decode(ReadBytes("LoadingEmblem.jpg"), 3);
    ASSERT_EQ(emblem.width, 480);
    ASSERT_EQ(emblem.height, 480);
    for (auto [x, y] : {std::array<int, 2>{4, 4}, {475, 4}, {4, 475}, {475, 475}}) {
        const float* p = emblem.At(x, y);
        EXPECT_LT(std::max({p[0], p[1], p[2]}), 0.05f) << "near black at the corners";
        EXPECT_GE(p[2], p[0]) << "blue";
    }
    const auto at = [&](float angleDegrees, float radius) {
        const float a = angleDegrees * 3.14159265f / 180.0f;
        return emblem.At(240 + static_cast<int>(std::lround(std::cos(a) * radius)),
                         240 + static_cast<int>(std::lround(std::sin(a) * radius)));
    };
    const auto brightness = [&](float angleDegrees, float radius) {
        const float* p = at(angleDegrees, radius);
        return std::min({p[0], p[1], p[2]});
    };
    for (int arm = 0; arm < 6; ++arm) {
        const float angle = 60.0f * static_cast<float>(arm);
        EXPECT_GT(brightness(angle, 120.0f), 0.8f) << "arm at " << angle;
        EXPECT_LT(brightness(angle + 30.0f, 140.0f), 0.35f) << "night between the arms";
        const float* night = at(angle + 30.0f, 170.0f);
        EXPECT_GT(night[2], night[0] + 0.03f) << "night blue round the flake";
    }
}

// Rows: each texture over night blue as it is (straight alpha), then as its renderer blends it:
// the sparks added (source alpha, one) under vertex alpha 0.5 and 1.0, the flake blended, the
// puff tinted, alpha-tested (greater than 1/255 after the vertex alpha of 0.3) and blended.
TEST(AtmosphereTextures, PreviewShowsEachTextureAsItsRendererBlendsIt)
{
    constexpr int kScale = 8, kGap = 16;
    const PackImages::Rgb night{0.02f, 0.04f, 0.12f};
    std::vector<Decoded> textures;
    int width = kGap, tallest = 0;
    for (const Texture& texture : kTextures) {
        textures.push_back(Load(texture.name));
        ASSERT_GT(textures.back().width, 0) << texture.name;
        width += texture.size * kScale + kGap;
        tallest = std::max(tallest, texture.size * kScale);
    }
    const int height = 2 * tallest + 3 * kGap;
    // Bilinear texel lookup, clamped, as the renderers sample.
    const auto sample = [](const Decoded& t, float u, float v) {
        const float fx = std::clamp(u * static_cast<float>(t.width) - 0.5f, 0.0f,
                                    static_cast<float>(t.width - 1));
        const float fy = std::clamp(v * static_cast<float>(t.height) - 0.5f, 0.0f,
                                    static_cast<float>(t.height - 1));
        const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
        const int x1 = std::min(x0 + 1, t.width - 1), y1 = std::min(y0 + 1, t.height - 1);
        const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
        std::array<float, 4> out{};
        for (int c = 0; c < 4; ++c)
            out[static_cast<size_t>(c)] =
                (t.At(x0, y0)[c] * (1 - ax) + t.At(x1, y0)[c] * ax) * (1 - ay) +
                (t.At(x0, y1)[c] * (1 - ax) + t.At(x1, y1)[c] * ax) * ay;
        return out;
    };
    const PackImages::Rgb cloudTint{0.55f, 0.62f, 0.8f};
    const auto blend = [&](size_t index, const std::array<float, 4>& s, const PackImages::Rgb& d) {
        PackImages::Rgb out = d;
        switch (index) {
        case 0:
        case 1: {
            const float vertexAlpha = index == 0 ? 0.5f : 1.0f;
            for (size_t c = 0; c < 3; ++c)
                out[c] = d[c] + s[c] * s[3] * vertexAlpha;
            break;
        }
        case 2:
            for (size_t c = 0; c < 3; ++c)
                out[c] = d[c] * (1 - s[3]) + s[c] * s[3];
            break;
        default: {
            const float a = s[3] * 0.3f;
            if (a * 255.0f <= 1.0f)
                break;  // discarded by the alpha test
            for (size_t c = 0; c < 3; ++c)
                out[c] = d[c] * (1 - a) + s[c] * cloudTint[c] * a;
        }
        }
        return out;
    };
    const std::string folder = ND_PICTURE_DIR;
    std::filesystem::create_directories(folder);
    const bool written = PackImages::WritePng(
        folder + "/particles.png", width, height, [&](size_t i) -> PackImages::Rgb {
            const int px = static_cast<int>(i % static_cast<size_t>(width));
            const int py = static_cast<int>(i / static_cast<size_t>(width));
            const int row = py < kGap + tallest + kGap / 2 ? 0 : 1;
            const int top = kGap + row * (tallest + kGap);
            int left = kGap;
            for (size_t t = 0; t < textures.size(); ++t) {
                const int side = kTextures[t].size * kScale;
                if (px >= left && px < left + side && py >= top && py < top + side) {
                    const float u =
                        (static_cast<float>(px - left) + 0.5f) / static_cast<float>(side);
                    const float v =
                        (static_cast<float>(py - top) + 0.5f) / static_cast<float>(side);
                    const std::array<float, 4> s = sample(textures[t], u, v);
                    if (row == 1)
                        return blend(t, s, night);
                    PackImages::Rgb over{};
                    for (size_t c = 0; c < 3; ++c)
                        over[c] = night[c] * (1 - s[3]) + s[c] * s[3];
                    return over;
                }
                left += side + kGap;
            }
            return {0.0f, 0.0f, 0.0f};
        });
    EXPECT_TRUE(written);
}

}  // namespace
