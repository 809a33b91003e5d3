#include "Particles/SmokeParticleRenderer.h"

#include "Particles/Particle.h"

#include <algorithm>
#include <cmath>

namespace {

// In the shots round the team the sparks' quads span 2-5 % of the screen's height; a camera that
// follows the sleigh sees its trail stream past the eye, where the nearest sparks span from a
// seventh of the height to more than all of it: those fade out.
constexpr float kSparkFadeFromCover = 0.06f;
constexpr float kSparkClearFromCover = 0.12f;

const CParticleQuadRenderer::TConfig kSmokeQuads = {2560000,
                                                    240000,
                                                    D3DBLEND_SRCALPHA,
                                                    D3DBLEND_ONE,
                                                    false,
                                                    0xFFFFFFFF,
                                                    false,
                                                    false,
                                                    "CSmokeParticleRenderer::CreateVertexShader",
                                                    "src/Particles/SmokeParticleRenderer.h",
                                                    kSparkFadeFromCover,
                                                    kSparkClearFromCover};

}  // namespace

CSmokeParticleRenderer::CSmokeParticleRenderer() : m_Quads(kSmokeQuads) {}

void CSmokeParticleRenderer::Render()
{
    if (m_Particles.empty() || m_Quads.HasFailed() || !m_Quads.Prepare())
        return;
    m_Quads.Draw(FillVertices());
}

UINT CSmokeParticleRenderer::FillVertices()
{
    const auto count =
        static_cast<UINT>(std::min<size_t>(m_Particles.size(), m_Quads.GetQuadCapacity()));
    TParticleVertex* pVertices = m_Quads.BeginVertices(count);
    if (!pVertices)
        return 0;
    for (UINT i = 0; i < count; ++i) {
        const TParticle& particle = *m_Particles[i];
        const BYTE grey = ParticleColorByte(particle.Colour);
        const D3DCOLOR color = static_cast<D3DCOLOR>(ParticleColorByte(particle.Alpha)) << 24 |
                               static_cast<D3DCOLOR>(grey) << 16 |
                               static_cast<D3DCOLOR>(grey) << 8 | grey;
        // The corners lie a quarter turn apart: each turn makes (x, y) of the last (-y, x).
        const float x = std::cos(particle.Angle) * particle.Size;
        const float y = std::sin(particle.Angle) * particle.Size;
        const float cornerX[4] = {x, -y, -x, y};
        const float cornerY[4] = {y, x, -y, -x};
        WriteParticleQuad(pVertices + 4 * i, &particle.Position.x, color, cornerX, cornerY);
    }
    return count;
}
