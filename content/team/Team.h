// The sleigh team's two packs: "Sani.SSS" (path dummies, eight reindeer, the sleigh and its
// spark dummies, materials) and "Sbruya.SSS" (the harness's boxes, attachment dummies and
// collision spheres, parented into the first pack). Every placement comes from here.
#pragma once

#include "Math.h"

#include <string>

namespace Team {

using namespace SceneGen;

inline constexpr Vec3 kLeadPosition{0.0f, 0.0f, 470.0f};
// The path dummies' places behind the lead, along +y; the fifth carries the sleigh. In flight
// each pair runs on its dummy, and the third, which the tracking shots follow at a fixed
// distance, keeps to the middle of the team, so that from it both ends fit in the picture.
// The pairs stand well over a body's length apart, so that they read as pairs, as far apart
// as that fixed distance allows; the sleigh stands farther behind the last pair, so that the
// right-hand reindeer, which runs behind its mate, keeps clear of the sleigh's curled front.
inline constexpr float kPathDummyY[5] = {0.0f, 4.3f, 8.6f, 12.9f, 17.6f};
// Half the distance between the two reindeer of a pair: from behind and from above the two
// stand a body's width apart rather than merging into one broad animal.
inline constexpr float kPairHalfWidth = 0.65f;
// How far the right-hand reindeer of each pair runs behind and below its mate. Behind by about
// half a body, so that from the side the far one's head, neck and forelegs stand clear of the near
// one's, while from behind and above the pairs keep their order; behind, so that the team grows
// no longer. Below by more than the depth of its barrel, so that from either side the far one's
// back, girth and legs show over or under the near one's body, and the two read as two animals
// rather than one with a second head rising over its neck; the same drop parts the two where,
// some forty degrees off the team's left front and right rear, the step and the pair's width
// line them up.
inline constexpr Vec3 kRightDeerStagger{0.0f, 1.1f, -0.85f};

// The tuning file's "DeerOffset.DeerNN_Dummy01.Static.y" of each reindeer: the title moves the
// reindeer this far along y, and the harness leaves them the slack for it. Each reindeer's
// placement dummy stands this far behind its pair's dummy, so the move brings it onto it.
inline constexpr float kShippedDeerOffsetY[8] = {-0.5f,      -0.4f,      -1.8f, -1.8f,
                                                 -2.699999f, -2.699999f, -4.0f, -4.0f};

// Writes both packs into the folder; throws when a check of them fails.
void WriteTeam(const std::string& folder);

}  // namespace Team
