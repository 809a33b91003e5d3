// Draws the living particles of one smoke or spark system as camera-facing, rotated, textured
// quads in one draw, blended additively (source alpha, one) with depth writes off, so they need
// no sorting. The vertices are rebuilt from the particle list on every draw.
// Does not: own the particles (the system does and keeps this list in step), or draw more than
// the quad renderer's 16,384 quads.
#pragma once

#include "Particles/ParticleQuadRenderer.h"

#include <vector>

struct TParticle;

class CSmokeParticleRenderer {
public:
    CSmokeParticleRenderer();

    void SetTexture(IDirect3DTexture9* pTexture) { m_Quads.SetTexture(pTexture); }
    // Nothing for an empty list or after a shader failure; otherwise one draw.
    void Render();

    // The system's particles in the order they were added (the renderer's own list).
    std::vector<TParticle*>& GetParticles() { return m_Particles; }
    const CParticleQuadRenderer& GetQuads() const { return m_Quads; }

private:
    // Writes the listed particles' quads; returns how many.
    UINT FillVertices();

    std::vector<TParticle*> m_Particles;
    CParticleQuadRenderer m_Quads;
};
