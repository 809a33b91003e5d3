#include "IconDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Icon {

namespace {

using SceneGen::Color;

// Each pixel averages kSamples x kSamples points, which smooths the shapes' edges.
constexpr int kSamples = 4;

float Length(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

bool InDisc(float u, float v, float cu, float cv, float radius)
{
    return Length(u - cu, v - cv) <= radius;
}

// The rounded square, half as wide as the icon less a margin, with rounded corners.
bool InBackground(float u, float v)
{
    constexpr float kHalf = 0.47f, kRadius = 0.16f;
    const float dx = std::max(std::abs(u - 0.5f) - (kHalf - kRadius), 0.0f);
    const float dy = std::max(std::abs(v - 0.5f) - (kHalf - kRadius), 0.0f);
    return Length(dx, dy) <= kRadius;
}

bool InHill(float u, float v)
{
    return v >= 0.7f + 0.07f * std::cos((u - 0.3f) * 3.0f);
}

bool InTree(float u, float v)
{
    constexpr float kTop = 0.42f, kBase = 0.8f, kHalfBase = 0.12f, kCentre = 0.3f;
    if (v < kTop || v > kBase)
        return false;
    return std::abs(u - kCentre) <= kHalfBase * (v - kTop) / (kBase - kTop);
}

// The colour at a point of the icon, u to the right and v down, both 0 ... 1.
Color Shade(float u, float v)
{
    if (!InBackground(u, v))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const Color snow{0.9f, 0.94f, 1.0f, 1.0f};
    if (InTree(u, v))
        return {0.09f, 0.25f, 0.2f, 1.0f};
    if (InHill(u, v))
        return SceneGen::MixColor(snow, {0.62f, 0.72f, 0.9f, 1.0f}, (v - 0.7f) * 2.5f);
    // The crescent: the moon's disc less a disc shifted towards the upper right.
    if (InDisc(u, v, 0.68f, 0.3f, 0.17f) && !InDisc(u, v, 0.75f, 0.24f, 0.14f))
        return {0.98f, 0.93f, 0.72f, 1.0f};
    for (const auto& star : {std::array<float, 2>{0.2f, 0.2f}, std::array<float, 2>{0.42f, 0.13f},
                             std::array<float, 2>{0.5f, 0.38f}})
        if (InDisc(u, v, star[0], star[1], 0.03f))
            return snow;
    return SceneGen::MixColor({0.04f, 0.08f, 0.22f, 1.0f}, {0.16f, 0.3f, 0.55f, 1.0f}, v);
}

}  // namespace

SceneGen::CImage DrawIcon(int size)
{
    SceneGen::CImage image(size, size);
    const float step = 1.0f / static_cast<float>(size * kSamples);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Colours add up weighted by their alpha, so the edges do not darken.
            Color sum{0.0f, 0.0f, 0.0f, 0.0f};
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Color c = Shade((static_cast<float>(x * kSamples + sx) + 0.5f) * step,
                                          (static_cast<float>(y * kSamples + sy) + 0.5f) * step);
                    sum = sum + Color{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
                }
            const float alpha = sum.a / (kSamples * kSamples);
            const float unweight = sum.a > 0.0f ? 1.0f / sum.a : 0.0f;
            image.Set(x, y, {sum.r * unweight, sum.g * unweight, sum.b * unweight, alpha});
        }
    return image;
}

}  // namespace Icon
