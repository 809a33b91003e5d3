/*
 * Owns the flakes and runs each frame in a fixed order: emit, step, draw, free. The emitter
 * supplies start values, the list stores the records, and the renderer holds pointers to the same
 * records. Emitter, renderer and flakes all read the one option block here, so a tuned value
 * reaches them without copying.
 */
#include "Snowfall/SnowfallParticleSystem.h"

#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>

CSnowfallParticleSystem::CSnowfallParticleSystem() : m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    m_Emitter.SetOptions(&m_Options);
    m_Renderer.SetOptions(&m_Options);
}

void CSnowfallParticleSystem::BindTuning(const std::string& branch, TuningControl& tuning)
{
    m_Options.BindTuning(branch, tuning);
    // The handlers capture this object, so they must not be called after it is destroyed.
    tuning.AddChangeHandler(branch + ".EmitterAreaRadius",
                            [this](float value) { m_Emitter.SetAreaRadius(value); });
    tuning.AddChangeHandler(branch + ".EmitterDispersionRadius",
                            [this](float value) { m_Emitter.SetDispersionRadius(value); });
}

void CSnowfallParticleSystem::Update(float dt)
{
    // Never more due than the room left, and one more to report the drop.
    const size_t room = kMaxSnowfallParticles - std::min(m_Particles.size(), kMaxSnowfallParticles);
    // With 39,998 flakes listed the room is 2 and the limit 3: two are added and the third reaches
    // the log line and ends the loop.
    const unsigned count = m_Emitter.GetDueCount(dt, static_cast<unsigned>(room) + 1);
    for (unsigned i = 0; i < count; ++i) {
        const TSnowfallEmission emission = m_Emitter.Emit();
        // A centre object at a broken position (a damaged pack) emits nothing.
        if (!std::isfinite(emission.Position.x + emission.Position.y + emission.Position.z))
            continue;
        if (m_Particles.size() >= kMaxSnowfallParticles) {
            if (!m_bFullLogged)
                LogPrint(&g_Log,
                         "CSnowfallParticleSystem: %zu flakes listed, new ones are dropped\n",
                         m_Particles.size());
            m_bFullLogged = true;
            break;
        }
        // A std::list never moves its elements, so the pointer given to the renderer holds until
        // that flake is erased.
        m_Particles.emplace_back().Init(emission, &m_Options);
        m_Renderer.GetParticles().push_back(&m_Particles.back());
    }
    // Every flake is shown in the same box this frame.
    const TSnowfallBox box = TSnowfallBox::Around(GetSnowfallCamera(), m_Options.WindowWidth);
    for (TSnowfallParticle& flake : m_Particles)
        flake.Step(dt, box);
}

void CSnowfallParticleSystem::UpdateAndRender()
{
    Update(static_cast<float>(m_Clock.GetElapsedTime()));
    RenderAndRemoveDead();
}

void CSnowfallParticleSystem::RenderAndRemoveDead()
{
    // Must come before the removal: the renderer unlists the dead flakes here, and freeing them
    // first would leave it reading dangling pointers.
    m_Renderer.Render();
    m_Particles.remove_if([](const TSnowfallParticle& flake) { return flake.IsDead(); });
}
