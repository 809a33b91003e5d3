#include "Snowfall/SnowfallParticle.h"

#include "Scene/Object.h"
#include "Utils/RandomHelpers.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

Object* g_pSnowfallCamera = nullptr;

// Keeps the operand of the wrap positive.
constexpr float kWrapOffset = 1000000.0f;
// Distance over which a flake fades towards a face of the box.
constexpr double kBoxFade = 1000.0;

}  // namespace

Object* GetSnowfallCamera()
{
    return g_pSnowfallCamera;
}

void SetSnowfallCamera(Object* pCamera)
{
    g_pSnowfallCamera = pCamera;
}

void TSnowfallParticleOptions::BindTuning(const std::string& branch, TuningControl& tuning)
{
    using Field = float TSnowfallParticleOptions::*;
    struct Key {
        const char* pSuffix;
        Field field;
        float defaultValue;
    };
    using O = TSnowfallParticleOptions;
    static const std::array<Key, 24> kKeys = {{
        {".ParticleLifeTimeFrom", &O::ParticleLifeTimeFrom, 10.0f},
        {".ParticleLifeTimeTo", &O::ParticleLifeTimeTo, 15.0f},
        {".ParticleStartTransparenceTime", &O::ParticleStartTransparenceTime, 3.0f},
        {".ParticleEndTransparenceTime", &O::ParticleEndTransparenceTime, 3.0f},
        {".ParticleMaxTransparence", &O::ParticleMaxTransparence, 1.0f},
        {".AirDragCoefficient", &O::AirDragCoefficient, 0.0f},
        {".ParticleAppearTimeFrom", &O::ParticleAppearTimeFrom, 0.01f},
        {".ParticleAppearTimeTo", &O::ParticleAppearTimeTo, 0.05f},
        {".ParticleStartSizeFrom", &O::ParticleStartSizeFrom, 10.0f},
        {".ParticleStartSizeTo", &O::ParticleStartSizeTo, 50.0f},
        {".ParticleSizeSpeedFrom", &O::ParticleSizeSpeedFrom, 0.0f},
        {".ParticleSizeSpeedTo", &O::ParticleSizeSpeedTo, 0.0f},
        {".ParticleStartAngleFrom", &O::ParticleStartAngleFrom, 0.0f},
        {".ParticleStartAngleTo", &O::ParticleStartAngleTo, 6.2831855f},
        {".ParticleAngleSpeedFrom", &O::ParticleAngleSpeedFrom, 1.0f},
        {".ParticleAngleSpeedTo", &O::ParticleAngleSpeedTo, 2.0f},
        {".ParticleMoveSpeedFrom", &O::ParticleMoveSpeedFrom, 100.0f},
        {".ParticleMoveSpeedTo", &O::ParticleMoveSpeedTo, 200.0f},
        {".ParticleNoiseMoveStrength_x", &O::ParticleNoiseMoveStrength_x, 50.0f},
        {".ParticleNoiseMoveStrength_y", &O::ParticleNoiseMoveStrength_y, 0.0f},
        {".ParticleNoiseMoveStrength_z", &O::ParticleNoiseMoveStrength_z, 50.0f},
        {".ParticleNoiseMoveFrequency", &O::ParticleNoiseMoveFrequency, 0.3f},
        {".ParticleNoiseMoveScale", &O::ParticleNoiseMoveScale, 0.0f},
        {".WindowWidth", &O::WindowWidth, 5000.0f},
    }};
    for (const Key& key : kKeys)
        tuning.GetValuePtr(branch + key.pSuffix, key.defaultValue);
    for (const Key& key : kKeys) {
        const Field field = key.field;
        tuning.AddChangeHandler(branch + key.pSuffix,
                                [this, field](float value) { this->*field = value; });
    }
}

void TSnowfallParticle::Init(const TSnowfallEmission& emission,
                             const TSnowfallParticleOptions* pOwnerOptions)
{
    bDead = false;
    Position = emission.Position;
    Velocity = emission.Velocity;
    Size = emission.Size;
    Angle = emission.StartAngle;
    AngleSpeed = emission.AngleSpeed;
    Age = 0.0f;
    Alpha = 0.0f;
    FadeInTime = pOwnerOptions->ParticleStartTransparenceTime;
    FadeOutTime = pOwnerOptions->ParticleEndTransparenceTime;
    LifeTime = RandFloat(pOwnerOptions->ParticleLifeTimeFrom, pOwnerOptions->ParticleLifeTimeTo);
    pOptions = pOwnerOptions;
    DisplayPosition = Position;
}

void TSnowfallParticle::Step(float dt)
{
    Age += dt;
    if (Age > LifeTime)
        bDead = true;
    float fade = 1.0f;
    if (FadeInTime > Age)
        fade = Age / FadeInTime;
    else if (Age > LifeTime - FadeOutTime)
        fade = FadeOutTime > 0.0f ? (LifeTime - Age) / FadeOutTime : 0.0f;
    Alpha = fade * pOptions->ParticleMaxTransparence;
    Angle += dt * AngleSpeed;
    Position += Velocity * dt;
    Velocity += D3DXVECTOR3(0.0f, 0.0f, -2.0f) * dt;

    const float width = pOptions->WindowWidth;
    const float* c = g_pSnowfallCamera ? g_pSnowfallCamera->GetPosition() : nullptr;
    if (!c || !std::isfinite(c[0] + c[1] + c[2]) || !(width > 0.0f) || !std::isfinite(width)) {
        DisplayPosition = Position;
        Alpha = 0.0f;
        return;
    }
    const float half = width * 0.5f;
    const float corner[3] = {c[0] - half, c[1] - half, c[2] - half / 5.0f};
    const double extent[3] = {width, width, width / 5.0f};
    double wrapped[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float shifted = (&Position.x)[axis] - corner[axis] + kWrapOffset;
        wrapped[axis] = std::fmod(static_cast<double>(shifted), extent[axis]);
    }
    const double low = std::min({wrapped[0], wrapped[1], wrapped[2]});
    const double high = std::max({wrapped[0], wrapped[1], wrapped[2]});
    // The far faces are measured against the full width on every axis, the top one included.
    double factor = low < kBoxFade ? low / kBoxFade : 1.0;
    if (width - high < kBoxFade)
        factor = factor * (width - high) / kBoxFade;
    Alpha = static_cast<float>(Alpha * factor);
    DisplayPosition = D3DXVECTOR3(corner[0] + static_cast<float>(wrapped[0]),
                                  corner[1] + static_cast<float>(wrapped[1]),
                                  corner[2] + static_cast<float>(wrapped[2]));
}
