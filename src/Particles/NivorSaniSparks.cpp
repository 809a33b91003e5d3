/*
 * Lays sparks along the path of moving markers at a rate that does not depend on the frame rate.
 * Update turns elapsed time into a spark count, shares it equally between the markers, places each
 * share between the marker's previous and current position, then simulates and draws. Markers have
 * to be added before Init, which otherwise does nothing.
 */
#include "Particles/NivorSaniSparks.h"

#include "Graphics/DXUtil.h"
#include "Objects/Object.h"
#include "Utils/TuningControl.h"

#include <cmath>

namespace {

// Every system starts its markers where they are on the first update after start.
bool g_bFirstSparkUpdate = true;

D3DXVECTOR3 PositionOf(Object* pObject)
{
    const float* p = pObject->GetPosition();
    return {p[0], p[1], p[2]};
}

}  // namespace

NivorSaniSparks::NivorSaniSparks() : m_EmissionClock(1.0f, 0.0f, GetGlobalTimer()) {}

void NivorSaniSparks::ResetFirstUpdate()
{
    g_bFirstSparkUpdate = true;
}

void NivorSaniSparks::AddObject(Object* pObject)
{
    if (pObject)
        m_SparkObjects.push_back({pObject, {0, 0, 0}, {0, 0, 0}});
}

void NivorSaniSparks::LoadSettings(TuningControl& tuning)
{
    // The number is copied, so a later change in tuning takes effect only when this is called
    // again.
    m_NumPerSecond = TruncateTunedCount(
        *tuning.GetValuePtrNoDefault("Particles.NivorSani.Settings.NumPerSecond"));
}

void NivorSaniSparks::Init(TuningControl& tuning)
{
    if (m_SparkObjects.empty())
        return;
    const auto pTexture =
        ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("NivorSaniSpark.tga"));
    m_Renderer.SetTexture(pTexture.Get());
    BindTuning("Particles.NivorSani", tuning);
    m_Emitter.SetObject(m_SparkObjects.front().pObject);
    m_Emitter.SetDirection({0.0f, 0.0f, 1.0f});
    m_Emitter.Stop();
}

void NivorSaniSparks::Update()
{
    const auto dt = static_cast<float>(m_EmissionClock.GetElapsedTime());
    if (!m_SparkObjects.empty()) {
        const float total = m_Remainder + static_cast<float>(m_NumPerSecond) * dt;
        m_Remainder = 0.0f;
        const float n = total / static_cast<float>(m_SparkObjects.size());
        for (TSparkObject& spark : m_SparkObjects) {
            // Without this the first trail would start at the origin, where AddObject puts both
            // positions.
            if (g_bFirstSparkUpdate)
                spark.PreviousPosition = spark.CurrentPosition = PositionOf(spark.pObject);
            spark.CurrentPosition = PositionOf(spark.pObject);
            D3DXVECTOR3 last = spark.PreviousPosition;
            // At 100 sparks a second, a step of 0.025 and no remainder, two markers get n = 1.25
            // each: one spark at t = 1 / 1.25 = 0.8 of the way. With n below 1 the loop does not
            // run and the marker keeps its old starting point.
            for (int k = 1; static_cast<float>(k) <= n && !IsFull(); ++k) {
                const float t = static_cast<float>(k) / n;
                const D3DXVECTOR3 position =
                    spark.PreviousPosition * (1.0f - t) + spark.CurrentPosition * t;
                if (AddSpark(position, {0.0f, 0.0f, 0.0f}))
                    last = position;
            }
            // The fractions are summed over the markers: in the example 0.25 + 0.25 = 0.5 spark
            // goes into the next total.
            m_Remainder += std::fmod(n, 1.0f);
            spark.PreviousPosition = last;
        }
    }
    // Cleared after the loop, so that all markers of this pass see the flag.
    g_bFirstSparkUpdate = false;
    if (HasParticles()) {
        Simulate(static_cast<float>(m_Clock.GetElapsedTime()));
        m_Renderer.Render();
    }
}
