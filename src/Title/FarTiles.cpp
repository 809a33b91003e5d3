/*
 * Bind pairs tiles with their coarse twins by name; Update then shows one of each pair by ground
 * distance.
 */
#include "Title/FarTiles.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

#include <cmath>
#include <string>

void CFarTiles::Bind(Scene& scene)
{
    // The pairs borrow the scene's objects, so a replaced scene needs a new Bind.
    m_Pairs.clear();
    for (const std::string stem : {"Terrain", "Christmas_Tree_Forest"})
        scene.ForEachObject(stem + "_[0-9]+_[0-9]+", [&](Object* pObject) {
            auto* pNear = dynamic_cast<GeomObject*>(pObject);
            // "Terrain_03_07" without its stem leaves "_03_07", giving "TerrainFar_03_07".
            GeomObject* pFar =
                scene.FindGeomObject(stem + "Far" + pObject->GetName().substr(stem.size()));
            if (!pNear || !pFar)
                return;
            pFar->SetVisible(false);
            m_Pairs.push_back({pNear, pFar});
        });
}

void CFarTiles::Update(const float* eye)
{
    for (const CPair& pair : m_Pairs) {
        const float* middle = pair.pNear->GetPosition();
        // Height is left out; at exactly 8000 the near piece still shows.
        const bool bFar = std::hypot(middle[0] - eye[0], middle[1] - eye[1]) > kFarDistance;
        pair.pNear->SetVisible(!bFar);
        pair.pFar->SetVisible(bFar);
    }
}
