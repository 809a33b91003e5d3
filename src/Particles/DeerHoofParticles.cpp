/*
 * Turns animation events into bursts of sparks. AddObject registers a hoof with its event, Init
 * prepares texture, tuning and emitter, and when an event fires OnHoofFrame adds up to m_NumAtOnce
 * sparks at the hoof's position. Init has to follow the first AddObject, since it does nothing
 * while the hoof list is empty.
 */
#include "Particles/DeerHoofParticles.h"

#include "Graphics/DXUtil.h"
#include "Objects/Object.h"
#include "Particles/SleighFlightView.h"
#include "Platform/System/Random.h"
#include "Utils/TuningControl.h"

void DeerHoofParticles::AddObject(Object* pObject, int frame)
{
    if (!pObject)
        return;
    m_HoofObjects.push_back(pObject);
    // The callback captures this, so the system must stay at its address while the event can fire.
    pObject->AddAnimationEvent(
        static_cast<float>(frame) * pObject->GetFramePeriod(),
        [this](void* pUser, Object* pHoof, float time) { OnHoofFrame(pUser, pHoof, time); }, this);
}

void DeerHoofParticles::OnHoofFrame(void*, Object* pObject, float)
{
    const float* p = pObject->GetPosition();
    const D3DXVECTOR3 position(p[0], p[1], p[2]);
    D3DXVECTOR3 base(0.0f, 0.0f, 0.0f);
    // With a sleigh speed of 20 and a factor of 0.5, the sparks start with 10 times the move
    // direction, to which each adds its own burst velocity.
    if (m_pSleigh)
        base = m_pSleigh->GetMoveDirection() * (m_pSleigh->GetSpeed() * m_SparksSpeedFactor);
    for (int i = 0; i < m_NumAtOnce && !IsFull(); ++i) {
        const float r1 = static_cast<float>(Platform::rand()) / 32767.0f;
        const float r2 = static_cast<float>(Platform::rand()) / 32767.0f;
        // Below the horizontal by at least 35 degrees.
        D3DXVECTOR3 direction(2.0f * r2 - 1.0f, 2.0f * r1 - 1.0f, -1.0f);
        D3DXVec3Normalize(&direction, &direction);
        AddSpark(position, base + direction * m_Options.ParticleWindSpeed);
    }
}

void DeerHoofParticles::LoadSettings(TuningControl& tuning)
{
    m_NumAtOnce =
        TruncateTunedCount(*tuning.GetValuePtrNoDefault("Particles.DeerHoof.Settings.NumAtOnce"));
    m_SparksSpeedFactor =
        *tuning.GetValuePtrNoDefault("Particles.DeerHoof.Settings.SparksSpeedFactor");
}

void DeerHoofParticles::Init(TuningControl& tuning)
{
    if (m_HoofObjects.empty())
        return;
    const auto pTexture = ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("DeerSpark.tga"));
    m_Renderer.SetTexture(pTexture.Get());
    BindTuning("Particles.DeerHoof", tuning);
    m_Emitter.SetObject(m_HoofObjects.front());
    m_Emitter.SetDirection({0.0f, 0.0f, 1.0f});
    // A stopped emitter reports no particles due, so it adds nothing to the bursts.
    m_Emitter.Stop();
}
