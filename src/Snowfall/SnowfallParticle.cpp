/*
 * Moves snowflakes and shows them wrapped into a box that travels with a camera, so a limited
 * number of flakes surrounds the viewer wherever it goes. Init fills a flake from an emission and
 * its owner's options, and must run before Step. Step ages and moves the flake in Position, which
 * is not wrapped, then derives DisplayPosition and the box part of Alpha from it. The camera is
 * one pointer shared by all flakes; without it they keep moving but are fully transparent.
 */
#include "Snowfall/SnowfallParticle.h"

#include "Objects/Object.h"
#include "Particles/TunedOptions.h"
#include "Utils/RandomHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Held without ownership here: whoever destroys the camera must first set another one or null.
Object* g_pSnowfallCamera = nullptr;

// Keeps the operand of the wrap positive.
constexpr float kWrapOffset = 1000000.0f;
// Distance over which a flake fades towards a face of the box.
constexpr double kBoxFade = 1000.0;

// fmod of two floats, exactly as fmod gives it, without its slow general loop when the quotient is
// small: its whole part times the extent, and the difference, are then exact in double, so one
// correction of the quotient leaves the true remainder.
double WrapFloat(float value, float extent)
{
    const double x = value;
    const double e = extent;
    constexpr double kMaxQuotient = 1 << 20;
    // Written as negations so that NaN also takes the fmod path, along with negative values and
    // quotients of 2^20 or more.
    if (!(x >= 0.0) || !(e > 0.0) || !(x < e * kMaxQuotient))
        return std::fmod(x, e);
    // For 1000050 and an extent of 2000 the quotient floors to 500 and leaves 50. The division may
    // round across a whole number, which puts the remainder one extent off; the branches below
    // undo that.
    double remainder = x - std::floor(x / e) * e;
    if (remainder < 0.0)
        remainder += e;
    else if (remainder >= e)
        remainder -= e;
    return remainder;
}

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
    using O = TSnowfallParticleOptions;
    // The array size must follow the number of rows: too small does not compile, too large adds
    // rows with a null member pointer.
    static const std::array<TunedOption<O>, 24> kOptions = {{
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
        {".WindowWidth", &O::WindowWidth},
    }};
    BindTunedOptions<O>(*this, branch, tuning, kOptions, MissingTunedKey::CurrentValue);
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
    // Fade times are copied, so later tuning does not reach a living flake, while Step reads the
    // peak opacity through pOptions on each call. The options must therefore outlive the flake.
    FadeInTime = pOwnerOptions->ParticleStartTransparenceTime;
    FadeOutTime = pOwnerOptions->ParticleEndTransparenceTime;
    LifeTime = RandFloat(pOwnerOptions->ParticleLifeTimeFrom, pOwnerOptions->ParticleLifeTimeTo);
    pOptions = pOwnerOptions;
    DisplayPosition = Position;
}

TSnowfallBox TSnowfallBox::Around(Object* pCamera, float width)
{
    TSnowfallBox box;
    const float* c = pCamera ? pCamera->GetPosition() : nullptr;
    // Summing the coordinates lets one test catch a NaN or infinity in any of them. The box is
    // then returned as constructed, without bUsable being set.
    if (!c || !std::isfinite(c[0] + c[1] + c[2]) || !(width > 0.0f) || !std::isfinite(width))
        return box;
    const float half = width * 0.5f;
    box.bUsable = true;
    box.Width = width;
    box.Corner[0] = c[0] - half;
    box.Corner[1] = c[1] - half;
    // The box is a fifth as high as it is wide, centred on the camera: a width of 2000 reaches 200
    // up and down.
    box.Corner[2] = c[2] - half / 5.0f;
    box.Extent[0] = width;
    box.Extent[1] = width;
    box.Extent[2] = width / 5.0f;
    return box;
}

void TSnowfallParticle::Step(float dt)
{
    // Builds the box anew on each call; callers stepping many flakes with the same width can build
    // it once and use the other overload.
    Step(dt, TSnowfallBox::Around(g_pSnowfallCamera, pOptions->WindowWidth));
}

void TSnowfallParticle::Step(float dt, const TSnowfallBox& box)
{
    Age += dt;
    if (Age > LifeTime)
        bDead = true;
    float fade = 1.0f;
    // Fade-in is tested first and wins when the two periods overlap. With a life of 10 and a
    // fade-out of 2, age 9 gives (10 - 9) / 2 = 0.5.
    if (FadeInTime > Age)
        fade = Age / FadeInTime;
    else if (Age > LifeTime - FadeOutTime)
        fade = FadeOutTime > 0.0f ? (LifeTime - Age) / FadeOutTime : 0.0f;
    Alpha = fade * pOptions->ParticleMaxTransparence;
    Angle += dt * AngleSpeed;
    // Position uses the velocity from before this step's downward acceleration, so swapping these
    // lines would change the path.
    Position += Velocity * dt;
    Velocity += D3DXVECTOR3(0.0f, 0.0f, -2.0f) * dt;

    if (!box.bUsable) {
        DisplayPosition = Position;
        Alpha = 0.0f;
        return;
    }
    const float width = box.Width;
    const float* corner = box.Corner;
    double wrapped[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Indexing from x relies on x, y and z being adjacent floats. With a corner of -1000 and
        // an extent of 2000, position -1500 becomes 999500, wraps to 1500 and shows at 500, one
        // extent further on.
        const float shifted = (&Position.x)[axis] - corner[axis] + kWrapOffset;
        wrapped[axis] = WrapFloat(shifted, box.Extent[axis]);
    }
    const double low = std::min({wrapped[0], wrapped[1], wrapped[2]});
    const double high = std::max({wrapped[0], wrapped[1], wrapped[2]});
    // The far faces are measured against the full width on every axis, the top one included.
    double factor = low < kBoxFade ? low / kBoxFade : 1.0;
    // The two fades multiply: at width 10000, a low of 250 and a high of 9500 give 0.25 * 0.5 =
    // 0.125. This hides the jump when a flake wraps to the opposite side.
    if (width - high < kBoxFade)
        factor = factor * (width - high) / kBoxFade;
    Alpha = static_cast<float>(Alpha * factor);
    DisplayPosition = D3DXVECTOR3(corner[0] + static_cast<float>(wrapped[0]),
                                  corner[1] + static_cast<float>(wrapped[1]),
                                  corner[2] + static_cast<float>(wrapped[2]));
}
