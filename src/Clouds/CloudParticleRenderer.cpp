#include "Clouds/CloudParticleRenderer.h"

#include "Clouds/CloudParticle.h"
#include "Particles/TurnedParticleQuad.h"

#include <algorithm>
#include <cmath>

namespace {

const CParticleQuadRenderer::TConfig kCloudQuads = {1280000,
                                                    120000,
                                                    D3DBLEND_SRCALPHA,
                                                    D3DBLEND_INVSRCALPHA,
                                                    true,
                                                    0,
                                                    true,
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
    const auto count = static_cast<UINT>(
        std::min<size_t>(m_Particles.size(), std::min(kMaxCloudQuads, m_Quads.GetQuadCapacity())));
    if (!m_Quads.GetVertexBuffer())
        return false;
    TParticleVertex* pVertices = m_Quads.BeginVertices(count);
    *pCount = pVertices ? count : 0;
    const D3DCOLOR rgb = static_cast<D3DCOLOR>(ParticleColorByte(m_Color.r)) << 16 |
                         static_cast<D3DCOLOR>(ParticleColorByte(m_Color.g)) << 8 |
                         ParticleColorByte(m_Color.b);
    for (UINT i = 0; i < *pCount; ++i) {
        const TCloudParticle& particle = *m_Particles[i];
        const D3DCOLOR color = rgb | static_cast<D3DCOLOR>(ParticleColorByte(particle.Alpha)) << 24;
        WriteTurnedParticleQuad(pVertices + 4 * i, &particle.Position.x, color, particle.Size,
                                particle.Angle);
    }
    return true;
}

float CCloudParticleRenderer::EstimateScreenCover(const D3DXMATRIX& view,
                                                  const D3DXMATRIX& projection,
                                                  float nearPlane) const
{
    // A quad's corners lie at its size from its centre: the upright square of the same area has
    // half a side of size / sqrt(2), of which the drawn share is drawn.
    const float halfSide = m_Quads.GetDrawnShare() * std::sqrt(0.5f);
    // The share of [-1, 1] that [centre - half, centre + half] covers.
    const auto overlap = [](float centre, float half) {
        return std::max(0.0f, std::min(centre + half, 1.0f) - std::max(centre - half, -1.0f)) /
               2.0f;
    };
    float cover = 0.0f;
    if (!IsValid())
        return cover;  // a renderer that stopped draws nothing
    for (const TCloudParticle* pParticle : m_Particles) {
        if (pParticle->IsDead())
            continue;
        D3DXVECTOR3 eye;
        D3DXVec3TransformCoord(&eye, &pParticle->Position, &view);
        if (eye.z <= std::max(nearPlane, 0.0f))
            continue;
        const float half = halfSide * pParticle->Size / eye.z;
        cover += overlap(eye.x * projection._11 / eye.z, half * projection._11) *
                 overlap(eye.y * projection._22 / eye.z, half * projection._22);
    }
    return cover;
}
