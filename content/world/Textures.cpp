#include "Textures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace World {

namespace {

bool Inside(UvRect r, float u, float v)
{
    return u >= r.u && u < r.u + r.width && v >= r.v && v < r.v + r.height;
}
// Position inside a region, both in [0, 1).
float LocalU(UvRect r, float u)
{
    return (u - r.u) / r.width;
}
float LocalV(UvRect r, float v)
{
    return (v - r.v) / r.height;
}

const Color kSnow{0.86f, 0.9f, 0.97f, 1.0f};
const Color kTimber{0.42f, 0.2f, 0.13f, 1.0f};
const Color kWindowGlow{1.0f, 0.8f, 0.46f, 1.0f};
// The red paint of the painted houses' walls.
const Color kPaint{0.9f, 0.24f, 0.14f, 1.0f};

// An atlas of two halves side by side, each `halfWidth` by `height` and drawn by
// `shade(u, v, right)` in that half's own coordinates.
template <class F>
CImage TwoHalves(int halfWidth, int height, F&& shade)
{
    CImage image(2 * halfWidth, height);
    image.Fill([&](float u, float v) {
        const bool right = u >= 0.5f;
        return shade(2.0f * u - (right ? 1.0f : 0.0f), v, right);
    });
    return image;
}

// The window pane in a bay, a box round its middle in the bay's local coordinates, large enough
// that a lit one still shows from the flight, where a bay is a few pixels wide.
constexpr float kPaneU = 0.5f, kPaneV = 0.42f, kPaneHalfWidth = 0.3f, kPaneHalfHeight = 0.22f;
constexpr float kFrameWidth = 0.03f;

bool InWindow(float lu, float lv)
{
    return std::abs(lu - kPaneU) < kPaneHalfWidth && std::abs(lv - kPaneV) < kPaneHalfHeight;
}
bool InWindowFrame(float lu, float lv)
{
    return std::abs(lu - kPaneU) < kPaneHalfWidth + kFrameWidth &&
           std::abs(lv - kPaneV) < kPaneHalfHeight + kFrameWidth && !InWindow(lu, lv);
}
bool InMullion(float lu, float lv)
{
    return InWindow(lu, lv) && (std::abs(lu - kPaneU) < 0.02f || std::abs(lv - kPaneV) < 0.02f);
}
// How much of a lit window's light falls on the wall and frame round it: most at the pane's
// edge, none a little way off.
float WindowSpill(float u, float v)
{
    if (!Inside(kLitWindowBay, u, v))
        return 0.0f;
    const float du = std::abs(LocalU(kLitWindowBay, u) - kPaneU) - kPaneHalfWidth;
    const float dv = std::abs(LocalV(kLitWindowBay, v) - kPaneV) - kPaneHalfHeight;
    const float t =
        std::max(0.0f, 1.0f - std::hypot(std::max(0.0f, du), std::max(0.0f, dv)) / 0.2f);
    return t * t;
}
bool InDoor(float lu, float lv)
{
    return lu > 0.22f && lu < 0.78f && lv > 0.45f;
}

// What a town atlas texel shows.
enum class TownPart { Wall, Frame, LitPane, DarkPane, Roof, Door, DoorLamp };

TownPart TownPartAt(float u, float v)
{
    if (Inside(kRoof, u, v))
        return TownPart::Roof;
    for (UvRect bay : {kLitWindowBay, kDarkWindowBay}) {
        if (!Inside(bay, u, v))
            continue;
        const float lu = LocalU(bay, u), lv = LocalV(bay, v);
        if (InWindowFrame(lu, lv) || InMullion(lu, lv))
            return TownPart::Frame;
        if (InWindow(lu, lv))
            return bay.u == kLitWindowBay.u ? TownPart::LitPane : TownPart::DarkPane;
        return TownPart::Wall;
    }
    if (Inside(kDoorBay, u, v)) {
        const float lu = LocalU(kDoorBay, u), lv = LocalV(kDoorBay, v);
        if (std::hypot(lu - 0.5f, lv - 0.3f) < 0.08f)
            return TownPart::DoorLamp;
        return InDoor(lu, lv) ? TownPart::Door : TownPart::Wall;
    }
    return TownPart::Wall;
}

// Horizontal planks with grain, bare or painted.
Color Planks(const CNoise& noise, float u, float v, Color wood)
{
    const float plank = std::floor(v * 24.0f);
    const float seam = std::abs(v * 24.0f - plank - 0.5f) > 0.45f ? 0.55f : 1.0f;
    const float grain = 0.85f + 0.15f * noise.Noise2(u * 40.0f, plank * 3.1f);
    return wood * (seam * grain);
}

// Rough and slightly uneven snow.
Color SnowAt(const CNoise& noise, float u, float v, float period)
{
    const float n = noise.TileableFbm2(u * period, v * period, period, 4);
    const float sparkle = noise.Noise2(u * 300.0f, v * 300.0f) > 0.55f ? 0.06f : 0.0f;
    return kSnow * (0.93f + 0.07f * n) + Color{sparkle, sparkle, sparkle, 0.0f};
}

}  // namespace

