/*
 * Decides whether a triangle touches a box by scaling the box to a unit cube and running tests
 * from cheap to costly. Each vertex gets a bit code of the planes it lies beyond; a zero face code
 * proves a hit, and a bit shared by all three proves a miss. What remains is settled by cutting
 * the triangle's edges with the cube faces, then the cube's diagonals with the triangle. The box
 * functions turn the 0 for a hit into true.
 */
#include "Scene/TriangleCube.h"

#include <cmath>

namespace {

// Serves both as the slack around zero in SignCode and as the limit below which a diagonal counts
// as parallel to the triangle's plane.
constexpr float kEpsilon = 1e-4f;

int FaceOutcode(const D3DXVECTOR3& p)
{
    // The comparisons are strict, so a point exactly on a face counts as inside. The point (0.7,
    // 0, -0.6) gives 0x21.
    int code = 0;
    if (p.x > 0.5f)
        code |= 0x01;
    if (p.x < -0.5f)
        code |= 0x02;
    if (p.y > 0.5f)
        code |= 0x04;
    if (p.y < -0.5f)
        code |= 0x08;
    if (p.z > 0.5f)
        code |= 0x10;
    if (p.z < -0.5f)
        code |= 0x20;
    return code;
}

// The twelve planes through the cube's edges, at 45 degrees to its faces.
int EdgeBevelOutcode(const D3DXVECTOR3& p)
{
    // An edge such as x = y = 0.5 has the sum 1.0, hence the limit below. The order of the entries
    // is free, but bit i must mean the same plane for all three vertices.
    const float sums[12] = {p.x + p.y,  p.x - p.y,  -p.x + p.y, -p.x - p.y, p.x + p.z,  p.x - p.z,
                            -p.x + p.z, -p.x - p.z, p.y + p.z,  p.y - p.z,  -p.y + p.z, -p.y - p.z};
    int code = 0;
    for (int i = 0; i < 12; ++i)
        if (sums[i] > 1.0f)
            code |= 1 << i;
    return code;
}

// The eight planes through the cube's corners.
int CornerBevelOutcode(const D3DXVECTOR3& p)
{
    const float sums[8] = {p.x + p.y + p.z,  p.x + p.y - p.z,  p.x - p.y + p.z,  p.x - p.y - p.z,
                           -p.x + p.y + p.z, -p.x + p.y - p.z, -p.x - p.y + p.z, -p.x - p.y - p.z};
    int code = 0;
    for (int i = 0; i < 8; ++i)
        if (sums[i] > 1.5f)
            code |= 1 << i;
    return code;
}

// Whether the segment from e to f meets one of the cube faces its outcodes span.
bool SegmentHitsFace(const D3DXVECTOR3& e, const D3DXVECTOR3& f, int spanned)
{
    // Mask is the six face bits without the face's own one, because rounding may put the computed
    // point slightly beyond the very face it lies on.
    struct Face {
        int Bit;
        int Axis;
        float Value;
        int Mask;
    };
    static const Face kFaces[6] = {{0x01, 0, 0.5f, 0x3e}, {0x02, 0, -0.5f, 0x3d},
                                   {0x04, 1, 0.5f, 0x3b}, {0x08, 1, -0.5f, 0x37},
                                   {0x10, 2, 0.5f, 0x2f}, {0x20, 2, -0.5f, 0x1f}};
    const float from[3] = {e.x, e.y, e.z};
    const float to[3] = {f.x, f.y, f.z};
    for (const Face& face : kFaces) {
        if (!(spanned & face.Bit))
            continue;
        // Callers pass the union of two codes that share no bit, so exactly one end lies beyond
        // this face. The divisor is therefore not zero and t falls between 0 and 1: from x = 0.3
        // to 0.9 against 0.5, t is 1/3.
        const float t = (face.Value - from[face.Axis]) / (to[face.Axis] - from[face.Axis]);
        const D3DXVECTOR3 hit = e + (f - e) * t;
        if ((FaceOutcode(hit) & face.Mask) == 0)
            return true;
    }
    return false;
}

// Six sign bits of a cross product, each component counted as both signs within the tolerance.
int SignCode(const D3DXVECTOR3& v)
{
    // A component near zero sets both of its bits, so it can agree with either sign. The vector
    // (0.5, 0, -0.5) gives 0x33.
    const double x = v.x, y = v.y, z = v.z;
    const double epsilon = kEpsilon;
    int code = 0;
    if (x > -epsilon)
        code |= 0x20;
    if (x < epsilon)
        code |= 0x04;
    if (y > -epsilon)
        code |= 0x10;
    if (y < epsilon)
        code |= 0x02;
    if (z > -epsilon)
        code |= 0x08;
    if (z < epsilon)
        code |= 0x01;
    return code;
}

D3DXVECTOR3 CrossOf(const D3DXVECTOR3& u, const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3Cross(&result, &u, &v);
    return result;
}

bool PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                     const D3DXVECTOR3& c)
{
    const float point[3] = {p.x, p.y, p.z};
    const float va[3] = {a.x, a.y, a.z}, vb[3] = {b.x, b.y, b.z}, vc[3] = {c.x, c.y, c.z};
    // The bounding box test comes first because the sign test alone can accept points outside a
    // very thin triangle.
    for (int axis = 0; axis < 3; ++axis) {
        const float high = std::fmax(va[axis], std::fmax(vb[axis], vc[axis]));
        const float low = std::fmin(va[axis], std::fmin(vb[axis], vc[axis]));
        if (point[axis] > high || point[axis] < low)
            return false;
    }
    // For a point inside, the three cross products point the same way, so at least one sign bit
    // survives the AND.
    const int ab = SignCode(CrossOf(a - b, a - p));
    const int bc = SignCode(CrossOf(b - c, b - p));
    const int ca = SignCode(CrossOf(c - a, c - p));
    return (ab & bc & ca) != 0;
}

