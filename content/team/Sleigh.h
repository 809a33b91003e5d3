// The sleigh "Sani01" in its path dummy's frame (runner bottoms at z = 0, facing -y): a red tub
// whose side panels bow out from the floor to the rail, rise at the rear into a high back leaning
// in at the top and sweep up at the front into a nose; a dash rolling forward under it, a seat with
// a rounded back rest, a tail board; gold trim along the rails ending in scrolls at the nose,
// runners with curled fronts on struts, and a tied sack of presents behind the seat.
#pragma once

#include "MeshBuilder.h"

#include <string>

namespace Team {

using SceneGen::CMeshBuilder;

struct Sleigh {
    CMeshBuilder body;
    CMeshBuilder gold;
    CMeshBuilder sack;
};

Sleigh BuildSleigh(const std::string& bodyMaterial, const std::string& goldMaterial,
                   const std::string& sackMaterial);

// Where the sparks of the runners start, in the sleigh's frame: left, then right.
inline constexpr SceneGen::Vec3 kRunnerSparks[2] = {{0.65f, 1.1f, 0.0f}, {-0.65f, 1.1f, 0.0f}};
// The driver's seat: its top, and its front and back edges.
inline constexpr float kSeatHeight = 0.75f;
inline constexpr float kSeatFront = -0.15f;
inline constexpr float kSeatBack = 0.45f;

}  // namespace Team
