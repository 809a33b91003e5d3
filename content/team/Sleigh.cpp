#include "Sleigh.h"

#include "Sdf.h"
#include "Simplify.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace Team {

namespace {

using namespace SceneGen;

// How far (units) simplifying may move the sack's surface: as far as the reindeer's manes, a pixel
// or two in the closest shots.
constexpr float kSackTolerance = 0.015f;
constexpr float kFloorZ = 0.33f;
constexpr float kPanelThickness = 0.05f;
constexpr float kTrimRadius = 0.025f;
// Sides round the runners, and round the thinner trim, struts and cord.
constexpr int kRunnerSides = 6, kTrimSides = 5;

struct Point2 {
    float y, z;
};

// An open Catmull-Rom curve through the points, `steps` points per span, ending on the last.
std::vector<Point2> Smooth(const std::vector<Point2>& points, int steps)
{
    std::vector<Point2> out;
    const size_t n = points.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        const Point2 p0 = points[i == 0 ? 0 : i - 1], p1 = points[i], p2 = points[i + 1],
                     p3 = points[std::min(i + 2, n - 1)];
        for (int s = 0; s < steps; ++s) {
            const float t = static_cast<float>(s) / static_cast<float>(steps);
            out.push_back(
                {CatmullRom(p0.y, p1.y, p2.y, p3.y, t), CatmullRom(p0.z, p1.z, p2.z, p3.z, t)});
        }
    }
    out.push_back(points.back());
    return out;
}

// The body's outer half-width at a point of its side: a tub that rounds out from the floor to
// the rail, narrows in plan towards the dash and the back, and whose high back leans in at the
// top, so that from behind the sides bow and the back is rounded.
float HalfWidth(float y, float z)
{
    const float rise = Clamp01((z - kFloorZ) / 0.55f);
    float width = 0.63f + 0.15f * std::sin(rise * 0.5f * kPi);
    const float along = (y - 0.05f) / 1.15f;
    width *= 1.0f - 0.12f * std::min(along * along, 1.0f);
    const float above = Clamp01((z - 1.0f) / 0.55f);
    return width * std::sqrt(1.0f - 0.6f * above * above);
}

// A point of a sheet spanning the body at (y, z): `across` from -1 (right) to 1 (left), the
// ends on the side panels' inner faces.
Vec3 Across(float across, Point2 p)
{
    return {across * (HalfWidth(p.y, p.z) - kPanelThickness), p.y, p.z};
}

// Texture coordinates projected onto the plane square to the axis `facing` is nearest: by y and z
// on the side panels, by x and z on the boards across the body, by y and x on the floor. (A
// projection along a board leaves its bump map's tangents undefined, and the bump lighting breaks
// into facets.)
Vertex BodyVertex(Vec3 position, Vec3 normal, Vec3 facing)
{
    const Vec3 f{std::abs(facing.x), std::abs(facing.y), std::abs(facing.z)};
    const bool up = f.z > std::max(f.x, f.y), along = !up && f.y > f.x;
    Vertex v;
    v.position = position;
    v.normal = normal;
    v.u0 = v.u1 = 0.5f + (along ? position.x : position.y) * 0.4f;
    v.v0 = v.v1 = 1.0f - (up ? position.x : position.z) * 0.6f;
    return v;
}

// Counter-clockwise round `facing`; slivers (where a loft's edge closes to a point) are left out.
void AddFacing(CMeshBuilder& mesh, uint16_t a, uint16_t b, uint16_t c, Vec3 facing)
{
    const Vec3 pa = mesh.GetVertex(a).position;
    const Vec3 normal = Cross(mesh.GetVertex(b).position - pa, mesh.GetVertex(c).position - pa);
    if (Length(normal) < 1e-6f)
        return;
    if (Dot(normal, facing) > 0.0f)
        mesh.AddTriangle(a, b, c);
    else
        mesh.AddTriangle(a, c, b);
}

using Grid = std::vector<std::vector<Vec3>>;  // [row][column]

enum EEdge : unsigned { kFirstRow = 1, kLastRow = 2, kFirstColumn = 4, kLastColumn = 8 };

