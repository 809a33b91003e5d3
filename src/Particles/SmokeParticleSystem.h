// A small CPU particle system for soft, camera-facing sprites (the title's hoof and sleigh
// sparks): it owns its particle records in a list with stable addresses, steps them every frame,
// emits from its built-in emitter or takes particles added by the classes built on it, and draws
// them through its renderer right after the step.
// At most kMaxSmokeParticles records live at once; past that new particles are dropped with one
// log line. A particle at a non-finite position or velocity is dropped too.
// Does not: sort, collide, or set the shared acceleration (its owner does, before each step).
#pragma once

#include "Particles/ObjectParticleEmitter.h"
#include "Particles/Particle.h"
#include "Particles/SmokeParticleRenderer.h"
#include "Utils/Timer.h"

#include <list>
#include <string>

class TuningControl;

// Four times what one draw shows.
inline constexpr size_t kMaxSmokeParticles = 4 * kMaxDrawnParticleQuads;

class CSmokeParticleSystem {
public:
    CSmokeParticleSystem();
    CSmokeParticleSystem(const CSmokeParticleSystem&) = delete;
    CSmokeParticleSystem& operator=(const CSmokeParticleSystem&) = delete;

    // The option block under branch, then the emitter's ".EmitterAreaRadius" and
    // ".EmitterDispersionRadius".
    void BindTuning(const std::string& branch, TuningControl& tuning);
    // Steps by the system clock's frame time, then draws.
    void Update();
    void Simulate(float dt);
    // Appends a copy and lists its address with the renderer; false when it was dropped.
    bool AddParticle(const TParticle& particle);
    static void SetGravity(const D3DXVECTOR3& gravity) { SetParticleGravity(gravity); }

    bool HasParticles() const { return !m_Particles.empty(); }
    const std::list<TParticle>& GetParticleList() const { return m_Particles; }
    CSmokeParticleRenderer& GetRenderer() { return m_Renderer; }
    CObjectParticleEmitter& GetEmitter() { return m_Emitter; }
    TParticleOptions& GetOptions() { return m_Options; }
    CLocalTimer& GetClock() { return m_Clock; }

protected:
    // A spark of the title's bursts and trails: at position with velocity, a random size and
    // angle, no spin or growth, grey level 1; stepped by 0 and added. False when dropped.
    bool AddSpark(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity);
    bool IsFull() const { return m_Particles.size() >= kMaxSmokeParticles; }

    // Declared before the renderer, so the renderer (which points into it) goes first.
    std::list<TParticle> m_Particles;
    CSmokeParticleRenderer m_Renderer;
    CObjectParticleEmitter m_Emitter;
    CLocalTimer m_Clock;
    TParticleOptions m_Options;
    bool m_bFullLogged = false;
};