CImage SnowTexture(int size)
{
    const CNoise noise(101);
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        const float drift = noise.TileableFbm2(u * 8.0f, v * 8.0f, 8.0f, 5);
        const float grain = noise.TileableFbm2(u * 64.0f, v * 64.0f, 64.0f, 2);
        const float shade = 0.88f + 0.12f * drift + 0.05f * grain;
        return Color{0.88f * shade, 0.92f * shade, 0.98f * shade, 1.0f};
    });
    return image;
}

CImage TerrainLightMap(const CWorld& world, int size)
{
    constexpr float kGlowRadius = 90.0f;
    constexpr float kLevel = 0.85f;
    const Vec3 moon = Normalize(GlowDirection() + Vec3{0.0f, 0.0f, 0.55f});
    // Heights at the texel centres and one texel beyond the edges, for the normals.
    const float texel = 2.0f * kHalfSize / static_cast<float>(size);
    const int span = size + 2;
    std::vector<float> heights(static_cast<size_t>(span) * static_cast<size_t>(span));
    for (int j = 0; j < span; ++j)
        for (int i = 0; i < span; ++i)
            heights[static_cast<size_t>(j * span + i)] =
                world.Height(-kHalfSize + (static_cast<float>(i) - 0.5f) * texel,
                             kHalfSize - (static_cast<float>(j) - 0.5f) * texel);
    auto heightAt = [&](int i, int j) { return heights[static_cast<size_t>(j * span + i)]; };
    // Moon and sky on a slope. The terrain's vertex lighting already gives open level snow its
    // moonlit colour, so the map holds only what that misses: the finer relief's shading
    // relative to level ground, which reads kLevel to leave room for slopes facing the moon, and
    // the window light.
    auto Shade = [&](Vec3 normal) {
        const float moonlight = std::max(0.0f, Dot(normal, moon));
        const float sky = 0.5f + 0.5f * normal.z;
        return Color{0.2f * sky + 0.62f * moonlight, 0.24f * sky + 0.66f * moonlight,
                     0.34f * sky + 0.72f * moonlight, 1.0f};
    };
    const Color level = Shade({0.0f, 0.0f, 1.0f});

    CImage image(size, size);
    image.Fill([&](float u, float v) {
        const float x = (u * 2.0f - 1.0f) * kHalfSize;
        const float y = (1.0f - v * 2.0f) * kHalfSize;
        const int i = static_cast<int>(u * static_cast<float>(size)) + 1;
        const int j = static_cast<int>(v * static_cast<float>(size)) + 1;
        // Rows run towards -y.
        const Vec3 normal = Normalize({heightAt(i - 1, j) - heightAt(i + 1, j),
                                       heightAt(i, j + 1) - heightAt(i, j - 1), 2.0f * texel});
        // Snow does not lie on the mountains' steepest faces: dark rock shows there in bands
        // that draw their ridges and gullies, where an even white left them faceted.
        const float rock = world.MountainRise(x, y) * SmoothStep(0.82f, 0.62f, normal.z);
        const float albedo = 1.0f - 0.65f * rock;  // rock gives back a third of snow's light
        const Color shade = Shade(normal);
        const Color light{albedo * std::min(1.0f, kLevel * shade.r / level.r),
                          albedo * std::min(1.0f, kLevel * shade.g / level.g),
                          albedo * std::min(1.0f, kLevel * shade.b / level.b), 1.0f};
        // Warm pools of window light around the lit houses: the map turns towards lamplight,
        // which keeps the snow about as bright and warms its colour.
        float warm = 0.0f;
        for (const HouseGroup& group : world.GetHouseGroups()) {
            if (std::hypot(x - group.origin.x, y - group.origin.y) > group.radius + kGlowRadius)
                continue;
            for (const House& house : group.houses) {
                const float d = std::hypot(x - house.position.x, y - house.position.y);
                if (d < kGlowRadius) {
                    const float t = 1.0f - d / kGlowRadius;
                    warm += 0.25f * house.litShare * t * t;
                }
            }
        }
        return MixColor(light, Color{1.0f, 0.68f, 0.36f, 1.0f}, std::min(warm, 0.6f));
    });
    return image;
}

