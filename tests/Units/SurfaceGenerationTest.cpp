// Walk surfaces generated from small geometry objects on the recording device: a 10 x 10 plane,
// a tilted plane z = x and obstacles above them; saved and loaded back for their object.
#include "Scene/GeomObject.h"
#include "Scene/MeshTestSupport.h"
#include "SurfaceTestSupport.h"
#include "Units/WalkSurface.h"

namespace {

// A square [x0, x1] x [y0, y1] as two triangles, its height z(x) at each corner.
ScenePack::Mesh Square(float x0, float y0, float x1, float y1, float z0, float z1)
{
    // The corners go round from (x0, y0), with z0 on the x0 side and z1 on the x1 side. The
    // triangles share the diagonal from corner 0 to corner 2, so the square stays one plane even
    // when tilted.
    return PackMesh(kStaticFormat, {{x0, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z0}},
                    {0, 1, 2, 0, 2, 3});
}

class SurfaceGenerationTest : public CMeshDeviceTest {
protected:
    // Each test gets a fresh flat plane at z = 0, with no parent.
    GeomObject m_Plane{PackGeom("Plane", {Square(0, 0, 10, 10, 0, 0)}), nullptr};
};

int NodeCount(const WalkSurface& surface)
{
    int count = 0;
    // Both limits are the last valid index, so a grid of 2 by 2 cells is searched as 3 rows of 3
    // nodes.
    for (int r = 0; r <= surface.GetNet().GetRowMax(); ++r)
        for (int c = 0; c <= surface.GetNet().GetColMax(); ++c)
            count += surface.GetNode(r, c) != nullptr;
    return count;
}

TEST_F(SurfaceGenerationTest, ThePlaneGivesNineNodesAndObstaclesCutAllButTheLastRowAndColumn)
{
    struct Case {
        const char* What;
        std::vector<ScenePack::Mesh> Obstacles;  // one object each, floating at z = 2
        int Nodes;
        std::vector<std::pair<int, int>> Removed;
    };
    // With cells of 5 the nodes lie at 0, 5 and 10. The centre square covers (5, 5) and removes
    // one node. The strip over the first row covers three nodes but removes two, because the third
    // is in the last column; the strip over the last row removes none.
    for (const Case& c : {
             Case{"no obstacle", {}, 9, {}},
             Case{"over the centre", {Square(4, 4, 6, 6, 2, 2)}, 8, {{1, 1}}},
             Case{"over the last row", {Square(-1, 9, 11, 11, 2, 2)}, 9, {}},
             Case{"over the first row", {Square(-1, -1, 11, 1, 2, 2)}, 7, {{0, 0}, {0, 1}}},
             Case{"two obstacles",
                  {Square(4, 4, 6, 6, 2, 2), Square(-1, -1, 1, 1, 2, 2)},
                  7,
                  {{1, 1}, {0, 0}}},
         }) {
        SCOPED_TRACE(c.What);
        // The surface is handed plain pointers, so this list owns the obstacles and, being
        // declared first, outlives it. Separate allocations keep the addresses valid while the
        // list grows.
        std::vector<std::unique_ptr<GeomObject>> obstacles;
        WalkSurface surface;
        for (const ScenePack::Mesh& mesh : c.Obstacles) {
            obstacles.push_back(std::make_unique<GeomObject>(PackGeom("Box", {mesh}), nullptr));
            surface.AddObstacle(obstacles.back().get());
        }
        // A null obstacle is accepted and must not change the node counts.
        surface.AddObstacle(nullptr);
        ASSERT_TRUE(surface.Generate(&m_Plane, 2, 2));
        EXPECT_TRUE(surface.IsInitialised());
        EXPECT_EQ(surface.GetSource(), &m_Plane);
        EXPECT_EQ(NodeCount(surface), c.Nodes);
        EXPECT_FLOAT_EQ(surface.GetNet().GetCellX(), 5.0f);
        for (const auto& [row, column] : c.Removed)
            EXPECT_EQ(surface.GetNode(row, column), nullptr) << row << "," << column;
        // The far corner is in both the last row and the last column, so it is there whatever the
        // obstacles cover.
        const NetNode* pCorner = surface.GetNode(2, 2);
        ASSERT_NE(pCorner, nullptr);
        EXPECT_EQ(pCorner->Position(), D3DXVECTOR3(10, 10, 0));
        D3DXVECTOR3 ground;
        if (c.Removed.empty()) {  // every cell has the centre node as a corner
            ASSERT_TRUE(surface.GetHeight(7.5f, 8.0f, &ground));
            EXPECT_FLOAT_EQ(ground.z, 0.0f);
        }
    }
}

TEST_F(SurfaceGenerationTest, TheTiltedPlaneAnswersItsHeightAndTheObjectMovesTheGrid)
{
    GeomObject tilted(PackGeom("Tilted", {Square(0, 0, 10, 10, 0, 10)}), nullptr);
    tilted.SetLocalMatrix(Translated(0, 20, 0));  // the grid follows the world bounds
    // The update must follow the change of the local matrix, as it is what carries the shift of 20
    // in y into the world bounds that the grid is laid over.
    tilted.Update(Translated(0, 0, 0));
    WalkSurface surface;
    ASSERT_TRUE(surface.Generate(&tilted, 4, 3));
    // Four columns and three rows of cells have (4 + 1) * (3 + 1) = 20 nodes.
    EXPECT_EQ(NodeCount(surface), 20);
    EXPECT_FLOAT_EQ(surface.GetMinY(), 20.0f);
    for (const auto& [x, y] :
         {std::pair{0.5f, 20.5f}, {3.3f, 27.1f}, {9.9f, 29.9f}, {6.0f, 24.0f}}) {
        D3DXVECTOR3 ground;
        ASSERT_TRUE(surface.GetHeight(x, y, &ground)) << x << "," << y;
        // The plane is z = x and the object was moved in y alone, so the expected height is x
        // itself, wherever in a cell the point falls.
        EXPECT_NEAR(ground.z, x, 1e-4f) << x << "," << y;
    }
    EXPECT_FLOAT_EQ(surface.GetMaxHeight(), 10.0f);
}

TEST_F(SurfaceGenerationTest, RefusedObjectsAndGridsLogAndLeaveTheSurfaceUnready)
{
    GeomObject dummy(PackGeom("Dummy", {}, 0), nullptr);
    // The three corners share x = 0, so the object has depth and height but no width to lay
    // columns over.
    GeomObject wall(
        PackGeom("Wall", {PackMesh(kStaticFormat, {{0, 0, 0}, {0, 5, 0}, {0, 5, 5}}, {0, 1, 2})}),
        nullptr);
    struct Case {
        const char* What;
        GeomObject* Object;
        int ColMax, RowMax;
        const char* Line;
    };
    for (const Case& c : {
             Case{"no object", nullptr, 2, 2,
                  "Error while generating surface. Object to generate surface does not exist.\n"},
             Case{"no columns", &m_Plane, 0, 2, "bad grid size 0 x 2"},
             Case{"too many rows", &m_Plane, 2, 4097, "bad grid size 2 x 4097"},
             Case{"no meshes", &dummy, 2, 2, "object Dummy has no horizontal extent"},
             Case{"no width", &wall, 2, 2, "object Wall has no horizontal extent"},
         }) {
        SCOPED_TRACE(c.What);
        // A new mark for each case, so a line logged by an earlier case cannot satisfy this one.
        const CLogMark mark;
        WalkSurface surface;
        EXPECT_FALSE(surface.Generate(c.Object, c.ColMax, c.RowMax));
        EXPECT_FALSE(surface.IsInitialised());
        EXPECT_NE(mark.Text().find(c.Line), std::string::npos) << mark.Text();
    }
}

TEST_F(SurfaceGenerationTest, ASavedSurfaceLoadsForItsObjectOnly)
{
    const CMountedFolder folder;
    WalkSurface surface;
    ASSERT_TRUE(surface.Generate(&m_Plane, 1, 1));
    const std::string path = folder.Folder() / "plane.bin";
    ASSERT_TRUE(surface.Save(path.c_str()));
    // The size is a header of 52 bytes and four node records of 20: 52 + 4 * 20 = 132.
    EXPECT_EQ(ReadFile(path).size(), 132u);

    WalkSurface again;
    // Save took a full path, while Load finds the bare name through the mounted folder, which must
    // therefore stay alive until here.
    ASSERT_TRUE(again.Load("plane.bin", &m_Plane, 1, 1));
    EXPECT_EQ(again.GetSource(), &m_Plane);
    EXPECT_EQ(NodeCount(again), 4);
    EXPECT_EQ(again.GetNode(1, 1)->Position(), D3DXVECTOR3(10, 10, 0));

    // The same square with one corner raised is other geometry.
    GeomObject changed(
        PackGeom("Plane",
                 {PackMesh(kStaticFormat, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0.5f}, {0, 10, 0}},
                           {0, 1, 2, 0, 2, 3})}),
        nullptr);
    const CLogMark mark;
    WalkSurface refused;
    // The name is the same and the grid is not compared when given as 0 by 0, so the hash of the
    // vertices alone causes the refusal.
    EXPECT_FALSE(refused.Load("plane.bin", &changed, 0, 0));
    EXPECT_NE(mark.Text().find("Warning trying to load surface, while object (to generate "
                               "surface from) is different from hashed. \n"),
              std::string::npos);
    // A refused load must not leave the surface tied to the object it was tried with.
    EXPECT_EQ(refused.GetSource(), nullptr);
    // No object adds nothing to the hash, which stays at its starting value.
    EXPECT_EQ(HashGeomObject(nullptr), kObjectHashStart);
}

}  // namespace
