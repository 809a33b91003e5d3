// The maths the engine calls every frame against straightforward SIMD-free references: ours
// should stay within 1.5 times of them and allocate nothing.
#include "Platform/D3DX/D3DXMath.h"

#include <benchmark/benchmark.h>

#include <utility>

namespace {

struct Matrix {
    float m[4][4];
};

void ReferenceMultiply(Matrix& out, const Matrix& a, const Matrix& b)
{
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    }
    out = r;
}

// Gauss-Jordan elimination with partial pivoting.
bool ReferenceInverse(Matrix& out, const Matrix& in)
{
    float a[4][8];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = in.m[i][j];
            a[i][j + 4] = i == j ? 1.0f : 0.0f;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (__builtin_fabsf(a[r][c]) > __builtin_fabsf(a[pivot][c]))
                pivot = r;
        }
        if (a[pivot][c] == 0.0f)
            return false;
        for (int j = 0; j < 8; ++j)
            std::swap(a[c][j], a[pivot][j]);
        const float inv = 1.0f / a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const float f = a[r][c];
            for (int j = 0; j < 8; ++j)
                a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = a[i][j + 4];
    }
    return true;
}

void ReferenceTransformCoord(float out[3], const float v[3], const Matrix& m)
{
    float r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + m.m[3][j];
    for (int j = 0; j < 3; ++j)
        out[j] = r[j] / r[3];
}

D3DXMATRIX TestMatrix()
{
    D3DXMATRIX rotation, translation;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, 0.2f, 0.1f);
    D3DXMatrixTranslation(&translation, 1, 2, 3);
    return rotation * translation;
}

Matrix ToReference(const D3DXMATRIX& m)
{
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m.m[i][j];
    }
    return r;
}

void BM_D3DXMatrixMultiply(benchmark::State& state)
{
    D3DXMATRIX a = TestMatrix(), b = TestMatrix(), out;
    for (auto _ : state) {
        D3DXMatrixMultiply(&out, &a, &b);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3DXMatrixMultiply);

void BM_ReferenceMultiply(benchmark::State& state)
{
    Matrix a = ToReference(TestMatrix()), b = a, out;
    for (auto _ : state) {
        ReferenceMultiply(out, a, b);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceMultiply);

void BM_D3DXMatrixInverse(benchmark::State& state)
{
    D3DXMATRIX a = TestMatrix(), out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(D3DXMatrixInverse(&out, nullptr, &a));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3DXMatrixInverse);

void BM_ReferenceInverse(benchmark::State& state)
{
    Matrix a = ToReference(TestMatrix()), out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReferenceInverse(out, a));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceInverse);

void BM_D3DXVec3TransformCoord(benchmark::State& state)
{
    D3DXMATRIX m = TestMatrix();
    D3DXVECTOR3 v(1, 2, 3), out;
    for (auto _ : state) {
        D3DXVec3TransformCoord(&out, &v, &m);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3DXVec3TransformCoord);

void BM_ReferenceTransformCoord(benchmark::State& state)
{
    Matrix m = ToReference(TestMatrix());
    float v[3] = {1, 2, 3}, out[3];
    for (auto _ : state) {
        ReferenceTransformCoord(out, v, m);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceTransformCoord);

}  // namespace

BENCHMARK_MAIN();
