#include "Atmosphere.h"

#include "Math.h"
#include "Random.h"

#include <algorithm>
#include <cmath>

namespace Atmosphere {

using SceneGen::Clamp01;
using SceneGen::Color;
using SceneGen::kPi;
using SceneGen::MixColor;
using SceneGen::SmoothStep;

namespace {

// Offsets from the image's centre in half-sizes: the square spans [-1, 1], the edge midpoints
// are at distance 1 and the corners at about 1.41.
struct Offset {
    float x, y;
};
Offset FromCentre(float u, float v)
{
    return {2.0f * u - 1.0f, 2.0f * v - 1.0f};
}
float Radius(Offset p)
{
    return std::hypot(p.x, p.y);
}
float Gauss(float r, float width)
{
    return std::exp(-(r / width) * (r / width));
}

// Sparks and flakes end here, well inside the square, so no texel of the rim is drawn.
constexpr float kSparkRim = 0.8f;
// The sparks' colours: the hooves' and the sleigh's glitter belong to one magic, pale at the
// core and gold outwards, so that over the blue snow they read as glitter, not as specks.
constexpr Color kGlitterGold{1.0f, 0.84f, 0.45f, 1.0f};
constexpr Color kGlitterPale{1.0f, 0.97f, 0.86f, 1.0f};

float DistanceToSegment(Offset p, Offset a, Offset b)
{
    const float abx = b.x - a.x, aby = b.y - a.y;
    const float t = Clamp01(((p.x - a.x) * abx + (p.y - a.y) * aby) / (abx * abx + aby * aby));
    return std::hypot(p.x - (a.x + abx * t), p.y - (a.y + aby * t));
}

Offset Rotate(Offset p, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// Distance from the outline of a six-armed flake of arm length `arm` (negative inside). One arm
// lies along +x with its side branches; the others follow by the six-fold symmetry.
float FlakeDistance(Offset p, float arm)
{
    struct Stroke {
        Offset a, b;
        float halfWidth;
    };
    const float s60 = std::sin(kPi / 3.0f), c60 = 0.5f;
    auto branch = [&](float at, float length, float side) {
        return Stroke{{at * arm, 0.0f}, {at * arm + c60 * length, side * s60 * length}, 0.022f};
    };
    const float hex = 0.15f;
    const Stroke strokes[] = {
        {{0.0f, 0.0f}, {arm, 0.0f}, 0.032f},
        branch(0.42f, 0.22f, 1.0f),
        branch(0.42f, 0.22f, -1.0f),
        branch(0.64f, 0.15f, 1.0f),
        branch(0.64f, 0.15f, -1.0f),
        branch(0.82f, 0.08f, 1.0f),
        branch(0.82f, 0.08f, -1.0f),
        {{hex * s60, -hex * c60}, {hex * s60, hex * c60}, 0.018f},
    };
    // Turn the point into the sector of the arm nearest to it; the neighbouring arms' branches
    // reach into that sector too, so they are measured as well.
    const float sector = kPi / 3.0f;
    const Offset folded = Rotate(p, -sector * std::round(std::atan2(p.y, p.x) / sector));
    float best = 1e9f;
    for (int k = -1; k <= 1; ++k) {
        const Offset q = Rotate(folded, sector * static_cast<float>(k));
        for (const Stroke& stroke : strokes)
            best = std::min(best, DistanceToSegment(q, stroke.a, stroke.b) - stroke.halfWidth);
    }
    return best;
}

}  // namespace

CImage HoofSpark(int size)
{
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        const float r = Radius(FromCentre(u, v));
        Color c = MixColor(kGlitterGold, kGlitterPale, Gauss(r, 0.16f));
        c.a = Clamp01(Gauss(r, 0.2f) + 0.55f * Gauss(r, 0.42f)) *
              (1.0f - SmoothStep(0.5f, kSparkRim, r));
        return c;
    });
    return image;
}

CImage SleighSpark(int size)
{
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        const Offset p = FromCentre(u, v);
        const float r = Radius(p);
        // Four thin rays make the glint of glitter.
        auto ray = [](float along, float across) {
            return Gauss(across, 0.05f) * (1.0f - SmoothStep(0.0f, 0.75f, std::abs(along)));
        };
        const float rays = std::max(ray(p.x, p.y), ray(p.y, p.x));
        Color c = MixColor(kGlitterGold, kGlitterPale, std::max(Gauss(r, 0.2f), rays));
        c.a = Clamp01(Gauss(r, 0.16f) + 0.35f * Gauss(r, 0.38f) + 0.7f * rays) *
              (1.0f - SmoothStep(0.55f, kSparkRim, r));
        return c;
    });
    return image;
}