// A curved board of the body: the grid as its outer face, `facing` roughly its side's way out,
// an inner face `thickness` behind it, and the chosen edges closed between the two.
void AddBoard(CMeshBuilder& mesh, const Grid& grid, Vec3 facing, float thickness, unsigned edges)
{
    const size_t rows = grid.size(), columns = grid[0].size();
    auto point = [&](size_t i) { return grid[i / columns][i % columns]; };
    // Normals from the grid's own tangents, all turned the way most of them face.
    std::vector<Vec3> normals(rows * columns);
    float agreement = 0.0f;
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < columns; ++c) {
            const Vec3 alongRows = grid[std::min(r + 1, rows - 1)][c] - grid[r == 0 ? 0 : r - 1][c];
            const Vec3 alongColumns =
                grid[r][std::min(c + 1, columns - 1)] - grid[r][c == 0 ? 0 : c - 1];
            const Vec3 n = Cross(alongColumns, alongRows);
            normals[r * columns + c] = Length(n) < 1e-6f ? facing : Normalize(n);
            agreement += Dot(normals[r * columns + c], facing);
        }
    if (agreement < 0.0f)
        for (Vec3& n : normals)
            n = n * -1.0f;
    for (int face = 0; face < 2; ++face) {
        const float sign = face == 0 ? 1.0f : -1.0f;
        const uint16_t base = static_cast<uint16_t>(mesh.GetVertexCount());
        for (size_t i = 0; i < rows * columns; ++i)
            mesh.AddVertex(BodyVertex(point(i) - normals[i] * (face == 0 ? 0.0f : thickness),
                                      normals[i] * sign, facing));
        for (size_t r = 0; r + 1 < rows; ++r)
            for (size_t c = 0; c + 1 < columns; ++c) {
                auto index = [&](size_t rr, size_t cc) {
                    return static_cast<uint16_t>(base + rr * columns + cc);
                };
                const Vec3 out = normals[r * columns + c] * sign;
                AddFacing(mesh, index(r, c), index(r, c + 1), index(r + 1, c + 1), out);
                AddFacing(mesh, index(r, c), index(r + 1, c + 1), index(r + 1, c), out);
            }
    }
    // An edge of `count` grid points from `first`, `stride` apart, and its strip facing away
    // from the row or column beside it, which starts at `inside`.
    auto closeEdge = [&](size_t first, size_t stride, size_t count, size_t inside) {
        for (size_t k = 0; k + 1 < count; ++k) {
            const size_t i = first + k * stride, j = i + stride;
            const Vec3 p = point(i), q = point(j);
            // Square to the edge and the board, away from the row or column beside it.
            Vec3 out = Normalize(Cross(q - p, normals[i]));
            if (Dot(out, p - point(inside + k * stride)) < 0.0f)
                out = out * -1.0f;
            const uint16_t a = mesh.AddVertex(BodyVertex(p, out, out));
            const uint16_t b = mesh.AddVertex(BodyVertex(q, out, out));
            const uint16_t c = mesh.AddVertex(BodyVertex(q - normals[j] * thickness, out, out));
            const uint16_t d = mesh.AddVertex(BodyVertex(p - normals[i] * thickness, out, out));
            AddFacing(mesh, a, b, c, out);
            AddFacing(mesh, a, c, d, out);
        }
    };
    if (edges & kFirstRow)
        closeEdge(0, 1, columns, columns);
    if (edges & kLastRow)
        closeEdge((rows - 1) * columns, 1, columns, (rows - 2) * columns);
    if (edges & kFirstColumn)
        closeEdge(0, columns, rows, 1);
    if (edges & kLastColumn)
        closeEdge(columns - 1, columns, rows, columns - 2);
}

// A board spanning the body with a rounded top: `lean(z)` its y at each height, its top at
// `sideTop` where it meets the side panels and `middleTop` in the middle. Returns the path along
// the middle of its top edge, for the trim.
std::vector<Vec3> AddArchedBoard(CMeshBuilder& mesh, float sideTop, float middleTop,
                                 float (*lean)(float), Vec3 facing, float thickness)
{
    // Fine enough that the highlights, lit at the corners, run smoothly over the board.
    constexpr int kRows = 4, kColumns = 12;
    Grid grid(kRows + 1);
    std::vector<Vec3> top;
    for (int c = 0; c <= kColumns; ++c) {
        // Closer columns towards the sides, where the arch turns down.
        const float across = -std::cos(kPi * static_cast<float>(c) / kColumns);
        const float height =
            sideTop + (middleTop - sideTop) * std::sqrt(std::max(0.0f, 1.0f - across * across));
        for (int r = 0; r <= kRows; ++r) {
            const float z = Lerp(kFloorZ + 0.03f, height, static_cast<float>(r) / kRows);
            grid[r].push_back(Across(across, {lean(z), z}));
        }
        top.push_back(grid[kRows].back() - facing * (0.5f * thickness));
    }
    AddBoard(mesh, grid, facing, thickness, kLastRow);
    return top;
}

