#include "Clouds/CloudParticleSystem.h"

#include "Clouds/FogController.h"
#include "Utils/Log.h"
#include "Utils/RandomHelpers.h"
#include "Utils/TuningControl.h"

D3DXCOLOR GetCloudColour(TuningControl& tuning, const FogController& fog)
{
    if (*tuning.GetValuePtr("Clouds.Color.FromFog", 1.0f) > 0.5f)
        return fog.GetColour();
    return D3DXCOLOR(*tuning.GetValuePtr("Clouds.Color.r", 1.0f),
                     *tuning.GetValuePtr("Clouds.Color.g", 1.0f),
                     *tuning.GetValuePtr("Clouds.Color.b", 1.0f), 1.0f);
}

CCloudParticleSystem::CCloudParticleSystem() : m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    m_Spawner.SetOptions(&m_Options);
}

bool CCloudParticleSystem::HasCamera()
{
    if (GetCloudCamera())
        return true;
    if (!m_bNoCameraLogged)
        LogPrint(&g_Log, "CCloudParticleSystem: no camera, the clouds neither move nor show\n");
    m_bNoCameraLogged = true;
    return false;
}

void CCloudParticleSystem::SpawnClouds(float dt)
{
    if (!HasCamera())
        return;
    const int count = m_Spawner.Update(dt);
    const TCloudBox& box = m_Spawner.GetCurrentBox();
    const D3DXVECTOR3& reference = m_Spawner.GetReferencePosition();
    for (int i = 0; i < count; ++i) {
        const float z = RandFloat(box.z, box.z + box.sz);
        const float y = RandFloat(box.y, box.y + box.sy);
        const float x = RandFloat(box.x, box.x + box.sx);
        TCloudParticle& particle = m_Particles.emplace_back();
        particle.Position = reference + D3DXVECTOR3(x, y, z);
        particle.Size = RandFloat(m_Options.ParticleStartSizeFrom, m_Options.ParticleStartSizeTo);
        particle.Angle =
            RandFloat(m_Options.ParticleStartAngleFrom, m_Options.ParticleStartAngleTo);
        particle.AngleSpeed =
            RandFloat(m_Options.ParticleAngleSpeedFrom, m_Options.ParticleAngleSpeedTo);
        particle.FadeInTime = m_Options.ParticleStartTransparenceTime;
        particle.FadeOutTime = m_Options.ParticleEndTransparenceTime;
        particle.pOptions = &m_Options;
        m_Renderer.GetParticles().push_back(&particle);
    }
    for (TCloudParticle& particle : m_Particles)
        particle.Step(dt);
}

void CCloudParticleSystem::UpdateAndRender()
{
    if (!m_Renderer.IsValid() || !HasCamera())
        return;
    SpawnClouds(static_cast<float>(m_Clock.GetElapsedTime()));
    m_Renderer.Render();
    m_Particles.remove_if([](const TCloudParticle& particle) { return particle.IsDead(); });
}
