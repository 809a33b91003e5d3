#include "World.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

float Distance2(Vec3 a, Vec3 b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

Vec3 Heading(float angle)
{
    return {std::cos(angle), std::sin(angle), 0.0f};
}

float AngleOf(Vec3 direction)
{
    return std::atan2(direction.y, direction.x);
}

// Houses stand inside this radius of their town's square, on its flat plateau.
constexpr float kTownRadius = 1050.0f;
// The open square round the tall tree.
constexpr float kSquareRadius = 50.0f;
// Streets are lines of points this far apart; houses keep this far from their middle.
constexpr float kStreetStep = 20.0f;
constexpr float kStreetHalfWidth = 7.0f;
// Houses keep this much free ground all round, beyond their eaves' overhang.
constexpr float kHouseMargin = 2.5f;

using Street = std::vector<Vec3>;

// Distance from a point on the ground to a house's footprint; zero inside it.
float DistanceToFootprint(const House& house, Vec3 point)
{
    const Vec3 d = point - house.position;
    const float c = std::cos(house.angle), s = std::sin(house.angle);
    const float along = std::abs(d.x * c + d.y * s), across = std::abs(d.y * c - d.x * s);
    return std::hypot(std::max(0.0f, along - house.halfWidth),
                      std::max(0.0f, across - house.halfDepth));
}

// Whether two footprints, each grown by kHouseMargin, overlap: no axis of either separates them.
bool Overlap(const House& a, const House& b)
{
    const Vec3 d = b.position - a.position;
    const auto extent = [](const House& house, float axis) {
        return (house.halfWidth + kHouseMargin) * std::abs(std::cos(house.angle - axis)) +
               (house.halfDepth + kHouseMargin) * std::abs(std::sin(house.angle - axis));
    };
    for (float axis : {a.angle, a.angle + 0.5f * kPi, b.angle, b.angle + 0.5f * kPi}) {
        const Vec3 direction = Heading(axis);
        if (std::abs(Dot(d, direction)) > extent(a, axis) + extent(b, axis))
            return false;
    }
    return true;
}

// Lays out one town as a village that grew over time: a main street that winds along the river
// through the square, side streets branching off it at varied angles and lanes off those, houses
// close together round the square and thinning outwards, and a few farms on their own.
class CTownPlanner {
public:
    CTownPlanner(const CWorld& world, Town& town, CRandom& random)
        : m_World(world), m_Town(town), m_Random(random)
    {
    }

    void Plan()
    {
        const Vec3 along = Normalize(m_Town.second - m_Town.centre);
        const float heading = AngleOf(along);
        // The main street through the square, its longer half towards the second marker.
        Street back = Grow(m_Town.centre, heading + kPi, 650.0f, 0.05f, 0.0f);
        const Street ahead = Grow(m_Town.centre, heading, 1000.0f, 0.05f, 0.0f);
        std::reverse(back.begin(), back.end());
        Street main = back;
        main.insert(main.end(), ahead.begin() + 1, ahead.end());
        m_Streets.push_back(main);
        PlaceTrees(ahead);

        // Side streets off the main one, most of them inland, and lanes off some of them.
        const Vec3 inland = AwayFromRiver(m_Town.centre);
        std::vector<Street> sides;
        // Near the square they branch often and run far; further out seldom and not far.
        for (float at = m_Random.Range(40.0f, 100.0f); at < Length(main) - 100.0f;) {
            const float outskirts =
                Clamp01(Distance2(PointAt(main, at), m_Town.centre) / kTownRadius);
            const Vec3 tangent = TangentAt(main, at);
            const Vec3 left{-tangent.y, tangent.x, 0.0f};
            const bool towardsInland = m_Random.Next() >= 0.25f;
            const float sign = (Dot(left, inland) > 0.0f) == towardsInland ? 1.0f : -1.0f;
            const float branch = AngleOf(tangent) + sign * m_Random.Range(0.45f, 1.5f);
            sides.push_back(Grow(PointAt(main, at), branch,
                                 m_Random.Range(220.0f, 460.0f) * (1.0f - 0.5f * outskirts), 0.07f,
                                 m_Random.Range(-0.04f, 0.04f)));
            at += m_Random.Range(120.0f, 220.0f) * (1.0f + 1.5f * outskirts);
        }
        const size_t branches = sides.size();
        for (size_t i = 0; i < branches; ++i) {
            if (m_Random.Next() < 0.45f || sides[i].size() < 8)
                continue;
            const float at = Length(sides[i]) * m_Random.Range(0.4f, 0.7f);
            const float turn = m_Random.Range(0.7f, 1.5f) * (m_Random.Next() < 0.5f ? -1.0f : 1.0f);
            sides.push_back(Grow(PointAt(sides[i], at), AngleOf(TangentAt(sides[i], at)) + turn,
                                 m_Random.Range(150.0f, 320.0f), 0.08f,
                                 m_Random.Range(-0.05f, 0.05f)));
        }
        m_Streets.insert(m_Streets.end(), sides.begin(), sides.end());

        FaceTheSquare();
        for (const Street& street : m_Streets)
            LineStreet(street);
        FillTheHeart();
        for (int farm = 0; farm < 5; ++farm)
            PlaceFarm();
    }

private:
    static float Length(const Street& street)
    {
        return kStreetStep * static_cast<float>(street.size() - 1);
    }
    static Vec3 PointAt(const Street& street, float along)
    {
        const float step =
            std::clamp(along / kStreetStep, 0.0f, static_cast<float>(street.size() - 1));
        const size_t i = std::min(static_cast<size_t>(step), street.size() - 2);
        return Lerp(street[i], street[i + 1], step - static_cast<float>(i));
    }
    static Vec3 TangentAt(const Street& street, float along)
    {
        const size_t i =
            std::min(static_cast<size_t>(std::max(0.0f, along / kStreetStep)), street.size() - 2);
        return Normalize(street[i + 1] - street[i]);
    }

    // The way from a point up the distance to the river.
    Vec3 AwayFromRiver(Vec3 point) const
    {
        const auto distance = [&](float x, float y) { return m_World.DistanceToRiver(x, y); };
        const float e = 10.0f;
        return Normalize({distance(point.x + e, point.y) - distance(point.x - e, point.y),
                          distance(point.x, point.y + e) - distance(point.x, point.y - e), 0.0f});
    }

    // A street grown from a point: its heading wanders a little at every step, with a memory of
    // its last turns, so that it bends rather than zigzags, and drifts by `curve` a step. It
    // turns aside from the river's valley and ends at the edge of the town.
    Street Grow(Vec3 from, float heading, float length, float wander, float curve)
    {
        Street street{from};
        float turn = 0.0f;
        const auto clear = [&](Vec3 p) { return m_World.DistanceToRiver(p.x, p.y); };
        while (Length(street) < length) {
            turn = 0.7f * turn + m_Random.Range(-wander, wander);
            heading += curve + turn;
            Vec3 next = street.back() + Heading(heading) * kStreetStep;
            if (clear(next) < kValleyHalfWidth + 40.0f) {
                const Vec3 left = street.back() + Heading(heading + 0.2f) * kStreetStep;
                const Vec3 right = street.back() + Heading(heading - 0.2f) * kStreetStep;
                heading += clear(left) > clear(right) ? 0.2f : -0.2f;
                turn = 0.0f;
                next = street.back() + Heading(heading) * kStreetStep;
                if (clear(next) < kValleyHalfWidth + 20.0f)
                    break;
            }
            if (Distance2(next, m_Town.centre) > kTownRadius)
                break;
            street.push_back(next);
        }
        return street;
    }

    // The tall tree on the square and small ones along the main street ahead of it.
    void PlaceTrees(const Street& ahead)
    {
        const Vec3 centre = m_Town.centre;
        m_Town.decoratedTrees.push_back(
            {{centre.x, centre.y, m_World.MeshHeight(centre.x, centre.y) - 0.5f}, 46.0f});
        for (int i = 0; i < 8; ++i) {
            const float at = 80.0f + 110.0f * static_cast<float>(i);
            const Vec3 tangent = TangentAt(ahead, at);
            const Vec3 spot =
                PointAt(ahead, at) + Vec3{-tangent.y, tangent.x, 0.0f} * (i % 2 ? 16.0f : -16.0f);
            m_Town.decoratedTrees.push_back(
                {{spot.x, spot.y, m_World.MeshHeight(spot.x, spot.y) - 0.5f},
                 m_Random.Range(12.0f, 16.0f)});
        }
    }

    // Cottages, long barns and tall town houses, steep roofs and low ones; most with a few
    // windows lit, some asleep.
    House RandomHouse()
    {
        House house;
        const float size = m_Random.Range(0.7f, 1.35f);
        house.halfWidth = size * m_Random.Range(5.5f, 8.0f);
        house.halfDepth = size * m_Random.Range(7.0f, 13.0f);
        house.wallHeight =
            m_Random.Next() < 0.3f ? m_Random.Range(12.0f, 15.0f) : m_Random.Range(5.5f, 9.0f);
        house.roofRise = house.halfWidth * m_Random.Range(0.5f, 1.3f);
        house.litShare =
            m_Random.Next() < 0.12f ? m_Random.Range(0.0f, 0.2f) : m_Random.Range(0.5f, 1.0f);
        house.angle = 0.0f;
        return house;
    }

    // Stands the house at `spot` if it keeps clear of the square, the river, the streets, the
    // trees and the other houses.
    bool TryHouse(House house, Vec3 spot)
    {
        house.position = {spot.x, spot.y, 0.0f};
        const float reach = std::hypot(house.halfWidth, house.halfDepth);
        if (DistanceToFootprint(house, m_Town.centre) < kSquareRadius - 1.0f ||
            Distance2(spot, m_Town.centre) + reach > kTownRadius ||
            m_World.DistanceToRiver(spot.x, spot.y) - reach < kValleyHalfWidth)
            return false;
        for (const Street& street : m_Streets)
            for (size_t i = 0; i + 1 < street.size(); ++i) {
                if (Distance2(street[i], spot) > reach + kStreetHalfWidth + kStreetStep)
                    continue;
                for (float t : {0.0f, 0.25f, 0.5f, 0.75f})
                    if (DistanceToFootprint(house, Lerp(street[i], street[i + 1], t)) <
                        kStreetHalfWidth)
                        return false;
            }
        for (const Tree& tree : m_Town.decoratedTrees)
            if (DistanceToFootprint(house, tree.position) < 0.4f * tree.height + kHouseMargin)
                return false;
        if (std::any_of(m_Town.houses.begin(), m_Town.houses.end(),
                        [&](const House& other) { return Overlap(house, other); }))
            return false;
        house.position.z = m_World.MeshHeight(spot.x, spot.y) - 1.0f;
        m_Town.houses.push_back(house);
        return true;
    }

    // A ring of houses round the square, their doors towards the tree.
    void FaceTheSquare()
    {
        for (float a = m_Random.Range(0.0f, 0.5f); a < 2.0f * kPi;
             a += m_Random.Range(0.3f, 0.5f)) {
            House house = RandomHouse();
            house.angle = a + kPi + m_Random.Range(-0.08f, 0.08f);
            TryHouse(house, m_Town.centre + Heading(a) * (kSquareRadius + house.halfWidth + 1.0f));
        }
    }

    // Houses in the yards behind the streets' fronts near the square, each turned to the street
    // nearest it, so that the heart of the town is its densest part.
    void FillTheHeart()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const float r = kSquareRadius + 260.0f * std::sqrt(m_Random.Next());
            const Vec3 spot = m_Town.centre + Heading(m_Random.Range(0.0f, 2.0f * kPi)) * r;
            Vec3 nearest = m_Town.centre;
            for (const Street& street : m_Streets)
                for (Vec3 p : street)
                    if (Distance2(p, spot) < Distance2(nearest, spot))
                        nearest = p;
            House house = RandomHouse();
            house.angle = AngleOf(nearest - spot) + (m_Random.Next() < 0.3f ? 0.5f * kPi : 0.0f) +
                          m_Random.Range(-0.25f, 0.25f);
            TryHouse(house, spot);
        }
    }

    // Houses down both sides of a street: close together, near it and square to it in the
    // middle of the town, further apart, set back and turned more freely towards its edge;
    // some show their gable to the street.
    void LineStreet(const Street& street)
    {
        for (float sign : {-1.0f, 1.0f}) {
            float at = m_Random.Range(0.0f, 20.0f);
            while (at < Length(street)) {
                const float outskirts =
                    Clamp01(Distance2(PointAt(street, at), m_Town.centre) / kTownRadius);
                House house = RandomHouse();
                const bool gable = m_Random.Next() < 0.25f;
                const float front = gable ? house.halfDepth : house.halfWidth;
                const float side = gable ? house.halfWidth : house.halfDepth;
                at += side;
                const Vec3 tangent = TangentAt(street, at);
                const Vec3 normal = Vec3{-tangent.y, tangent.x, 0.0f} * sign;
                const float setBack = kStreetHalfWidth + front + m_Random.Range(2.0f, 6.0f) +
                                      12.0f * outskirts * m_Random.Next();
                // The door wall (local +x), or a gable, towards the street.
                house.angle = AngleOf(normal * -1.0f) + (gable ? 0.5f * kPi : 0.0f) +
                              m_Random.Range(-1.0f, 1.0f) * (0.04f + 0.3f * outskirts);
                if (m_Random.Next() > 0.1f + 0.6f * outskirts)
                    TryHouse(house, PointAt(street, at) + normal * setBack);
                at += side + m_Random.Range(3.0f, 8.0f) +
                      80.0f * outskirts * outskirts * m_Random.Next();
            }
        }
    }

    // A farmhouse and its barns round a yard of their own, away from the streets.
    void PlaceFarm()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const Vec3 yard = m_Town.centre + Heading(m_Random.Range(0.0f, 2.0f * kPi)) *
                                                  m_Random.Range(600.0f, 950.0f);
            const bool nearStreet =
                std::any_of(m_Streets.begin(), m_Streets.end(), [&](const Street& street) {
                    return std::any_of(street.begin(), street.end(),
                                       [&](Vec3 p) { return Distance2(p, yard) < 70.0f; });
                });
            if (nearStreet || m_World.DistanceToRiver(yard.x, yard.y) < kValleyHalfWidth + 40.0f)
                continue;
            const float facing = m_Random.Range(0.0f, 2.0f * kPi);
            const int buildings = 2 + m_Random.Below(3);
            for (int k = 0; k < buildings; ++k) {
                const float side = facing + 0.5f * kPi * static_cast<float>(k);
                House house = RandomHouse();
                house.angle = side + kPi + m_Random.Range(-0.06f, 0.06f);
                TryHouse(house, yard + Heading(side) * (10.0f + house.halfWidth));
            }
            return;
        }
    }

    const CWorld& m_World;
    Town& m_Town;
    CRandom& m_Random;
    std::vector<Street> m_Streets;
};

}  // namespace

