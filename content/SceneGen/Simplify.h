// Fewer triangles for a closed surface where it is nearly flat: edges collapse one end onto the
// other (so every kept vertex keeps its place on the field and its normal), cheapest first by the
// squared distances to the planes of the triangles each end gathered (Garland & Heckbert's error
// quadrics), while no collapse pinches the surface, folds a triangle over or moves the surface
// further than the tolerance from any plane it had.
// Does not: move vertices to new places, or keep texture coordinates or weights (made after it).
#pragma once

#include "Sdf.h"

namespace SceneGen {

// The surface with edges collapsed while each stays within `tolerance` (in units) of the planes
// it replaces; vertices keep their order. Deterministic.
SurfaceMesh SimplifySurface(const SurfaceMesh& surface, float tolerance);

}  // namespace SceneGen
