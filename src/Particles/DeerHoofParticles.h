// The hoof sparks: each time a reindeer's hoof reaches its strike frame, a burst of short-lived
// sparks leaves the hoof downwards, carrying a share of the sleigh's velocity.
// Does not: step itself (its owner steps it while it holds particles) or log missing hooves.
#pragma once

#include "Particles/SmokeParticleSystem.h"

#include <vector>

class CSleighFlightView;
class Object;

class DeerHoofParticles : public CSmokeParticleSystem {
public:
    // Ignored for a null object; otherwise an animation event at frame × the frame period.
    void AddObject(Object* pObject, int frame);
    void OnHoofFrame(void* pUser, Object* pObject, float time);
    // Null: the sparks inherit no velocity.
    void SetSleigh(const CSleighFlightView* pSleigh) { m_pSleigh = pSleigh; }
    // "Particles.DeerHoof.Settings.NumAtOnce" (truncated) and ".SparksSpeedFactor".
    void LoadSettings(TuningControl& tuning);
    // With hoof objects: texture "DeerSpark.tga", tuning under "Particles.DeerHoof", the built-in
    // emitter on the first hoof and stopped. Without: nothing.
    void Init(TuningControl& tuning);

    const std::vector<Object*>& GetHoofObjects() const { return m_HoofObjects; }
    int GetNumAtOnce() const { return m_NumAtOnce; }

private:
    std::vector<Object*> m_HoofObjects;
    int m_NumAtOnce = 0;
    float m_SparksSpeedFactor = 1.0f;
    const CSleighFlightView* m_pSleigh = nullptr;
};