Vec3 GlowDirection()
{
    // Between the two brightest fog colours, at headings 135 and 180 degrees; a heading runs
    // from +x towards -y.
    const float heading = 157.5f * kPi / 180.0f;
    return Normalize({std::cos(heading), -std::sin(heading), 0.0f});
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

float CWorld::BaseHeight(float x, float y) const
{
    const float hills = 150.0f + 190.0f * m_HillNoise.Fbm2(x / 5200.0f, y / 5200.0f, 5) +
                        25.0f * m_HillNoise.Noise2(x / 700.0f, y / 700.0f);
    const float ax = x * x * x * x, ay = y * y * y * y;
    const float rim =
        std::sqrt(std::sqrt(ax + ay)) + 700.0f * m_MountainNoise.Noise2(x / 4000.0f, y / 4000.0f);
    const float mountainMask = SmoothStep(kMountainStart, kMountainFull, rim);
    const float ridges = 1.0f - std::abs(m_MountainNoise.Fbm2(x / 3000.0f, y / 3000.0f, 5));
    // Low enough that from the flight their tops stay well under the top of a level picture.
    const float mountains = 550.0f + 1050.0f * ridges * ridges;
    return hills + mountainMask * mountains;
}

float CWorld::Height(float x, float y) const
{
    float height = BaseHeight(x, y);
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
    const float bank = SmoothStep(kRiverHalfWidth, kValleyHalfWidth + widening, river);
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
        CTownPlanner(*this, town, random).Plan();
    }
}

