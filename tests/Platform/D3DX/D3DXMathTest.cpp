// The D3DX maths against values worked out by hand for the cases the engine relies on.
#include "Platform/D3DX/D3DX9.h"
#include "Platform/System/ComObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The tests feed the D3DX maths functions inputs whose results can be derived by hand and compare
// the output element by element. Several go round a loop instead: camera parameters are read back
// out of a projection, a quaternion goes to a matrix and back, and an inverse is multiplied with
// its source. Vectors are rows throughout, so a matrix product applies its factors from left to
// right. The tests share this tolerance and the matrix helper but no state, so they can run in any
// order. The D3DXCoreTest cases at the end cover vertex sizes, result names, index ordering and
// plain buffers.
constexpr float kTolerance = 1e-5f;

// Uses EXPECT rather than ASSERT, so one run reports every element that differs, with its row and
// column. The tolerance is ten times kTolerance because the callers compare products of several
// float matrices, where rounding adds up.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-4f) << "row " << r << " col " << c;
    }
}

TEST(D3DXMathTest, PerspectiveProjectionGivesBackItsParameters)
{
    struct Case {
        float Fov, Aspect, Near, Far;
    };
    for (const Case& c : {Case{D3DX_PI / 4, 4.0f / 3.0f, 1.0f, 1000.0f},
                          Case{1.2f, 16.0f / 9.0f, 0.5f, 20000.0f}}) {
        D3DXMATRIX m;
        // With near n and far f, _33 is f/(f-n) and _43 is -n*f/(f-n). For 1 and 1000 that makes
        // _33 about 1.001001 and _43 about -1.001001, and -1.001001 / -0.001001 gives back 1000.
        D3DXMatrixPerspectiveFovLH(&m, c.Fov, c.Aspect, c.Near, c.Far);
        EXPECT_EQ(m._34, 1.0f);
        EXPECT_EQ(m._44, 0.0f);
        // The recovery the render-state manager and the pack cameras perform.
        const float zf = m._43 / (1.0f - m._33);
        // The tolerance is relative because 1 - _33 subtracts nearly equal numbers. In the second
        // case the difference is about 2.5e-5 while floats near 1 lie 1.2e-7 apart, so rounding
        // alone can shift the far plane by about a quarter of a percent.
        EXPECT_NEAR(zf, c.Far, c.Far * 5e-3f);
        // Far over near is large in the second case, so float precision limits the near plane.
        EXPECT_NEAR((1.0f - 1.0f / m._33) * zf, c.Near, c.Near * 0.02f);
        // _22 is the cotangent of half the vertical angle, and _11 is _22 divided by the aspect
        // ratio.
        EXPECT_NEAR(2.0f * std::atan(1.0f / m._22), c.Fov, kTolerance);
        EXPECT_NEAR(m._22 / m._11, c.Aspect, kTolerance);
    }
    D3DXMATRIX ortho;
    // Here _11 is 2/8, _33 is 1/(11-1) = 0.1 and _43 is -1/(11-1) = -0.1. Near is then 0.1/0.1 = 1
    // and far is 1.1/0.1 = 11.
    D3DXMatrixOrthoLH(&ortho, 8.0f, 4.0f, 1.0f, 11.0f);
    EXPECT_FLOAT_EQ(2.0f / ortho._11, 8.0f);
    EXPECT_FLOAT_EQ(-ortho._43 / ortho._33, 1.0f);
    EXPECT_FLOAT_EQ((1.0f - ortho._43) / ortho._33, 11.0f);
}

TEST(D3DXMathTest, LookAtBuildsALeftHandedView)
{
    const D3DXVECTOR3 eye(10, 0, 0), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The view's z axis is at - eye normalised, (-1,0,0); its x axis is up cross z, (0,0,1); its y
    // axis is (0,1,0). The axes stand in the columns, and the last row holds the negated dot
    // products with the eye, hence the 10.
    ExpectMatrixNear(view, D3DXMATRIX(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 10, 1));
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &at, &view);
    EXPECT_NEAR(p.z, 10.0f, kTolerance) << "the target lies ahead, on +z";
}

TEST(D3DXMathTest, QuaternionFromMatrixCoversEveryBranch)
{
    struct Case {
        D3DXVECTOR3 Axis;
        float Angle;
    };
    // A half turn has w = 0 and a rotation trace of -1, so the quaternion must be found from the
    // largest diagonal element, a different one for each axis. The first and last cases have a
    // positive trace. The axis (1,2,3) is not of unit length, so both builders have to scale it
    // alike.
    const Case cases[] = {{{0, 1, 0}, D3DX_PI / 2},
                          {{1, 0, 0}, D3DX_PI},
                          {{0, 1, 0}, D3DX_PI},
                          {{0, 0, 1}, D3DX_PI},
                          {{1, 2, 3}, 0.7f}};
    for (const Case& c : cases) {
        D3DXQUATERNION expected, actual;
        D3DXQuaternionRotationAxis(&expected, &c.Axis, c.Angle);
        D3DXMATRIX m;
        D3DXMatrixRotationAxis(&m, &c.Axis, c.Angle);
        D3DXQuaternionRotationMatrix(&actual, &m);
        // A quaternion and its negative describe the same rotation, so the result is flipped to
        // the expected side before comparing. The matrix check below needs no such step, as both
        // signs give the same matrix.
        const float sign = (actual.x * expected.x + actual.y * expected.y + actual.z * expected.z +
                            actual.w * expected.w) < 0
                               ? -1.0f
                               : 1.0f;
        EXPECT_NEAR(actual.x * sign, expected.x, 1e-4f);
        EXPECT_NEAR(actual.y * sign, expected.y, 1e-4f);
        EXPECT_NEAR(actual.z * sign, expected.z, 1e-4f);
        EXPECT_NEAR(actual.w * sign, expected.w, 1e-4f);
        D3DXMATRIX back;
        D3DXMatrixRotationQuaternion(&back, &actual);
        ExpectMatrixNear(back, m);
    }
}

