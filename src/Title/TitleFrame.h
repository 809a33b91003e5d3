// What the title's frame reads from the tuning tree once and sets on the device from it: the
// mip-map bias, the ambient colour, the fog and the near and far planes of its two passes; and the
// beards, which are drawn after the team in order of their distance to the camera.
// Main thread only.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <vector>

class GeomObject;
class Object;
class RenderStateManager;
class TuningControl;

struct TitleRenderParameters {
    float MipMapLodBias = 0.0f;
    D3DCOLOR Ambient = 0xFF000000;
    int FogMode = 0;  // Direct3D's: 0 none, 1 exponential, 2 squared exponential, 3 linear
    float FogDensity = 0.0f;
    float FogStart = 0.0f;
    float FogEnd = 0.0f;
    float LandscapeNear = 50.0f;
    float LandscapeFar = 50000.0f;
    float TeamNear = 0.1f;
    float TeamFar = 7000.0f;
};

// Reads the parameters; a fog mode outside 0-3 is taken as 0, and a pass whose tuned planes have
// near <= 0 or near >= far keeps its built-in planes, each with one log line.
TitleRenderParameters ReadTitleRenderParameters(TuningControl& tuning);

// Fog on for modes 1-3, its colour, and either the linear range (mode 3) or the mode and density.
void SetFogStates(RenderStateManager& states, const TitleRenderParameters& parameters,
                  D3DCOLOR colour);

// The landscape pass on a software rasteriser: half the resolution, and a quarter while the
// clouds in view cover the screen several times over. Their blended fill then outweighs the rest
// of the frame, and their mist hides the softer landscape.
inline constexpr float kSoftwareLandscapeScale = 0.5f;
inline constexpr float kCloudyLandscapeScale = 0.25f;
// Whether the landscape is drawn as in thick cloud, from the clouds' cover of the screen (how
// many times over their quads fill it) and the last frame's choice: two thresholds keep a shot
// from switching to and fro.
bool IsCloudyLandscape(float cloudCover, bool bWasCloudy);

// One beard: drawn on its own after the team, at the distance of its centre object.
struct SortedObjectEntry {
    GeomObject* pObject = nullptr;  // owned by the sleigh scene
    Object* pCenter = nullptr;      // its centre, whose current position decides the order
    float Distance = 0.0f;          // to the camera, this frame
};

// Measures every entry's centre against the camera position and sorts the farthest first.
void SortFarthestFirst(std::vector<SortedObjectEntry>& entries, const float* pCameraPosition);

// A beard and its geometry children shown or hidden together.
void SetBeardVisible(GeomObject& beard, bool bVisible);
