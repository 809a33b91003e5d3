// The sleigh sparks: marker objects on the sleigh leave a steady trail of sparks, a tuned number
// a second over all markers, spread evenly along the way each marker travelled since its last
// spark; the fraction of a spark left over carries to the next frame.
// Does not: move its sparks itself (the tuned values leave them where they were born).
#pragma once

#include "Particles/SmokeParticleSystem.h"

#include <vector>

class Object;

class NivorSaniSparks : public CSmokeParticleSystem {
public:
    struct TSparkObject {
        Object* pObject = nullptr;
        D3DXVECTOR3 PreviousPosition{0, 0, 0};
        D3DXVECTOR3 CurrentPosition{0, 0, 0};
    };

    NivorSaniSparks();

    // Ignored for a null object.
    void AddObject(Object* pObject);
    // "Particles.NivorSani.Settings.NumPerSecond", truncated.
    void LoadSettings(TuningControl& tuning);
    // With spark objects: texture "NivorSaniSpark.tga", tuning under "Particles.NivorSani", the
    // built-in emitter on the first object and stopped. Without: nothing.
    void Init(TuningControl& tuning);
    // One frame: emit by the emission clock, then step and draw while there are sparks.
    void Update();

    const std::vector<TSparkObject>& GetSparkObjects() const { return m_SparkObjects; }
    float GetRemainder() const { return m_Remainder; }
    CLocalTimer& GetEmissionClock() { return m_EmissionClock; }
    // The process-wide first-update flag; tests start over with it.
    static void ResetFirstUpdate();

private:
    CLocalTimer m_EmissionClock;
    std::vector<TSparkObject> m_SparkObjects;
    int m_NumPerSecond = 0;
    float m_Remainder = 0.0f;
};
