// One cloud particle and the clouds' option block (tuned under "Clouds"). A particle stays where
// it is made, turns, fades in, and lives until the cloud camera is farther from it than
// NewCloudCameraDistance (and it is older than 6 s); then it fades out and dies, for good.
// Does not: move or grow (the size-speed keys are bound and stored only).
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Utils/TuningControl.h"

#include <string>

class Object;

struct TCloudParticleOptions {
    float ParticleStartTransparenceTime = 0.5f;
    float ParticleEndTransparenceTime = 0.5f;
    float ParticleMaxTransparence = 1.0f;
    float ParticleStartSizeFrom = 0.5f;
    float ParticleStartSizeTo = 1.0f;
    float ParticleSizeSpeedFrom = 0.0f;
    float ParticleSizeSpeedTo = 0.5f;
    float ParticleStartAngleFrom = 0.0f;
    float ParticleStartAngleTo = 6.2831855f;
    float ParticleAngleSpeedFrom = -2.0f;
    float ParticleAngleSpeedTo = 2.0f;
    int MaxCloudsNumber = 3;
    int CloudBoxesNumberFrom = 5;
    int CloudBoxesNumberTo = 10;
    float TimePerCloudFrom = 2.0f;
    float TimePerCloudTo = 5.0f;
    float CloudSizeFrom = 50.0f;
    float CloudSizeTo = 500.0f;
    float NewCloudCameraDistance = 1000.0f;
    float NewCloudPositionDispersionWidth = 2000.0f;
    float NewCloudPositionDispersionHeight = 150.0f;
    float CloudsDensityFrom = 0.00001f;
    float CloudsDensityTo = 0.000005f;

    // Each key made with the field's value when missing, then one change handler per key (the
    // integer fields take TruncateTunedCount: 0 for a negative value). Binding again replaces
    // the handlers, which go with the options.
    void BindTuning(const std::string& branch, TuningControl& tuning);

    TuningHandlerOwner m_TuningOwner;
};

struct TCloudParticle {
    bool bDead = false;
    D3DXVECTOR3 Position{0, 0, 0};
    float Size = 0.0f;
    float Age = 0.0f;
    float Alpha = 0.0f;
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;
    float Angle = 0.0f;
    float AngleSpeed = 0.0f;
    const TCloudParticleOptions* pOptions = nullptr;
    float FadeOutElapsed = 0.0f;
    float Dying = 0.0f;

    // Needs the cloud camera.
    void Step(float dt);
    bool IsDead() const { return bDead; }
};

// The camera every particle measures its distance from (process-wide; null until set).
Object* GetCloudCamera();
void SetCloudCamera(Object* pCamera);
