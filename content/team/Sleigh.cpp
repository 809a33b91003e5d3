#include "Sleigh.h"

#include "Sdf.h"
#include "Simplify.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Team {

namespace {

using namespace SceneGen;

// How far (units) simplifying may move the sack's surface: under a pixel in the closest shots.
constexpr float kSackTolerance = 0.01f;

struct Point2 {
    float y, z;
};

float Cross2(Point2 o, Point2 a, Point2 b)
{
    return (a.y - o.y) * (b.z - o.z) - (a.z - o.z) * (b.y - o.y);
}

bool InTriangle(Point2 p, Point2 a, Point2 b, Point2 c)
{
    return Cross2(a, b, p) > 0.0f && Cross2(b, c, p) > 0.0f && Cross2(c, a, p) > 0.0f;
}

// Ear clipping of a simple counter-clockwise polygon; triangles as index triples.
std::vector<int> Triangulate(const std::vector<Point2>& polygon)
{
    std::vector<int> left(polygon.size()), triangles;
    for (size_t i = 0; i < polygon.size(); ++i)
        left[i] = static_cast<int>(i);
    while (left.size() > 3) {
        bool clipped = false;
        for (size_t i = 0; i < left.size() && !clipped; ++i) {
            const int a = left[(i + left.size() - 1) % left.size()], b = left[i],
                      c = left[(i + 1) % left.size()];
            if (Cross2(polygon[a], polygon[b], polygon[c]) <= 0.0f)
                continue;
            bool empty = true;
            for (int other : left)
                if (other != a && other != b && other != c &&
                    InTriangle(polygon[other], polygon[a], polygon[b], polygon[c]))
                    empty = false;
            if (!empty)
                continue;
            triangles.insert(triangles.end(), {a, b, c});
            left.erase(left.begin() + static_cast<long>(i));
            clipped = true;
        }
        if (!clipped)
            throw std::logic_error("the sleigh outline is not simple");
    }
    triangles.insert(triangles.end(), {left[0], left[1], left[2]});
    return triangles;
}

// A closed Catmull-Rom curve through the points, `steps` points per span.
std::vector<Point2> Smooth(const std::vector<Point2>& points, int steps)
{
    std::vector<Point2> out;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const Point2 p0 = points[(i + n - 1) % n], p1 = points[i], p2 = points[(i + 1) % n],
                     p3 = points[(i + 2) % n];
        for (int s = 0; s < steps; ++s) {
            const float t = static_cast<float>(s) / static_cast<float>(steps), t2 = t * t,
                        t3 = t2 * t;
            auto blend = [&](float a, float b, float c, float d) {
                return 0.5f * (2.0f * b + (-a + c) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 +
                               (-a + 3.0f * b - 3.0f * c + d) * t3);
            };
            out.push_back({blend(p0.y, p1.y, p2.y, p3.y), blend(p0.z, p1.z, p2.z, p3.z)});
        }
    }
    return out;
}

// A side panel: the outline at x, `thickness` thick towards the inside, with its rim.
void AddPanel(CMeshBuilder& mesh, const std::vector<Point2>& outline, float x, float inward,
              float thickness)
{
    const std::vector<int> triangles = Triangulate(outline);
    const float faces[2] = {x, x + inward * thickness};
    for (int f = 0; f < 2; ++f) {
        // The outer face looks away from the sleigh's middle.
        const float facing = (f == 0 ? -inward : inward);
        const uint16_t base = static_cast<uint16_t>(mesh.GetVertexCount());
        for (const Point2& p : outline) {
            Vertex v;
            v.position = {faces[f], p.y, p.z};
            v.normal = {facing, 0, 0};
            v.u0 = v.u1 = 0.5f + p.y * 0.4f;
            v.v0 = v.v1 = 1.0f - p.z * 0.6f;
            mesh.AddVertex(v);
        }
        // The outline runs counter-clockwise seen from +x.
        for (size_t t = 0; t < triangles.size(); t += 3) {
            const uint16_t a = static_cast<uint16_t>(base + triangles[t]);
            const uint16_t b = static_cast<uint16_t>(base + triangles[t + 1]);
            const uint16_t c = static_cast<uint16_t>(base + triangles[t + 2]);
            if (facing > 0.0f)
                mesh.AddTriangle(a, b, c);
            else
                mesh.AddTriangle(a, c, b);
        }
    }
    for (size_t i = 0; i < outline.size(); ++i) {
        const Point2 p = outline[i], q = outline[(i + 1) % outline.size()];
        const Vec3 a{faces[0], p.y, p.z}, b{faces[0], q.y, q.z}, c{faces[1], q.y, q.z},
            d{faces[1], p.y, p.z};
        if (inward > 0.0f)
            mesh.AddQuad(a, b, c, d, {0, 0, 0.1f, 0.1f});
        else
            mesh.AddQuad(a, d, c, b, {0, 0, 0.1f, 0.1f});
    }
}

}  // namespace

