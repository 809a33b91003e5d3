// One reindeer of the team, in its placement dummy's frame (ground at z = 0, facing -y, its
// right side at -x, withers 1 unit high): the skeleton from "DeerNNPelvis" with the loopable
// gallop (frames 0-30, frame 30 = frame 0; each hoof lowest on its own touchdown frame), the
// body, head and eyes from distance fields and the girth strap round the barrel, skinned to that
// skeleton in the pose of frame 0, the antlers as swept tubes in the skull's frame, and the four
// parts of the throat mane; and the fur and mane textures painted for the coordinates the meshes
// carry.
#pragma once

#include "Image.h"
#include "MeshBuilder.h"
#include "Random.h"
#include "Rig.h"

#include <array>
#include <string>

namespace Team {

inline constexpr int kGallopFrames = 31;  // keys 0..30

struct Reindeer {
    std::string name;  // "Deer07"
    CRig rig{kGallopFrames};
    CMeshBuilder body;     // trunk, legs, head, eyes, tail and girth, in the fur
    CMeshBuilder antlers;  // in the skull's frame
    std::array<CMeshBuilder, 4> mane;
    std::array<Vec3, 4> maneCentres;  // in the jaw's frame
};

struct ReindeerLook {
    std::string bodyMaterial, antlerMaterial, maneMaterial;
    uint32_t antlerSeed;  // each reindeer's antlers are shaped by their own seed
};

Reindeer BuildReindeer(const std::string& name, const ReindeerLook& look);

// The fur every reindeer wears (body, head and tail), and the mane's hair.
CImage PaintFur(const CNoise& noise, int size);
CImage PaintMane(const CNoise& noise, int size);

}  // namespace Team