TEST(D3DXMathTest, PlaneMovesByTheInverseTranspose)
{
    const D3DXPLANE ground(0, 1, 0, 0);
    D3DXMATRIX lift, inverse, inverseTranspose;
    D3DXMatrixTranslation(&lift, 3, 5, 0);
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &lift), nullptr);
    D3DXMatrixTranspose(&inverseTranspose, &inverse);
    D3DXPLANE moved;
    // The inverse of the lift has (-3,-5,0,1) as its last row, and transposing makes that the last
    // column. The plane y = 0 picks out the second row, (0,1,0,-5), which is the plane y = 5.
    D3DXPlaneTransform(&moved, &ground, &inverseTranspose);
    EXPECT_EQ(moved, D3DXPLANE(0, 1, 0, -5));

    const D3DXVECTOR3 a(0, 2, 0), b(0, 2, 1), c(1, 2, 0);
    D3DXPLANE plane;
    // The normal is (b-a) cross (c-a) = (0,0,1) cross (1,0,0) = (0,1,0). Swapping b and c would
    // turn it round.
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    EXPECT_EQ(plane, D3DXPLANE(0, 1, 0, -2));
}

TEST(D3DXMathTest, InverseUndoesAndSingularMatricesHaveNone)
{
    D3DXMATRIX rotation, scaling, translation;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, -0.4f, 1.1f);
    D3DXMatrixScaling(&scaling, 2, 3, 0.5f);
    D3DXMatrixTranslation(&translation, 7, -2, 4);
    const D3DXMATRIX m = scaling * rotation * translation;
    D3DXMATRIX inverse, identity;
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inverse, &det, &m), nullptr);
    // Rotation and translation have determinant 1, so only the scaling counts: 2 * 3 * 0.5 = 3.
    EXPECT_NEAR(det, 3.0f, 1e-4f);
    D3DXMatrixIdentity(&identity);
    ExpectMatrixNear(m * inverse, identity);
    // Source and destination are the same matrix, so the function must not overwrite elements it
    // still has to read.
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &inverse), nullptr) << "in place";
    ExpectMatrixNear(inverse, m);
    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    // A zero scale on y makes the determinant 0, and the null return is how callers learn that
    // there is no inverse.
    EXPECT_EQ(D3DXMatrixInverse(&inverse, nullptr, &flat), nullptr);
}

TEST(D3DXMathTest, RotationsComposeAsD3DXDefinesThem)
{
    D3DXMATRIX x, y, z, ypr;
    D3DXMatrixRotationX(&x, 0.5f);
    D3DXMatrixRotationY(&y, 0.25f);
    D3DXMatrixRotationZ(&z, -1.0f);
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.25f, 0.5f, -1.0f);
    // The arguments come as yaw, pitch, roll, but the rotations apply as roll about z, pitch about
    // x, then yaw about y.
    ExpectMatrixNear(ypr, z * x * y);
    // Row vectors: the x axis turned a quarter about z becomes the y axis.
    D3DXMatrixRotationZ(&z, D3DX_PI / 2);
    const D3DXVECTOR3 xAxis(1, 0, 0);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &xAxis, &z);
    EXPECT_NEAR(turned.y, 1.0f, kTolerance);
}

TEST(D3DXMathTest, TransformationMatchesItsStepsAndDecomposes)
{
    const D3DXVECTOR3 scaling(2, 2, 1), centre(0.5f, 0.5f, 0), translation(0.1f, 0.2f, 0);
    // Half the angle goes into the sine and cosine, so this is a turn of 0.6 about z.
    const D3DXQUATERNION rotation(0, 0, std::sin(0.3f), std::cos(0.3f));
    D3DXMATRIX m;
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    D3DXMATRIX s, toCentre, r, fromCentre, t;
    D3DXMatrixScaling(&s, 2, 2, 1);
    D3DXMatrixTranslation(&toCentre, -0.5f, -0.5f, 0);
    D3DXMatrixRotationQuaternion(&r, &rotation);
    D3DXMatrixTranslation(&fromCentre, 0.5f, 0.5f, 0);
    D3DXMatrixTranslation(&t, 0.1f, 0.2f, 0);
    // The centre affects only the rotation: scaling comes first, about the origin, and the
    // translation last.
    ExpectMatrixNear(m, s * toCentre * r * fromCentre * t);

    D3DXMATRIX plain;
    // No centre is given this time, so the last row is the translation alone and Decompose can
    // return 0.2 unchanged.
    D3DXMatrixTransformation(&plain, nullptr, nullptr, &scaling, nullptr, &rotation, &translation);
    D3DXVECTOR3 outScale, outTranslation;
    D3DXQUATERNION outRotation;
    ASSERT_EQ(D3DXMatrixDecompose(&outScale, &outRotation, &outTranslation, &plain), D3D_OK);
    EXPECT_NEAR(outScale.x, 2.0f, kTolerance);
    EXPECT_NEAR(outRotation.z, rotation.z, 1e-4f);
    EXPECT_NEAR(outTranslation.y, 0.2f, kTolerance);
}