CImage RiverDiffuse(int size)
{
    const CNoise noise(202);
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        const float flow = noise.TileableFbm2(u * 4.0f, v * 16.0f, 4.0f, 4);
        const float ice = std::max(0.0f, noise.TileableFbm2(u * 8.0f, v * 8.0f, 8.0f, 3) - 0.25f);
        const Color water{0.09f + 0.03f * flow, 0.15f + 0.04f * flow, 0.23f + 0.05f * flow, 1.0f};
        return MixColor(water, Color{0.55f, 0.62f, 0.7f, 1.0f}, std::min(1.0f, ice * 2.5f));
    });
    return image;
}

CImage RiverBump(int size)
{
    const CNoise noise(303);
    CImage image(size, size);
    const float e = 1.0f / static_cast<float>(size);
    auto height = [&](float u, float v) {
        return noise.TileableFbm2(u * 6.0f, v * 12.0f, 6.0f, 4);
    };
    image.Fill([&](float u, float v) {
        const float dx = height(u + e, v) - height(u - e, v);
        const float dy = height(u, v + e) - height(u, v - e);
        const Vec3 n = Normalize({-dx * 6.0f, -dy * 6.0f, 1.0f});
        return Color{n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1.0f};
    });
    return image;
}

CImage TownDiffuse(int size)
{
    const CNoise noise(404);
    return TwoHalves(size / 2, size, [&](float u, float v, bool painted) {
        switch (TownPartAt(u, v)) {
        case TownPart::Roof: {
            // Snow on the roof, a darker eave along its lower edge.
            const float lv = LocalV(kRoof, v);
            const Color snow = SnowAt(noise, u, v, 16.0f);
            return lv > 0.92f ? Color{0.25f, 0.14f, 0.1f, 1.0f} : snow;
        }
        case TownPart::Frame:
            return Color{0.72f, 0.68f, 0.6f, 1.0f};
        case TownPart::LitPane:
            return Color{1.0f, 0.86f, 0.55f, 1.0f};
        case TownPart::DarkPane:
            return Color{0.1f, 0.12f, 0.16f, 1.0f};
        case TownPart::Door:
            return Color{0.28f, 0.15f, 0.08f, 1.0f};
        case TownPart::DoorLamp:
            return Color{1.0f, 0.9f, 0.6f, 1.0f};
        case TownPart::Wall:
            break;
        }
        return Planks(noise, u, v, painted ? kPaint : kTimber);
    });
}

