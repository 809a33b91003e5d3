// The procedural textures of the landscape pack. Atlas layouts are shared with the meshes
// that use them through the UvRect constants below. Does not: encode or embed the images.
#pragma once

#include "World.h"

namespace World {

// Town atlas regions (the house meshes map their faces onto these).
inline constexpr UvRect kLitWindowBay{0.01f, 0.01f, 0.48f, 0.48f};
inline constexpr UvRect kDarkWindowBay{0.51f, 0.01f, 0.48f, 0.48f};
inline constexpr UvRect kRoof{0.01f, 0.51f, 0.48f, 0.48f};
inline constexpr UvRect kDoorBay{0.51f, 0.51f, 0.23f, 0.48f};
inline constexpr UvRect kPlainWall{0.76f, 0.51f, 0.23f, 0.48f};
// Tree atlas regions.
inline constexpr UvRect kNeedles{0.01f, 0.01f, 0.72f, 0.98f};
inline constexpr UvRect kBark{0.77f, 0.01f, 0.22f, 0.98f};

CImage SnowTexture(int size);
// Moonlight, sky light and the warm light of the towns' windows on the snow, over the whole
// terrain square (u along +x, v along -y).
CImage TerrainLightMap(const CWorld& world, int size);
CImage RiverDiffuse(int size);
// Tangent-space normal map of the ripples, encoded as n * 0.5 + 0.5.
CImage RiverBump(int size);

CImage TownDiffuse(int size);
CImage TownLight(int size);
CImage TownEnvironmentAlpha(int size);

// Plain snowy trees; decorated trees carry strings of coloured lamps.
CImage TreeDiffuse(int size, bool decorated);
CImage TreeLight(int size, bool decorated);
CImage TreeEnvironmentAlpha(int size, bool decorated);

}  // namespace World
