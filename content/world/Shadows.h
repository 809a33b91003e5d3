// The moon's shadows of the towns' houses and trees, laid on the snow as blended ground
// polygons with soft rims. Does not: shade the terrain itself (see the light map) or cast the
// shadows of the forests, whose trees are specks from the flight's height, or of the farmsteads:
// over the whole land, their many small blended polygons would cost a software rasteriser more
// than the houses themselves.
#pragma once

#include "World.h"

namespace World {

// Adds the shadow image, its material and one shadow object for each town.
void AddTownShadows(CPackWriter& pack, const CWorld& world);

}  // namespace World
