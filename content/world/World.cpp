#include "World.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace World {

namespace {

constexpr float kRiverSampleStep = 40.0f;
// How far the valley's sides wander in and out of their line along the river, and over what
// length; the finer of the two octaves still spans several of the mesh's cells there.
constexpr float kBankWander = 70.0f;
constexpr float kBankWavelength = 900.0f;
// The forests stay below the mountains' upper slopes.
constexpr float kTreeLine = 1150.0f;
constexpr float kExactRiverDistance = 2000.0f;
constexpr float kRiverMinCosine = 0.64f;
// The span of the slopes behind the normals, finer than the mesh's coarse cells: the vertex
// normals keep the shading of the hills' smaller folds, and the forest's slope test its trees.
constexpr float kNormalSpan = 0.5f * kCellSize;
// Cells with a part nearer the river than this are split: the river bed, the water's edge and
// the steepest, most curved stretch of the banks.
constexpr float kSplitReach = kValleyHalfWidth + 0.71f * kCellSize;

}  // namespace

Vec3 GlowDirection()
{
    // Between the two brightest fog colours, at headings 135 and 180 degrees; a heading runs
    // from +x towards -y.
    const float heading = 157.5f * kPi / 180.0f;
    return Normalize({std::cos(heading), -std::sin(heading), 0.0f});
}

Vec3 MoonLightPosition()
{
    return GlowDirection() * 9000.0f + Vec3{0.0f, 0.0f, 7000.0f};
}

CWorld::CWorld()
{
    for (float x = -kHalfSize - 1000.0f; x <= kHalfSize + 1000.0f; x += kRiverSampleStep)
        m_RiverLine.push_back({x, RiverCentreY(x), 0.0f});
    m_SplitCells.resize(static_cast<size_t>(kGridCells) * kGridCells);
    for (int row = 0; row < kGridCells; ++row)
        for (int column = 0; column < kGridCells; ++column) {
            const float x = -kHalfSize + (static_cast<float>(column) + 0.5f) * kCellSize;
            const float y = -kHalfSize + (static_cast<float>(row) + 0.5f) * kCellSize;
            m_SplitCells[static_cast<size_t>(row * kGridCells + column)] =
                DistanceToRiver(x, y) < kSplitReach;
        }
    PlaceTowns();
    // Between and beside the towns, about 3,000 to 3,500 units from the nearest: the flight turns
    // round one control position after another, so near points keep the team over the towns;
    // and as far in from the mountains as from each other, so that the rim, seen from the
    // flight, stays low in the picture.
    m_Points = {{-3100.0f, -3600.0f, 0.0f},
                {-3400.0f, 2300.0f, 0.0f},
                {3500.0f, -1400.0f, 0.0f},
                {3300.0f, 4000.0f, 0.0f},
                {-7600.0f, 1000.0f, 0.0f}};
    for (Vec3& point : m_Points)
        point.z = Height(point.x, point.y);
    PlaceFarmsteads();
    PlaceForest();
}

float CWorld::RiverCentreY(float x) const
{
    return 1900.0f * std::sin(x / 4300.0f + 0.5f) + 650.0f * std::sin(x / 1550.0f + 2.0f) +
           230.0f * std::sin(x / 820.0f + 1.1f) - 400.0f;
}

float CWorld::DistanceToRiver(float x, float y) const
{
    // The line's samples are sorted by x: only those within reach can be nearest.
    // The line is never steeper than about 1.2, so far from it the vertical gap bounds the
    // distance from below; the landscape only needs exact distances within 2,000 units.
    const float vertical = std::abs(y - RiverCentreY(x));
    if (vertical > kExactRiverDistance / kRiverMinCosine)
        return vertical * kRiverMinCosine;
    float best = std::numeric_limits<float>::max();
    const float reach = vertical + kRiverSampleStep;
    const auto first = std::lower_bound(m_RiverLine.begin(), m_RiverLine.end(), x - reach,
                                        [](const Vec3& p, float value) { return p.x < value; });
    for (auto it = first; it + 1 < m_RiverLine.end() && it->x <= x + reach; ++it) {
        const Vec3 a = *it, b = *(it + 1);
        const Vec3 ab = b - a;
        const float t =
            Clamp01(((x - a.x) * ab.x + (y - a.y) * ab.y) / (ab.x * ab.x + ab.y * ab.y));
        best = std::min(best, std::hypot(x - (a.x + ab.x * t), y - (a.y + ab.y * t)));
    }
    return best;
}