void CWorld::PlaceForest()
{
    CRandom random(77);
    constexpr float kSpacing = 105.0f;
    for (float y = -kHalfSize + kSpacing; y < kHalfSize - kSpacing; y += kSpacing)
        for (float x = -kHalfSize + kSpacing; x < kHalfSize - kSpacing; x += kSpacing) {
            const float px = x + random.Range(-0.45f, 0.45f) * kSpacing;
            const float py = y + random.Range(-0.45f, 0.45f) * kSpacing;
            const float chance = random.Next();
            const float density = m_ForestNoise.Fbm2(px / 2600.0f, py / 2600.0f, 3);
            if (density < 0.16f || chance > (density - 0.16f) * 3.0f)
                continue;
            if (DistanceToRiver(px, py) < kValleyHalfWidth * 0.8f)
                continue;
            const bool nearTown = std::any_of(m_Towns.begin(), m_Towns.end(), [&](const Town& t) {
                return std::hypot(px - t.centre.x, py - t.centre.y) < 1150.0f;
            });
            const float height = Height(px, py);
            if (nearTown || height > kTreeLine || Normal(px, py).z < 0.8f)
                continue;
            m_Forest.push_back({{px, py, MeshHeight(px, py) - 1.0f}, random.Range(14.0f, 30.0f)});
        }
}

}  // namespace World
