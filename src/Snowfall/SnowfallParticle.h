// One snowflake: its record, the snowfall's option block (tuned under "Snowfall") and what the
// emitter hands over at birth. A flake falls under a fixed acceleration, turns, fades in and out,
// and is shown wrapped into a box that travels with the snowfall camera, faded towards the box's
// faces, so the snow surrounds the camera wherever it flies.
// Does not: feel drag, noise, wind or growth (their keys are bound and stored only).
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <string>

class Object;
class TuningControl;

struct TSnowfallParticleOptions {
    float ParticleLifeTimeFrom = 10.0f;
    float ParticleLifeTimeTo = 15.0f;
    float ParticleStartTransparenceTime = 3.0f;
    float ParticleEndTransparenceTime = 3.0f;
    float ParticleMaxTransparence = 1.0f;
    float AirDragCoefficient = 0.0f;
    float ParticleAppearTimeFrom = 0.01f;
    float ParticleAppearTimeTo = 0.05f;
    float ParticleStartSizeFrom = 10.0f;
    float ParticleStartSizeTo = 50.0f;
    float ParticleSizeSpeedFrom = 0.0f;
    float ParticleSizeSpeedTo = 0.0f;
    float ParticleStartAngleFrom = 0.0f;
    float ParticleStartAngleTo = 6.2831855f;
    float ParticleAngleSpeedFrom = 1.0f;
    float ParticleAngleSpeedTo = 2.0f;
    float ParticleMoveSpeedFrom = 100.0f;
    float ParticleMoveSpeedTo = 200.0f;
    float ParticleNoiseMoveStrength_x = 50.0f;
    float ParticleNoiseMoveStrength_y = 0.0f;
    float ParticleNoiseMoveStrength_z = 50.0f;
    float ParticleNoiseMoveFrequency = 0.3f;
    float ParticleNoiseMoveScale = 0.0f;
    float WindowWidth = 5000.0f;  // edge of the box around the camera

    // Each key made with its default when missing, then one change handler per key.
    void BindTuning(const std::string& branch, TuningControl& tuning);
};

struct TSnowfallEmission {
    D3DXVECTOR3 Velocity{0, 0, 0};
    D3DXVECTOR3 Position{0, 0, 0};
    float Size = 0.0f;
    float StartAngle = 0.0f;
    float AngleSpeed = 0.0f;
};

// The box around the snowfall camera that every flake of a frame is shown wrapped into, made
// once for them all. Not usable without a camera (or one at a non-finite position), or with a
// width of 0 or less.
struct TSnowfallBox {
    bool bUsable = false;
    float Width = 0.0f;
    float Corner[3] = {};  // the low corner
    float Extent[3] = {};

    static TSnowfallBox Around(Object* pCamera, float width);
};

struct TSnowfallParticle {
    bool bDead = false;
    D3DXVECTOR3 Position{0, 0, 0};  // simulated, unbounded
    float Size = 0.0f;
    D3DXVECTOR3 Velocity{0, 0, 0};
    float Age = 0.0f;
    float Alpha = 0.0f;
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;
    float LifeTime = 0.0f;
    float Angle = 0.0f;
    float AngleSpeed = 0.0f;
    const TSnowfallParticleOptions* pOptions = nullptr;
    D3DXVECTOR3 DisplayPosition{0, 0, 0};  // wrapped into the camera's box

    void Init(const TSnowfallEmission& emission, const TSnowfallParticleOptions* pOwnerOptions);
    // Without a snowfall camera (or one at a non-finite position), or with a box width of 0 or
    // less, the flake is shown where it is, fully transparent.
    void Step(float dt);
    // The same in the box of this frame (the snowfall camera's and the options' width).
    void Step(float dt, const TSnowfallBox& box);
    bool IsDead() const { return bDead; }
};

// The camera every flake's box follows (process-wide; null until set).
Object* GetSnowfallCamera();
void SetSnowfallCamera(Object* pCamera);
