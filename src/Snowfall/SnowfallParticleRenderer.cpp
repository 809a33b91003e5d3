/*
 * Keeps a list of borrowed flake pointers and turns the live ones into one batch of quads per
 * frame. Render first drops the dead, then BuildQuads fills the vertex buffer and its count goes
 * to the draw call. The flakes belong to the system, which must not free one that is still listed
 * here.
 */
#include "Snowfall/SnowfallParticleRenderer.h"

#include "Particles/TurnedParticleQuad.h"
#include "Snowfall/SnowfallParticle.h"

#include <algorithm>
#include <cmath>

namespace {

const CParticleQuadRenderer::TConfig kSnowfallQuads = {
    1280000,
    120000,
    D3DBLEND_SRCALPHA,
    D3DBLEND_INVSRCALPHA,
    true,
    0xFFFFFFFF,
    false,
    false,
    "CSnowfallParticleRenderer::CreateVertexShader",
    "src/Snowfall/SnowfallParticleRenderer.h"};

}  // namespace

CSnowfallParticleRenderer::CSnowfallParticleRenderer() : m_Quads(kSnowfallQuads) {}

void CSnowfallParticleRenderer::SetCamera(Object* pCamera)
{
    SetSnowfallCamera(pCamera);
}

void CSnowfallParticleRenderer::Render()
{
    if (m_Particles.empty())
        return;
    // Runs before the checks that can skip drawing, so dead flakes leave the list even in a frame
    // that shows nothing.
    std::erase_if(m_Particles, [](const TSnowfallParticle* p) { return p->IsDead(); });
    // A box of no width has nowhere to show a flake.
    if (m_Particles.empty() || !m_pOptions || !(m_pOptions->WindowWidth > 0.0f) ||
        !m_Quads.Prepare())
        return;
    m_Quads.Draw(BuildQuads());
}

UINT CSnowfallParticleRenderer::BuildQuads()
{
    // Past the buffer's capacity the tail of the list, the newest flakes, goes undrawn.
    const auto count =
        static_cast<UINT>(std::min<size_t>(m_Particles.size(), m_Quads.GetQuadCapacity()));
    TParticleVertex* pVertices = m_Quads.BeginVertices(count);
    if (!pVertices)
        return 0;
    for (UINT i = 0; i < count; ++i) {
        const TSnowfallParticle& flake = *m_Particles[i];
        const D3DCOLOR color = 0x00FFFFFFu | static_cast<D3DCOLOR>(ParticleColorByte(flake.Alpha))
                                                 << 24;
        WriteTurnedParticleQuad(pVertices + 4 * i, &flake.DisplayPosition.x, color, flake.Size,
                                flake.Angle);
    }
    return count;
}