TEST(D3DXMathTest, SplinesPassThroughTheirKeys)
{
    const D3DXVECTOR3 v0(0, 0, 0), v1(1, 0, 0), v2(2, 1, 0), v3(3, 1, 1), tangent(1, 1, 0);
    D3DXVECTOR3 out;
    // The functions return their output pointer, so the result can be compared directly. At 0 and
    // 1 the weights are exactly 0 or 1, which allows an exact comparison.
    EXPECT_EQ(*D3DXVec3Hermite(&out, &v1, &tangent, &v2, &tangent, 0.0f), v1);
    EXPECT_EQ(*D3DXVec3Hermite(&out, &v1, &tangent, &v2, &tangent, 1.0f), v2);
    EXPECT_EQ(*D3DXVec3CatmullRom(&out, &v0, &v1, &v2, &v3, 0.0f), v1);
    EXPECT_EQ(*D3DXVec3CatmullRom(&out, &v0, &v1, &v2, &v3, 1.0f), v2);
    const D3DXVECTOR3 zero;
    // A vector of zero length has to come back as it is; a division by the length would give NaN,
    // which compares unequal.
    EXPECT_EQ(*D3DXVec3Normalize(&out, &zero), zero);
}

TEST(D3DXMathTest, ColoursConvertLikeD3DX)
{
    const D3DXCOLOR c(0x80FF4000u);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_NEAR(c.a, 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(static_cast<D3DCOLOR>(c), 0x80FF4000u);
    // Channels are clamped and then rounded: 2.0 becomes FF, -1.0 becomes 00, and 0.5 * 255 =
    // 127.5 becomes 80 hex.
    EXPECT_EQ(static_cast<D3DCOLOR>(D3DXCOLOR(2.0f, -1.0f, 0.5f, 1.0f)), 0xFFFF0080u);
}

TEST(D3DXCoreTest, VertexSizesAndResultNames)
{
    // Position takes 12 bytes and colour 4. Texture sets default to two floats, so the third
    // vertex is 12 + 12 + 16 + 8 = 48, and the fourth, with two blend weights, is 12 + 8 + 4 + 8 +
    // 8 + 4 = 44.
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZ | D3DFVF_DIFFUSE), 16u);
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), 28u);
    EXPECT_EQ(
        D3DXGetFVFVertexSize(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0)),
        48u);
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZB2 | D3DFVF_SPECULAR | D3DFVF_TEX3 |
                                   D3DFVF_TEXCOORDSIZE1(2)),
              44u);
    EXPECT_STREQ(DXGetErrorString(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_STREQ(DXGetErrorString(E_OUTOFMEMORY), "E_OUTOFMEMORY");
    EXPECT_STREQ(DXGetErrorString(D3DXERR_INVALIDDATA), "D3DXERR_INVALIDDATA");
    EXPECT_STREQ(DXGetErrorString(0x12345678), "Unknown");
}

TEST(D3DXCoreTest, VerticesAreOrderedByFirstUse)
{
    const WORD indices[6] = {3, 1, 0, 0, 1, 4};
    DWORD faces[2], vertices[6];
    ASSERT_EQ(D3DXOptimizeFaces(indices, 2, 6, FALSE, faces), D3D_OK);
    EXPECT_EQ(faces[1], 1u);
    ASSERT_EQ(D3DXOptimizeVertices(indices, 2, 6, FALSE, vertices), D3D_OK);
    // The table maps old vertex numbers to new ones. First use runs 3, 1, 0, 4, so vertex 3
    // becomes 0 and vertex 0 becomes 2; the unused vertices 2 and 5 follow at the end.
    const DWORD expected[6] = {2, 1, 4, 0, 3, 5};
    EXPECT_TRUE(std::equal(vertices, vertices + 6, expected));
    // Index 4 is out of range when there are only four vertices, so the call is refused.
    EXPECT_EQ(D3DXOptimizeVertices(indices, 2, 4, FALSE, vertices), D3DERR_INVALIDCALL);

    ComPtr<ID3DXBuffer> pBuffer;
    ASSERT_EQ(D3DXCreateBuffer(12, pBuffer.ReleaseAndGetAddressOf()), D3D_OK);
    EXPECT_EQ(pBuffer->GetBufferSize(), 12u);
}

}  // namespace