Sleigh BuildSleigh(const std::string& bodyMaterial, const std::string& goldMaterial,
                   const std::string& sackMaterial)
{
    Sleigh sleigh{CMeshBuilder(bodyMaterial, 1), CMeshBuilder(goldMaterial, 1),
                  CMeshBuilder(sackMaterial, 1)};
    // Side outline from the rear along the bottom to the dash, the swan neck, the armrest and the
    // high back; reversed, it runs counter-clockwise seen from +x (where +y is to the right).
    std::vector<Point2> outline = Smooth({{1.00f, 0.33f},
                                          {0.0f, 0.33f},
                                          {-0.85f, 0.36f},
                                          {-1.05f, 0.55f},
                                          {-1.10f, 1.00f},
                                          {-0.92f, 1.08f},
                                          {-0.72f, 0.86f},
                                          {-0.40f, 0.72f},
                                          {0.30f, 0.72f},
                                          {0.55f, 0.82f},
                                          {0.78f, 1.30f},
                                          {0.95f, 1.52f},
                                          {1.12f, 1.45f},
                                          {1.08f, 1.10f}},
                                         3);
    std::reverse(outline.begin(), outline.end());
    for (float side : {1.0f, -1.0f})
        AddPanel(sleigh.body, outline, side * 0.72f, -side, 0.05f);
    const UvRect red{0, 0, 1, 1};
    AddBox(sleigh.body, Matrix::Identity(), {-0.70f, -0.95f, 0.30f}, {0.70f, 1.05f, 0.36f}, red);
    AddBox(sleigh.body, Matrix::Identity(), {-0.67f, kSeatFront, 0.36f},
           {0.67f, kSeatBack, kSeatHeight}, red);
    AddBox(sleigh.body, Matrix::Identity(), {-0.67f, kSeatBack, 0.36f},
           {0.67f, kSeatBack + 0.1f, 1.2f}, red);
    AddBox(sleigh.body, Matrix::Identity(), {-0.67f, -1.00f, 0.36f}, {0.67f, -0.92f, 0.95f}, red);
    // Gold trim along each rim, runners with their curls, and struts.
    for (float side : {1.0f, -1.0f}) {
        std::vector<Vec3> rim;
        std::vector<float> radii;
        for (const Point2& p : outline)
            if (p.z > 0.5f) {
                rim.push_back({side * 0.745f, p.y, p.z});
                radii.push_back(0.025f);
            }
        // The rim runs from the dash over the top to the high back.
        AddTube(sleigh.gold, rim, radii, 6, {0, 0, 1, 1});
        std::vector<Vec3> runner;
        const float x = side * 0.65f;
        runner.push_back({x, 1.35f, 0.10f});
        runner.push_back({x, 1.22f, 0.02f});
        for (float y = 1.0f; y >= -1.21f; y -= 0.45f)
            runner.push_back({x, y, 0.0f});
        for (int i = 0; i <= 14; ++i) {
            // Up to the front and round a spiral of 1.25 turns, narrowing.
            const float t = static_cast<float>(i) / 14.0f;
            const float angle = -0.5f * kPi + t * 2.5f * kPi;
            const float r = Lerp(0.45f, 0.08f, t);
            const Vec3 centre{x, -1.35f + 0.12f * t, 0.45f + 0.35f * t};
            runner.push_back(centre +
                             Vec3{0, -r * std::cos(angle) * 0.9f - 0.05f, r * std::sin(angle)});
        }
        AddTube(sleigh.gold, runner, std::vector<float>(runner.size(), 0.035f), 6, {0, 0, 1, 1});
        for (float y : {-0.7f, 0.05f, 0.8f})
            AddTube(sleigh.gold, {{x, y, 0.02f}, {side * 0.68f, y, 0.32f}}, {0.025f, 0.025f}, 6,
                    {0, 0, 1, 1});
    }
    // A sack of presents behind the seat.
    CSdfModel sack;
    sack.AddEllipsoid({0.0f, 0.84f, 0.95f}, Matrix::Identity(), {0.42f, 0.22f, 0.36f}, 0.0f, 0,
                      0.1f);
    sack.AddCapsule({0.0f, 0.86f, 1.2f}, {0.05f, 0.9f, 1.45f}, 0.10f, 0.05f, 0.08f, 0, 0.1f);
    AppendSurface(sleigh.sack, SimplifySurface(sack.Polygonise(0.07f), kSackTolerance),
                  [](Vertex& v) {
                      v.u0 = v.u1 = 0.5f + 0.5f * v.normal.x;
                      v.v0 = v.v1 = 1.0f - 0.5f * v.position.z;
                  });
    return sleigh;
}

}  // namespace Team
