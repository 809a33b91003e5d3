// The choice between each far tile or forest and its coarse twin, over a scene built here.
#include "Title/FarTiles.h"

#include "Graphics/GraphicsTestSupport.h"
#include "Scene/GeomObject.h"
#include "Scene/MeshTestSupport.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

namespace {

// Builds its scene in code on the recording device, one quad mesh per tile, so that visibility
// depends only on names and places.
class FarTilesTest : public CRecordingDeviceTest {
protected:
    void TearDown() override
    {
        // The scene goes first, while the pools and the device its objects were built on are still
        // there.
        m_pScene.reset();
        DropBufferPools();
        CRecordingDeviceTest::TearDown();
    }
    // Puts the place into the pack's first matrix frame before the object is built from it. The
    // test must have set m_pScene by then.
    GeomObject& Add(const std::string& name, float x)
    {
        ScenePack::GeomObject pack = PackGeom(name, {PackMesh(kStaticFormat, kQuad, {0, 1, 2})});
        WriteMatrix(pack.mutable_object()->mutable_matrixframe(0)->mutable_matrix(),
                    Translated(x, 0.0f, 0.0f));
        auto* pObject = new GeomObject(pack, m_pScene.get());
        m_pScene->AddObject(pObject);
        return *pObject;
    }

    std::unique_ptr<Scene> m_pScene;
};

TEST_F(FarTilesTest, FarTilesShowTheirTwinsByGroundDistanceAndTilesWithoutOneStay)
{
    m_pScene = std::make_unique<Scene>(m_pDevice.Get());
    GeomObject& tile = Add("Terrain_03_05", 10000.0f);
    GeomObject& twin = Add("TerrainFar_03_05", 10000.0f);
    GeomObject& forest = Add("Christmas_Tree_Forest_03_05", 10000.0f);
    GeomObject& forestTwin = Add("Christmas_Tree_ForestFar_03_05", 10000.0f);
    // No "TerrainFar_04_05" exists for this tile, and "TerrainFar" below carries no tile numbers,
    // so neither has a partner.
    GeomObject& single = Add("Terrain_04_05", 20000.0f);
    GeomObject& other = Add("TerrainFar", 20000.0f);
    m_pScene->GetRoot()->UpdateHierarchy();
    CFarTiles terrain;
    terrain.Bind(*m_pScene);
    // Bind alone already hides the twins, before any eye position is given.
    EXPECT_TRUE(tile.IsVisible());
    EXPECT_FALSE(twin.IsVisible());
    EXPECT_FALSE(forestTwin.IsVisible());

    // Z is the height. The second eye is 1000 from the tiles along the ground, so they stay near;
    // the third, at exactly kFarDistance, still counts as near, and the fourth, 10 beyond it along
    // y, is far.
    const struct {
        float eye[3];
        bool bFar;
    } cases[] = {
        {{0.0f, 0.0f, 500.0f}, true},
        // The height of the eye does not count: only the distance along the ground.
        {{9000.0f, 0.0f, 9000.0f}, false},
        {{10000.0f - CFarTiles::kFarDistance, 0.0f, 0.0f}, false},
        {{10000.0f, CFarTiles::kFarDistance + 10.0f, 0.0f}, true},
    };
    // One binding serves all cases in order, so the pairs switch from far to near and back again.
    for (const auto& c : cases) {
        terrain.Update(c.eye);
        EXPECT_EQ(tile.IsVisible(), !c.bFar) << c.eye[0] << ", " << c.eye[1];
        EXPECT_EQ(twin.IsVisible(), c.bFar) << c.eye[0] << ", " << c.eye[1];
        EXPECT_EQ(forest.IsVisible(), !c.bFar) << c.eye[0] << ", " << c.eye[1];
        EXPECT_EQ(forestTwin.IsVisible(), c.bFar) << c.eye[0] << ", " << c.eye[1];
        // Even 20000 away from the first eye, twice as far as the tiles that switch, it stays
        // shown.
        EXPECT_TRUE(single.IsVisible());
        EXPECT_TRUE(other.IsVisible());
    }
}

}  // namespace
