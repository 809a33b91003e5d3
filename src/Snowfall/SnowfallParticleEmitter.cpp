/*
 * Turns elapsed time into a number of births and draws the random start values of each. A caller
 * asks GetDueCount once for a time step, then calls Emit up to that many times; both need the
 * options set beforehand, and Emit also needs the centre object.
 */
#include "Snowfall/SnowfallParticleEmitter.h"

#include "Objects/Object.h"
#include "Utils/RandomHelpers.h"

#include <cmath>

unsigned CSnowfallParticleEmitter::GetDueCount(float dt, unsigned limit)
{
    if (!m_pCenterObject)
        return 0;
    const float t = m_Accumulated + dt;
    if (t <= m_AppearInterval) {
        m_Accumulated = t;
        return 0;
    }
    unsigned count = 0;
    // From nothing accumulated, a dt of 0.05 and intervals of 0.02, 0.02 and 0.03 run the sum to
    // 0.02, 0.04, 0.07, so three flakes are due.
    do {
        m_Accumulated += m_AppearInterval;
        ++count;
        m_AppearInterval =
            RandFloat(m_pOptions->ParticleAppearTimeFrom, m_pOptions->ParticleAppearTimeTo);
    } while (m_Accumulated < t && count < limit);
    // The overshoot of the last interval is dropped.
    m_Accumulated = 0.0f;
    return count;
}

TSnowfallEmission CSnowfallParticleEmitter::Emit()
{
    const TSnowfallParticleOptions& o = *m_pOptions;
    TSnowfallEmission emission;
    const float a = RandFloat(0.0f, 6.2831855f);
    const float r = RandFloat(0.0f, m_AreaRadius);
    const float* p = m_pCenterObject->GetPosition();
    emission.Position = D3DXVECTOR3(p[0] + std::cos(a) * r, p[1] + std::sin(a) * r, p[2]);
    emission.Size = RandFloat(o.ParticleStartSizeFrom, o.ParticleStartSizeTo);
    // Reusing the angle of the position makes the sideways drift point away from the centre on
    // both axes.
    const float dx = RandFloat(0.0f, m_DispersionRadius) * std::cos(a);
    const float dy = RandFloat(0.0f, m_DispersionRadius) * std::sin(a);
    D3DXVECTOR3 direction(dx, dy, m_Direction.z);
    D3DXVec3Normalize(&direction, &direction);
    emission.Velocity = direction * RandFloat(o.ParticleMoveSpeedFrom, o.ParticleMoveSpeedTo);
    emission.StartAngle = RandFloat(o.ParticleStartAngleFrom, o.ParticleStartAngleTo);
    emission.AngleSpeed = RandFloat(o.ParticleAngleSpeedFrom, o.ParticleAngleSpeedTo);
    return emission;
}