CImage TownLight(int size)
{
    return TwoHalves(size / 2, size, [&](float u, float v, bool) {
        switch (TownPartAt(u, v)) {
        case TownPart::LitPane:
        case TownPart::DoorLamp:
            return kWindowGlow;
        case TownPart::Roof:
            return Color{0.36f, 0.4f, 0.5f, 1.0f};
        case TownPart::DarkPane:
        case TownPart::Frame:
        case TownPart::Door:
        case TownPart::Wall:
            break;
        }
        // Walls and frames catch a little of the light of their own windows.
        return MixColor(Color{0.2f, 0.22f, 0.3f, 1.0f}, kWindowGlow, WindowSpill(u, v));
    });
}

CImage TownEnvironmentAlpha(int size)
{
    return TwoHalves(size / 2, size, [&](float u, float v, bool) {
        float reflect = 0.04f + 0.6f * WindowSpill(u, v);
        switch (TownPartAt(u, v)) {
        case TownPart::LitPane:
            reflect = 1.0f;
            break;
        case TownPart::DarkPane:
            reflect = 0.7f;
            break;
        case TownPart::Roof:
            reflect = 0.15f;
            break;
        case TownPart::DoorLamp:
            reflect = 0.5f;
            break;
        case TownPart::Frame:
        case TownPart::Door:
        case TownPart::Wall:
            break;
        }
        return Color{reflect, reflect, reflect, 1.0f};
    });
}

namespace {

// The coloured lamps on a decorated tree: a few spirals of dots round the cone.
bool IsLamp(float lu, float lv, Color* color)
{
    const Color colors[] = {
        {1.0f, 0.25f, 0.2f, 1.0f}, {1.0f, 0.85f, 0.3f, 1.0f}, {0.35f, 0.55f, 1.0f, 1.0f}};
    const float rows = 9.0f;
    const float row = std::floor(lv * rows);
    const float along = lu * 6.0f + row * 0.37f;
    const float du = along - std::floor(along) - 0.5f;
    const float dv = lv * rows - row - 0.5f;
    if (du * du + dv * dv > 0.03f)
        return false;
    *color = colors[static_cast<int>(row + std::floor(along)) % 3];
    return true;
}

}  // namespace

CImage TreeDiffuse(int size)
{
    const CNoise noise(505);
    return TwoHalves(size, size, [&](float u, float v, bool decorated) {
        Color lamp;
        if (decorated && Inside(kNeedles, u, v) &&
            IsLamp(LocalU(kNeedles, u), LocalV(kNeedles, v), &lamp))
            return lamp;
        if (Inside(kBark, u, v)) {
            const float n = noise.Noise2(u * 80.0f, v * 12.0f);
            return Color{0.3f + 0.06f * n, 0.2f + 0.04f * n, 0.12f, 1.0f};
        }
        const float needles = noise.Fbm2(u * 60.0f, v * 30.0f, 3);
        const float snowCover = noise.Fbm2(u * 9.0f, v * 14.0f, 3) + 0.25f * (1.0f - v);
        const Color green{0.07f + 0.04f * needles, 0.24f + 0.08f * needles, 0.13f + 0.04f * needles,
                          1.0f};
        return snowCover > 0.18f
                   ? MixColor(green, kSnow, std::min(1.0f, (snowCover - 0.18f) * 5.0f))
                   : green;
    });
}

CImage TreeLight(int size)
{
    return TwoHalves(size, size, [&](float u, float v, bool decorated) {
        const Color night{0.3f, 0.34f, 0.44f, 1.0f};
        Color lamp;
        if (decorated && Inside(kNeedles, u, v) &&
            IsLamp(LocalU(kNeedles, u), LocalV(kNeedles, v), &lamp))
            return lamp;
        return night;
    });
}

CImage TreeEnvironmentAlpha(int size)
{
    return TwoHalves(size, size, [&](float u, float v, bool decorated) {
        Color lamp;
        const bool isLamp = decorated && Inside(kNeedles, u, v) &&
                            IsLamp(LocalU(kNeedles, u), LocalV(kNeedles, v), &lamp);
        const float reflect = isLamp ? 0.8f : (Inside(kBark, u, v) ? 0.02f : 0.08f);
        return Color{reflect, reflect, reflect, 1.0f};
    });
}

}  // namespace World
