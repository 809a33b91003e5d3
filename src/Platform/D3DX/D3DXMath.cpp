#include "Platform/D3DX/D3DXMath.h"

#include "Platform/Direct3D/ColorConversion.h"

#include <cmath>

// ---- Types --------------------------------------------------------------------------------------

D3DXVECTOR3& D3DXVECTOR3::operator+=(const D3DXVECTOR3& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

D3DXVECTOR3& D3DXVECTOR3::operator-=(const D3DXVECTOR3& v)
{
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
}

D3DXVECTOR3& D3DXVECTOR3::operator*=(float f)
{
    x *= f;
    y *= f;
    z *= f;
    return *this;
}

D3DXVECTOR3& D3DXVECTOR3::operator/=(float f)
{
    const float inv = 1.0f / f;
    return *this *= inv;
}

D3DXVECTOR3 D3DXVECTOR3::operator/(float f) const
{
    const float inv = 1.0f / f;
    return {x * inv, y * inv, z * inv};
}

D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23,
                       float f24, float f31, float f32, float f33, float f34, float f41, float f42,
                       float f43, float f44)
    : D3DMATRIX{}
{
    _11 = f11, _12 = f12, _13 = f13, _14 = f14;
    _21 = f21, _22 = f22, _23 = f23, _24 = f24;
    _31 = f31, _32 = f32, _33 = f33, _34 = f34;
    _41 = f41, _42 = f42, _43 = f43, _44 = f44;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other)
{
    D3DXMatrixMultiply(this, this, &other);
    return *this;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const
{
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, this, &other);
    return out;
}

bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (m[r][c] != other.m[r][c])
                return false;
        }
    }
    return true;
}

D3DXCOLOR::D3DXCOLOR(D3DCOLOR argb)
{
    float rgba[4];
    D3DColorToFloats(argb, rgba);
    r = rgba[0];
    g = rgba[1];
    b = rgba[2];
    a = rgba[3];
}

D3DXCOLOR::operator D3DCOLOR() const
{
    return FloatsToD3DColor(r, g, b, a);
}

// ---- Vectors ------------------------------------------------------------------------------------

float D3DXVec3Length(const D3DXVECTOR3* pV)
{
    return std::sqrt(D3DXVec3LengthSq(pV));
}

float D3DXVec3LengthSq(const D3DXVECTOR3* pV)
{
    return pV->x * pV->x + pV->y * pV->y + pV->z * pV->z;
}

float D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    const D3DXVECTOR3 v(pV1->y * pV2->z - pV1->z * pV2->y, pV1->z * pV2->x - pV1->x * pV2->z,
                        pV1->x * pV2->y - pV1->y * pV2->x);
    *pOut = v;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV)
{
    const float length = D3DXVec3Length(pV);
    if (length == 0.0f)
        *pOut = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    else
        *pOut = D3DXVECTOR3(pV->x / length, pV->y / length, pV->z / length);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
                          float s)
{
    *pOut = D3DXVECTOR3(pV1->x + s * (pV2->x - pV1->x), pV1->y + s * (pV2->y - pV1->y),
                        pV1->z + s * (pV2->z - pV1->z));
    return pOut;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 v(pV->x, pV->y, pV->z, 1.0f);
    return D3DXVec4Transform(pOut, &v, pM);
}

D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pT1,
                             const D3DXVECTOR3* pV2, const D3DXVECTOR3* pT2, float s)
{
    const float s2 = s * s, s3 = s2 * s;
    const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h2 = s3 - 2.0f * s2 + s;
    const float h3 = -2.0f * s3 + 3.0f * s2;
    const float h4 = s3 - s2;
    *pOut = D3DXVECTOR3(h1 * pV1->x + h2 * pT1->x + h3 * pV2->x + h4 * pT2->x,
                        h1 * pV1->y + h2 * pT1->y + h3 * pV2->y + h4 * pT2->y,
                        h1 * pV1->z + h2 * pT1->z + h3 * pV2->z + h4 * pT2->z);
    return pOut;
}

