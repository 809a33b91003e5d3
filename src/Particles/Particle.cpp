/*
 * Holds the life of a single particle and the tuned options it follows. BindTuning connects the
 * options to their keys, Init copies the emission values and draws a lifetime, and Step then
 * advances age, opacity, size, velocity and position by one time step. Gravity is one value shared
 * by all particles, so changing it affects those already in flight from their next step.
 */
#include "Particles/Particle.h"

#include "Particles/TunedOptions.h"
#include "Utils/RandomHelpers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

D3DXVECTOR3 g_Gravity(0.0f, 0.0f, -2.0f);

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3Normalize(&result, &v);
    return result;
}

}  // namespace

// Caches the normalised wind, so that the square root is not repeated for each particle and step.
// The cache compares against the raw components, so a retuned direction is picked up on the next
// call without any notice.
const D3DXVECTOR3& TParticleOptions::GetWindUnit() const
{
    const float wind[3] = {ParticleWindDirectionX, ParticleWindDirectionY, ParticleWindDirectionZ};
    // Compared bit for bit, as a zero's sign shows in the result.
    if (!m_bWindKnown || std::memcmp(wind, m_WindOf, sizeof wind) != 0) {
        m_bWindKnown = true;
        std::memcpy(m_WindOf, wind, sizeof wind);
        m_WindUnit = Normalised({wind[0], wind[1], wind[2]});
    }
    return m_WindUnit;
}

const D3DXVECTOR3& GetParticleGravity()
{
    return g_Gravity;
}

void SetParticleGravity(const D3DXVECTOR3& gravity)
{
    g_Gravity = gravity;
}

// Each key is the branch followed by a suffix from the table. The array size has to match the
// number of entries: a smaller one does not compile, a larger one leaves empty entries at the end.
void TParticleOptions::BindTuning(const std::string& branch, TuningControl& tuning)
{
    using O = TParticleOptions;
    // The wind's ramp rate and the two grey levels come last, the grey levels in this order.
    static const std::array<TunedOption<O>, 30> kOptions = {{
        {".ParticleLifeTimeFrom", &O::ParticleLifeTimeFrom},
        {".ParticleLifeTimeTo", &O::ParticleLifeTimeTo},
        {".ParticleStartTransparenceTime", &O::ParticleStartTransparenceTime},
        {".ParticleEndTransparenceTime", &O::ParticleEndTransparenceTime},
        {".ParticleMaxTransparence", &O::ParticleMaxTransparence},
        {".AirDragCoefficient", &O::AirDragCoefficient},
        {".ParticleAppearTimeFrom", &O::ParticleAppearTimeFrom},
        {".ParticleAppearTimeTo", &O::ParticleAppearTimeTo},
        {".ParticleStartSizeFrom", &O::ParticleStartSizeFrom},
        {".ParticleStartSizeTo", &O::ParticleStartSizeTo},
        {".ParticleSizeSpeedFrom", &O::ParticleSizeSpeedFrom},
        {".ParticleSizeSpeedTo", &O::ParticleSizeSpeedTo},
        {".ParticleStartAngleFrom", &O::ParticleStartAngleFrom},
        {".ParticleStartAngleTo", &O::ParticleStartAngleTo},
        {".ParticleAngleSpeedFrom", &O::ParticleAngleSpeedFrom},
        {".ParticleAngleSpeedTo", &O::ParticleAngleSpeedTo},
        {".ParticleMoveSpeedFrom", &O::ParticleMoveSpeedFrom},
        {".ParticleMoveSpeedTo", &O::ParticleMoveSpeedTo},
        {".ParticleNoiseMoveStrength_x", &O::ParticleNoiseMoveStrength_x},
        {".ParticleNoiseMoveStrength_y", &O::ParticleNoiseMoveStrength_y},
        {".ParticleNoiseMoveStrength_z", &O::ParticleNoiseMoveStrength_z},
        {".ParticleNoiseMoveFrequency", &O::ParticleNoiseMoveFrequency},
        {".ParticleNoiseMoveScale", &O::ParticleNoiseMoveScale},
        {".ParticleWindDirectionX", &O::ParticleWindDirectionX},
        {".ParticleWindDirectionY", &O::ParticleWindDirectionY},
        {".ParticleWindDirectionZ", &O::ParticleWindDirectionZ},
        {".ParticleWindSpeed", &O::ParticleWindSpeed},
        {".ParticleAcceleration", &O::ParticleAcceleration},
        {".ParticleColorHi", &O::ParticleColorHi},
        {".ParticleColorLow", &O::ParticleColorLow},
    }};
    BindTunedOptions<O>(*this, branch, tuning, kOptions, MissingTunedKey::Zero);
}

