// The ambient colour the title's material set-up binds to the tuning tree: one handler for each
// mesh of an object that wears a given material, each setting the object's ambient override from
// "Ambient.r", "Ambient.g" and "Ambient.b" (alpha 255). A colour with a channel that is not a
// finite number is ignored: the object keeps the colour set last.
// Main thread only.
#pragma once

#include <string_view>

class GeomObject;
class Material;
class TuningControl;

// Registers the handlers for the owner (each runs once at once); returns how many.
int BindAmbientColour(TuningControl& tuning, GeomObject& object, const Material* pMaterial,
                      const void* owner);

// Whether the prefix is one of those by which the set-up chooses the team's effects.
bool IsTitleMaterialPrefix(std::string_view prefix);
