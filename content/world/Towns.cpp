#include "World.h"

#include <algorithm>
#include <cmath>

namespace World {

namespace {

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
// A farm building out in the country stands on a slope only where the ground under its corners
// lies no further below its floor's middle than its walls reach into the snow, and no further
// above than leaves its doors clear.
constexpr float kFarmDownhill = 1.5f;
constexpr float kFarmUphill = 1.0f;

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

// Cottages, long barns and tall town houses, steep roofs and low ones; most with a few windows
// lit, some asleep.
House RandomHouse(CRandom& random)
{
    House house;
    const float size = random.Range(0.7f, 1.35f);
    house.halfWidth = size * random.Range(5.5f, 8.0f);
    house.halfDepth = size * random.Range(7.0f, 13.0f);
    house.wallHeight = random.Next() < 0.3f ? random.Range(12.0f, 15.0f) : random.Range(5.5f, 9.0f);
    house.roofRise = house.halfWidth * random.Range(0.5f, 1.3f);
    house.litShare = random.Next() < 0.12f ? random.Range(0.0f, 0.2f) : random.Range(0.5f, 1.0f);
    house.angle = 0.0f;
    return house;
}

// A farmhouse and one to three barns round a yard, each on a side of it, facing in: where they
// would stand, before the ground has a say.
std::vector<House> FarmBuildings(Vec3 yard, CRandom& random)
{
    const float facing = random.Range(0.0f, 2.0f * kPi);
    const int buildings = 2 + random.Below(3);
    std::vector<House> houses;
    for (int k = 0; k < buildings; ++k) {
        const float side = facing + 0.5f * kPi * static_cast<float>(k);
        House house = RandomHouse(random);
        house.angle = side + kPi + random.Range(-0.06f, 0.06f);
        house.position = yard + Heading(side) * (10.0f + house.halfWidth);
        houses.push_back(house);
    }
    return houses;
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
            {{centre.x, centre.y, m_World.MeshHeight(centre.x, centre.y) - kTownTreeSink}, 46.0f});
        for (int i = 0; i < 8; ++i) {
            const float at = 80.0f + 110.0f * static_cast<float>(i);
            const Vec3 tangent = TangentAt(ahead, at);
            const Vec3 spot =
                PointAt(ahead, at) + Vec3{-tangent.y, tangent.x, 0.0f} * (i % 2 ? 16.0f : -16.0f);
            m_Town.decoratedTrees.push_back(
                {{spot.x, spot.y, m_World.MeshHeight(spot.x, spot.y) - kTownTreeSink},
                 m_Random.Range(12.0f, 16.0f)});
        }
    }

    // Stands the house at `spot` if it keeps clear of the square, the river, the streets, the
    // trees and the other houses.
    bool TryHouse(House house, Vec3 spot)
    {
        house.position = {spot.x, spot.y, 0.0f};
        const float reach = FootprintReach(house);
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
        house.position.z = m_World.MeshHeight(spot.x, spot.y) - kHouseSink;
        m_Town.houses.push_back(house);
        return true;
    }

    // A ring of houses round the square, their doors towards the tree.
    void FaceTheSquare()
    {
        for (float a = m_Random.Range(0.0f, 0.5f); a < 2.0f * kPi;
             a += m_Random.Range(0.3f, 0.5f)) {
            House house = RandomHouse(m_Random);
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
            House house = RandomHouse(m_Random);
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
                House house = RandomHouse(m_Random);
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
            for (const House& house : FarmBuildings(yard, m_Random))
                TryHouse(house, house.position);
            return;
        }
    }

    const CWorld& m_World;
    Town& m_Town;
    CRandom& m_Random;
    std::vector<Street> m_Streets;
};

}  // namespace

void PlanTown(const CWorld& world, Town& town, CRandom& random)
{
    CTownPlanner(world, town, random).Plan();
}

void PlanFarmstead(const CWorld& world, Vec3 yard, CRandom& random, std::vector<House>& houses)
{
    for (House house : FarmBuildings(yard, random)) {
        const float reach = FootprintReach(house);
        if (world.DistanceToRiver(house.position.x, house.position.y) - reach < kValleyHalfWidth ||
            std::any_of(houses.begin(), houses.end(),
                        [&](const House& other) { return Overlap(house, other); }))
            continue;
        const float floor = world.MeshHeight(house.position.x, house.position.y);
        float lowest = floor, highest = floor;
        const Matrix frame = HouseFrame(house);
        for (float along : {-house.halfWidth, house.halfWidth})
            for (float across : {-house.halfDepth, house.halfDepth}) {
                const Vec3 corner = frame.TransformPoint({along, across, 0.0f});
                const float ground = world.MeshHeight(corner.x, corner.y);
                lowest = std::min(lowest, ground);
                highest = std::max(highest, ground);
            }
        if (floor - lowest > kFarmDownhill || highest - floor > kFarmUphill)
            continue;
        house.position.z = floor - kHouseSink;
        houses.push_back(house);
    }
}

}  // namespace World
