#include "Sdf.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace SceneGen {

namespace {

// Cube corners: bit 0 x, bit 1 y, bit 2 z. Each face's corners run counter-clockwise seen from
// outside the cube.
constexpr int kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                              {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};

float SegmentParameter(Vec3 p, Vec3 a, Vec3 b)
{
    const Vec3 ab = b - a;
    const float length2 = Dot(ab, ab);
    return length2 > 0.0f ? Clamp01(Dot(p - a, ab) / length2) : 0.0f;
}

}  // namespace

float SmoothMin(float a, float b, float k)
{
    if (k <= 0.0f)
        return std::min(a, b);
    const float h = std::max(k - std::abs(a - b), 0.0f);
    return std::min(a, b) - h * h / (4.0f * k);
}

float SdfShape::Distance(Vec3 p) const
{
    if (kind == EKind::Capsule) {
        const float t = SegmentParameter(p, a, b);
        return Length(p - Lerp(a, b, t)) - Lerp(radiusA, radiusB, t);
    }
    // A close bound of the ellipsoid's distance: exact on the axes and at the surface.
    const Vec3 d = p - a;
    const Vec3 local{Dot(d, axes.Row(0)), Dot(d, axes.Row(1)), Dot(d, axes.Row(2))};
    const Vec3 q{local.x / radii.x, local.y / radii.y, local.z / radii.z};
    const Vec3 q2{q.x / radii.x, q.y / radii.y, q.z / radii.z};
    const float k0 = Length(q), k1 = Length(q2);
    if (k1 < 1e-9f)
        return -std::min({radii.x, radii.y, radii.z});
    return k0 * (k0 - 1.0f) / k1;
}

void CSdfModel::AddCapsule(Vec3 a, Vec3 b, float radiusA, float radiusB, float blend, int bone,
                           float falloff)
{
    m_Shapes.push_back({.kind = SdfShape::EKind::Capsule,
                        .a = a,
                        .b = b,
                        .radiusA = radiusA,
                        .radiusB = radiusB,
                        .axes = Matrix::Identity(),
                        .radii = {},
                        .blend = blend,
                        .bone = bone,
                        .falloff = falloff});
}

void CSdfModel::AddEllipsoid(Vec3 centre, const Matrix& axes, Vec3 radii, float blend, int bone,
                             float falloff)
{
    m_Shapes.push_back({.kind = SdfShape::EKind::Ellipsoid,
                        .a = centre,
                        .b = centre,
                        .radiusA = 0.0f,
                        .radiusB = 0.0f,
                        .axes = axes,
                        .radii = radii,
                        .blend = blend,
                        .bone = bone,
                        .falloff = falloff});
}

float CSdfModel::Distance(Vec3 p) const
{
    float d = std::numeric_limits<float>::max();
    for (const SdfShape& shape : m_Shapes)
        d = SmoothMin(d, shape.Distance(p), shape.blend);
    return d;
}

Vec3 CSdfModel::Gradient(Vec3 p, float step) const
{
    const float dx = Distance(p + Vec3{step, 0, 0}) - Distance(p - Vec3{step, 0, 0});
    const float dy = Distance(p + Vec3{0, step, 0}) - Distance(p - Vec3{0, step, 0});
    const float dz = Distance(p + Vec3{0, 0, step}) - Distance(p - Vec3{0, 0, step});
    return Vec3{dx, dy, dz} * (0.5f / step);
}