D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV0, const D3DXVECTOR3* pV1,
                                const D3DXVECTOR3* pV2, const D3DXVECTOR3* pV3, float s)
{
    const float s2 = s * s, s3 = s2 * s;
    auto component = [&](float p0, float p1, float p2, float p3) {
        return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                       (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
    };
    *pOut = D3DXVECTOR3(component(pV0->x, pV1->x, pV2->x, pV3->x),
                        component(pV0->y, pV1->y, pV2->y, pV3->y),
                        component(pV0->z, pV1->z, pV2->z, pV3->z));
    return pOut;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM)
{
    const float x = pV->x, y = pV->y, z = pV->z, w = pV->w;
    *pOut = D3DXVECTOR4(x * pM->_11 + y * pM->_21 + z * pM->_31 + w * pM->_41,
                        x * pM->_12 + y * pM->_22 + z * pM->_32 + w * pM->_42,
                        x * pM->_13 + y * pM->_23 + z * pM->_33 + w * pM->_43,
                        x * pM->_14 + y * pM->_24 + z * pM->_34 + w * pM->_44);
    return pOut;
}

// ---- Matrices -----------------------------------------------------------------------------------

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut)
{
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

bool D3DXMatrixIsIdentity(const D3DXMATRIX* pM)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (pM->m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
        }
    }
    return true;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    D3DXMATRIX out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.m[r][c] = pM1->m[r][0] * pM2->m[0][c] + pM1->m[r][1] * pM2->m[1][c] +
                          pM1->m[r][2] * pM2->m[2][c] + pM1->m[r][3] * pM2->m[3][c];
        }
    }
    *pOut = out;
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM)
{
    D3DXMATRIX out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = pM->m[c][r];
    }
    *pOut = out;
    return pOut;
}

