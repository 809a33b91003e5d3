// The landscape's far tiles at a coarser level of detail. A terrain tile "Terrain_RR_CC" and the
// forest and farms on it "Christmas_Tree_Forest_RR_CC" of the main scene may each have a twin
// named with "Far" after the stem ("TerrainFar_RR_CC", "Christmas_Tree_ForestFar_RR_CC"): the
// terrain with the same rim and river banks but coarse hills, the forest with a simpler tree and
// no farms (a twin may hold nothing at all). Each frame the pieces far from the camera show their
// twin instead. Far land lies at a grazing angle, where the fine triangles are slivers under a
// pixel tall and a tree a pixel or two, which cost a software rasteriser as much as large ones,
// and the fog leaves little of the detail the twins drop.
// Does not: cull, or touch a piece without a twin.
#pragma once

#include <vector>

class GeomObject;
class Scene;

class CFarTiles {
public:
    // Pieces whose middle is farther than this from the camera, along the ground, show their
    // twin.
    static constexpr float kFarDistance = 8000.0f;

    // Finds the pieces and their twins and hides the twins.
    void Bind(Scene& scene);
    // Shows each piece or its twin by its distance from the eye.
    void Update(const float* eye);

private:
    struct CPair {
        GeomObject* pNear;
        GeomObject* pFar;
    };
    std::vector<CPair> m_Pairs;
};
