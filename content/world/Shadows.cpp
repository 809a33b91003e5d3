#include "Shadows.h"

#include <algorithm>
#include <cmath>

namespace World {

namespace {

const char* const kMaterial = "Town_Shadows";
const char* const kImage = "ShadowEdge.tga";
constexpr int kImageWidth = 32;
// How dark a shadow is: the share of the snow's light it takes away, with the colour of the
// sky's light that is left in it.
constexpr float kStrength = 0.5f;
const Color kShade{0.1f, 0.13f, 0.26f, 1.0f};
// The soft rim round each outline, half inside it and half out: moonlight throws sharp
// shadows, but a hard edge would stair-step at a distance.
constexpr float kRimWidth = 3.0f;
// Over the snow, so that the blended polygons stay above the terrain's triangles, whose creases
// they do not follow, and above its depth at the distances the towns are seen from.
constexpr float kLift = 1.0f;
// No corner's rim reaches out further than this many rim widths, however sharp the corner.
constexpr float kMaxMitre = 3.0f;

struct Point2 {
    float x, y;
};

float Cross(Point2 o, Point2 a, Point2 b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull, counter-clockwise seen from above (monotone chain).
std::vector<Point2> ConvexHull(std::vector<Point2> points)
{
    std::sort(points.begin(), points.end(),
              [](Point2 a, Point2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<Point2> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0f)
            --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0f)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
}

// Where the moon's ray through `point` meets the level of `ground`.
Point2 OnGround(Vec3 point, float ground, Vec3 moon)
{
    const Vec3 ray = point - moon;
    const float t = (point.z - ground) / -ray.z;
    return {point.x + ray.x * t, point.y + ray.y * t};
}

// The image across the rim: u runs from the rim's outer edge (clear) to its inner edge.
CImage ShadowEdge()
{
    CImage image(kImageWidth, 1);
    const float texel = 1.0f / static_cast<float>(kImageWidth);
    image.Fill([&](float u, float) {
        Color c = kShade;
        c.a = kStrength * SmoothStep(0.5f * texel, 1.0f - 0.5f * texel, u);
        return c;
    });
    return image;
}

// Lays the shadow of a convex outline on the ground: a fan at full strength inside the rim, and
// the rim fading out across the outline.
void AddShadow(CMeshBuilder& mesh, const CWorld& world, const std::vector<Point2>& outline,
               Vec3 origin)
{
    const size_t n = outline.size();
    if (n < 3)
        return;
    auto vertex = [&](Point2 p, float u) {
        Vertex v;
        v.position = Vec3{p.x, p.y, world.MeshHeight(p.x, p.y) + kLift} - origin;
        v.u0 = u;
        v.v0 = 0.5f;
        return mesh.AddVertex(v);
    };
    // Each edge's outward normal; each corner moves along the mean of its two edges'.
    std::vector<Point2> normals(n);
    for (size_t i = 0; i < n; ++i) {
        const Point2 a = outline[i], b = outline[(i + 1) % n];
        const float length = std::max(1e-4f, std::hypot(b.x - a.x, b.y - a.y));
        normals[i] = {(b.y - a.y) / length, (a.x - b.x) / length};
    }
    std::vector<uint16_t> inner(n), outer(n);
    Point2 middle{0.0f, 0.0f};
    for (size_t i = 0; i < n; ++i) {
        const Point2 before = normals[(i + n - 1) % n], after = normals[i];
        const float length = std::max(1e-4f, std::hypot(before.x + after.x, before.y + after.y));
        const Point2 bisector{(before.x + after.x) / length, (before.y + after.y) / length};
        // Half the rim's width from both edges, along the bisector.
        const float cosine = bisector.x * after.x + bisector.y * after.y;
        const float reach = 0.5f * kRimWidth / std::max(cosine, 1.0f / kMaxMitre);
        const Point2 mitre{bisector.x * reach, bisector.y * reach};
        const Point2 p = outline[i];
        inner[i] = vertex({p.x - mitre.x, p.y - mitre.y}, 1.0f);
        outer[i] = vertex({p.x + mitre.x, p.y + mitre.y}, 0.0f);
        middle = {middle.x + p.x / static_cast<float>(n), middle.y + p.y / static_cast<float>(n)};
    }
    const uint16_t centre = vertex(middle, 1.0f);
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        mesh.AddTriangle(centre, inner[i], inner[j]);
        mesh.AddTriangle(inner[i], outer[i], outer[j]);
        mesh.AddTriangle(inner[i], outer[j], inner[j]);
    }
}

std::vector<Point2> HouseShadow(const House& house, Vec3 moon)
{
    const Matrix frame = HouseFrame(house);
    // The roof overhangs the walls.
    const float ground = house.position.z + kHouseSink;
    const float x = house.halfWidth, y = house.halfDepth, top = house.wallHeight;
    const float eaveX = x + kRoofOverhang, eaveY = y + kRoofOverhang;
    std::vector<Point2> points;
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) {
            points.push_back(OnGround(frame.TransformPoint({sx * x, sy * y, 1.0f}), ground, moon));
            points.push_back(
                OnGround(frame.TransformPoint({sx * eaveX, sy * eaveY, top}), ground, moon));
        }
    for (float sy : {-1.0f, 1.0f})
        points.push_back(
            OnGround(frame.TransformPoint({0.0f, sy * eaveY, top + house.roofRise}), ground, moon));
    return ConvexHull(points);
}

std::vector<Point2> TreeShadow(const Tree& tree, Vec3 moon)
{
    // The trunk's foot, the rim of the lower tier of needles and the tip.
    const float h = tree.height, ground = tree.position.z + kTownTreeSink;
    constexpr int kRimPoints = 10;
    std::vector<Point2> points{{tree.position.x, tree.position.y},
                               OnGround(tree.position + Vec3{0.0f, 0.0f, h}, ground, moon)};
    for (int i = 0; i < kRimPoints; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / kRimPoints;
        const float r = kTreeSkirtRadius * h;
        points.push_back(
            OnGround(tree.position + Vec3{r * std::cos(a), r * std::sin(a), kTreeSkirtHeight * h},
                     ground, moon));
    }
    return ConvexHull(points);
}

}  // namespace

void AddTownShadows(CPackWriter& pack, const CWorld& world)
{
    pack.AddImage(kImage, EncodeTga(ShadowEdge()));
    // Opaque colours: the image's alpha alone sets how dark the shadow is.
    MaterialColors colours;
    colours.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    colours.ambient = colours.diffuse;
    // A DiffuseAlpha map: the shadows are drawn blended, after the land they lie on.
    ScenePack::Material& material = pack.AddMaterial(kMaterial, colours, false);
    CPackWriter::AddMap(material, "DiffuseAlpha", 0, kImage, kImageWidth, 1,
                        AddressModes(kAddressClamp, kAddressClamp));

    const Vec3 moon = MoonLightPosition();
    int number = 1;
    for (const Town& town : world.GetTowns()) {
        CMeshBuilder mesh(kMaterial, 1);
        for (const House& house : town.houses)
            AddShadow(mesh, world, HouseShadow(house, moon), town.centre);
        for (const Tree& tree : town.decoratedTrees)
            AddShadow(mesh, world, TreeShadow(tree, moon), town.centre);
        CPackWriter::AddMesh(
            pack.AddObject("Shadows" + TwoDigits(number++), Matrix::Translation(town.centre)),
            mesh);
    }
}

}  // namespace World