namespace {

// The 2x2 minors of the lower two rows and of the upper two rows, from which both the
// determinant and the adjugate follow (Laplace expansion by complementary minors).
struct MatrixMinors {
    float s[6];
    float c[6];
};

MatrixMinors ComputeMinors(const D3DXMATRIX& m)
{
    MatrixMinors k;
    k.s[0] = m._11 * m._22 - m._21 * m._12;
    k.s[1] = m._11 * m._23 - m._21 * m._13;
    k.s[2] = m._11 * m._24 - m._21 * m._14;
    k.s[3] = m._12 * m._23 - m._22 * m._13;
    k.s[4] = m._12 * m._24 - m._22 * m._14;
    k.s[5] = m._13 * m._24 - m._23 * m._14;
    k.c[5] = m._33 * m._44 - m._43 * m._34;
    k.c[4] = m._32 * m._44 - m._42 * m._34;
    k.c[3] = m._32 * m._43 - m._42 * m._33;
    k.c[2] = m._31 * m._44 - m._41 * m._34;
    k.c[1] = m._31 * m._43 - m._41 * m._33;
    k.c[0] = m._31 * m._42 - m._41 * m._32;
    return k;
}

float DeterminantFromMinors(const MatrixMinors& k)
{
    return k.s[0] * k.c[5] - k.s[1] * k.c[4] + k.s[2] * k.c[3] + k.s[3] * k.c[2] - k.s[4] * k.c[1] +
           k.s[5] * k.c[0];
}

}  // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* pM)
{
    return DeterminantFromMinors(ComputeMinors(*pM));
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM)
{
    const D3DXMATRIX& m = *pM;
    const MatrixMinors k = ComputeMinors(m);
    const float det = DeterminantFromMinors(k);
    if (pDeterminant)
        *pDeterminant = det;
    if (det == 0.0f || !std::isfinite(det))
        return nullptr;
    const float inv = 1.0f / det;
    const float* s = k.s;
    const float* c = k.c;
    D3DXMATRIX out;
    out._11 = (m._22 * c[5] - m._23 * c[4] + m._24 * c[3]) * inv;
    out._12 = (-m._12 * c[5] + m._13 * c[4] - m._14 * c[3]) * inv;
    out._13 = (m._42 * s[5] - m._43 * s[4] + m._44 * s[3]) * inv;
    out._14 = (-m._32 * s[5] + m._33 * s[4] - m._34 * s[3]) * inv;
    out._21 = (-m._21 * c[5] + m._23 * c[2] - m._24 * c[1]) * inv;
    out._22 = (m._11 * c[5] - m._13 * c[2] + m._14 * c[1]) * inv;
    out._23 = (-m._41 * s[5] + m._43 * s[2] - m._44 * s[1]) * inv;
    out._24 = (m._31 * s[5] - m._33 * s[2] + m._34 * s[1]) * inv;
    out._31 = (m._21 * c[4] - m._22 * c[2] + m._24 * c[0]) * inv;
    out._32 = (-m._11 * c[4] + m._12 * c[2] - m._14 * c[0]) * inv;
    out._33 = (m._41 * s[4] - m._42 * s[2] + m._44 * s[0]) * inv;
    out._34 = (-m._31 * s[4] + m._32 * s[2] - m._34 * s[0]) * inv;
    out._41 = (-m._21 * c[3] + m._22 * c[1] - m._23 * c[0]) * inv;
    out._42 = (m._11 * c[3] - m._12 * c[1] + m._13 * c[0]) * inv;
    out._43 = (-m._41 * s[3] + m._42 * s[1] - m._43 * s[0]) * inv;
    out._44 = (m._31 * s[3] - m._32 * s[1] + m._33 * s[0]) * inv;
    *pOut = out;
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z)
{
    D3DXMatrixIdentity(pOut);
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz)
{
    D3DXMatrixIdentity(pOut);
    pOut->_11 = sx;
    pOut->_22 = sy;
    pOut->_33 = sz;
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    D3DXMatrixIdentity(pOut);
    pOut->_22 = c;
    pOut->_23 = s;
    pOut->_32 = -s;
    pOut->_33 = c;
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    D3DXMatrixIdentity(pOut);
    pOut->_11 = c;
    pOut->_13 = -s;
    pOut->_31 = s;
    pOut->_33 = c;
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    D3DXMatrixIdentity(pOut);
    pOut->_11 = c;
    pOut->_12 = s;
    pOut->_21 = -s;
    pOut->_22 = c;
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, float angle)
{
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pV);
    const float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
    D3DXMatrixIdentity(pOut);
    pOut->_11 = t * v.x * v.x + c;
    pOut->_12 = t * v.x * v.y + s * v.z;
    pOut->_13 = t * v.x * v.z - s * v.y;
    pOut->_21 = t * v.y * v.x - s * v.z;
    pOut->_22 = t * v.y * v.y + c;
    pOut->_23 = t * v.y * v.z + s * v.x;
    pOut->_31 = t * v.z * v.x + s * v.y;
    pOut->_32 = t * v.z * v.y - s * v.x;
    pOut->_33 = t * v.z * v.z + c;
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ)
{
    const float x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
    D3DXMatrixIdentity(pOut);
    pOut->_11 = 1.0f - 2.0f * (y * y + z * z);
    pOut->_12 = 2.0f * (x * y + z * w);
    pOut->_13 = 2.0f * (x * z - y * w);
    pOut->_21 = 2.0f * (x * y - z * w);
    pOut->_22 = 1.0f - 2.0f * (x * x + z * z);
    pOut->_23 = 2.0f * (y * z + x * w);
    pOut->_31 = 2.0f * (x * z + y * w);
    pOut->_32 = 2.0f * (y * z - x * w);
    pOut->_33 = 1.0f - 2.0f * (x * x + y * y);
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, float yaw, float pitch, float roll)
{
    D3DXMATRIX rollM, pitchM, yawM;
    D3DXMatrixRotationZ(&rollM, roll);
    D3DXMatrixRotationX(&pitchM, pitch);
    D3DXMatrixRotationY(&yawM, yaw);
    D3DXMatrixMultiply(pOut, &rollM, &pitchM);
    return D3DXMatrixMultiply(pOut, pOut, &yawM);
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp)
{
    D3DXVECTOR3 zAxis = *pAt - *pEye;
    D3DXVec3Normalize(&zAxis, &zAxis);
    D3DXVECTOR3 xAxis;
    D3DXVec3Cross(&xAxis, pUp, &zAxis);
    D3DXVec3Normalize(&xAxis, &xAxis);
    D3DXVECTOR3 yAxis;
    D3DXVec3Cross(&yAxis, &zAxis, &xAxis);
    *pOut = D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0.0f, xAxis.y, yAxis.y, zAxis.y, 0.0f, xAxis.z,
                       yAxis.z, zAxis.z, 0.0f, -D3DXVec3Dot(&xAxis, pEye),
                       -D3DXVec3Dot(&yAxis, pEye), -D3DXVec3Dot(&zAxis, pEye), 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float aspect, float zn,
                                       float zf)
{
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / aspect;
    *pOut = D3DXMATRIX();
    pOut->_11 = xScale;
    pOut->_22 = yScale;
    pOut->_33 = zf / (zf - zn);
    pOut->_34 = 1.0f;
    pOut->_43 = -zn * zf / (zf - zn);
    return pOut;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf)
{
    D3DXMatrixIdentity(pOut);
    pOut->_11 = 2.0f / w;
    pOut->_22 = 2.0f / h;
    pOut->_33 = 1.0f / (zf - zn);
    pOut->_43 = zn / (zn - zf);
    return pOut;
}

