// The landscape of "Land.SSS": a snowy terrain from layered noise with a river valley carved
// through it, three towns on the river banks, farmsteads, forests and the flight control
// markers. One CWorld is the single source of every placement, so the packs, the light map and
// the checks agree. Does not: write files (see the Land, Sky and Textures units).
#pragma once

#include "Image.h"
#include "Math.h"
#include "MeshBuilder.h"
#include "PackWriter.h"
#include "Random.h"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace World {

using namespace SceneGen;

// Terrain square: [-kHalfSize, kHalfSize] in x and y.
inline constexpr float kHalfSize = 14000.0f;
inline constexpr int kTiles = 8;
// The terrain mesh: a grid of cells coarser than the ground's finest detail, which the light map
// carries, except along the river, where the banks meet the water in a curve that coarse cells
// would cut into steps: there each cell is split into four. Every mesh vertex lies on the lattice
// of the split cells' corners.
inline constexpr int kCellsPerTile = 20;
inline constexpr int kGridCells = kTiles * kCellsPerTile;
inline constexpr float kCellSize = 2.0f * kHalfSize / kGridCells;
inline constexpr int kLatticeCells = 2 * kGridCells;
// x or y of a lattice line.
inline constexpr float LatticeLine(int index)
{
    return -kHalfSize + static_cast<float>(index) * (0.5f * kCellSize);
}

inline constexpr float kWaterLevel = 28.0f;
inline constexpr float kRiverBedLevel = 12.0f;
inline constexpr float kRiverHalfWidth = 80.0f;
inline constexpr float kValleyHalfWidth = 560.0f;
// Half the width across the river that the water's texture spans once.
inline constexpr float kWaterHalfWidth = 300.0f;
// Terrain inside this radius of a town stays on the town's plateau.
inline constexpr float kTownFlatRadius = 1250.0f;
inline constexpr float kTownPlateau = 80.0f;
// Where the mountains at the rim begin and where they reach full height, measured by a rounded
// square distance from the centre that noise makes irregular.
inline constexpr float kMountainStart = 11000.0f;
inline constexpr float kMountainFull = 13800.0f;

// The direction of the glow on the night horizon, where the fog is brightest, and the moon.
Vec3 GlowDirection();
// The direction of the moon the sky shows (unit length); see Sky.cpp.
Vec3 MoonDirection();
// Where the point light stands that lights the land's objects as the moon, and casts the towns'
// shadows.
Vec3 MoonLightPosition();

struct House {
    Vec3 position;  // centre of the ground floor
    float angle;    // about z
    float halfWidth, halfDepth, wallHeight, roofRise;
    float litShare;  // of its windows, lit at night
};
// The house's own frame: its middle at the origin, its walls along x and y.
inline Matrix HouseFrame(const House& house)
{
    return Matrix::RotationZ(house.angle) * Matrix::Translation(house.position);
}
// How far its walls' corners stand from its middle.
inline float FootprintReach(const House& house)
{
    return std::hypot(house.halfWidth, house.halfDepth);
}
// How far a house's roof reaches out over its walls.
inline constexpr float kRoofOverhang = 1.2f;
// How deep houses and a town's decorated trees stand in the snow: their `position.z` lies this
// far under the ground at their middle.
inline constexpr float kHouseSink = 1.0f;
inline constexpr float kTownTreeSink = 0.5f;

struct Tree {
    Vec3 position;
    float height;
};
// A tree's lower tier of needles, its widest part: the tier's radius and the height of its rim,
// in shares of the tree's height.
inline constexpr float kTreeSkirtRadius = 0.36f;
inline constexpr float kTreeSkirtHeight = 0.18f;

// A corner of the terrain mesh on the lattice, 0 ... kLatticeCells each way.
struct LatticePoint {
    int x, y;
};
// A triangle of the terrain mesh, counter-clockwise seen from above.
using TerrainTriangle = std::array<LatticePoint, 3>;

struct Town {
    std::string name;  // "Town01"
    Vec3 centre;
    Vec3 second;  // the second marker, along the street
    std::vector<House> houses;
    std::vector<Tree> decoratedTrees;  // the first is the tall one on the square
};

// Houses that stand together: a town's, or the farmsteads' on one terrain tile, whose middle is
// the group's origin.
struct HouseGroup {
    Vec3 origin;
    float radius = 0.0f;  // every house stands within it round the origin
    std::vector<House> houses;
};

