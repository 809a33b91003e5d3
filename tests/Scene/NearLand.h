// The land pack as the title shows it round a near camera: each far tile's coarse twin
// ("TerrainFar_RR_CC", "Christmas_Tree_ForestFar_RR_CC") hidden, so the scene tests draw each
// piece of land once. The title itself chooses between a piece and its twin by distance.
#pragma once

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

inline void HideFarTwins(Scene& land)
{
    land.ForEachObject(".*Far_[0-9]+_[0-9]+", [](Object* pObject) {
        if (auto* pGeom = dynamic_cast<GeomObject*>(pObject))
            pGeom->SetVisible(false);
    });
}
