#include "Clouds/CloudParticle.h"

#include "Objects/Object.h"
#include "Particles/Particle.h"
#include "Particles/TunedOptions.h"

#include <array>
#include <cmath>

namespace {

Object* g_pCloudCamera = nullptr;

// Younger particles never start to fade out.
constexpr float kMinDyingAge = 6.0f;

}  // namespace

Object* GetCloudCamera()
{
    return g_pCloudCamera;
}

void SetCloudCamera(Object* pCamera)
{
    g_pCloudCamera = pCamera;
}

void TCloudParticleOptions::BindTuning(const std::string& branch, TuningControl& tuning)
{
    using O = TCloudParticleOptions;
    static const std::array<TunedOption<O>, 23> kOptions = {{
        {".ParticleStartTransparenceTime", &O::ParticleStartTransparenceTime},
        {".ParticleEndTransparenceTime", &O::ParticleEndTransparenceTime},
        {".ParticleMaxTransparence", &O::ParticleMaxTransparence},
        {".ParticleStartSizeFrom", &O::ParticleStartSizeFrom},
        {".ParticleStartSizeTo", &O::ParticleStartSizeTo},
        {".ParticleSizeSpeedFrom", &O::ParticleSizeSpeedFrom},
        {".ParticleSizeSpeedTo", &O::ParticleSizeSpeedTo},
        {".ParticleStartAngleFrom", &O::ParticleStartAngleFrom},
        {".ParticleStartAngleTo", &O::ParticleStartAngleTo},
        {".ParticleAngleSpeedFrom", &O::ParticleAngleSpeedFrom},
        {".ParticleAngleSpeedTo", &O::ParticleAngleSpeedTo},
        {".MaxCloudsNumber", &O::MaxCloudsNumber},
        {".NewCloudCameraDistance", &O::NewCloudCameraDistance},
        {".NewCloudPositionDispersionWidth", &O::NewCloudPositionDispersionWidth},
        {".NewCloudPositionDispersionHeight", &O::NewCloudPositionDispersionHeight},
        {".CloudBoxesNumberFrom", &O::CloudBoxesNumberFrom},
        {".CloudBoxesNumberTo", &O::CloudBoxesNumberTo},
        {".TimePerCloudFrom", &O::TimePerCloudFrom},
        {".TimePerCloudTo", &O::TimePerCloudTo},
        {".CloudSizeFrom", &O::CloudSizeFrom},
        {".CloudSizeTo", &O::CloudSizeTo},
        {".CloudsDensityFrom", &O::CloudsDensityFrom},
        {".CloudsDensityTo", &O::CloudsDensityTo},
    }};
    BindTunedOptions<O>(*this, branch, tuning, kOptions, MissingTunedKey::CurrentValue,
                        m_TuningOwner.Bind(tuning));
}

void TCloudParticle::Step(float dt)
{
    Age += dt;
    float v = FadeInTime > Age ? Age / FadeInTime : 1.0f;
    if (Dying != 0.0f) {
        if (FadeOutElapsed > FadeOutTime)
            bDead = true;
        v = 1.0f - FadeOutElapsed / FadeOutTime;
        FadeOutElapsed += dt;
    }
    Angle += dt * AngleSpeed;
    Alpha = v * pOptions->ParticleMaxTransparence;
    const float* pCamera = g_pCloudCamera->GetPosition();
    const D3DXVECTOR3 offset(Position.x - pCamera[0], Position.y - pCamera[1],
                             Position.z - pCamera[2]);
    if (D3DXVec3Length(&offset) > pOptions->NewCloudCameraDistance && Age > kMinDyingAge &&
        Dying == 0.0f) {
        Dying = 1.0f;
        FadeOutElapsed = 0.0f;
    }
}
