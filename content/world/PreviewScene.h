// The settings program's preview: the title's own picture of the sleigh, its driver and the
// eight reindeer galloping over a lit town at night, the mountains and the sky behind. Composed
// from what the packs name and hold, so that the land's and the team's generators flow into it:
// a town's marker and the ground under it, the moon, the team's meshes and its reindeer's
// placement dummies. Does not: encode the picture (the world generator does).
#pragma once

#include "PackImages.h"
#include "PackPose.h"
#include "Scene.pb.h"

#include <vector>

namespace WorldView {

struct PreviewShot {
    Matrix4 camera{};      // its world transform, looking along its local -z
    Matrix4 projection{};  // of the picture's own shape
    Matrix4 placement{};   // carries the team pack's objects into the land
    int key = 0;           // the team's clip key
};

// The team flies low over a town's ground, at a height of the shot's own whatever height the
// town's marker stands at, short of the town, across the view; the camera stands beside it, a
// little lower and towards its back, so that the sleigh and its driver come near, with the moon
// over its shoulder, so that the side it sees is lit: the team shows against the mountains and
// the sky, the town below it. Throws std::runtime_error when a pack lacks what the shot is taken
// from.
PreviewShot ComposePreviewShot(const ScenePack::Scene& land, const ScenePack::Scene& team,
                               float aspect);

// The team pack ("Sani.SSS") in its flight layout, each pair on its path dummy, posed at the
// shot's key and lit by the land's lights and its own, over the land and the sky: width x height
// pixels, rows top first. The harness is left out: its pack lays it slack for the title's physics
// to pull taut, and so it shows only in flight.
std::vector<PackImages::Rgb> RenderPreview(const ScenePack::Scene& land,
                                           const ScenePack::Scene& sky,
                                           const ScenePack::Scene& team, const PreviewShot& shot,
                                           int width, int height);

}  // namespace WorldView
