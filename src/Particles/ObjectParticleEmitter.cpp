/*
 * Decides how many particles an object releases in a time step and fills in the starting values of
 * each. A step needs this order: DetectMovement compares the object with its remembered position,
 * GetDueCount gives the count and resets the time offset, EmitParticle runs once per due particle,
 * and RememberPosition closes the step. Options must be set before particles are counted or
 * emitted.
 */
#include "Particles/ObjectParticleEmitter.h"

#include "Objects/Object.h"
#include "Utils/RandomHelpers.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;

D3DXVECTOR3 PositionOf(Object* pObject)
{
    const float* p = pObject->GetPosition();
    return {p[0], p[1], p[2]};
}

}  // namespace

CObjectParticleEmitter::CObjectParticleEmitter() : m_ColourClock(1.0f, 0.0f, GetGlobalTimer()) {}

void CObjectParticleEmitter::SetObject(Object* pObject)
{
    m_pObject = pObject;
    RememberPosition();
}

void CObjectParticleEmitter::DetectMovement()
{
    m_bMoved = false;
    if (!m_pObject)
        return;
    const D3DXVECTOR3 current = PositionOf(m_pObject);
    if (current == m_RememberedPosition)
        return;
    m_bMoved = true;
    // Points backwards, from the present position to the remembered one, because EmitParticle
    // starts at the present position and goes back in time.
    const D3DXVECTOR3 back = m_RememberedPosition - current;
    m_MoveLength = D3DXVec3Length(&back);
    D3DXVec3Normalize(&m_MoveDirection, &back);
}

void CObjectParticleEmitter::RememberPosition()
{
    if (m_pObject)
        m_RememberedPosition = PositionOf(m_pObject);
}

unsigned CObjectParticleEmitter::GetDueCount(float dt, unsigned limit)
{
    if (m_bStopped || !m_pObject)
        return 0;
    m_TimeOffset = 0.0f;
    const float t = m_Accumulated + dt;
    if (!(t > m_AppearInterval)) {
        m_Accumulated = t;
        return 0;
    }
    unsigned count = 0;
    // With nothing accumulated, intervals of 0.02 and dt = 0.05, the sum passes 0.02 and 0.04 and
    // stops at 0.06, giving 3 particles. The very first interval is 0, so the first step of
    // positive length releases one at once, if the limit allows.
    while (t > m_Accumulated && count < limit) {
        m_Accumulated += m_AppearInterval;
        ++count;
        m_AppearInterval =
            RandFloat(m_pOptions->ParticleAppearTimeFrom, m_pOptions->ParticleAppearTimeTo);
    }
    // What the last interval overshoots is dropped.
    m_Accumulated = 0.0f;
    return count;
}

void CObjectParticleEmitter::EmitParticle(float dt, TEmissionParams& params)
{
    const TParticleOptions& o = *m_pOptions;
    params.TimeOffset = m_TimeOffset;
    const float a = RandFloat(0.0f, kTwoPi);
    const D3DXVECTOR3 current = PositionOf(m_pObject);
    // The first particle has offset 0 and sits at the object. With dt = 0.05, an offset of 0.02
    // and a move of 10 units, a later one is put 4 units back.
    if (m_bMoved && dt > 0.0f)
        params.Position = current + m_MoveDirection * (m_MoveLength * (m_TimeOffset / dt));
    else
        params.Position = m_RememberedPosition;
    m_TimeOffset += RandFloat(o.ParticleAppearTimeFrom, o.ParticleAppearTimeTo);
    params.Size = RandFloat(o.ParticleStartSizeFrom, o.ParticleStartSizeTo);
    params.SizeSpeed = RandFloat(o.ParticleSizeSpeedFrom, o.ParticleSizeSpeedTo);

    const float spreadX = RandFloat(0.0f, m_DispersionRadius) * std::cos(a);
    const float spreadY = RandFloat(0.0f, m_DispersionRadius) * std::sin(a);
    D3DXVECTOR3 direction = m_Direction + D3DXVECTOR3(spreadX, spreadY, 0.0f);
    D3DXVec3Normalize(&direction, &direction);
    D3DXMATRIX turn = m_pObject->GetWorldMatrix();
    turn._41 = turn._42 = turn._43 = 0.0f;
    // The result is not normalised again, so a scale in the object's world matrix also scales the
    // particle's speed.
    D3DXVec3TransformNormal(&direction, &direction, &turn);
    params.Velocity = direction * RandFloat(o.ParticleMoveSpeedFrom, o.ParticleMoveSpeedTo);

    params.Angle = RandFloat(o.ParticleStartAngleFrom, o.ParticleStartAngleTo);
    params.AngleSpeed = RandFloat(o.ParticleAngleSpeedFrom, o.ParticleAngleSpeedTo);
    const auto t = static_cast<float>(m_ColourClock.GetTime());
    // Velocity must be set by now, since it selects the noise sample that blends the two colours.
    params.Colour = o.ParticleColorLow +
                    (o.ParticleColorHi - o.ParticleColorLow) *
                        PerlinNoise3(t, 0.3f * params.Velocity.x, 0.3f * params.Velocity.y);
}
