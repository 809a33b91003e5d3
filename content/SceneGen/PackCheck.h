// Checks a set of scene packs that load together for what breaks the engine's readers silently:
// a missing or doubled object name (parents, bones and materials must name something in one of
// the packs), skinned vertices with a bone index past their mesh's bone list, weights outside
// [0, 1] or not summing to one, or no bone at all, meshes of one object with different bone
// lists, non-finite numbers, and key times that do not increase. The generators run it before
// writing. Does not: judge shapes, names or budgets.
#pragma once

#include "Scene.pb.h"

#include <string>
#include <vector>

namespace SceneGen {

// One line per fault, naming the pack index and the object; empty when the packs are sound.
std::vector<std::string> CheckPacks(const std::vector<const ScenePack::Scene*>& packs);

}  // namespace SceneGen
