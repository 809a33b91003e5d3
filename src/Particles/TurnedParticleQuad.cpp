#include "Particles/TurnedParticleQuad.h"

#include <array>
#include <cmath>

namespace {

using Table = std::array<float, kTurnTableSize>;

template <float (*Function)(float)>
const Table& BuildTable()
{
    static const Table s_Table = [] {
        Table table{};
        float x = 0.0f;
        for (float& entry : table) {
            entry = Function(x);
            x += 0.001f;
        }
        return table;
    }();
    return s_Table;
}

float Cos(float x)
{
    return std::cos(x);
}

float Sin(float x)
{
    return std::sin(x);
}

}  // namespace

const float* CosTable()
{
    return BuildTable<Cos>().data();
}

const float* SinTable()
{
    return BuildTable<Sin>().data();
}

int AngleTableIndex(float theta)
{
    const float scaled = std::trunc(999.0f * theta);
    if (!std::isfinite(scaled))
        return 0;
    // A whole number that fits an integer has its remainder there, exactly as fmod gives it and
    // several times faster; four turns of every particle quad take one each frame.
    constexpr float kIntegerRange = 9.0e18f;
    if (std::abs(scaled) < kIntegerRange) {
        const auto remainder = static_cast<int>(static_cast<long long>(scaled) % kTurnTableSize);
        return remainder < 0 ? remainder + kTurnTableSize : remainder;
    }
    // The remainder in double keeps large angles exact enough without an integer overflow.
    double index = std::fmod(static_cast<double>(scaled), kTurnTableSize);
    if (index < 0.0)
        index += kTurnTableSize;
    return static_cast<int>(index) % kTurnTableSize;
}

void WriteTurnedParticleQuad(TParticleVertex* pVertices, const float* pPosition, D3DCOLOR color,
                             float size, float angle)
{
    constexpr float kQuarterTurn = 1.5707964f;
    const float* pCos = CosTable();
    const float* pSin = SinTable();
    float cornerX[4];
    float cornerY[4];
    for (int k = 0; k < 4; ++k) {
        const int j = AngleTableIndex(angle);
        cornerX[k] = size * pCos[j];
        cornerY[k] = size * pSin[j];
        angle += kQuarterTurn;
    }
    WriteParticleQuad(pVertices, pPosition, color, cornerX, cornerY);
}