float Square(float x)
{
    return x * x;
}

// The driver's back rest, leaning back above the seat.
float BackRestLean(float z)
{
    return kSeatBack + 0.02f + 0.12f * Square(std::max(0.0f, z - kSeatHeight) / 0.6f);
}

// The tail board, leaning out behind the sack.
float TailBoardLean(float z)
{
    return 1.04f + 0.05f * Square((z - kFloorZ) / 0.6f);
}

// The side outline as a loft from the floor line up to the rail, from the rear to the front:
// the high back rolling backwards, the low armrest, the swan neck and the nose under its scroll,
// down to the front of the floor. Pairs of (rail, floor) points.
const std::vector<std::pair<Point2, Point2>> kSideOutline = {
    {{1.08f, 0.50f}, {1.05f, 0.33f}},    {{1.12f, 1.00f}, {1.03f, 0.33f}},
    {{1.14f, 1.40f}, {0.99f, 0.33f}},    {{1.05f, 1.54f}, {0.93f, 0.33f}},
    {{0.92f, 1.52f}, {0.88f, 0.33f}},    {{0.80f, 1.32f}, {0.80f, 0.33f}},
    {{0.62f, 0.92f}, {0.62f, 0.33f}},    {{0.40f, 0.76f}, {0.40f, 0.33f}},
    {{0.00f, 0.72f}, {0.00f, 0.33f}},    {{-0.40f, 0.73f}, {-0.40f, 0.33f}},
    {{-0.68f, 0.84f}, {-0.66f, 0.34f}},  {{-0.90f, 1.00f}, {-0.78f, 0.35f}},
    {{-1.04f, 1.08f}, {-0.83f, 0.355f}}, {{-1.15f, 1.06f}, {-0.86f, 0.36f}},
    {{-1.20f, 0.97f}, {-0.88f, 0.36f}},  {{-1.16f, 0.85f}, {-0.89f, 0.36f}},
    {{-1.06f, 0.66f}, {-0.90f, 0.36f}},  {{-0.95f, 0.46f}, {-0.91f, 0.36f}}};
constexpr int kOutlineSteps = 2;
// Where the rail's trim rolls into its scrolls: the high back's top and the nose's, as points of
// the outline, and the scrolls' centres.
constexpr size_t kBackTop = 3, kNoseTop = 12;
constexpr Point2 kBackScrollCentre{1.04f, 1.43f}, kNoseScrollCentre{-1.07f, 0.97f};
// The dash, just inside the nose: up from the floor and rolling forwards under the scroll.
const std::vector<Point2> kDash = {{-0.88f, 0.36f}, {-0.93f, 0.47f}, {-1.03f, 0.66f},
                                   {-1.12f, 0.86f}, {-1.15f, 0.96f}, {-1.11f, 1.03f},
                                   {-1.03f, 1.05f}};

struct Trim {
    std::vector<Vec3> path;
    std::vector<float> radii;
};

// A scroll of the rail's trim: from `from` round `centre` 1.25 turns inwards, rolling over
// towards the back (`roll` 1) or the front (-1), standing out from the panel.
Trim Scroll(Point2 from, Point2 centre, float roll, float side)
{
    constexpr int kPoints = 10;
    const float start = std::hypot(from.y - centre.y, from.z - centre.z);
    const float startAngle = std::atan2(roll * (from.y - centre.y), from.z - centre.z);
    Trim scroll;
    for (int i = 1; i <= kPoints; ++i) {
        const float t = static_cast<float>(i) / kPoints, angle = startAngle + t * 2.5f * kPi;
        const float r = Lerp(start, 0.03f, t);
        const Point2 p{centre.y + roll * r * std::sin(angle), centre.z + r * std::cos(angle)};
        const float out = Lerp(-0.5f * kPanelThickness, 0.012f, Clamp01(t * 5.0f));
        scroll.path.push_back({side * (HalfWidth(p.y, p.z) + out), p.y, p.z});
        scroll.radii.push_back(Lerp(kTrimRadius, 0.015f, t));
    }
    return scroll;
}

