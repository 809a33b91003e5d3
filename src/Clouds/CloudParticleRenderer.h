// Draws the cloud particles as camera-facing quads in one colour, blended conventionally (source
// alpha, inverse source alpha) with an alpha test that drops the fully transparent texels.
// Any set-up failure (the shader, a buffer without its copy) stops it for good, and with it the
// clouds' spawning and stepping.
// Does not: draw more than 10,000 particles a frame (the rest are kept), or sort them.
#pragma once

#include "Particles/ParticleQuadRenderer.h"

#include <vector>

class Object;
struct TCloudParticle;

inline constexpr UINT kMaxCloudQuads = 10000;

class CCloudParticleRenderer {
public:
    CCloudParticleRenderer();

    void SetTexture(IDirect3DTexture9* pTexture) { m_Quads.SetTexture(pTexture); }
    // Becomes the process-wide cloud camera.
    static void SetCamera(Object* pCamera);
    // Only r, g and b are used; each byte truncates, then clamps to 0..255.
    void SetColor(float r, float g, float b, float a) { m_Color = D3DXCOLOR(r, g, b, a); }
    const D3DXCOLOR& GetColor() const { return m_Color; }
    bool IsValid() const { return m_bValid && !m_Quads.HasFailed(); }
    // Unlists the dead particles, then draws the rest.
    void Render();
    // How many times over the quads of the living particles would cover the screen of a camera
    // with these matrices and near plane (each counted at most once: the share of the screen it
    // covers). It measures the blended fill, whatever the particles' transparency; a rough
    // measure, which takes each quad as an upright square and leaves out those whose centre
    // lies before the near plane. 0 once the renderer has stopped.
    float EstimateScreenCover(const D3DXMATRIX& view, const D3DXMATRIX& projection,
                              float nearPlane) const;

    std::vector<TCloudParticle*>& GetParticles() { return m_Particles; }
    const CParticleQuadRenderer& GetQuads() const { return m_Quads; }

private:
    bool BuildQuads(UINT* pCount);

    bool m_bValid = true;
    std::vector<TCloudParticle*> m_Particles;
    D3DXCOLOR m_Color{1, 1, 1, 1};
    CParticleQuadRenderer m_Quads;
};