D3DXVECTOR3 ToUnitCube(const D3DXVECTOR3& v, const float centre[3], const float size[3])
{
    // A negative size, from corners given in the other order, only mirrors that axis, and the cube
    // is symmetric.
    return {(v.x - centre[0]) / size[0], (v.y - centre[1]) / size[1], (v.z - centre[2]) / size[2]};
}

}  // namespace

int TriangleCubeIntersect(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    int codeA = FaceOutcode(a), codeB = FaceOutcode(b), codeC = FaceOutcode(c);
    if (codeA == 0 || codeB == 0 || codeC == 0)
        return 0;
    if (codeA & codeB & codeC)
        return 1;
    // Face codes use bits 0 to 5, edge codes 8 to 19 and corner codes 24 to 31, so they do not
    // overlap. The top corner bit is the sign bit of an int; compare these codes with zero only
    // for equality.
    codeA |= EdgeBevelOutcode(a) << 8;
    codeB |= EdgeBevelOutcode(b) << 8;
    codeC |= EdgeBevelOutcode(c) << 8;
    if (codeA & codeB & codeC)
        return 1;
    codeA |= CornerBevelOutcode(a) << 24;
    codeB |= CornerBevelOutcode(b) << 24;
    codeC |= CornerBevelOutcode(c) << 24;
    if (codeA & codeB & codeC)
        return 1;

    // A pair that shares a bit has both ends beyond one plane, so that edge cannot reach the cube
    // and needs no face test.
    if ((codeA & codeB) == 0 && SegmentHitsFace(a, b, codeA | codeB))
        return 0;
    if ((codeA & codeC) == 0 && SegmentHitsFace(a, c, codeA | codeC))
        return 0;
    if ((codeB & codeC) == 0 && SegmentHitsFace(b, c, codeB | codeC))
        return 0;

    // The triangle's plane against the four cube diagonals (s, ±s, ±s).
    const D3DXVECTOR3 normal = CrossOf(a - b, a - c);
    // With no vertex inside and no edge crossing a face, the cube can only pierce the triangle's
    // interior, and then a diagonal does so too. For the plane x + y + z = 0.6 the first diagonal
    // gives s = 0.6 / 3 = 0.2, inside the cube.
    const float d = D3DXVec3Dot(&normal, &a);
    static const float kSigns[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (const auto& sign : kSigns) {
        const float denominator = normal.x + sign[0] * normal.y + sign[1] * normal.z;
        // A triangle without area has a normal near zero, so it skips all four diagonals and ends
        // as a miss unless an earlier test hit.
        if (std::fabs(denominator) <= kEpsilon)
            continue;
        const float s = d / denominator;
        const D3DXVECTOR3 hit(s, sign[0] * s, sign[1] * s);
        if (std::fabs(s) <= 0.5f && PointInTriangle(hit, a, b, c))
            return 0;
    }
    return 1;
}

bool TriangleIntersectsBox(const D3DXVECTOR3& p, const D3DXVECTOR3& q, const D3DXVECTOR3& a,
                           const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const float centre[3] = {(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
    const float size[3] = {p.x - q.x, p.y - q.y, p.z - q.z};
    return TriangleCubeIntersect(ToUnitCube(a, centre, size), ToUnitCube(b, centre, size),
                                 ToUnitCube(c, centre, size)) == 0;
}

bool TriangleIntersectsBoxRecord(const BoxRecord& box, const TriangleRecord& triangle)
{
    const auto point = [](const float* v) { return D3DXVECTOR3(v[0], v[1], v[2]); };
    const float* v = triangle.Vertices;
    return TriangleIntersectsBox(point(box.Max), point(box.Min), point(v), point(v + 3),
                                 point(v + 6));
}
