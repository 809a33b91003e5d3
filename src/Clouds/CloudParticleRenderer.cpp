#include "Clouds/CloudParticleRenderer.h"

#include "Clouds/CloudParticle.h"
#include "Snowfall/SnowfallTables.h"

#include <algorithm>

namespace {

const CParticleQuadRenderer::TConfig kCloudQuads = {1280000,
                                                    120000,
                                                    D3DBLEND_SRCALPHA,
                                                    D3DBLEND_INVSRCALPHA,
                                                    true,
                                                    0,
                                                    true,
                                                    "CCloudParticleRenderer::CreateVertexShader",
                                                    "src/Clouds/CloudParticleRenderer.h"};

}  // namespace

CCloudParticleRenderer::CCloudParticleRenderer() : m_Quads(kCloudQuads) {}

void CCloudParticleRenderer::SetCamera(Object* pCamera)
{
    SetCloudCamera(pCamera);
}

void CCloudParticleRenderer::Render()
{
    if (!IsValid() || m_Particles.empty())
        return;
    std::erase_if(m_Particles, [](const TCloudParticle* p) { return p->IsDead(); });
    if (m_Particles.empty() || !m_Quads.Prepare())
        return;
    UINT count = 0;
    if (!BuildQuads(&count)) {
        m_bValid = false;
        return;
    }
    m_Quads.Draw(count);
}

bool CCloudParticleRenderer::BuildQuads(UINT* pCount)
{
    TParticleVertex* pVertices = m_Quads.BeginVertices();
    if (!pVertices)
        return false;
    const D3DCOLOR rgb = static_cast<D3DCOLOR>(ParticleColorByte(m_Color.r)) << 16 |
                         static_cast<D3DCOLOR>(ParticleColorByte(m_Color.g)) << 8 |
                         ParticleColorByte(m_Color.b);
    const auto count = static_cast<UINT>(
        std::min<size_t>(m_Particles.size(), std::min(kMaxCloudQuads, m_Quads.GetQuadCapacity())));
    for (UINT i = 0; i < count; ++i) {
        const TCloudParticle& particle = *m_Particles[i];
        const D3DCOLOR color = rgb | static_cast<D3DCOLOR>(ParticleColorByte(particle.Alpha)) << 24;
        WriteTurnedParticleQuad(pVertices + 4 * i, &particle.Position.x, color, particle.Size,
                                particle.Angle);
    }
    *pCount = count;
    return true;
}
