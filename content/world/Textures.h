// The procedural textures of the landscape pack. Atlas layouts are shared with the meshes
// that use them through the UvRect constants below. Does not: encode or embed the images.
#pragma once

#include "World.h"

namespace World {

// Town atlas regions (the house meshes map their faces onto these), laid out in each half of the
// atlas: the left half's walls are bare timber, the right half's painted red.
inline constexpr UvRect kLitWindowBay{0.01f, 0.01f, 0.48f, 0.48f};
inline constexpr UvRect kDarkWindowBay{0.51f, 0.01f, 0.48f, 0.48f};
inline constexpr UvRect kRoof{0.01f, 0.51f, 0.48f, 0.48f};
inline constexpr UvRect kDoorBay{0.51f, 0.51f, 0.23f, 0.48f};
inline constexpr UvRect kPlainWall{0.76f, 0.51f, 0.23f, 0.48f};
// Tree atlas: the plain snowy tree in the left half, the one decorated with lamps in the right,
// both laid out in these regions of their half.
inline constexpr UvRect kNeedles{0.01f, 0.01f, 0.72f, 0.98f};
inline constexpr UvRect kBark{0.77f, 0.01f, 0.22f, 0.98f};
// A region of an atlas of two halves side by side, in the atlas itself: in the left half (the
// plain tree, the timber house) or the right one (the decorated tree, the painted house).
constexpr UvRect InHalf(UvRect region, bool right)
{
    return {0.5f * region.u + (right ? 0.5f : 0.0f), region.v, 0.5f * region.width, region.height};
}

CImage SnowTexture(int size);
// Moonlight, sky light and the warm light of the towns' windows on the snow, over the whole
// terrain square (u along +x, v along -y).
CImage TerrainLightMap(const CWorld& world, int size);
CImage RiverDiffuse(int size);
// Tangent-space normal map of the ripples, encoded as n * 0.5 + 0.5.
CImage RiverBump(int size);

// The town atlas, `size` square: each half `size` / 2 wide.
CImage TownDiffuse(int size);
CImage TownLight(int size);
CImage TownEnvironmentAlpha(int size);

// The tree atlas, each half `size` square: plain snowy trees; decorated trees carry strings of
// coloured lamps.
CImage TreeDiffuse(int size);
CImage TreeLight(int size);
CImage TreeEnvironmentAlpha(int size);

}  // namespace World