// Lifetime and fade times are fixed here, while Step reads the other options through the stored
// pointer. The options must therefore outlive the particle, and retuning them changes living
// particles too.
void TParticle::Init(const TEmissionParams& params, const TParticleOptions* pOwnerOptions)
{
    const TParticleOptions& o = *pOwnerOptions;
    Position = params.Position;
    Velocity = params.Velocity;
    Size = params.Size;
    SizeSpeed = params.SizeSpeed;
    Angle = params.Angle;
    AngleSpeed = params.AngleSpeed;
    Colour = params.Colour;
    bDead = false;
    Age = 0.0f;
    Alpha = 0.0f;
    WindSpeed = 0.0f;
    FadeInTime = o.ParticleStartTransparenceTime;
    FadeOutTime = o.ParticleEndTransparenceTime;
    Life = RandFloat(o.ParticleLifeTimeFrom, o.ParticleLifeTimeTo);
    pOptions = pOwnerOptions;
    // The drift is sampled once, at age 0.
    const float s = o.ParticleNoiseMoveScale;
    const float w = o.ParticleNoiseMoveFrequency * Age;
    const D3DXVECTOR3& p = Position;
    // Each axis takes its noise from the other two coordinates of the birth position, so the drift
    // depends on where the particle is born and then stays constant.
    NoiseDrift.x = o.ParticleNoiseMoveStrength_x * PerlinNoise3(s * p.y, s * p.z, w);
    NoiseDrift.y = o.ParticleNoiseMoveStrength_y * PerlinNoise3(s * p.x, s * p.z, w);
    NoiseDrift.z = o.ParticleNoiseMoveStrength_z * PerlinNoise3(s * p.y, s * p.x, w);
}

void TParticle::Step(float dt)
{
    const TParticleOptions& o = *pOptions;
    Age += dt;
    // A lifetime of 0 or less ends the particle on its first step. The rest of the step still runs
    // for a dead particle.
    if (Age > Life || !(Life > 0.0f))
        bDead = true;

    float fade = 1.0f;
    // With a life of 2, both fade times 0.5 and a maximum of 0.8, ages 0.25 and 1.75 both give a
    // fade of 0.5 and an alpha of 0.4. Where the two fades overlap, fading in wins.
    if (Age < FadeInTime)
        fade = Age / FadeInTime;
    else if (Age > Life - FadeOutTime)
        fade = FadeOutTime > 0.0f ? (Life - Age) / FadeOutTime : 0.0f;
    Alpha = fade * o.ParticleMaxTransparence;

    Angle += AngleSpeed * dt;
    if (Life > 0.0f) {
        const float remaining = 1.0f - Age / Life;
        // The cube makes size change fastest at birth and die away towards the end: at half the
        // lifetime the rate is down to one eighth.
        Size += SizeSpeed * dt * remaining * remaining * remaining;
    }

    const float speed = D3DXVec3Length(&Velocity);
    const float drag = o.AirDragCoefficient * 1.4f * speed * speed * 0.5f;
    const float meanSpeed = (o.ParticleMoveSpeedFrom + o.ParticleMoveSpeedTo) * 0.5f;
    // Drift grows with speed: for move speeds tuned from 2 to 4 the mean is 3, so a particle at
    // 1.5 gets half the drift and one at rest gets none.
    const float ratio = meanSpeed != 0.0f ? speed / meanSpeed : 0.0f;
    Velocity += NoiseDrift * (ratio * dt);
    const D3DXVECTOR3 direction = Normalised(Velocity);
    // The position uses the velocity with drift but before this step's drag and gravity, which
    // show from the next step on. Moving this line changes the paths.
    Position += Velocity * dt;
    Velocity += direction * (-drag * dt);
    Velocity += GetParticleGravity() * dt;

    const float rampStep = o.ParticleAcceleration * dt;
    // Ramps up without overshooting: for a target of 3, an acceleration of 2 and dt = 0.5 the wind
    // goes 1, 2, 3.
    if (o.ParticleWindSpeed - WindSpeed > rampStep)
        WindSpeed += rampStep;
    else
        WindSpeed = o.ParticleWindSpeed;
    // Wind shifts the position only. It stays out of Velocity, so drag and drift do not react to
    // it.
    Position += o.GetWindUnit() * (WindSpeed * dt);
}

int TruncateTunedCount(float value)
{
    constexpr float kMaxCount = 1000000.0f;
    // Written as a negation so that a NaN gives 0 as well.
    if (!(value > 0.0f))
        return 0;
    // Limited before the cast, because converting a float outside the range of int is undefined.
    // 2.9 becomes 2, and 0.5 becomes 0.
    return static_cast<int>(std::min(value, kMaxCount));
}