float CWorld::MountainRise(float x, float y) const
{
    const float ax = x * x * x * x, ay = y * y * y * y;
    const float rim =
        std::sqrt(std::sqrt(ax + ay)) + 700.0f * m_MountainNoise.Noise2(x / 4000.0f, y / 4000.0f);
    return SmoothStep(kMountainStart, kMountainFull, rim);
}

float CWorld::BaseHeight(float x, float y, float mountainRise) const
{
    const float hills = 150.0f + 190.0f * m_HillNoise.Fbm2(x / 5200.0f, y / 5200.0f, 5) +
                        25.0f * m_HillNoise.Noise2(x / 700.0f, y / 700.0f);
    const float ridges = 1.0f - std::abs(m_MountainNoise.Fbm2(x / 3000.0f, y / 3000.0f, 5));
    // Low enough that from the flight their tops stay well under the top of a level picture.
    const float mountains = 550.0f + 1050.0f * ridges * ridges;
    return hills + mountainRise * mountains;
}

float CWorld::Height(float x, float y) const
{
    const float mountainRise = MountainRise(x, y);
    float height = BaseHeight(x, y, mountainRise);
    for (const Town& town : m_Towns) {
        const float d = std::hypot(x - town.centre.x, y - town.centre.y);
        const float plateau = kTownPlateau + 8.0f * m_HillNoise.Noise2(x / 400.0f, y / 400.0f);
        height = Lerp(plateau, height, SmoothStep(kTownFlatRadius, kTownFlatRadius + 900.0f, d));
    }
    // The valley only lowers the land, so it never breaks the towns' height limit.
    // Through high ground the valley opens wider, so the river runs in a gorge, not a slot.
    // Its sides wander in and out, so that the water swells into bays and narrows round points
    // of land and no shore runs straight for long; no closer than the mesh along the river can
    // follow.
    const float river = DistanceToRiver(x, y) +
                        kBankWander * m_BankNoise.Fbm2(x / kBankWavelength, y / kBankWavelength, 2);
    const float widening = std::min(1400.0f, 0.8f * std::max(0.0f, height - 300.0f));
    // The gorge closes as the mountains rise, short of the land's ends, so that a look up or down
    // the river meets mountains at its head instead of the edge of the land under an empty sky.
    // The open shares multiply, so that no fold runs where the one takes over from the other.
    const float open = (1.0f - mountainRise) *
                       (1.0f - SmoothStep(kRiverHalfWidth, kValleyHalfWidth + widening, river));
    const float bank = 1.0f - open;
    return std::min(height, Lerp(kRiverBedLevel, height, bank));
}

bool CWorld::IsSplitCell(int column, int row) const
{
    return column >= 0 && row >= 0 && column < kGridCells && row < kGridCells &&
           m_SplitCells[static_cast<size_t>(row * kGridCells + column)];
}

std::vector<TerrainTriangle> CWorld::CellTriangles(int column, int row) const
{
    std::vector<TerrainTriangle> triangles;
    // A square cut along its diagonal from its lower left corner.
    auto square = [&](LatticePoint a, int size) {
        const LatticePoint b{a.x + size, a.y}, c{a.x + size, a.y + size}, d{a.x, a.y + size};
        triangles.push_back({a, b, c});
        triangles.push_back({a, c, d});
    };
    const int x = 2 * column, y = 2 * row;
    if (IsSplitCell(column, row)) {
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                square({x + i, y + j}, 1);
        return triangles;
    }
    // Each side in turn, counter-clockwise from the lower left corner: its first corner, its
    // midpoint and the neighbour that shares it.
    const struct {
        LatticePoint corner, middle;
        bool split;
    } sides[] = {{{x, y}, {x + 1, y}, IsSplitCell(column, row - 1)},
                 {{x + 2, y}, {x + 2, y + 1}, IsSplitCell(column + 1, row)},
                 {{x + 2, y + 2}, {x + 1, y + 2}, IsSplitCell(column, row + 1)},
                 {{x, y + 2}, {x, y + 1}, IsSplitCell(column - 1, row)}};
    if (std::none_of(std::begin(sides), std::end(sides), [](const auto& s) { return s.split; })) {
        square({x, y}, 2);
        return triangles;
    }
    // A fan round the centre through the corners and the split neighbours' midpoints.
    std::vector<LatticePoint> ring;
    for (const auto& side : sides) {
        ring.push_back(side.corner);
        if (side.split)
            ring.push_back(side.middle);
    }
    for (size_t k = 0; k < ring.size(); ++k)
        triangles.push_back({LatticePoint{x + 1, y + 1}, ring[k], ring[(k + 1) % ring.size()]});
    return triangles;
}

