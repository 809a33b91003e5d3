// Small vector and matrix helpers for the content generators: z-up, right-handed world,
// Direct3D row-vector matrices (a point is a row, multiplied from the left; translation in the
// last row). Does not: hold anything the engine reads at run time.
#pragma once

#include <array>
#include <cmath>

namespace SceneGen {

inline constexpr float kPi = 3.14159265358979f;

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline Vec3 Lerp(Vec3 a, Vec3 b, float t)
{
    return a + (b - a) * t;
}
inline float Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(Vec3 a)
{
    return std::sqrt(Dot(a, a));
}
inline Vec3 Normalize(Vec3 a)
{
    const float length = Length(a);
    return length > 0.0f ? a * (1.0f / length) : Vec3{0.0f, 0.0f, 1.0f};
}
inline float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}
inline float Clamp01(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}
inline float SmoothStep(float edge0, float edge1, float x)
{
    const float t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}
// The point at t in [0, 1] of the Catmull-Rom span from p1 to p2, p0 and p3 its neighbours.
template <typename T>
T CatmullRom(T p0, T p1, T p2, T p3, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

// A 4x4 matrix in Direct3D memory order (_11, _12, ... _44).
struct Matrix {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix Identity() { return {}; }
    static Matrix Translation(Vec3 t)
    {
        Matrix r;
        r.m[12] = t.x;
        r.m[13] = t.y;
        r.m[14] = t.z;
        return r;
    }
    // Rotation about +z, counter-clockwise seen from above.
    static Matrix RotationZ(float angle)
    {
        Matrix r;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        r.m[0] = c;
        r.m[1] = s;
        r.m[4] = -s;
        r.m[5] = c;
        return r;
    }
    // Rotation by `angle` about a unit axis, counter-clockwise looking down the axis.
    static Matrix Rotation(Vec3 axis, float angle)
    {
        const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
        const Vec3 a = Normalize(axis);
        return FromAxes({t * a.x * a.x + c, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y},
                        {t * a.x * a.y - s * a.z, t * a.y * a.y + c, t * a.y * a.z + s * a.x},
                        {t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, t * a.z * a.z + c},
                        {0, 0, 0});
    }
    // The frame whose rows are the local axes and the origin: x, y, z, then the position.
    static Matrix FromAxes(Vec3 x, Vec3 y, Vec3 z, Vec3 origin)
    {
        return {{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, origin.x, origin.y, origin.z,
                 1}};
    }
    // A camera's world transform: it looks along its local -z with its local y up.
    static Matrix LookAt(Vec3 eye, Vec3 target)
    {
        const Vec3 forward = Normalize(target - eye);
        const Vec3 right = Normalize(Cross(forward, Vec3{0, 0, 1}));
        const Vec3 up = Cross(right, forward);
        return FromAxes(right, up, forward * -1.0f, eye);
    }
    // Left-handed Direct3D perspective projection.
    static Matrix PerspectiveFov(float fovY, float aspect, float zNear, float zFar)
    {
        const float yScale = 1.0f / std::tan(fovY * 0.5f);
        Matrix r;
        r.m = {yScale / aspect,
               0,
               0,
               0,
               0,
               yScale,
               0,
               0,
               0,
               0,
               zFar / (zFar - zNear),
               1,
               0,
               0,
               -zNear * zFar / (zFar - zNear),
               0};
        return r;
    }

    Vec3 Row(int row) const { return {m[row * 4], m[row * 4 + 1], m[row * 4 + 2]}; }
    Vec3 GetTranslation() const { return Row(3); }
    // The inverse of a rotation-and-translation frame.
    Matrix RigidInverse() const
    {
        const Vec3 x = Row(0), y = Row(1), z = Row(2), t = Row(3);
        return FromAxes({x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z},
                        {-Dot(t, x), -Dot(t, y), -Dot(t, z)});
    }

    Vec3 TransformPoint(Vec3 p) const
    {
        return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
                p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
    }
    Vec3 TransformNormal(Vec3 n) const
    {
        return Normalize({n.x * m[0] + n.y * m[4] + n.z * m[8],
                          n.x * m[1] + n.y * m[5] + n.z * m[9],
                          n.x * m[2] + n.y * m[6] + n.z * m[10]});
    }
};

// a then b (row vectors: a * b).
inline Matrix operator*(const Matrix& a, const Matrix& b)
{
    Matrix r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row * 4 + k] * b.m[k * 4 + col];
            r.m[row * 4 + col] = sum;
        }
    return r;
}

}  // namespace SceneGen
