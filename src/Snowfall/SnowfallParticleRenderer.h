// Draws the snowflakes at their wrapped positions as camera-facing quads, white, blended
// conventionally (source alpha, inverse source alpha), turned through the rotation tables.
// Does not: draw more than 10,000 flakes a frame, or draw at all with a box width of 0 or less.
#pragma once

#include "Particles/ParticleQuadRenderer.h"

#include <vector>

class Object;
struct TSnowfallParticle;
struct TSnowfallParticleOptions;

class CSnowfallParticleRenderer {
public:
    CSnowfallParticleRenderer();

    void SetTexture(IDirect3DTexture9* pTexture) { m_Quads.SetTexture(pTexture); }
    void SetOptions(const TSnowfallParticleOptions* pOptions) { m_pOptions = pOptions; }
    // Becomes the process-wide snowfall camera.
    static void SetCamera(Object* pCamera);
    // Unlists the dead flakes (always, so the system may free them), then draws the rest.
    void Render();

    std::vector<TSnowfallParticle*>& GetParticles() { return m_Particles; }
    const CParticleQuadRenderer& GetQuads() const { return m_Quads; }

private:
    UINT BuildQuads();

    std::vector<TSnowfallParticle*> m_Particles;
    const TSnowfallParticleOptions* m_pOptions = nullptr;
    CParticleQuadRenderer m_Quads;
};