float CWorld::MeshHeight(float x, float y) const
{
    // In lattice units; the triangle that holds the point is the one whose least barycentric
    // weight is greatest (all are then at least zero, but for rounding).
    const float px = (x + kHalfSize) / (0.5f * kCellSize),
                py = (y + kHalfSize) / (0.5f * kCellSize);
    const int column = std::clamp(static_cast<int>(std::floor(px / 2.0f)), 0, kGridCells - 1);
    const int row = std::clamp(static_cast<int>(std::floor(py / 2.0f)), 0, kGridCells - 1);
    float best = -std::numeric_limits<float>::max(), height = 0.0f;
    for (const TerrainTriangle& t : CellTriangles(column, row)) {
        const auto fx = [&](int k) { return static_cast<float>(t[static_cast<size_t>(k)].x); };
        const auto fy = [&](int k) { return static_cast<float>(t[static_cast<size_t>(k)].y); };
        const float area = (fx(1) - fx(0)) * (fy(2) - fy(0)) - (fx(2) - fx(0)) * (fy(1) - fy(0));
        const float w1 = ((px - fx(0)) * (fy(2) - fy(0)) - (fx(2) - fx(0)) * (py - fy(0))) / area;
        const float w2 = ((fx(1) - fx(0)) * (py - fy(0)) - (px - fx(0)) * (fy(1) - fy(0))) / area;
        const float w0 = 1.0f - w1 - w2;
        const float least = std::min({w0, w1, w2});
        if (least <= best)
            continue;
        best = least;
        const auto corner = [&](int k) {
            const LatticePoint& p = t[static_cast<size_t>(k)];
            return Height(LatticeLine(p.x), LatticeLine(p.y));
        };
        height = w0 * corner(0) + w1 * corner(1) + w2 * corner(2);
    }
    return height;
}

Vec3 CWorld::Normal(float x, float y) const
{
    const float e = kNormalSpan;
    const float dx = Height(x + e, y) - Height(x - e, y);
    const float dy = Height(x, y + e) - Height(x, y - e);
    return Normalize({-dx, -dy, 2.0f * e});
}

void CWorld::PlaceTowns()
{
    struct Site {
        float x;
        float side;  // which bank
    };
    const Site sites[] = {{-6400.0f, 1.0f}, {300.0f, -1.0f}, {6600.0f, 1.0f}};
    CRandom random(2024);
    int number = 1;
    for (const Site& site : sites) {
        Town town;
        town.name = "Town0" + std::to_string(number++);
        // Step away from the river until the whole town stands clear of the valley.
        float y = RiverCentreY(site.x);
        while (DistanceToRiver(site.x, y) < kValleyHalfWidth + 250.0f)
            y += site.side * 20.0f;
        town.centre = {site.x, y, 0.0f};
        // The street runs along the river.
        const float slope = (RiverCentreY(site.x + 50.0f) - RiverCentreY(site.x - 50.0f)) / 100.0f;
        const Vec3 street = Normalize({1.0f, slope, 0.0f});
        town.second = town.centre + street * 460.0f;
        m_Towns.push_back(town);
    }
    // Heights are known only once every plateau is in place.
    for (Town& town : m_Towns) {
        town.centre.z = Height(town.centre.x, town.centre.y);
        town.second.z = Height(town.second.x, town.second.y);
        PlanTown(*this, town, random);
        m_HouseGroups.push_back({town.centre, kTownFlatRadius, town.houses});
    }
}

bool CWorld::NearTown(float x, float y, float within) const
{
    return std::any_of(m_Towns.begin(), m_Towns.end(), [&](const Town& town) {
        return std::hypot(x - town.centre.x, y - town.centre.y) < within;
    });
}