D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* pOut, const D3DXPLANE* pPlane)
{
    D3DXPLANE p;
    D3DXPlaneNormalize(&p, pPlane);
    *pOut = D3DXMATRIX(1.0f - 2.0f * p.a * p.a, -2.0f * p.b * p.a, -2.0f * p.c * p.a, 0.0f,
                       -2.0f * p.a * p.b, 1.0f - 2.0f * p.b * p.b, -2.0f * p.c * p.b, 0.0f,
                       -2.0f * p.a * p.c, -2.0f * p.b * p.c, 1.0f - 2.0f * p.c * p.c, 0.0f,
                       -2.0f * p.a * p.d, -2.0f * p.b * p.d, -2.0f * p.c * p.d, 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* pOut, const D3DXVECTOR3* pScalingCenter,
                                     const D3DXQUATERNION* pScalingRotation,
                                     const D3DXVECTOR3* pScaling,
                                     const D3DXVECTOR3* pRotationCenter,
                                     const D3DXQUATERNION* pRotation,
                                     const D3DXVECTOR3* pTranslation)
{
    // M = Tsc^-1 * Rsr^-1 * S * Rsr * Tsc * Trc^-1 * R * Trc * T
    const D3DXVECTOR3 sc = pScalingCenter ? *pScalingCenter : D3DXVECTOR3();
    const D3DXVECTOR3 rc = pRotationCenter ? *pRotationCenter : D3DXVECTOR3();
    D3DXMATRIX m, step;
    D3DXMatrixTranslation(&m, -sc.x, -sc.y, -sc.z);
    if (pScalingRotation) {
        D3DXMATRIX rotation;
        D3DXMatrixRotationQuaternion(&rotation, pScalingRotation);
        D3DXMatrixTranspose(&step, &rotation);  // the inverse of a rotation
        m *= step;
    }
    if (pScaling)
        m *= *D3DXMatrixScaling(&step, pScaling->x, pScaling->y, pScaling->z);
    if (pScalingRotation)
        m *= *D3DXMatrixRotationQuaternion(&step, pScalingRotation);
    m *= *D3DXMatrixTranslation(&step, sc.x - rc.x, sc.y - rc.y, sc.z - rc.z);
    if (pRotation)
        m *= *D3DXMatrixRotationQuaternion(&step, pRotation);
    m *= *D3DXMatrixTranslation(&step, rc.x, rc.y, rc.z);
    if (pTranslation)
        m *= *D3DXMatrixTranslation(&step, pTranslation->x, pTranslation->y, pTranslation->z);
    *pOut = m;
    return pOut;
}

HRESULT D3DXMatrixDecompose(D3DXVECTOR3* pOutScale, D3DXQUATERNION* pOutRotation,
                            D3DXVECTOR3* pOutTranslation, const D3DXMATRIX* pM)
{
    const D3DXVECTOR3 rows[3] = {
        {pM->_11, pM->_12, pM->_13}, {pM->_21, pM->_22, pM->_23}, {pM->_31, pM->_32, pM->_33}};
    const D3DXVECTOR3 scale(D3DXVec3Length(&rows[0]), D3DXVec3Length(&rows[1]),
                            D3DXVec3Length(&rows[2]));
    *pOutTranslation = D3DXVECTOR3(pM->_41, pM->_42, pM->_43);
    *pOutScale = scale;
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f)
        return D3DERR_INVALIDCALL;
    D3DXMATRIX rotation;
    D3DXMatrixIdentity(&rotation);
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int r = 0; r < 3; ++r) {
        rotation.m[r][0] = pM->m[r][0] / s[r];
        rotation.m[r][1] = pM->m[r][1] / s[r];
        rotation.m[r][2] = pM->m[r][2] / s[r];
    }
    D3DXQuaternionRotationMatrix(pOutRotation, &rotation);
    return D3D_OK;
}

