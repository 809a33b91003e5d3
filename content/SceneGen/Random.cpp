#include "Random.h"

#include <cmath>

namespace SceneGen {

uint32_t Hash(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B9u;
    for (uint32_t v :
         {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z)}) {
        h ^= v + 0x7F4A7C15u + (h << 6) + (h >> 2);
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
    }
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

float HashUnit(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    return static_cast<float>(Hash(x, y, z, seed) >> 8) * (1.0f / 16777216.0f);
}

CNoise::CNoise(uint32_t seed)
{
    std::array<uint8_t, 256> perm{};
    for (int i = 0; i < 256; ++i)
        perm[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    CRandom random(seed);
    for (int i = 255; i > 0; --i)
        std::swap(perm[static_cast<size_t>(i)], perm[static_cast<size_t>(random.Below(i + 1))]);
    for (size_t i = 0; i < 512; ++i)
        m_Perm[i] = perm[i & 255];
}

namespace {

float Fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float Grad(int hash, float x, float y, float z)
{
    const int h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

float Mix(float a, float b, float t)
{
    return a + (b - a) * t;
}

}  // namespace

float CNoise::Noise3(float x, float y, float z) const
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const float fz = std::floor(z);
    const int X = static_cast<int>(fx) & 255;
    const int Y = static_cast<int>(fy) & 255;
    const int Z = static_cast<int>(fz) & 255;
    x -= fx;
    y -= fy;
    z -= fz;
    const float u = Fade(x);
    const float v = Fade(y);
    const float w = Fade(z);
    auto p = [this](int i) { return static_cast<int>(m_Perm[static_cast<size_t>(i)]); };
    const int A = p(X) + Y, AA = p(A) + Z, AB = p(A + 1) + Z;
    const int B = p(X + 1) + Y, BA = p(B) + Z, BB = p(B + 1) + Z;
    return Mix(Mix(Mix(Grad(p(AA), x, y, z), Grad(p(BA), x - 1, y, z), u),
                   Mix(Grad(p(AB), x, y - 1, z), Grad(p(BB), x - 1, y - 1, z), u), v),
               Mix(Mix(Grad(p(AA + 1), x, y, z - 1), Grad(p(BA + 1), x - 1, y, z - 1), u),
                   Mix(Grad(p(AB + 1), x, y - 1, z - 1), Grad(p(BB + 1), x - 1, y - 1, z - 1), u),
                   v),
               w);
}

float CNoise::Fbm2(float x, float y, int octaves, float lacunarity, float gain) const
{
    float sum = 0.0f;
    float amplitude = 1.0f;
    float norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * Noise3(x, y, 0.37f * static_cast<float>(i) + 0.5f);
        norm += amplitude;
        amplitude *= gain;
        x *= lacunarity;
        y *= lacunarity;
    }
    return sum / norm;
}

float CNoise::TileableFbm2(float x, float y, float period, int octaves) const
{
    // Blend of four shifted copies: seamless across the period.
    const float u = x / period - std::floor(x / period);
    const float v = y / period - std::floor(y / period);
    const float px = u * period;
    const float py = v * period;
    const float a = Fbm2(px, py, octaves);
    const float b = Fbm2(px - period, py, octaves);
    const float c = Fbm2(px, py - period, octaves);
    const float d = Fbm2(px - period, py - period, octaves);
    return Mix(Mix(a, b, u), Mix(c, d, u), v);
}

}  // namespace SceneGen
