#include "Scene/TangentFrames.h"

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace {

// Below this length a normal counts as missing.
constexpr float kMinNormalLength = 1.1920929e-7f;

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR3 CrossOf(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 result;
    D3DXVec3Cross(&result, &a, &b);
    return result;
}

// A unit vector, or zero for a vector too short (or not finite) to have a direction.
D3DXVECTOR3 Direction(const D3DXVECTOR3& v)
{
    const float length = std::sqrt(Dot(v, v));
    if (!(length > kMinNormalLength) || !std::isfinite(length))
        return {0.0f, 0.0f, 0.0f};
    return v * (1.0f / length);
}

D3DXVECTOR3 UsableNormal(const D3DXVECTOR3& normal)
{
    const D3DXVECTOR3 unit = Direction(normal);
    return Dot(unit, unit) > 0.0f ? normal : D3DXVECTOR3(0.0f, 0.0f, 1.0f);
}

// Area-weighted tangent and binormal of one triangle; zero where the texture mapping or the
// triangle is degenerate, which agrees with every neighbour.
struct TriangleFrame {
    D3DXVECTOR3 Tangent;
    D3DXVECTOR3 Binormal;
};

TriangleFrame FrameOf(const TangentFrameVertex& v0, const TangentFrameVertex& v1,
                      const TangentFrameVertex& v2)
{
    const D3DXVECTOR3 e1 = v1.Position - v0.Position;
    const D3DXVECTOR3 e2 = v2.Position - v0.Position;
    const float du1 = v1.TexCoord.x - v0.TexCoord.x, dv1 = v1.TexCoord.y - v0.TexCoord.y;
    const float du2 = v2.TexCoord.x - v0.TexCoord.x, dv2 = v2.TexCoord.y - v0.TexCoord.y;
    const float determinant = du1 * dv2 - du2 * dv1;
    const D3DXVECTOR3 areaNormal = CrossOf(e1, e2);
    const float area = 0.5f * std::sqrt(Dot(areaNormal, areaNormal));
    if (determinant == 0.0f || !std::isfinite(area))
        return {};
    const D3DXVECTOR3 tangent = Direction((e1 * dv2 - e2 * dv1) * (1.0f / determinant));
    const D3DXVECTOR3 binormal = Direction((e2 * du1 - e1 * du2) * (1.0f / determinant));
    return {tangent * area, binormal * area};
}

// Positions compare by their bits, so NaN positions still form (lone) keys.
using PositionKey = std::tuple<uint32_t, uint32_t, uint32_t>;

PositionKey KeyOf(const D3DXVECTOR3& p)
{
    uint32_t bits[3];
    std::memcpy(bits, &p.x, 4);
    std::memcpy(bits + 1, &p.y, 4);
    std::memcpy(bits + 2, &p.z, 4);
    return {bits[0], bits[1], bits[2]};
}

// A tangent and binormal for the normal: the sums with their normal part removed, or any pair
// perpendicular to the normal where the sums give no direction.
TangentFrameOutput Orthogonalise(const D3DXVECTOR3& normal, const D3DXVECTOR3& tangentSum,
                                 const D3DXVECTOR3& binormalSum)
{
    const D3DXVECTOR3 n = Direction(normal);
    D3DXVECTOR3 tangent = Direction(tangentSum - n * Dot(n, tangentSum));
    D3DXVECTOR3 binormal = Direction(binormalSum - n * Dot(n, binormalSum));
    if (Dot(tangent, tangent) == 0.0f) {
        const D3DXVECTOR3 axis =
            std::fabs(n.x) < 0.9f ? D3DXVECTOR3(1.0f, 0.0f, 0.0f) : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        tangent = Direction(axis - n * Dot(n, axis));
    }
    if (Dot(binormal, binormal) == 0.0f)
        binormal = CrossOf(n, tangent);
    return {normal, tangent, binormal};
}

}  // namespace

TangentFrames ComputeTangentFrames(const std::vector<TangentFrameVertex>& vertices,
                                   const std::vector<uint32_t>& indices)
{
    const size_t triangleCount = indices.size() / 3;
    std::vector<TriangleFrame> triangleFrames(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t)
        triangleFrames[t] = FrameOf(vertices[indices[3 * t]], vertices[indices[3 * t + 1]],
                                    vertices[indices[3 * t + 2]]);

    // Corners at one position fall into clusters of agreeing frames, in triangle order.
    struct Cluster {
        D3DXVECTOR3 TangentSum;
        D3DXVECTOR3 BinormalSum;
    };
    std::map<PositionKey, std::vector<size_t>> clustersAt;
    std::vector<Cluster> clusters;
    std::vector<size_t> cornerCluster(triangleCount * 3);
    for (size_t corner = 0; corner < triangleCount * 3; ++corner) {
        const TriangleFrame& frame = triangleFrames[corner / 3];
        std::vector<size_t>& here = clustersAt[KeyOf(vertices[indices[corner]].Position)];
        size_t chosen = clusters.size();
        for (size_t c : here)
            if (Dot(clusters[c].TangentSum, frame.Tangent) >= 0.0f &&
                Dot(clusters[c].BinormalSum, frame.Binormal) >= 0.0f) {
                chosen = c;
                break;
            }
        if (chosen == clusters.size()) {
            clusters.push_back({});
            here.push_back(chosen);
        }
        clusters[chosen].TangentSum += frame.Tangent;
        clusters[chosen].BinormalSum += frame.Binormal;
        cornerCluster[corner] = chosen;
    }

    // A source vertex keeps its place for the first cluster it meets; other clusters split it.
    TangentFrames result;
    const size_t none = clusters.size();
    std::map<std::pair<uint32_t, size_t>, uint32_t> splits;
    std::vector<size_t> outputCluster(vertices.size(), none);
    result.SourceVertex.resize(vertices.size());
    for (uint32_t v = 0; v < vertices.size(); ++v)
        result.SourceVertex[v] = v;
    result.Indices.resize(triangleCount * 3);
    for (size_t corner = 0; corner < triangleCount * 3; ++corner) {
        const uint32_t source = indices[corner];
        const size_t cluster = cornerCluster[corner];
        if (outputCluster[source] == none || outputCluster[source] == cluster) {
            outputCluster[source] = cluster;
            result.Indices[corner] = source;
            continue;
        }
        auto [it, added] = splits.try_emplace({source, cluster},
                                              static_cast<uint32_t>(result.SourceVertex.size()));
        if (added) {
            result.SourceVertex.push_back(source);
            outputCluster.push_back(cluster);
        }
        result.Indices[corner] = it->second;
    }

    result.Vertices.resize(result.SourceVertex.size());
    const Cluster unused{};
    for (size_t v = 0; v < result.SourceVertex.size(); ++v) {
        const D3DXVECTOR3 normal = UsableNormal(vertices[result.SourceVertex[v]].Normal);
        const Cluster& cluster = outputCluster[v] == none ? unused : clusters[outputCluster[v]];
        result.Vertices[v] = Orthogonalise(normal, cluster.TangentSum, cluster.BinormalSum);
    }
    return result;
}
