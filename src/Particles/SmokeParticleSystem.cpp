/*
 * Runs a particle system one frame at a time: Update takes the frame time from the clock, Simulate
 * ages and removes old particles and then emits new ones, and the renderer draws what is left.
 * Records live in a list, and the renderer holds pointers to them, so both containers must change
 * together. Emitted particles and sparks both enter through AddParticle, which enforces the limit.
 */
#include "Particles/SmokeParticleSystem.h"

#include "Utils/Log.h"
#include "Utils/RandomHelpers.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;

bool IsFinite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

CSmokeParticleSystem::CSmokeParticleSystem() : m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    // In the body because m_Options is declared after the emitter and exists only by now.
    m_Emitter.SetOptions(&m_Options);
}

void CSmokeParticleSystem::BindTuning(const std::string& branch, TuningControl& tuning)
{
    m_Options.BindTuning(branch, tuning);
    tuning.AddChangeHandler(branch + ".EmitterAreaRadius",
                            [this](float value) { m_Emitter.SetAreaRadius(value); });
    tuning.AddChangeHandler(branch + ".EmitterDispersionRadius",
                            [this](float value) { m_Emitter.SetDispersionRadius(value); });
}

void CSmokeParticleSystem::Update()
{
    Simulate(static_cast<float>(m_Clock.GetElapsedTime()));
    m_Renderer.Render();
}

void CSmokeParticleSystem::Simulate(float dt)
{
    m_Emitter.DetectMovement();
    for (TParticle& particle : m_Particles)
        particle.Step(dt);
    // Both lists hold the same records in the same order: drop the dead from both in one pass.
    std::erase_if(m_Renderer.GetParticles(), [](const TParticle* p) { return p->bDead; });
    // Must follow the pass above, which reads bDead through pointers into these records.
    m_Particles.remove_if([](const TParticle& particle) { return particle.bDead; });

    // Never more due than the room left, and one more to report the drop.
    const size_t room = kMaxSmokeParticles - std::min(m_Particles.size(), kMaxSmokeParticles);
    // With 65,530 alive the limit is 7: six fit and a seventh reaches the refusal in AddParticle.
    const unsigned count = m_Emitter.GetDueCount(dt, static_cast<unsigned>(room) + 1);
    for (unsigned i = 0; i < count; ++i) {
        TEmissionParams params;
        m_Emitter.EmitParticle(dt, params);
        TParticle particle;
        particle.Init(params, &m_Options);
        // A newcomer missed the loop above, so it ages only by its own share: born 0.01 s before
        // the step's end, it advances 0.01 s, not dt.
        particle.Step(params.TimeOffset);
        if (!particle.bDead)
            AddParticle(particle);
    }
    m_Emitter.RememberPosition();
}

bool CSmokeParticleSystem::AddParticle(const TParticle& particle)
{
    if (!IsFinite(particle.Position) || !IsFinite(particle.Velocity))
        return false;
    if (m_Particles.size() >= kMaxSmokeParticles) {
        if (!m_bFullLogged)
            LogPrint(&g_Log, "CSmokeParticleSystem: %zu particles alive, new ones are dropped\n",
                     m_Particles.size());
        m_bFullLogged = true;
        return false;
    }
    m_Particles.push_back(particle);
    // The address is that of the stored copy, which list insertions and other removals never move.
    m_Renderer.GetParticles().push_back(&m_Particles.back());
    return true;
}

bool CSmokeParticleSystem::AddSpark(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity)
{
    TEmissionParams params;
    params.Position = position;
    params.Velocity = velocity;
    params.Size = RandFloat(m_Options.ParticleStartSizeFrom, m_Options.ParticleStartSizeTo);
    params.Angle = RandFloat(0.0f, kTwoPi);
    params.Colour = 1.0f;
    TParticle particle;
    particle.Init(params, &m_Options);
    // A zero step still kills a spark whose drawn life is 0 or less, so it is never added.
    particle.Step(0.0f);
    return !particle.bDead && AddParticle(particle);
}
