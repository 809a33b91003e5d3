// One smoke or spark particle: its record, the option block that drives it (thirty tuned values
// under a branch such as "Particles.DeerHoof") and the values an emitter hands over at birth.
// A particle fades in and out, spins, grows ever slower, feels a quadratic air drag, a noise
// drift fixed at birth, the process-wide acceleration and a wind that ramps to its target.
// Does not: own its options (the system's block, read live so a tuning edit acts at once).
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <string>

class TuningControl;

struct TParticleOptions {
    float ParticleLifeTimeFrom = 2.0f;
    float ParticleLifeTimeTo = 2.0f;
    float ParticleStartTransparenceTime = 0.5f;
    float ParticleEndTransparenceTime = 0.5f;
    float ParticleMaxTransparence = 1.0f;
    float AirDragCoefficient = 0.3f;
    float ParticleAppearTimeFrom = 0.01f;
    float ParticleAppearTimeTo = 0.02f;
    float ParticleStartSizeFrom = 0.5f;
    float ParticleStartSizeTo = 1.0f;
    float ParticleSizeSpeedFrom = 0.0f;
    float ParticleSizeSpeedTo = 0.5f;
    float ParticleStartAngleFrom = 0.0f;
    float ParticleStartAngleTo = 6.2831855f;
    float ParticleAngleSpeedFrom = -2.0f;
    float ParticleAngleSpeedTo = 2.0f;
    float ParticleMoveSpeedFrom = 2.0f;
    float ParticleMoveSpeedTo = 5.0f;
    float ParticleNoiseMoveStrength_x = 0.0f;
    float ParticleNoiseMoveStrength_y = 0.0f;
    float ParticleNoiseMoveStrength_z = 0.0f;
    float ParticleNoiseMoveFrequency = 0.0f;
    float ParticleNoiseMoveScale = 0.0f;
    float ParticleWindDirectionX = 0.0f;
    float ParticleWindDirectionY = 0.0f;
    float ParticleWindDirectionZ = 0.0f;
    float ParticleWindSpeed = 0.0f;
    float ParticleAcceleration = 0.0f;  // the wind's ramp rate
    float ParticleColorLow = 0.0f;
    float ParticleColorHi = 1.0f;

    // One change handler per value, branch + "." + its name; each runs at once with the key's
    // value (a missing key is made with 0) and again on every edit.
    void BindTuning(const std::string& branch, TuningControl& tuning);

    // The wind direction made unit length (zero for none), worked out again only when one of its
    // components changed: every particle of every frame asks for it.
    const D3DXVECTOR3& GetWindUnit() const;

private:
    mutable bool m_bWindKnown = false;
    mutable float m_WindOf[3] = {};
    mutable D3DXVECTOR3 m_WindUnit{0, 0, 0};
};

struct TEmissionParams {
    D3DXVECTOR3 Velocity{0, 0, 0};
    D3DXVECTOR3 Position{0, 0, 0};
    float Size = 0.0f;
    float SizeSpeed = 0.0f;
    float Angle = 0.0f;
    float AngleSpeed = 0.0f;
    float Colour = 0.0f;
    float TimeOffset = 0.0f;  // how long before the end of the step the particle was born
};

struct TParticle {
    bool bDead = false;
    D3DXVECTOR3 Position{0, 0, 0};
    float Size = 0.0f;
    D3DXVECTOR3 Velocity{0, 0, 0};
    float Age = 0.0f;
    float Alpha = 0.0f;
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;
    float Life = 0.0f;
    float Angle = 0.0f;
    float AngleSpeed = 0.0f;
    float SizeSpeed = 0.0f;
    float Colour = 0.0f;
    const TParticleOptions* pOptions = nullptr;
    D3DXVECTOR3 NoiseDrift{0, 0, 0};
    float WindSpeed = 0.0f;

    // Birth: the emission's values, the fade times copied, the life drawn.
    void Init(const TEmissionParams& params, const TParticleOptions* pOptions);
    // Advances by dt; the particle dies once its age passes its life (a life of 0 or less dies
    // at once rather than dividing by it).
    void Step(float dt);
};

// The acceleration every particle step adds (initially (0, 0, -2)), shared by all systems; each
// owner sets it just before its system's step.
const D3DXVECTOR3& GetParticleGravity();
void SetParticleGravity(const D3DXVECTOR3& gravity);

// A tuned count truncated to an integer, within 0..1,000,000 (any float may be tuned).
int TruncateTunedCount(float value);
