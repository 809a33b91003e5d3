/*
 * Adds and subtracts columns of the matrix to get the planes. For a row vector p, p·M has x = p·c1
 * and w = p·c4, so the clip rule -w <= x becomes p·(c4 + c1) >= 0.
 */
#include "Objects/FrustumPlanes.h"

void ExtractFrustumPlanes(D3DXPLANE (&planes)[6], const D3DXMATRIX& m)
{
    const auto column = [&](int i) {
        return D3DXPLANE(m.m[0][i], m.m[1][i], m.m[2][i], m.m[3][i]);
    };
    const auto add = [](const D3DXPLANE& p, const D3DXPLANE& q) {
        return D3DXPLANE(p.a + q.a, p.b + q.b, p.c + q.c, p.d + q.d);
    };
    const auto subtract = [](const D3DXPLANE& p, const D3DXPLANE& q) {
        return D3DXPLANE(p.a - q.a, p.b - q.b, p.c - q.c, p.d - q.d);
    };
    const D3DXPLANE c1 = column(0), c2 = column(1), c3 = column(2), c4 = column(3);
    planes[0] = add(c4, c1);
    planes[1] = subtract(c4, c1);
    planes[2] = subtract(c4, c2);
    planes[3] = add(c4, c2);
    // Direct3D clip depth starts at 0, not -w, so the near plane is the third column alone.
    planes[4] = c3;
    planes[5] = subtract(c4, c3);
}
