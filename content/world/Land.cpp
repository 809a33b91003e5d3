// The main landscape pack "Land.SSS".
#include "Shadows.h"
#include "Textures.h"
#include "World.h"

#include <algorithm>
#include <map>
#include <set>

namespace World {

namespace {

// How high the town markers stand over the town's ground: at the lower end of the heights at
// which the team passes a town (some 180 to 240 units above it), so that the tracking shots
// look at them level or a little up, and the team stands against the sky and the mountains
// rather than over a foreground of bare snow.
constexpr float kTrackingAimLift = 220.0f;

struct Images {
    CPackWriter& pack;
    void Add(const std::string& name, const CImage& image, int quality = 90)
    {
        pack.AddImage(name, EncodeJpeg(image, quality));
    }
};

const int kClampBoth = AddressModes(kAddressClamp, kAddressClamp);
const char* const kTreeMaterial = "Christmas_Tree";
const char* const kHouseMaterial = "Town_Houses";

void AddMaterials(CPackWriter& pack, const CWorld& world)
{
    Images images{pack};
    images.Add("Snow.jpg", SnowTexture(512));
    images.Add("TerrainLight.jpg", TerrainLightMap(world, 1024));
    images.Add("RiverDiffuse.jpg", RiverDiffuse(256));
    images.Add("RiverBump.jpg", RiverBump(256), 95);
    images.Add("TownDiffuse.jpg", TownDiffuse(512));
    images.Add("TownLight.jpg", TownLight(512));
    images.Add("TownEnvAlpha.jpg", TownEnvironmentAlpha(512));
    images.Add("TreeDiffuse.jpg", TreeDiffuse(256));
    images.Add("TreeLight.jpg", TreeLight(256));
    images.Add("TreeEnvAlpha.jpg", TreeEnvironmentAlpha(256));

    MaterialColors snow;
    snow.diffuse = {0.92f, 0.94f, 1.0f, 0.0f};
    snow.ambient = snow.diffuse;
    snow.specular = {0.15f, 0.15f, 0.2f, 0.0f};
    snow.power = 20.0f;
    ScenePack::Material& terrain = pack.AddMaterial("Terrain_Snow", snow, false);
    CPackWriter::AddMap(terrain, "Diffuse", 0, "Snow.jpg", 512, 512);
    CPackWriter::AddMap(terrain, "Light", 1, "TerrainLight.jpg", 1024, 1024, kClampBoth);

    MaterialColors water;
    water.diffuse = {0.6f, 0.7f, 0.8f, 0.0f};
    water.ambient = water.diffuse;
    water.specular = {0.8f, 0.85f, 0.9f, 0.0f};
    water.power = 60.0f;
    // Its diffuse map is a DiffuseAlpha one so that the water is drawn blended, after the land:
    // the water's shader fades it out towards the banks (see AddRiver).
    ScenePack::Material& river = pack.AddMaterial("River_Water", water, false);
    CPackWriter::AddMap(river, "DiffuseAlpha", 0, "RiverDiffuse.jpg", 256, 256);
    CPackWriter::AddMap(river, "Bump", 0, "RiverBump.jpg", 256, 256);

    // Town and tree materials: exactly the Diffuse, Light and EnvAlpha maps.
    auto illuminated = [&](const std::string& name, const std::string& stem, int width,
                           int height) {
        MaterialColors colors;
        colors.specular = {0.3f, 0.3f, 0.3f, 0.0f};
        colors.power = 30.0f;
        ScenePack::Material& material = pack.AddMaterial(name, colors, false);
        CPackWriter::AddMap(material, "Diffuse", 0, stem + "Diffuse.jpg", width, height);
        CPackWriter::AddMap(material, "Light", 0, stem + "Light.jpg", width, height);
        CPackWriter::AddMap(material, "EnvAlpha", 0, stem + "EnvAlpha.jpg", width, height);
    };
    illuminated(kHouseMaterial, "Town", 512, 512);
    // The forests' plain trees and the towns' decorated ones share one atlas.
    illuminated(kTreeMaterial, "Tree", 512, 256);
}

// Appends the fine triangles of the cells of a block of a tile, from its cell (i, j) on.
void AppendCellTriangles(const CWorld& world, int row, int col, int i, int j, int cells,
                         std::vector<TerrainTriangle>& triangles)
{
    for (int y = j; y < j + cells; ++y)
        for (int x = i; x < i + cells; ++x) {
            const std::vector<TerrainTriangle> cell =
                world.CellTriangles(col * kCellsPerTile + x, row * kCellsPerTile + y);
            triangles.insert(triangles.end(), cell.begin(), cell.end());
        }
}

// The fine triangles of a tile, cell by cell.
std::vector<TerrainTriangle> TileTriangles(const CWorld& world, int row, int col)
{
    std::vector<TerrainTriangle> triangles;
    AppendCellTriangles(world, row, col, 0, 0, kCellsPerTile, triangles);
    return triangles;
}

// The tile's far twin, which the title shows when the tile is far from the camera: there the
// land lies at a grazing angle, and its fine triangles are slivers under a pixel tall that cost a
// software rasteriser as much as large ones. Blocks of kFarBlock x kFarBlock cells without a
// split cell become a fan round the block's middle. The rim of the tile, a block's sides towards
// fine blocks and the split cells along the river keep every point of the fine mesh, so the twin
// meets its neighbours, near or far, without a crack, and the river's banks keep their shape.
constexpr int kFarBlock = 2;
constexpr int kFarBlocks = kCellsPerTile / kFarBlock;
static_assert(kCellsPerTile % kFarBlock == 0, "a tile holds whole far blocks");

std::vector<TerrainTriangle> FarTileTriangles(const CWorld& world, int row, int col,
                                              const std::vector<TerrainTriangle>& fine)
{
    constexpr int n = 2 * kCellsPerTile + 1;
    const LatticePoint origin{2 * col * kCellsPerTile, 2 * row * kCellsPerTile};
    std::vector<bool> used(static_cast<size_t>(n * n), false);
    for (const TerrainTriangle& triangle : fine)
        for (const LatticePoint& p : triangle)
            used[static_cast<size_t>((p.y - origin.y) * n + (p.x - origin.x))] = true;
    const auto isUsed = [&](int x, int y) {
        return used[static_cast<size_t>((y - origin.y) * n + (x - origin.x))];
    };
    const auto isCoarse = [&](int bi, int bj) {
        if (bi < 0 || bj < 0 || bi >= kFarBlocks || bj >= kFarBlocks)
            return false;
        for (int j = 0; j < kFarBlock; ++j)
            for (int i = 0; i < kFarBlock; ++i)
                if (world.IsSplitCell(col * kCellsPerTile + bi * kFarBlock + i,
                                      row * kCellsPerTile + bj * kFarBlock + j))
                    return false;
        return true;
    };
    std::vector<TerrainTriangle> triangles;
    for (int bj = 0; bj < kFarBlocks; ++bj)
        for (int bi = 0; bi < kFarBlocks; ++bi) {
            if (!isCoarse(bi, bj)) {
                AppendCellTriangles(world, row, col, bi * kFarBlock, bj * kFarBlock, kFarBlock,
                                    triangles);
                continue;
            }
            // Round the block counter-clockwise from its lower left corner, each side from its
            // first corner, with its inner points where the block across is not coarse.
            constexpr int span = 2 * kFarBlock;
            const int x0 = origin.x + bi * span, y0 = origin.y + bj * span;
            const struct {
                LatticePoint from;
                int dx, dy;
                bool fine;
            } sides[] = {{{x0, y0}, 1, 0, !isCoarse(bi, bj - 1)},
                         {{x0 + span, y0}, 0, 1, !isCoarse(bi + 1, bj)},
                         {{x0 + span, y0 + span}, -1, 0, !isCoarse(bi, bj + 1)},
                         {{x0, y0 + span}, 0, -1, !isCoarse(bi - 1, bj)}};
            std::vector<LatticePoint> ring;
            for (const auto& side : sides)
                for (int k = 0; k < span; ++k) {
                    const LatticePoint p{side.from.x + k * side.dx, side.from.y + k * side.dy};
                    if (k == 0 || (side.fine && isUsed(p.x, p.y)))
                        ring.push_back(p);
                }
            const LatticePoint middle{x0 + kFarBlock, y0 + kFarBlock};
            for (size_t k = 0; k < ring.size(); ++k)
                triangles.push_back({middle, ring[k], ring[(k + 1) % ring.size()]});
        }
    return triangles;
}

// One tile object standing at the tile's middle; its vertices are the lattice points its
// triangles use, in rows.
void AddTileObject(CPackWriter& pack, const CWorld& world, const std::string& name, int row,
                   int col, const std::vector<TerrainTriangle>& triangles)
{
    constexpr int n = 2 * kCellsPerTile + 1;
    const LatticePoint origin{2 * col * kCellsPerTile, 2 * row * kCellsPerTile};
    const Vec3 centre = TileCentre(row, col);
    const auto slot = [&](const LatticePoint& p) {
        return static_cast<size_t>((p.y - origin.y) * n + (p.x - origin.x));
    };
    std::vector<int> indices(static_cast<size_t>(n * n), -1);
    for (const TerrainTriangle& triangle : triangles)
        for (const LatticePoint& p : triangle)
            indices[slot(p)] = 0;
    CMeshBuilder mesh("Terrain_Snow", 2);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int& index = indices[slot({origin.x + i, origin.y + j})];
            if (index < 0)
                continue;
            const float x = LatticeLine(origin.x + i);
            const float y = LatticeLine(origin.y + j);
            Vertex v;
            v.position = {x - centre.x, y - centre.y, world.Height(x, y)};
            v.normal = world.Normal(x, y);
            v.u0 = x / 350.0f;
            v.v0 = -y / 350.0f;
            v.u1 = (x + kHalfSize) / (2.0f * kHalfSize);
            v.v1 = (kHalfSize - y) / (2.0f * kHalfSize);
            index = mesh.AddVertex(v);
        }
    for (const TerrainTriangle& triangle : triangles)
        mesh.AddTriangle(static_cast<uint16_t>(indices[slot(triangle[0])]),
                         static_cast<uint16_t>(indices[slot(triangle[1])]),
                         static_cast<uint16_t>(indices[slot(triangle[2])]));
    CPackWriter::AddMesh(pack.AddObject(name, Matrix::Translation(centre)), mesh);
}

void AddTerrain(CPackWriter& pack, const CWorld& world)
{
    // One object per tile, so the static-object octree can cull them, and its far twin.
    for (int row = 0; row < kTiles; ++row)
        for (int col = 0; col < kTiles; ++col) {
            const std::string place = TwoDigits(row) + "_" + TwoDigits(col);
            const std::vector<TerrainTriangle> fine = TileTriangles(world, row, col);
            AddTileObject(pack, world, "Terrain_" + place, row, col, fine);
            AddTileObject(pack, world, "TerrainFar_" + place, row, col,
                          FarTileTriangles(world, row, col, fine));
        }
}

void AddRiver(CPackWriter& pack, const CWorld& world)
{
    // The water is the land's own triangles that reach under the water level, laid flat at it.
    // Its second coordinate set carries the water's depth over the land, which its shader turns
    // into opacity: the depth is then linear across each triangle just as the land is, so the
    // fade from clear to opaque follows the shore wherever the land draws it, and a corner that
    // stands out of the water (a negative depth) keeps its side of the triangle clear. The first
    // set runs across and along the river, so that the water's texture flows with it.
    CMeshBuilder mesh("River_Water", 2);
    std::map<std::pair<int, int>, uint16_t> corners;
    for (int row = 0; row < kGridCells; ++row)
        for (int column = 0; column < kGridCells; ++column) {
            if (!world.IsSplitCell(column, row))
                continue;
            for (const TerrainTriangle& triangle : world.CellTriangles(column, row)) {
                const auto depth = [&](const LatticePoint& p) {
                    return kWaterLevel - world.Height(LatticeLine(p.x), LatticeLine(p.y));
                };
                if (depth(triangle[0]) <= 0.0f && depth(triangle[1]) <= 0.0f &&
                    depth(triangle[2]) <= 0.0f)
                    continue;
                uint16_t index[3];
                for (size_t k = 0; k < 3; ++k) {
                    const LatticePoint& p = triangle[k];
                    const auto [it, added] = corners.try_emplace({p.x, p.y}, 0);
                    if (added) {
                        const float x = LatticeLine(p.x), y = LatticeLine(p.y);
                        const float side = y < world.RiverCentreY(x) ? -1.0f : 1.0f;
                        Vertex v;
                        v.position = {x, y, kWaterLevel};
                        v.u0 = 0.5f + 0.5f * side * world.DistanceToRiver(x, y) / kWaterHalfWidth;
                        v.v0 = x / (2.0f * kWaterHalfWidth);
                        v.u1 = depth(p);
                        it->second = mesh.AddVertex(v);
                    }
                    index[k] = it->second;
                }
                mesh.AddTriangle(index[0], index[1], index[2]);
            }
        }
    CPackWriter::AddMesh(pack.AddObject("River01", Matrix::Identity()), mesh);
}

// Cuts a wall into bays of about five units and storeys of about six, each bay showing a window
// or, on the ground floor, the door. A house keeps its own share of lit windows, and its walls
// are bare timber or painted (the atlas's half).
void AddWall(CMeshBuilder& mesh, const Matrix& frame, Vec3 from, Vec3 to, float bottom, float top,
             bool withDoor, float litShare, bool painted, CRandom& random)
{
    const int bays = std::max(1, static_cast<int>(Length(to - from) / 5.5f + 0.5f));
    const int storeys = std::max(1, static_cast<int>((top - bottom) / 6.5f));
    for (int storey = 0; storey < storeys; ++storey) {
        const float low =
            Lerp(bottom, top, static_cast<float>(storey) / static_cast<float>(storeys));
        const float high =
            Lerp(bottom, top, static_cast<float>(storey + 1) / static_cast<float>(storeys));
        for (int i = 0; i < bays; ++i) {
            const Vec3 a = from + (to - from) * (static_cast<float>(i) / static_cast<float>(bays));
            const Vec3 b =
                from + (to - from) * (static_cast<float>(i + 1) / static_cast<float>(bays));
            UvRect uv = random.Next() < litShare ? kLitWindowBay : kDarkWindowBay;
            if (withDoor && storey == 0 && i == bays / 2)
                uv = kDoorBay;
            mesh.AddQuad(frame.TransformPoint({a.x, a.y, low}),
                         frame.TransformPoint({b.x, b.y, low}),
                         frame.TransformPoint({b.x, b.y, high}),
                         frame.TransformPoint({a.x, a.y, high}), InHalf(uv, painted));
        }
    }
}

// Some houses are painted red: a village of one brown timber reads as one house copied.
constexpr float kPaintedShare = 0.4f;

void AddHouse(CMeshBuilder& mesh, const House& house, CRandom& random)
{
    const Matrix frame = HouseFrame(house);
    const float x = house.halfWidth, y = house.halfDepth, bottom = -2.0f, top = house.wallHeight;
    const float lit = house.litShare;
    const bool painted = random.Next() < kPaintedShare;
    // Windows on every wall, the door on one eave wall; the gable triangles are plain planks.
    AddWall(mesh, frame, {x, -y, 0}, {x, y, 0}, bottom, top, true, lit, painted, random);
    AddWall(mesh, frame, {-x, y, 0}, {-x, -y, 0}, bottom, top, false, lit, painted, random);
    AddWall(mesh, frame, {-x, -y, 0}, {x, -y, 0}, bottom, top, false, lit, painted, random);
    AddWall(mesh, frame, {x, y, 0}, {-x, y, 0}, bottom, top, false, lit, painted, random);
    AddGableRoof(mesh, frame, x, y, top, house.roofRise, kRoofOverhang, InHalf(kRoof, painted),
                 InHalf(kPlainWall, painted));
}

// How many sides a tree's trunk and its two tiers of needles have.
struct TreeSides {
    int trunk, tiers;
};
// The town's trees are seen close by; the forests' thousands only from afar, where a tree is a
// few pixels wide and a side more or less does not show.
constexpr TreeSides kTownTreeSides{5, 6};
constexpr TreeSides kForestTreeSides{3, 5};

void AddTree(CMeshBuilder& mesh, const Tree& tree, float turn, TreeSides sides, bool decorated)
{
    const Matrix frame = Matrix::RotationZ(turn) * Matrix::Translation(tree.position);
    const float h = tree.height;
    const UvRect needles = InHalf(kNeedles, decorated);
    AddCylinder(mesh, frame, 0.05f * h, -1.0f, 0.3f * h, sides.trunk, InHalf(kBark, decorated));
    AddCone(mesh, frame, kTreeSkirtRadius * h, kTreeSkirtHeight * h, 0.55f * h, sides.tiers,
            needles);
    AddCone(mesh, frame, 0.26f * h, 0.45f * h, 0.55f * h, sides.tiers, needles);
}

// A forest tree as the far twins of the tiles show it, a pixel or two tall: one three-sided cone
// over the height of both tiers, without the trunk they hide.
void AddFarTree(CMeshBuilder& mesh, const Tree& tree, float turn)
{
    const Matrix frame = Matrix::RotationZ(turn) * Matrix::Translation(tree.position);
    const float h = tree.height;
    AddCone(mesh, frame, kTreeSkirtRadius * h, kTreeSkirtHeight * h, 0.82f * h, 3,
            InHalf(kNeedles, false));
}

void AddTownsAndTrees(CPackWriter& pack, const CWorld& world)
{
    CRandom random(31);
    // One mesh per town: a mesh out of view is not drawn, so the towns behind the camera or
    // beside it cost nothing.
    ScenePack::GeomObject& towns = pack.AddObject("Towns01", Matrix::Identity());
    for (const Town& town : world.GetTowns()) {
        CMeshBuilder houses(kHouseMaterial, 1);
        for (const House& house : town.houses)
            AddHouse(houses, house, random);
        CPackWriter::AddMesh(towns, houses);
    }

    int number = 1;
    for (const Town& town : world.GetTowns()) {
        CMeshBuilder trees(kTreeMaterial, 1);
        for (Tree tree : town.decoratedTrees) {
            tree.position = tree.position - town.centre;
            AddTree(trees, tree, random.Range(0.0f, kPi), kTownTreeSides, true);
        }
        CPackWriter::AddMesh(pack.AddObject("Christmas_Tree" + TwoDigits(number++),
                                            Matrix::Translation(town.centre)),
                             trees);
    }

    // The forest and the farmsteads, grouped by terrain tile, and each group's far twin: the
    // forest's simpler trees without the farms, whose houses are specks that far off. The
    // title lights the windows of every object whose name begins like a tree's, as the towns'.
    using Tile = std::pair<int, int>;
    std::map<Tile, CMeshBuilder> groups, farGroups, farms;
    for (const Tree& tree : world.GetForest()) {
        const int col = TileIndex(tree.position.x), row = TileIndex(tree.position.y);
        Tree onTile = tree;
        onTile.position = tree.position - TileCentre(row, col);
        const float turn = random.Range(0.0f, kPi);
        AddTree(groups.try_emplace({row, col}, kTreeMaterial, 1).first->second, onTile, turn,
                kForestTreeSides, false);
        AddFarTree(farGroups.try_emplace({row, col}, kTreeMaterial, 1).first->second, onTile, turn);
    }
    for (const HouseGroup& group : world.GetFarmGroups()) {
        const Tile tile{TileIndex(group.origin.y), TileIndex(group.origin.x)};
        CMeshBuilder& mesh = farms.try_emplace(tile, kHouseMaterial, 1).first->second;
        for (House house : group.houses) {
            house.position = house.position - group.origin;
            AddHouse(mesh, house, random);
        }
    }
    std::set<Tile> tiles;
    for (const auto& [tile, mesh] : groups)
        tiles.insert(tile);
    for (const auto& [tile, mesh] : farms)
        tiles.insert(tile);
    for (const Tile& tile : tiles) {
        const std::string place = TwoDigits(tile.first) + "_" + TwoDigits(tile.second);
        const Matrix middle = Matrix::Translation(TileCentre(tile.first, tile.second));
        ScenePack::GeomObject& near = pack.AddObject("Christmas_Tree_Forest_" + place, middle);
        if (groups.contains(tile))
            CPackWriter::AddMesh(near, groups.at(tile));
        if (farms.contains(tile))
            CPackWriter::AddMesh(near, farms.at(tile));
        ScenePack::GeomObject& far = pack.AddObject("Christmas_Tree_ForestFar_" + place, middle);
        if (farGroups.contains(tile))
            CPackWriter::AddMesh(far, farGroups.at(tile));
    }
}

void AddMarkersLightAndCamera(CPackWriter& pack, const CWorld& world)
{
    // The town markers stand above the ground: the tracking shots look past the team at them
    // from the flight altitude, and a shallow look keeps the sky in the picture and the team
    // across it rather than down its height. Only their x and y steer the flight.
    const Vec3 lift{0.0f, 0.0f, kTrackingAimLift};
    for (const Town& town : world.GetTowns()) {
        pack.AddObject(town.name + "_01", Matrix::Translation(town.centre + lift));
        pack.AddObject(town.name + "_02", Matrix::Translation(town.second + lift));
    }
    int number = 1;
    for (const Vec3& point : world.GetPoints())
        pack.AddObject("Point" + TwoDigits(number++), Matrix::Translation(point));
    // The sound scale: these two markers stand one metre apart (a unit is a metre), on the
    // square of the first town.
    const Vec3 meter = world.GetTowns().front().centre + Vec3{0.0f, 0.0f, 2.0f};
    pack.AddObject("Dummy_meter01", Matrix::Translation(meter));
    pack.AddObject("Dummy_meter02", Matrix::Translation(meter + Vec3{1.0f, 0.0f, 0.0f}));

    pack.AddPointLight("Omni01", MoonLightPosition(), {0.55f, 0.6f, 0.75f, 0.0f},
                       {0.7f, 0.75f, 0.9f, 0.0f}, 60000.0f);

    // A slow circle round the first town, twelve seconds long, low enough (about 11 degrees
    // down onto the town's ground) that the sky fills the upper part of the picture.
    const Vec3 target = world.GetTowns().front().centre + Vec3{0.0f, 0.0f, kTownPlateau};
    std::vector<Matrix> keys;
    constexpr int kKeys = 12000 / kKeyIntervalMs + 1;
    for (int i = 0; i < kKeys; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(kKeys - 1);
        const Vec3 eye = target + Vec3{std::cos(a) * 900.0f, std::sin(a) * 900.0f, 170.0f};
        keys.push_back(Matrix::LookAt(eye, target));
    }
    pack.AddCamera("Camera01", keys,
                   Matrix::PerspectiveFov(kPi / 4.0f, 4.0f / 3.0f, 1.0f, 45000.0f));

    // Night ambient light, in the 0..1 units the loader reads.
    pack.SetAmbient({0.34f, 0.46f, 0.6f, 1.0f});
}

}  // namespace

void WriteLand(const CWorld& world, const std::string& path)
{
    CPackWriter pack;
    AddMaterials(pack, world);
    AddTerrain(pack, world);
    AddRiver(pack, world);
    AddTownsAndTrees(pack, world);
    AddTownShadows(pack, world);
    AddMarkersLightAndCamera(pack, world);
    pack.Write(path);
}

}  // namespace World