// The terrain tile that x or y falls on, 0 ... kTiles - 1.
inline int TileIndex(float coordinate)
{
    const int tile = static_cast<int>((coordinate + kHalfSize) / (2.0f * kHalfSize) * kTiles);
    return tile < 0 ? 0 : (tile < kTiles ? tile : kTiles - 1);
}
// The middle of a terrain tile on the ground plane. Each tile, and the forest and farmsteads on
// it, stand there with their vertices around it: the render queue sorts opaque objects of one
// vertex buffer by the distance of their position from the camera, so that the nearer land is
// drawn first and the depth test spares the shading of what it hides.
inline Vec3 TileCentre(int row, int col)
{
    return {LatticeLine((2 * col + 1) * kCellsPerTile), LatticeLine((2 * row + 1) * kCellsPerTile),
            0.0f};
}

class CWorld {
public:
    CWorld();

    float RiverCentreY(float x) const;
    float DistanceToRiver(float x, float y) const;
    // The ground as the noise and the carving make it.
    float Height(float x, float y) const;
    // The terrain mesh's triangles over grid cell (column, row). A coarse cell next to a split
    // one takes the midpoint of their shared side, so no crack opens between them.
    std::vector<TerrainTriangle> CellTriangles(int column, int row) const;
    // Whether grid cell (column, row) is cut into four, near the river; false off the grid.
    bool IsSplitCell(int column, int row) const;
    // The ground as the terrain mesh shows it: Height at the mesh's corners, linear across its
    // triangles. Objects stand on this one, so no coarse cell buries or lifts them.
    float MeshHeight(float x, float y) const;
    Vec3 Normal(float x, float y) const;
    // How far the mountains at the rim have risen here, from 0 inside to 1 at full height.
    float MountainRise(float x, float y) const;

    const std::vector<Town>& GetTowns() const { return m_Towns; }
    // Each town's houses, in the towns' order, then the farmsteads' by tile.
    const std::vector<HouseGroup>& GetHouseGroups() const { return m_HouseGroups; }
    std::span<const HouseGroup> GetFarmGroups() const
    {
        return std::span(m_HouseGroups).subspan(m_Towns.size());
    }
    const std::vector<Tree>& GetForest() const { return m_Forest; }
    // The free control points "Point01" ... "Point05".
    const std::vector<Vec3>& GetPoints() const { return m_Points; }

private:
    // The hills, and the mountains risen by `mountainRise` (MountainRise's value here).
    float BaseHeight(float x, float y, float mountainRise) const;
    void PlaceTowns();
    // Whether a town's middle lies within `within` of (x, y).
    bool NearTown(float x, float y, float within) const;
    void PlaceFarmsteads();
    void PlaceForest();

    CNoise m_HillNoise{11};
    CNoise m_MountainNoise{23};
    CNoise m_ForestNoise{37};
    CNoise m_BankNoise{41};
    std::vector<Vec3> m_RiverLine;   // centre line samples in x order
    std::vector<bool> m_SplitCells;  // by row, then column
    std::vector<Town> m_Towns;
    std::vector<HouseGroup> m_HouseGroups;
    std::vector<Tree> m_Forest;
    std::vector<Vec3> m_Points;
};

// Lays out the town's houses and decorated trees round its square, on the world's ground.
void PlanTown(const CWorld& world, Town& town, CRandom& random);
// A farmstead out in the country: adds to `houses` a farmhouse and its barns round the yard,
// those that find ground level enough for them, clear of the river's valley and of the houses
// already there.
void PlanFarmstead(const CWorld& world, Vec3 yard, CRandom& random, std::vector<House>& houses);
// Writes the main landscape pack; textures embedded.
void WriteLand(const CWorld& world, const std::string& path);
// Writes a skybox pack with faces of the given size.
void WriteSkybox(int faceSize, const std::string& path);
// The river's environment cube map.
void WriteEnvironmentCube(const std::string& path);
// The settings program's preview picture, a 152 x 112 baseline JPEG: the team of the packs in
// `teamFolder` over the written land and sky (see PreviewScene.h).
void WritePreviewPicture(const std::string& landPath, const std::string& skyPath,
                         const std::string& teamFolder, const std::string& path);
// Night sky colour seen along a direction (z up).
Color SkyColor(Vec3 direction, float texelAngle);

}  // namespace World
