/*
 * Builds small surface files byte by byte, loads them through a mounted folder and checks what the
 * surface answers. A SurfaceHeader gives the grid, extent and hash, and a height function gives
 * the z of each node, so expected heights follow from the function. The same layout, a 52-byte
 * header followed by 20-byte node records, is read back from saved files. Loading either replaces
 * the whole surface or, when a file is refused, leaves the earlier one in use.
 */
#include "Units/WalkSurface.h"

#include "Units/Spline.h"

#include "SurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The coordinates are unnamed because a flat ground ignores them, but the signature must match
// that of the other height functions.
float Flat(float, float)
{
    return 0.0f;
}

// A height equal to x makes each expected result readable from the query point itself, and being
// linear it has no interpolation error in the corners' plane.
float Tilted(float x, float)
{
    return x;
}

}  // namespace

TEST(SurfaceTest, HeightFollowsTheTriangleOfTheCell)
{
    const CMountedFolder folder;
    WalkSurface surface;
    D3DXVECTOR3 position(1, 2, 3);
    EXPECT_FALSE(surface.GetHeight(1.0f, 1.0f, &position));
    // Without a loaded surface there is no ground to correct to, so the adjustment accepts the
    // position unchanged, whereas the height query refuses.
    EXPECT_TRUE(surface.AdjustToSurface(1.0f, 1.0f, &position));
    EXPECT_EQ(position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(surface.GetMaxHeight(), 0.0f);

    // A tilted plane z = x over a 10 x 10 extent: both triangles of every cell answer z = x.
    SurfaceHeader header;
    header.width = 10.0f;
    header.height = 10.0f;
    header.colMax = 2;
    header.rowMax = 2;
    ASSERT_TRUE(LoadSurface(surface, folder, header, Tilted));
    EXPECT_EQ(surface.GetNet().GetCellX(), 5.0f);
    EXPECT_EQ(surface.GetMaxHeight(), 10.0f);
    // In the first cell, (1, 4) and (4, 1) lie on opposite sides of the line x = y and (2.5, 2.5)
    // lies on it, so both halves and the border are asked. The points with x above 5 do the same
    // for the last cell.
    for (const auto& [x, y] : {std::pair{1.0f, 4.0f},
                               {4.0f, 1.0f},
                               {6.5f, 9.0f},
                               {9.9f, 5.1f},
                               {2.5f, 2.5f},
                               {0.0f, 0.0f}}) {
        ASSERT_TRUE(surface.GetHeight(x, y, &position)) << x << ", " << y;
        EXPECT_NEAR(position.z, x, 1e-5f) << x << ", " << y;
        EXPECT_EQ(position.x, x);
    }
    // The last row and column have no cell of their own.
    EXPECT_FALSE(surface.GetHeight(10.0f, 5.0f, &position));
    // Here -6 / 5 is -1.2, which is still negative after rounding toward zero, so the point is
    // clearly outside the grid.
    EXPECT_FALSE(surface.GetHeight(-6.0f, 5.0f, &position));
    // The height is taken at the coordinates passed in, (2, 3), not at the position's own (4, 4),
    // so z drops from 50 to 2.
    position = {4, 4, 50};
    EXPECT_TRUE(surface.AdjustToSurface(2.0f, 3.0f, &position));
    EXPECT_NEAR(position.z, 2.0f, 1e-5f);
}

TEST(SurfaceTest, PositionsNearAMissingCornerKeepTheirHeight)
{
    const CMountedFolder folder;
    SurfaceHeader header;
    header.colMax = 2;
    header.rowMax = 2;
    header.width = 2.0f;
    header.height = 2.0f;
    WalkSurface surface;
    // The centre node is left out. In a grid of 2 by 2 it is a corner of all four cells, so no
    // cell can give a height.
    ASSERT_TRUE(LoadSurface(surface, folder, header, Flat, {{1, 1}}));
    D3DXVECTOR3 position(0.5f, 0.5f, 0.7f);
    EXPECT_TRUE(surface.AdjustToSurface(0.5f, 0.5f, &position));
    EXPECT_EQ(position, D3DXVECTOR3(0.5f, 0.5f, 0.7f));
    // With no height to compare, a position at 0.7 is kept but one at 30 is refused, so the nodes
    // that are left still limit how far off it may be.
    position = {0.5f, 0.5f, 30.0f};
    EXPECT_FALSE(surface.AdjustToSurface(0.5f, 0.5f, &position));

    // Near a point: its own cell's corner first, then round about.
    EXPECT_EQ(surface.FindNodeNear(0.5f, 0.5f), surface.GetNode(0, 0));
    // The cell of (1.5, 1.5) starts at the missing node in row 1, column 1, so the search goes on
    // to a neighbour and finds row 2, column 1.
    EXPECT_EQ(surface.FindNodeNear(1.5f, 1.5f), surface.GetNode(2, 1));
    EXPECT_EQ(surface.FindNodeNear(50.0f, 50.0f), nullptr);
    // Three rows of three nodes less the missing one.
    EXPECT_EQ(surface.GetNet().GetAllNodesCount(), 8);
    EXPECT_EQ(surface.GetNet().GetNode(0, 0)->value, 0.0f);
}

TEST(SurfaceTest, SavedSurfaceLoadsBackNodeForNode)
{
    const CMountedFolder folder;
    SurfaceHeader header;
    header.colMax = 1;
    header.rowMax = 1;
    header.originX = -3.0f;
    // A hash other than the starting value, so the comparison of header bytes shows that it is
    // really written.
    header.hash = HashMeshVertices(std::vector<D3DXVECTOR3>{{1, 2, 3}, {4, 5, 6}});
    WalkSurface surface;
    ASSERT_TRUE(LoadSurface(surface, folder, header, [](float x, float y) { return x + y; }));
    const std::string saved = folder.Folder() / "saved.bin";
    ASSERT_TRUE(surface.Save(saved.c_str()));
    const std::string bytes = ReadFile(saved);
    ASSERT_EQ(bytes.size(), 132u);
    // Column by column: the second record is row 1 of column 0, at x = -3, y = 4.
    EXPECT_EQ(bytes.substr(0, 52), SurfaceBytes(header).Bytes());
    auto word = [&bytes](size_t at) {
        std::uint32_t value = 0;
        // Copying the bytes avoids reading an integer at an address that may not be aligned for
        // it.
        std::memcpy(&value, bytes.data() + at, 4);  // the file and this machine are little-endian
        return value;
    };
    // Skips the header and one record. Each record holds row, column, x, y and z in 4 bytes each,
    // and z here is x + y = -3 + 4 = 1.
    const size_t second = 52 + 20;
    EXPECT_EQ(word(second), 1u);
    EXPECT_EQ(word(second + 4), 0u);
    EXPECT_EQ(std::bit_cast<float>(word(second + 8)), -3.0f);
    EXPECT_EQ(std::bit_cast<float>(word(second + 12)), 4.0f);
    EXPECT_EQ(std::bit_cast<float>(word(second + 16)), 1.0f);

    WalkSurface again;
    // The hash and both grid sizes must match those in the file, or the load is refused.
    ASSERT_TRUE(again.Load("saved.bin", header.hash, 1, 1));
    for (int r = 0; r <= 1; ++r) {
        for (int c = 0; c <= 1; ++c) {
            ASSERT_NE(again.GetNode(r, c), nullptr);
            EXPECT_EQ(again.GetNode(r, c)->Position(), surface.GetNode(r, c)->Position());
        }
    }
    EXPECT_EQ(again.GetMinX(), -3.0f);
    EXPECT_EQ(again.GetMaxY(), 4.0f);

    const CLogMark mark;
    EXPECT_FALSE(WalkSurface().Save(saved.c_str()));
    EXPECT_NE(mark.Text().find("Error while saving surface. Trying to save uninitialized "
                               "surface.\n"),
              std::string::npos);
    // Save does not create missing folders; it answers false.
    EXPECT_FALSE(surface.Save((folder.Folder() / "missing/folder/x.bin").c_str()));
}

TEST(SurfaceTest, ObjectHashFollowsTheMeshCount)
{
    const std::vector<D3DXVECTOR3> mesh = {{1, 2, 3}, {-1, 0.5f, 8}};
    const ObjectHash one = HashMeshVertices(mesh);
    EXPECT_NE(one, kObjectHashStart);
    // The first word takes in the x of each vertex by exclusive or, so the order of the vertices
    // does not change it.
    EXPECT_EQ(one[0], kObjectHashStart[0] ^ std::bit_cast<std::uint32_t>(1.0f) ^
                          std::bit_cast<std::uint32_t>(-1.0f));
    EXPECT_NE(kObjectHashStart[0], kObjectHashStart[1]);
    EXPECT_NE(kObjectHashStart[1], kObjectHashStart[2]);
    const std::span<const D3DXVECTOR3> meshes[2] = {mesh, mesh};
    EXPECT_EQ(HashObjectMeshes({}), kObjectHashStart);
    EXPECT_EQ(HashObjectMeshes(std::span(meshes, 1)), one);
    // Two equal meshes cancel out, the starting value included, so the result is zero and not the
    // starting value that an object without meshes gives.
    EXPECT_EQ(HashObjectMeshes(meshes), (ObjectHash{0, 0, 0}));
}

// Every refused file leaves a loaded surface as it was, with one line saying why.
TEST(SurfaceTest, RefusedFilesLeaveTheSurfaceAsItWas)
{
    const CMountedFolder folder;
    SurfaceHeader good;
    good.colMax = 2;
    good.rowMax = 2;
    const std::string goodBytes = SurfaceBytes(good).Fill(good, Flat).Bytes();
    // Changes the header alone and fills in the nodes of the good grid, so each case differs from
    // a valid file in one field and the expected line can have just one cause.
    auto with = [&good](auto change) {
        SurfaceHeader header = good;
        change(header);
        return SurfaceBytes(header).Fill(good, Flat).Bytes();
    };
    const float nan = std::nanf("");
    const struct {
        const char* what;
        std::string bytes;
        const char* line;
        // Zero means that the caller expects no particular grid. The case that passes 3 against
        // the file's 2 columns is refused although its bytes are good.
        int colMax = 0;
    } cases[] = {
        {"truncated header", goodBytes.substr(0, 51), "truncated header (51 bytes)"},
        {"truncated record", goodBytes.substr(0, goodBytes.size() - 3), "truncated node record"},
        {"format", with([](SurfaceHeader& h) { h.format = 3; }), "bad surface format"},
        {"version", with([](SurfaceHeader& h) { h.version = 2; }),
         "bad surface file header version"},
        {"other mesh", with([](SurfaceHeader& h) { h.hash[1] ^= 1u; }), "is different from hashed"},
        {"other grid", goodBytes, "is different from hashed", 3},
        {"negative columns", with([](SurfaceHeader& h) { h.colMax = -2; }), "bad grid size"},
        {"no rows", with([](SurfaceHeader& h) { h.rowMax = 0; }), "bad grid size"},
        {"huge grid", with([](SurfaceHeader& h) { h.colMax = 4097; }), "bad grid size -?"},
        {"huge int", with([](SurfaceHeader& h) { h.rowMax = 2147483647; }), "bad grid size"},
        {"zero width", with([](SurfaceHeader& h) { h.width = 0.0f; }), "bad surface extent"},
        {"negative height", with([](SurfaceHeader& h) { h.height = -4.0f; }), "bad surface extent"},
        {"width not a number", with([&](SurfaceHeader& h) { h.width = nan; }),
         "bad surface extent"},
        {"infinite origin", with([](SurfaceHeader& h) { h.originY = INFINITY; }),
         "bad surface extent"},
    };
    WalkSurface surface;
    ASSERT_TRUE(LoadSurface(surface, folder, good, Tilted));
    // The pointer is compared later, not the values, so a surface that was rebuilt with equal
    // nodes would fail too.
    const NetNode* pBefore = surface.GetNode(2, 2);
    for (const auto& c : cases) {
        const std::string name = folder.Write("bad.bin", c.bytes);
        const CLogMark mark;
        EXPECT_FALSE(surface.Load(name.c_str(), kObjectHashStart, c.colMax, 0)) << c.what;
        // An entry ending in " -?" is a marker for the full message with both sizes, columns
        // first. It is replaced before the search, as the log never holds the marker itself.
        std::string line = c.line;
        if (line.ends_with(" -?"))
            line = "bad grid size 4097 x 2";
        EXPECT_NE(mark.Text().find(line), std::string::npos) << c.what << ": " << mark.Text();
        // A refusal must stop at its first reason, without further lines from later checks.
        EXPECT_EQ(mark.Lines(), 1u) << c.what;
        EXPECT_EQ(surface.GetNode(2, 2), pBefore) << c.what;
        EXPECT_EQ(surface.GetNet().GetColMax(), 2) << c.what;
        EXPECT_EQ(surface.GetMaxX(), 4.0f) << c.what;
    }
    // Missing and empty files answer false without a line.
    const CLogMark mark;
    EXPECT_FALSE(surface.Load("no-such-surface.bin", kObjectHashStart, 0, 0));
    EXPECT_FALSE(surface.Load(folder.Write("empty.bin", "").c_str(), kObjectHashStart, 0, 0));
    EXPECT_EQ(mark.Lines(), 0u);
    EXPECT_TRUE(surface.IsInitialised());
}

TEST(SurfaceTest, RecordsOutsideTheGridAreSkipped)
{
    const CMountedFolder folder;
    SurfaceHeader header;
    header.colMax = 1;
    header.rowMax = 1;
    // Five records for a grid of 2 by 2 nodes: the first and the last fit, the others have a
    // negative index, one past the limit or the extreme values of an int. The smallest int is
    // written as a subtraction because 2147483648 does not fit an int.
    const std::string bytes = SurfaceBytes(header)
                                  .Node(0, 0, 1)
                                  .Node(-1, 0, 1)
                                  .Node(0, 2, 1)
                                  .Node(2147483647, -2147483647 - 1, 1)
                                  .Node(1, 1, 2)
                                  .Bytes();
    WalkSurface surface;
    ASSERT_TRUE(surface.Load(folder.Write("sparse.bin", bytes).c_str(), kObjectHashStart, 0, 0));
    EXPECT_EQ(surface.GetNet().GetAllNodesCount(), 2);
    // The limits come from the two nodes that were kept, so the empty places do not pull the
    // minimum down to 0.
    EXPECT_EQ(surface.GetMinHeight(), 1.0f);
    EXPECT_EQ(surface.GetMaxHeight(), 2.0f);
    // The two nodes are diagonal neighbours without the corners between: not linked.
    std::vector<NetNode*> route;
    EXPECT_FALSE(surface.FindPath(surface.GetNode(0, 0), surface.GetNode(1, 1), route, false));
}

TEST(SurfaceTest, RoutesAndRandomPicksNeedALoadedSurface)
{
    const CMountedFolder folder;
    WalkSurface surface;
    std::vector<NetNode*> route;
    // Neither a missing surface nor a null target may be followed; both calls just report that
    // there is no answer.
    EXPECT_FALSE(surface.FindPathFromPosition({1, 1, 0}, nullptr, route, false));
    EXPECT_EQ(surface.GetRandomNode(), nullptr);
    SurfaceHeader header;
    ASSERT_TRUE(LoadSurface(surface, folder, header, Flat));
    CSpline spline;
    ASSERT_TRUE(
        surface.FindPathAsSpline(surface.GetNode(0, 0), surface.GetNode(0, 4), spline, false));
    // The route goes straight along row 0 from column 0 to column 4, and each of its five nodes
    // becomes a spline point, so index 4 below is the target.
    EXPECT_EQ(spline.GetPointCount(), 5);
    EXPECT_EQ(spline.GetPoint(4).position, surface.GetNode(0, 4)->Position());
    // The start is a free position near the first node, so a node close to it has to be found
    // before the search can begin.
    ASSERT_TRUE(surface.FindPathFromPosition({0.2f, 0.1f, 0}, surface.GetNode(0, 4), route, true));
    EXPECT_EQ(route.back(), surface.GetNode(0, 4));
    EXPECT_NE(surface.GetRandomNode(), nullptr);
    // The ring lies about (2, 2), inside a surface that reaches to 4 on both axes, so there are
    // nodes between 1 and 2 away to choose from.
    EXPECT_NE(surface.GetRandomNodeInRing({2, 2, 0}, 1.0f, 2.0f), nullptr);
}