// The sack of presents, slumped behind the back rest: a broad bottom lumpy with what it holds,
// sagging shoulders, a neck gathered and tied with a gold cord, and the gathered cloth above it.
void AddSack(Sleigh& sleigh)
{
    const Matrix none = Matrix::Identity();
    CSdfModel sack;
    sack.AddEllipsoid({0.0f, 0.80f, 0.62f}, none, {0.44f, 0.19f, 0.27f}, 0.0f, 0, 0.1f);
    // Presents pressing out through the cloth, leaving folds between them.
    for (const Vec3 lump : {Vec3{0.24f, 0.78f, 0.70f}, Vec3{-0.22f, 0.81f, 0.66f},
                            Vec3{0.02f, 0.72f, 0.78f}, Vec3{-0.08f, 0.84f, 0.86f}})
        sack.AddEllipsoid(lump, none, {0.17f, 0.13f, 0.17f}, 0.06f, 0, 0.1f);
    sack.AddEllipsoid({0.03f, 0.81f, 0.98f}, none, {0.33f, 0.17f, 0.27f}, 0.12f, 0, 0.1f);
    const Vec3 neck{0.08f, 0.84f, 1.36f};
    sack.AddCapsule({0.04f, 0.82f, 1.12f}, neck, 0.19f, 0.055f, 0.08f, 0, 0.1f);
    sack.AddCapsule(neck, neck + Vec3{0.01f, 0.0f, 0.07f}, 0.055f, 0.06f, 0.02f, 0, 0.1f);
    // The gathered top: a flared ruffle with a few loose lobes.
    sack.AddEllipsoid(neck + Vec3{0.01f, 0.0f, 0.12f}, none, {0.12f, 0.10f, 0.06f}, 0.04f, 0, 0.1f);
    for (const Vec3 lobe :
         {Vec3{0.09f, 0.0f, 0.14f}, Vec3{-0.06f, 0.04f, 0.15f}, Vec3{0.0f, -0.07f, 0.13f}})
        sack.AddEllipsoid(neck + lobe, none, {0.06f, 0.05f, 0.05f}, 0.02f, 0, 0.1f);
    AppendSurface(sleigh.sack, SimplifySurface(sack.Polygonise(0.06f), kSackTolerance),
                  [](Vertex& v) {
                      v.u0 = v.u1 = 0.5f + 0.5f * v.normal.x;
                      v.v0 = v.v1 = 1.0f - 0.5f * v.position.z;
                  });
    // The cord round the neck, its ends hanging down the front.
    std::vector<Vec3> cord;
    for (int i = 0; i <= 7; ++i) {
        const float angle = 2.0f * kPi * static_cast<float>(i) / 7.0f;
        cord.push_back(neck + Vec3{0.07f * std::sin(angle), -0.07f * std::cos(angle), 0.02f});
    }
    for (const Vec3 end : {Vec3{0.03f, -0.09f, -0.06f}, Vec3{0.05f, -0.11f, -0.14f}})
        cord.push_back(neck + end);
    AddTube(sleigh.gold, cord, std::vector<float>(cord.size(), 0.014f), kTrimSides, {0, 0, 1, 1});
}

}  // namespace

