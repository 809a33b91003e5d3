#include "Simplify.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace SceneGen {

namespace {

// A sum of plane quadrics, upper triangle: a², ab, ac, ad, b², bc, bd, c², cd, d².
using Quadric = std::array<double, 10>;

Quadric PlaneQuadric(Vec3 normal, Vec3 point)
{
    const double a = normal.x, b = normal.y, c = normal.z, d = -Dot(normal, point);
    return {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
}

void Add(Quadric& sum, const Quadric& q)
{
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] += q[i];
}

// The sum of squared distances from p to the planes.
double Error(const Quadric& q, Vec3 p)
{
    const double x = p.x, y = p.y, z = p.z;
    return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y +
           2 * q[5] * y * z + 2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
}

// Below this a triangle has no direction of its own.
constexpr float kTinyArea = 1e-12f;
// A triangle a collapse leaves may turn at most 60 degrees from the field's normals at its
// corners: further, and the outline and the shading would no longer match.
constexpr float kMinFacing = 0.5f;

class CCollapser {
public:
    explicit CCollapser(const SurfaceMesh& surface)
        : m_Surface(surface), m_Quadrics(surface.positions.size()),
          m_Faces(surface.positions.size())
    {
        for (size_t t = 0; t + 2 < surface.indices.size(); t += 3) {
            const std::array<uint32_t, 3> triangle{surface.indices[t], surface.indices[t + 1],
                                                   surface.indices[t + 2]};
            const uint32_t index = static_cast<uint32_t>(m_Triangles.size());
            m_Triangles.push_back(triangle);
            m_Alive.push_back(true);
            const Vec3 normal = FaceNormal(triangle);
            const float length = Length(normal);
            for (uint32_t v : triangle) {
                m_Faces[v].push_back(index);
                if (length > kTinyArea)
                    Add(m_Quadrics[v],
                        PlaneQuadric(normal * (1.0f / length), surface.positions[triangle[0]]));
            }
        }
    }

    // One round: every edge's collapse within the tolerance, cheapest first, each vertex
    // taking part once; how many were made.
    size_t Round(double limit)
    {
        std::vector<std::tuple<double, uint32_t, uint32_t>> candidates;
        for (size_t f = 0; f < m_Triangles.size(); ++f) {
            if (!m_Alive[f])
                continue;
            // Each edge is walked once each way by its two triangles: every direction once.
            for (int k = 0; k < 3; ++k) {
                const uint32_t from = m_Triangles[f][static_cast<size_t>(k)];
                const uint32_t to = m_Triangles[f][static_cast<size_t>((k + 1) % 3)];
                Quadric sum = m_Quadrics[from];
                Add(sum, m_Quadrics[to]);
                const double cost = Error(sum, m_Surface.positions[to]);
                if (cost <= limit)
                    candidates.emplace_back(cost, from, to);
            }
        }
        std::sort(candidates.begin(), candidates.end());
        std::vector<bool> touched(m_Surface.positions.size(), false);
        size_t made = 0;
        for (const auto& [cost, from, to] : candidates) {
            if (touched[from] || touched[to] || !CanCollapse(from, to))
                continue;
            for (uint32_t v : Neighbours(from))
                touched[v] = true;
            touched[from] = true;
            Collapse(from, to);
            ++made;
        }
        return made;
    }

    SurfaceMesh Result() const
    {
        SurfaceMesh result;
        std::vector<uint32_t> remap(m_Surface.positions.size(), 0);
        for (size_t v = 0; v < m_Surface.positions.size(); ++v) {
            if (LiveFaces(static_cast<uint32_t>(v)).empty())
                continue;
            remap[v] = static_cast<uint32_t>(result.positions.size());
            result.positions.push_back(m_Surface.positions[v]);
            result.normals.push_back(m_Surface.normals[v]);
        }
        for (size_t f = 0; f < m_Triangles.size(); ++f)
            if (m_Alive[f])
                for (uint32_t v : m_Triangles[f])
                    result.indices.push_back(remap[v]);
        return result;
    }

private:
    Vec3 FaceNormal(const std::array<uint32_t, 3>& t) const
    {
        const Vec3 a = m_Surface.positions[t[0]];
        return Cross(m_Surface.positions[t[1]] - a, m_Surface.positions[t[2]] - a);
    }

    std::vector<uint32_t> LiveFaces(uint32_t v) const
    {
        std::vector<uint32_t> faces;
        for (uint32_t f : m_Faces[v])
            if (m_Alive[f])
                faces.push_back(f);
        return faces;
    }

    std::vector<uint32_t> Neighbours(uint32_t v) const
    {
        std::vector<uint32_t> around;
        for (uint32_t f : LiveFaces(v))
            for (uint32_t w : m_Triangles[f])
                if (w != v)
                    around.push_back(w);
        std::sort(around.begin(), around.end());
        around.erase(std::unique(around.begin(), around.end()), around.end());
        return around;
    }

    bool CanCollapse(uint32_t from, uint32_t to) const
    {
        // The edge between two triangles, and no other vertex next to both ends: otherwise
        // the collapse would pinch the surface or stack two triangles on each other.
        std::vector<uint32_t> opposite;
        for (uint32_t f : LiveFaces(from)) {
            const auto& t = m_Triangles[f];
            if (std::find(t.begin(), t.end(), to) == t.end())
                continue;
            for (uint32_t w : t)
                if (w != from && w != to)
                    opposite.push_back(w);
        }
        if (opposite.size() != 2)
            return false;
        std::sort(opposite.begin(), opposite.end());
        const std::vector<uint32_t> a = Neighbours(from), b = Neighbours(to);
        std::vector<uint32_t> common;
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
        if (common != opposite)
            return false;
        // Every triangle that moves stays turned the way the field's normals point.
        for (uint32_t f : LiveFaces(from)) {
            std::array<uint32_t, 3> t = m_Triangles[f];
            if (std::find(t.begin(), t.end(), to) != t.end())
                continue;
            std::replace(t.begin(), t.end(), from, to);
            const Vec3 normal = FaceNormal(t);
            const float length = Length(normal);
            if (length <= kTinyArea)
                return false;
            const Vec3 field = Normalize(m_Surface.normals[t[0]] + m_Surface.normals[t[1]] +
                                         m_Surface.normals[t[2]]);
            if (Dot(normal, field) < kMinFacing * length)
                return false;
        }
        return true;
    }

    void Collapse(uint32_t from, uint32_t to)
    {
        for (uint32_t f : LiveFaces(from)) {
            auto& t = m_Triangles[f];
            if (std::find(t.begin(), t.end(), to) != t.end()) {
                m_Alive[f] = false;
                continue;
            }
            std::replace(t.begin(), t.end(), from, to);
            m_Faces[to].push_back(f);
        }
        m_Faces[from].clear();
        Add(m_Quadrics[to], m_Quadrics[from]);
    }

    const SurfaceMesh& m_Surface;
    std::vector<Quadric> m_Quadrics;
    std::vector<std::vector<uint32_t>> m_Faces;  // per vertex, dead ones included
    std::vector<std::array<uint32_t, 3>> m_Triangles;
    std::vector<bool> m_Alive;
};

}  // namespace

SurfaceMesh SimplifySurface(const SurfaceMesh& surface, float tolerance)
{
    CCollapser collapser(surface);
    const double limit = static_cast<double>(tolerance) * static_cast<double>(tolerance);
    while (collapser.Round(limit) > 0) {
    }
    return collapser.Result();
}

}  // namespace SceneGen