void CWorld::PlaceFarmsteads()
{
    // Hamlets of one to four farmsteads, scattered over the hills between the towns, so that
    // wherever the flight goes, lit windows show in the country below it; off the valley's
    // floor, and off the mountains. Each hamlet strays from its place on a grid no further than
    // keeps its farms clear of the next one's.
    CRandom random(53);
    constexpr float kSpacing = 800.0f, kStray = 0.25f * kSpacing, kShare = 0.7f;
    constexpr float kHamletRadius = 150.0f;
    const auto inTheCountry = [&](Vec3 yard) {
        return MountainRise(yard.x, yard.y) == 0.0f &&
               DistanceToRiver(yard.x, yard.y) > kValleyHalfWidth + 100.0f &&
               !NearTown(yard.x, yard.y, kTownFlatRadius + 500.0f);
    };
    std::map<std::pair<int, int>, HouseGroup> tiles;
    for (float y = -kMountainStart; y < kMountainStart; y += kSpacing)
        for (float x = -kMountainStart; x < kMountainStart; x += kSpacing) {
            const Vec3 hamlet{x + random.Range(-kStray, kStray), y + random.Range(-kStray, kStray),
                              0.0f};
            if (random.Next() > kShare || !inTheCountry(hamlet))
                continue;
            const int row = TileIndex(hamlet.y), col = TileIndex(hamlet.x);
            HouseGroup& group = tiles.try_emplace({row, col}).first->second;
            group.origin = TileCentre(row, col);
            const int farms = 1 + random.Below(4);
            for (int farm = 0; farm < farms; ++farm) {
                const float angle = random.Range(0.0f, 2.0f * kPi);
                const float reach = farm == 0 ? 0.0f : random.Range(70.0f, kHamletRadius);
                const Vec3 yard = hamlet + Vec3{std::cos(angle), std::sin(angle), 0.0f} * reach;
                if (inTheCountry(yard))
                    PlanFarmstead(*this, yard, random, group.houses);
            }
        }
    for (auto& [tile, group] : tiles) {
        if (group.houses.empty())
            continue;
        for (const House& house : group.houses)
            group.radius = std::max(group.radius, std::hypot(house.position.x - group.origin.x,
                                                             house.position.y - group.origin.y) +
                                                      FootprintReach(house));
        m_HouseGroups.push_back(std::move(group));
    }
}

void CWorld::PlaceForest()
{
    // Yards and a strip round every house stay clear of trees.
    const auto nearHouse = [&](float x, float y) {
        return std::any_of(m_HouseGroups.begin(), m_HouseGroups.end(), [&](const HouseGroup& g) {
            return std::hypot(x - g.origin.x, y - g.origin.y) < g.radius + 40.0f &&
                   std::any_of(g.houses.begin(), g.houses.end(), [&](const House& house) {
                       return std::hypot(x - house.position.x, y - house.position.y) <
                              FootprintReach(house) + 40.0f;
                   });
        });
    };
    CRandom random(77);
    // The forest's wide stretches hold groves, a few hundred units across, of trees standing
    // a crown or two apart, with open snow between them: trees spread evenly over the whole
    // stretch read as pins stuck in a board. The groves come from the same noise as the
    // stretches, finer and read far from where the stretches read it, so the two do not line up.
    constexpr float kSpacing = 30.0f;
    for (float y = -kHalfSize + kSpacing; y < kHalfSize - kSpacing; y += kSpacing)
        for (float x = -kHalfSize + kSpacing; x < kHalfSize - kSpacing; x += kSpacing) {
            const float px = x + random.Range(-0.45f, 0.45f) * kSpacing;
            const float py = y + random.Range(-0.45f, 0.45f) * kSpacing;
            const float chance = random.Next();
            const float density = m_ForestNoise.Fbm2(px / 2600.0f, py / 2600.0f, 3);
            const float grove = SmoothStep(
                0.22f, 0.42f, m_ForestNoise.Fbm2(px / 450.0f + 17.3f, py / 450.0f + 4.1f, 2));
            if (density < 0.16f || chance > (density - 0.16f) * 3.0f * grove)
                continue;
            if (DistanceToRiver(px, py) < kValleyHalfWidth * 0.8f)
                continue;
            const float height = Height(px, py);
            if (NearTown(px, py, 1150.0f) || height > kTreeLine || Normal(px, py).z < 0.8f ||
                nearHouse(px, py))
                continue;
            m_Forest.push_back({{px, py, MeshHeight(px, py) - 1.0f}, random.Range(14.0f, 30.0f)});
        }
}

}  // namespace World
