/*
 * Turns tuning values into what a frame of the title is drawn with. ReadTitleRenderParameters
 * gathers them into one struct, putting defaults in place of unusable ones, and SetFogStates later
 * sets the fog part of that struct on the device. The other functions serve the drawing itself:
 * ordering and showing the beards, and choosing the landscape's resolution. No state is kept here,
 * so the caller holds the struct and hands back the last cloud decision.
 */
#include "Title/TitleFrame.h"

#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Scene/GeomObject.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// For keys that must exist. ReadPlanes uses GetValuePtr instead, which takes a default.
float ReadLeaf(TuningControl& tuning, const char* key)
{
    return *tuning.GetLeaf(key, false)->GetValuePtr();
}

// The tuned planes of a pass, or its built-in ones when they cannot make a projection.
void ReadPlanes(TuningControl& tuning, const char* pass, float& nearPlane, float& farPlane)
{
    // The two planes are both input and output: on entry they hold the built-in values, which also
    // stand in for a missing key, as in "Camera.LandscapeScene.NearPlane".
    const std::string prefix = std::string("Camera.") + pass;
    const float tunedNear = *tuning.GetValuePtr(prefix + ".NearPlane", nearPlane);
    const float tunedFar = *tuning.GetValuePtr(prefix + ".FarPlane", farPlane);
    // The negated comparisons also reject NaN. The planes are taken or refused as a pair: a tuned
    // near of 60000 against the built-in far of 50000 leaves both unchanged.
    if (!(tunedNear > 0.0f) || !(tunedNear < tunedFar)) {
        LogPrint(&g_Log, "%s planes %g and %g are unusable; the pass keeps %g and %g\n",
                 prefix.c_str(), static_cast<double>(tunedNear), static_cast<double>(tunedFar),
                 static_cast<double>(nearPlane), static_cast<double>(farPlane));
        return;
    }
    nearPlane = tunedNear;
    farPlane = tunedFar;
}

}  // namespace

TitleRenderParameters ReadTitleRenderParameters(TuningControl& tuning)
{
    TitleRenderParameters parameters;
    parameters.MipMapLodBias = ReadLeaf(tuning, "MipMapLODBias");
    parameters.Ambient =
        FloatsToD3DColor(ReadLeaf(tuning, "Ambient.r"), ReadLeaf(tuning, "Ambient.g"),
                         ReadLeaf(tuning, "Ambient.b"), 1.0f);
    const int mode = TruncateTuningValue(ReadLeaf(tuning, "Fog.Mode"));
    // A mode outside the range leaves the struct's default of 0 in place.
    if (mode >= 0 && mode <= 3) {
        parameters.FogMode = mode;
    } else {
        LogPrint(&g_Log, "Fog.Mode %i is not a fog mode (0-3); no fog\n", mode);
    }
    parameters.FogDensity = ReadLeaf(tuning, "Fog.Density");
    parameters.FogStart = ReadLeaf(tuning, "Fog.LinearStart");
    parameters.FogEnd = ReadLeaf(tuning, "Fog.LinearEnd");
    ReadPlanes(tuning, "LandscapeScene", parameters.LandscapeNear, parameters.LandscapeFar);
    ReadPlanes(tuning, "AirplanesScene", parameters.TeamNear, parameters.TeamFar);
    return parameters;
}

void SetFogStates(RenderStateManager& states, const TitleRenderParameters& parameters,
                  D3DCOLOR colour)
{
    states.SetRenderState(D3DRS_FOGENABLE, parameters.FogMode != 0 ? TRUE : FALSE);
    states.SetRenderState(D3DRS_FOGCOLOR, colour);
    if (parameters.FogMode == D3DFOG_LINEAR) {
        states.SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        // Direct3D 9 takes these states as a DWORD holding the float's bits. A plain conversion
        // would pass 1.0f as 1 instead of 0x3F800000.
        states.SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(parameters.FogStart));
        states.SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(parameters.FogEnd));
    } else {
        states.SetRenderState(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(parameters.FogMode));
        states.SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(parameters.FogDensity));
    }
}

// The distances are stored first, so the sort compares fixed numbers. The beards are drawn without
// depth writes, so only this order puts a nearer one over a farther one.
void SortFarthestFirst(std::vector<SortedObjectEntry>& entries, const float* pCameraPosition)
{
    for (SortedObjectEntry& entry : entries) {
        const float* p = entry.pCenter->GetPosition();
        entry.Distance = std::hypot(p[0] - pCameraPosition[0], p[1] - pCameraPosition[1],
                                    p[2] - pCameraPosition[2]);
    }
    std::sort(entries.begin(), entries.end(),
              [](const SortedObjectEntry& a, const SortedObjectEntry& b) {
                  return a.Distance > b.Distance;
              });
}

void SetBeardVisible(GeomObject& beard, bool bVisible)
{
    beard.SetVisible(bVisible);
    // Children that are not geometry have no part in this and are passed over by the cast.
    for (Object* pChild : beard.GetChildren())
        if (auto* pGeomChild = dynamic_cast<GeomObject*>(pChild))
            pGeomChild->SetVisible(bVisible, true);
}

// A cover of 2.5 keeps whichever choice was made last: from clear it must reach 3 to count as
// cloudy, and from cloudy it must fall below 2 to count as clear.
bool IsCloudyLandscape(float cloudCover, bool bWasCloudy)
{
    constexpr float kEnterCover = 3.0f;
    constexpr float kLeaveCover = 2.0f;
    return cloudCover >= (bWasCloudy ? kLeaveCover : kEnterCover);
}