void CSdfModel::AssignWeights(Vertex& vertex) const
{
    struct Influence {
        int bone;
        float distance, falloff;
    };
    std::vector<Influence> bones;
    for (const SdfShape& shape : m_Shapes) {
        const float d = shape.Distance(vertex.position);
        auto it = std::find_if(bones.begin(), bones.end(),
                               [&](const Influence& b) { return b.bone == shape.bone; });
        if (it == bones.end())
            bones.push_back({shape.bone, d, shape.falloff});
        else if (d < it->distance) {
            it->distance = d;
            it->falloff = shape.falloff;
        }
    }
    if (bones.empty())
        throw std::logic_error("weights of a model without shapes");
    float nearest = std::numeric_limits<float>::max();
    for (const Influence& b : bones)
        nearest = std::min(nearest, b.distance);
    std::vector<std::pair<float, int>> weights;
    for (const Influence& b : bones) {
        const float x = 1.0f - (b.distance - nearest) / std::max(b.falloff, 1e-6f);
        if (x > 0.0f)
            weights.push_back({x * x, b.bone});
    }
    // Heaviest first; equal weights by bone index, so the order never depends on the input's.
    std::sort(weights.begin(), weights.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    weights.resize(std::min<size_t>(weights.size(), 4));
    float sum = 0.0f;
    for (const auto& w : weights)
        sum += w.first;
    weights.erase(std::remove_if(weights.begin(), weights.end(),
                                 [&](const auto& w) { return w.first < 0.02f * sum; }),
                  weights.end());
    sum = 0.0f;
    for (const auto& w : weights)
        sum += w.first;
    vertex.weights = {0.0f, 0.0f, 0.0f, 0.0f};
    vertex.bones = {kNoBone, kNoBone, kNoBone, kNoBone};
    float stored = 0.0f;
    for (size_t k = 0; k < weights.size(); ++k) {
        vertex.bones[k] = static_cast<uint8_t>(weights[k].second);
        vertex.weights[k] = k + 1 < weights.size() ? weights[k].first / sum : 1.0f - stored;
        stored += vertex.weights[k];
    }
}

SurfaceMesh CSdfModel::Polygonise(float cell) const
{
    if (m_Shapes.empty() || !(cell > 0.0f))
        throw std::invalid_argument("polygonising needs shapes and a positive cell size");
    Vec3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    for (const SdfShape& shape : m_Shapes) {
        const float r = shape.kind == SdfShape::EKind::Capsule
                            ? std::max(shape.radiusA, shape.radiusB)
                            : std::max({shape.radii.x, shape.radii.y, shape.radii.z});
        for (Vec3 p : {shape.a, shape.kind == SdfShape::EKind::Capsule ? shape.b : shape.a}) {
            low = {std::min(low.x, p.x - r), std::min(low.y, p.y - r), std::min(low.z, p.z - r)};
            high = {std::max(high.x, p.x + r), std::max(high.y, p.y + r),
                    std::max(high.z, p.z + r)};
        }
    }
    const float margin = 2.0f * cell;
    low = low - Vec3{margin, margin, margin};
    const int nx = static_cast<int>(std::ceil((high.x - low.x + margin) / cell)) + 1;
    const int ny = static_cast<int>(std::ceil((high.y - low.y + margin) / cell)) + 1;
    const int nz = static_cast<int>(std::ceil((high.z - low.z + margin) / cell)) + 1;
    auto pointIndex = [&](int x, int y, int z) {
        return (static_cast<size_t>(z) * static_cast<size_t>(ny) + static_cast<size_t>(y)) *
                   static_cast<size_t>(nx) +
               static_cast<size_t>(x);
    };
    auto pointAt = [&](int x, int y, int z) {
        return low + Vec3{static_cast<float>(x) * cell, static_cast<float>(y) * cell,
                          static_cast<float>(z) * cell};
    };
    std::vector<float> values(static_cast<size_t>(nx) * static_cast<size_t>(ny) *
                              static_cast<size_t>(nz));
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                values[pointIndex(x, y, z)] = Distance(pointAt(x, y, z));

    SurfaceMesh mesh;
    std::unordered_map<size_t, uint32_t> edgeVertices;
    const float newtonLimit = 0.5f * cell;
    auto edgeVertex = [&](int x, int y, int z, int cornerA, int cornerB) -> uint32_t {
        const int axis = (cornerA ^ cornerB) == 1 ? 0 : (cornerA ^ cornerB) == 2 ? 1 : 2;
        const int base = std::min(cornerA, cornerB);
        const int bx = x + (base & 1), by = y + ((base >> 1) & 1), bz = z + ((base >> 2) & 1);
        const size_t key = pointIndex(bx, by, bz) * 3 + static_cast<size_t>(axis);
        const auto found = edgeVertices.find(key);
        if (found != edgeVertices.end())
            return found->second;
        const int ex = bx + (axis == 0), ey = by + (axis == 1), ez = bz + (axis == 2);
        const float va = values[pointIndex(bx, by, bz)], vb = values[pointIndex(ex, ey, ez)];
        Vec3 p = Lerp(pointAt(bx, by, bz), pointAt(ex, ey, ez), va / (va - vb));
        const Vec3 start = p;
        for (int step = 0; step < 2; ++step) {
            const Vec3 g = Gradient(p, 0.25f * cell);
            const float g2 = Dot(g, g);
            if (g2 < 1e-12f)
                break;
            const Vec3 moved = p - g * (Distance(p) / g2);
            if (Length(moved - start) > newtonLimit)
                break;
            p = moved;
        }
        mesh.positions.push_back(p);
        mesh.normals.push_back(Normalize(Gradient(p, 0.25f * cell)));
        const uint32_t index = static_cast<uint32_t>(mesh.positions.size() - 1);
        edgeVertices.emplace(key, index);
        return index;
    };

    for (int z = 0; z + 1 < nz; ++z)
        for (int y = 0; y + 1 < ny; ++y)
            for (int x = 0; x + 1 < nx; ++x) {
                float v[8];
                int inside = 0;
                for (int c = 0; c < 8; ++c) {
                    v[c] = values[pointIndex(x + (c & 1), y + ((c >> 1) & 1), z + ((c >> 2) & 1))];
                    inside += v[c] < 0.0f;
                }
                if (inside == 0 || inside == 8)
                    continue;
                // Segments on the faces, each from the edge where a walk round the face
                // (counter-clockwise from outside) enters the solid to where it leaves it.
                // An edge is walked one way by one face and the other way by its neighbour,
                // so the segments chain into closed loops round the cube.
                std::vector<std::pair<int, int>> segments;  // edges as corner pairs a * 8 + b
                bool ambiguous = false;
                for (const auto& face : kFaces) {
                    int edges[4];
                    bool entering[4];
                    int crossings = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int a = face[k], b = face[(k + 1) % 4];
                        if ((v[a] < 0.0f) == (v[b] < 0.0f))
                            continue;
                        edges[crossings] = std::min(a, b) * 8 + std::max(a, b);
                        entering[crossings++] = v[b] < 0.0f;
                    }
                    if (crossings == 2) {
                        const int in = entering[0] ? 0 : 1;
                        segments.push_back({edges[in], edges[1 - in]});
                    } else if (crossings == 4) {
                        // Two solid corners opposite each other: the bilinear saddle decides
                        // whether the solid joins through the face's middle (each segment then
                        // cuts off an outside corner) or not (each cuts off a solid corner).
                        const float q0 = v[face[0]], q1 = v[face[1]], q2 = v[face[2]],
                                    q3 = v[face[3]];
                        const bool joined = (q0 * q2 - q1 * q3) / (q0 + q2 - q1 - q3) < 0.0f;
                        ambiguous = true;
                        for (int i = 0; i < 4; ++i)
                            if (entering[i])
                                segments.push_back({edges[i], edges[(i + (joined ? 3 : 1)) % 4]});
                    }
                }
                // Chain the segments into loops and fan each loop.
                std::vector<bool> used(segments.size(), false);
                for (size_t s = 0; s < segments.size(); ++s) {
                    if (used[s])
                        continue;
                    std::vector<uint32_t> loop;
                    size_t current = s;
                    while (!used[current]) {
                        used[current] = true;
                        const int edge = segments[current].first;
                        loop.push_back(edgeVertex(x, y, z, edge / 8, edge % 8));
                        const int end = segments[current].second;
                        const auto nextSegment =
                            std::find_if(segments.begin(), segments.end(),
                                         [&](const auto& seg) { return seg.first == end; });
                        if (nextSegment == segments.end())
                            throw std::logic_error("marching cubes: an open loop");
                        current = static_cast<size_t>(nextSegment - segments.begin());
                    }
                    if (loop.size() < 3)
                        continue;
                    // The loop already runs counter-clockwise seen from outside, as every
                    // neighbour's does; turning it by the gradient would break that where the
                    // loop is folded, and leave an edge walked twice the same way.
                    if (!ambiguous || loop.size() == 3) {
                        for (size_t i = 1; i + 1 < loop.size(); ++i)
                            mesh.indices.insert(mesh.indices.end(),
                                                {loop[0], loop[i], loop[i + 1]});
                        continue;
                    }
                    // A loop that may cross one face twice: a fan from a corner could lay a
                    // diagonal on that face which the neighbouring cell lays too; fan from the
                    // loop's own centre instead.
                    Vec3 centre{0, 0, 0};
                    for (uint32_t index : loop)
                        centre = centre + mesh.positions[index];
                    centre = centre * (1.0f / static_cast<float>(loop.size()));
                    mesh.positions.push_back(centre);
                    mesh.normals.push_back(Normalize(Gradient(centre, 0.25f * cell)));
                    const uint32_t hub = static_cast<uint32_t>(mesh.positions.size() - 1);
                    for (size_t i = 0; i < loop.size(); ++i)
                        mesh.indices.insert(mesh.indices.end(),
                                            {hub, loop[i], loop[(i + 1) % loop.size()]});
                }
            }
    return mesh;
}

void AppendSurface(CMeshBuilder& mesh, const SurfaceMesh& surface,
                   const std::function<void(Vertex&)>& texture, const CSdfModel* skin)
{
    const size_t base = mesh.GetVertexCount();
    for (size_t i = 0; i < surface.positions.size(); ++i) {
        Vertex vertex;
        vertex.position = surface.positions[i];
        vertex.normal = surface.normals[i];
        texture(vertex);
        if (skin)
            skin->AssignWeights(vertex);
        mesh.AddVertex(vertex);
    }
    for (uint32_t index : surface.indices)
        if (base + index >= kMaxMeshVertices)
            throw std::length_error("surface exceeds 16-bit indices");
    for (size_t t = 0; t < surface.indices.size(); t += 3)
        mesh.AddTriangle(static_cast<uint16_t>(base + surface.indices[t]),
                         static_cast<uint16_t>(base + surface.indices[t + 1]),
                         static_cast<uint16_t>(base + surface.indices[t + 2]));
}

}  // namespace SceneGen
