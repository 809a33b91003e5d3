// The team's shots: cameras "Camera<G>_<D>" (group G, shots of D seconds) and
// "Camera<G>_<D>c<C>" (an animation of C seconds shown a stretch at a time), key-framed under
// the path dummy "PathMoveDummyNoRoll01" so that they travel with the team without rolling, and
// the tracking camera "tracking_camera01" at the top level.
#pragma once

#include "PackWriter.h"

namespace Team {

using namespace SceneGen;

inline constexpr int kCameraGroups = 24;
inline constexpr const char* kNoRollDummy = "PathMoveDummyNoRoll01";

// `noRollPosition` is where the no-roll dummy stands, `teamCentre` the middle of the team,
// both in the pack's frame.
void AddCameras(CPackWriter& pack, Vec3 noRollPosition, Vec3 teamCentre, float teamLength);

}  // namespace Team
