// The snowfall: flakes emitted around the sleigh, stepped every frame and drawn wrapped into a
// box that travels with the camera, so the box stays full of snow wherever the camera flies.
// At most kMaxSnowfallParticles records live at once (the 20 s warm-up leaves about 14,000);
// past that new flakes are dropped with one log line, as are flakes born at a non-finite place.
// Does not: free dead flakes in Update (UpdateAndRender does, after the renderer unlists them).
#pragma once

#include "Snowfall/SnowfallParticle.h"
#include "Snowfall/SnowfallParticleEmitter.h"
#include "Snowfall/SnowfallParticleRenderer.h"
#include "Utils/Timer.h"

#include <list>
#include <string>

inline constexpr size_t kMaxSnowfallParticles = 40000;

class CSnowfallParticleSystem {
public:
    CSnowfallParticleSystem();
    CSnowfallParticleSystem(const CSnowfallParticleSystem&) = delete;
    CSnowfallParticleSystem& operator=(const CSnowfallParticleSystem&) = delete;

    // The option block, then ".EmitterAreaRadius" and ".EmitterDispersionRadius".
    void BindTuning(const std::string& branch, TuningControl& tuning);
    // Emits what is due for dt, then steps every flake, the dead ones too.
    void Update(float dt);
    // Update by the system clock's frame time, draw, then free the dead flakes.
    void UpdateAndRender();
    // Draws and frees the dead flakes.
    void RenderAndRemoveDead();

    CSnowfallParticleEmitter& GetEmitter() { return m_Emitter; }
    CSnowfallParticleRenderer& GetRenderer() { return m_Renderer; }
    TSnowfallParticleOptions& GetOptions() { return m_Options; }
    const std::list<TSnowfallParticle>& GetParticleList() const { return m_Particles; }
    CLocalTimer& GetClock() { return m_Clock; }

private:
    // Declared before the renderer, so the renderer (which points into it) goes first.
    std::list<TSnowfallParticle> m_Particles;
    CSnowfallParticleRenderer m_Renderer;
    CSnowfallParticleEmitter m_Emitter;
    CLocalTimer m_Clock;
    TSnowfallParticleOptions m_Options;
    bool m_bFullLogged = false;
};
