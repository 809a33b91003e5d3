// Deterministic randomness and gradient noise for the generators: the same seed gives the same
// numbers on every machine and compiler (the standard distributions are not portable, so the
// conversions are our own). Does not: share state with the engine's generator.
#pragma once

#include <array>
#include <cstdint>
#include <random>

namespace SceneGen {

class CRandom {
public:
    explicit CRandom(uint32_t seed) : m_Engine(seed) {}
    // In [0, 1).
    float Next() { return static_cast<float>(m_Engine() >> 8) * (1.0f / 16777216.0f); }
    float Range(float a, float b) { return a + (b - a) * Next(); }
    // In [0, count).
    int Below(int count) { return static_cast<int>(m_Engine() % static_cast<uint32_t>(count)); }

private:
    std::mt19937 m_Engine;
};

// A well-mixed 32-bit hash of integer coordinates and a seed.
uint32_t Hash(int32_t x, int32_t y, int32_t z, uint32_t seed);
// Hash mapped to [0, 1).
float HashUnit(int32_t x, int32_t y, int32_t z, uint32_t seed);

// Improved Perlin gradient noise over a seeded permutation; about [-1, 1], 0 on lattice points.
class CNoise {
public:
    explicit CNoise(uint32_t seed);
    float Noise2(float x, float y) const { return Noise3(x, y, 0.5f); }
    float Noise3(float x, float y, float z) const;
    // Fractal sum of octaves, normalised to about [-1, 1].
    float Fbm2(float x, float y, int octaves, float lacunarity = 2.0f, float gain = 0.5f) const;
    // Fbm tiling with the given period (in noise units) in x and y.
    float TileableFbm2(float x, float y, float period, int octaves) const;

private:
    std::array<uint8_t, 512> m_Perm{};
};

}  // namespace SceneGen