Sleigh BuildSleigh(const std::string& bodyMaterial, const std::string& goldMaterial,
                   const std::string& sackMaterial)
{
    Sleigh sleigh{CMeshBuilder(bodyMaterial, 1), CMeshBuilder(goldMaterial, 1),
                  CMeshBuilder(sackMaterial, 1)};
    const UvRect whole{0, 0, 1, 1};
    std::vector<Point2> railPoints, floorPoints;
    for (const auto& [rail, floor] : kSideOutline) {
        railPoints.push_back(rail);
        floorPoints.push_back(floor);
    }
    const std::vector<Point2> rail = Smooth(railPoints, kOutlineSteps);
    const std::vector<Point2> floorLine = Smooth(floorPoints, kOutlineSteps);
    // Side panels, bowed out from the floor to the rail, and the trim along the rail.
    for (float side : {1.0f, -1.0f}) {
        Grid panel;
        // Rows close enough that the bow out from the floor and the high back's lean in shade
        // smoothly between the corners the lighting is worked out at.
        for (float t : {0.0f, 0.17f, 0.34f, 0.5f, 0.66f, 0.83f, 1.0f}) {
            panel.emplace_back();
            for (size_t i = 0; i < rail.size(); ++i) {
                const Point2 p{Lerp(floorLine[i].y, rail[i].y, t),
                               Lerp(floorLine[i].z, rail[i].z, t)};
                panel.back().push_back({side * HalfWidth(p.y, p.z), p.y, p.z});
            }
        }
        AddBoard(sleigh.body, panel, {side, 0, 0}, kPanelThickness,
                 kLastRow | kFirstColumn | kLastColumn);
        // From the scroll rolling back off the high back along the rail to the nose's scroll.
        Trim trim = Scroll(rail[kBackTop * kOutlineSteps], kBackScrollCentre, 1.0f, side);
        std::reverse(trim.path.begin(), trim.path.end());
        std::reverse(trim.radii.begin(), trim.radii.end());
        for (size_t i = kBackTop * kOutlineSteps; i <= kNoseTop * kOutlineSteps; ++i) {
            trim.path.push_back({side * (HalfWidth(rail[i].y, rail[i].z) - 0.5f * kPanelThickness),
                                 rail[i].y, rail[i].z});
            trim.radii.push_back(kTrimRadius);
        }
        const Trim nose = Scroll(rail[kNoseTop * kOutlineSteps], kNoseScrollCentre, -1.0f, side);
        trim.path.insert(trim.path.end(), nose.path.begin(), nose.path.end());
        trim.radii.insert(trim.radii.end(), nose.radii.begin(), nose.radii.end());
        AddTube(sleigh.gold, trim.path, trim.radii, kTrimSides, whole);
    }
    // The floor, the dash, the seat with its rounded back rest, and the tail board.
    Grid floor;
    for (int r = 0; r <= 4; ++r) {
        const float y = Lerp(1.05f, -0.90f, static_cast<float>(r) / 4.0f);
        const float half = HalfWidth(y, kFloorZ + 0.03f) - 0.01f;
        floor.push_back({{-half, y, kFloorZ + 0.03f}, {half, y, kFloorZ + 0.03f}});
    }
    AddBoard(sleigh.body, floor, {0, 0, 1}, 0.06f,
             kFirstRow | kLastRow | kFirstColumn | kLastColumn);
    Grid dash;
    for (const Point2& p : Smooth(kDash, 2)) {
        dash.emplace_back();
        for (float across : {-1.0f, 1.0f})
            dash.back().push_back(Across(across, p));
    }
    AddBoard(sleigh.body, dash, {0, -1, 0}, 0.04f, kLastRow);
    AddBox(sleigh.body, Matrix::Identity(), {-0.60f, kSeatFront, kFloorZ + 0.03f},
           {0.60f, kSeatBack, kSeatHeight}, whole);
    const std::vector<Vec3> backTrim =
        AddArchedBoard(sleigh.body, 0.82f, 1.32f, BackRestLean, {0, -1, 0}, 0.05f);
    const std::vector<Vec3> tailTrim =
        AddArchedBoard(sleigh.body, 0.72f, 0.84f, TailBoardLean, {0, 1, 0}, 0.04f);
    for (const std::vector<Vec3>* trim : {&backTrim, &tailTrim})
        AddTube(sleigh.gold, *trim, std::vector<float>(trim->size(), 0.02f), kTrimSides, whole);
    // Runners with their curls, and struts up to the floor.
    for (float side : {1.0f, -1.0f}) {
        std::vector<Vec3> runner;
        const float x = side * 0.65f;
        runner.push_back({x, 1.35f, 0.10f});
        runner.push_back({x, 1.22f, 0.02f});
        runner.push_back({x, 1.0f, 0.0f});
        runner.push_back({x, -0.8f, 0.0f});
        for (int i = 0; i <= 14; ++i) {
            // Up to the front and round a spiral of 1.25 turns, narrowing.
            const float t = static_cast<float>(i) / 14.0f;
            const float angle = -0.5f * kPi + t * 2.5f * kPi;
            const float r = Lerp(0.45f, 0.08f, t);
            const Vec3 centre{x, -1.35f + 0.12f * t, 0.45f + 0.35f * t};
            runner.push_back(centre +
                             Vec3{0, -r * std::cos(angle) * 0.9f - 0.05f, r * std::sin(angle)});
        }
        AddTube(sleigh.gold, runner, std::vector<float>(runner.size(), 0.035f), kRunnerSides,
                whole);
        for (float y : {-0.7f, 0.05f, 0.8f})
            AddTube(sleigh.gold,
                    {{x, y, 0.02f}, {side * (HalfWidth(y, kFloorZ) - 0.04f), y, kFloorZ - 0.02f}},
                    {0.025f, 0.025f}, kTrimSides, whole);
    }
    AddSack(sleigh);
    return sleigh;
}

}  // namespace Team