CImage SnowFlake(int size)
{
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        const float r = Radius(FromCentre(u, v));
        const float a = 1.0f - SmoothStep(0.25f, 0.92f, r);
        return Color{1.0f, 1.0f, 1.0f, a * a};
    });
    return image;
}

CImage CloudPuff(int size)
{
    const SceneGen::CNoise warp(4711), billows(815), wisps(2203);
    // A flat bank of lumps strung along the horizontal, thicker in the middle, instead of one
    // round body: laid level, the particles of a cloud overlap into layers and banks of mist.
    struct Lump {
        Offset centre;
        float halfWidth, halfHeight;
    };
    const Lump lumps[] = {{{-0.3f, 0.02f}, 0.36f, 0.15f}, {{0.18f, -0.02f}, 0.4f, 0.17f},
                          {{0.02f, -0.14f}, 0.2f, 0.09f}, {{0.55f, 0.06f}, 0.24f, 0.1f},
                          {{-0.62f, 0.07f}, 0.2f, 0.08f}, {{-0.05f, 0.12f}, 0.45f, 0.07f}};
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        const Offset p = FromCentre(u, v);
        // The point pushed about by noise stretched along the bank, so that its outline wanders
        // in long swells rather than round bumps.
        const Offset q{p.x + 0.16f * warp.Fbm2(u * 2.0f, v * 6.0f, 4),
                       p.y + 0.07f * warp.Fbm2(u * 2.0f + 5.2f, v * 6.0f + 1.3f, 4)};
        float lumpiness = 0.0f;
        for (const Lump& lump : lumps) {
            const float dx = (q.x - lump.centre.x) / lump.halfWidth;
            const float dy = (q.y - lump.centre.y) / lump.halfHeight;
            lumpiness += std::exp(-(dx * dx + dy * dy));
        }
        const float body = 1.0f - std::exp(-1.3f * lumpiness);
        // Soft swells and long torn strands, both drawn out along the bank, eat into the body
        // where it is thin: the edges fray into wisps and the inside has denser and thinner
        // streaks.
        const float swell = 1.0f - std::abs(billows.Fbm2(u * 4.0f, v * 9.0f, 5));
        const float strands = 0.5f + 0.5f * wisps.Fbm2(u * 3.0f, v * 16.0f, 4);
        const float erosion = 1.0f - (0.5f * swell + 0.5f * strands);
        const float density = body - 1.1f * erosion;
        // A margin of exactly transparent texels runs round the square.
        const float margin = 1.0f - SmoothStep(0.55f, 0.82f, Radius(p));
        // Lit a little from above, with little contrast: smoke shows its billows, mist does not.
        const float shade = 0.8f + 0.1f * swell + 0.1f * SmoothStep(0.2f, -0.2f, p.y);
        return Color{shade, shade, shade, Clamp01(SmoothStep(0.0f, 0.7f, density) * margin)};
    });
    return image;
}

CImage LoadingEmblem(int size)
{
    CImage image(size, size);
    const Color skyCentre{0.08f, 0.14f, 0.34f, 1.0f};
    // Near black at the rim, so the square melts into the black of the loading screen.
    const Color skyEdge{0.0f, 0.005f, 0.025f, 1.0f};
    const Color glow{0.35f, 0.5f, 0.85f, 1.0f};
    const Color ice{0.93f, 0.97f, 1.0f, 1.0f};
    const float pixel = 2.0f / static_cast<float>(size);
    image.Fill([&](float u, float v) {
        const Offset p = FromCentre(u, v);
        const float d = FlakeDistance(p, 0.72f);
        const Color sky = MixColor(skyCentre, skyEdge, SmoothStep(0.2f, 1.0f, Radius(p)));
        const Color lit = sky + glow * (0.35f * std::exp(-std::max(d, 0.0f) / 0.05f));
        const float coverage = Clamp01(0.5f - d / pixel);
        return MixColor(lit, ice, coverage);
    });
    return image;
}

}  // namespace Atmosphere