// ---- Quaternions --------------------------------------------------------------------------------

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut)
{
    *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const float length = std::sqrt(pQ->x * pQ->x + pQ->y * pQ->y + pQ->z * pQ->z + pQ->w * pQ->w);
    if (length == 0.0f)
        *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
    else
        *pOut = D3DXQUATERNION(pQ->x / length, pQ->y / length, pQ->z / length, pQ->w / length);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, float angle)
{
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pV);
    const float s = std::sin(angle / 2.0f);
    *pOut = D3DXQUATERNION(s * v.x, s * v.y, s * v.z, std::cos(angle / 2.0f));
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM)
{
    const D3DXMATRIX& m = *pM;
    const float trace = m._11 + m._22 + m._33;
    if (trace > 0.0f) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        *pOut = D3DXQUATERNION((m._23 - m._32) / s, (m._31 - m._13) / s, (m._12 - m._21) / s,
                               0.25f * s);
    } else if (m._11 >= m._22 && m._11 >= m._33) {
        const float s = 2.0f * std::sqrt(1.0f + m._11 - m._22 - m._33);
        *pOut = D3DXQUATERNION(0.25f * s, (m._12 + m._21) / s, (m._13 + m._31) / s,
                               (m._23 - m._32) / s);
    } else if (m._22 >= m._33) {
        const float s = 2.0f * std::sqrt(1.0f + m._22 - m._11 - m._33);
        *pOut = D3DXQUATERNION((m._12 + m._21) / s, 0.25f * s, (m._23 + m._32) / s,
                               (m._31 - m._13) / s);
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m._33 - m._11 - m._22);
        *pOut = D3DXQUATERNION((m._13 + m._31) / s, (m._23 + m._32) / s, 0.25f * s,
                               (m._12 - m._21) / s);
    }
    return pOut;
}

// ---- Planes -------------------------------------------------------------------------------------

float D3DXPlaneDot(const D3DXPLANE* pP, const D3DXVECTOR4* pV)
{
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z + pP->d * pV->w;
}

float D3DXPlaneDotCoord(const D3DXPLANE* pP, const D3DXVECTOR3* pV)
{
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z + pP->d;
}

float D3DXPlaneDotNormal(const D3DXPLANE* pP, const D3DXVECTOR3* pV)
{
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP)
{
    const float length = std::sqrt(pP->a * pP->a + pP->b * pP->b + pP->c * pP->c);
    if (length == 0.0f)
        *pOut = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    else
        *pOut = D3DXPLANE(pP->a / length, pP->b / length, pP->c / length, pP->d / length);
    return pOut;
}

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint,
                                    const D3DXVECTOR3* pNormal)
{
    *pOut = D3DXPLANE(pNormal->x, pNormal->y, pNormal->z, -D3DXVec3Dot(pPoint, pNormal));
    return pOut;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
                               const D3DXVECTOR3* pV3)
{
    const D3DXVECTOR3 edge1 = *pV2 - *pV1;
    const D3DXVECTOR3 edge2 = *pV3 - *pV1;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &edge1, &edge2);
    D3DXVec3Normalize(&normal, &normal);
    return D3DXPlaneFromPointNormal(pOut, pV1, &normal);
}

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* pOut, const D3DXPLANE* pP, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 v(pP->a, pP->b, pP->c, pP->d);
    D3DXVECTOR4 r;
    D3DXVec4Transform(&r, &v, pM);
    *pOut = D3DXPLANE(r.x, r.y, r.z, r.w);
    return pOut;
}
