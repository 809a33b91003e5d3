// Releases snowflakes at random intervals on a horizontal disc around its centre object, falling
// along its direction's z with a small horizontal spread.
// Does not: follow the object's movement between frames (each flake starts from its current
// position).
#pragma once

#include "Snowfall/SnowfallParticle.h"

class Object;

class CSnowfallParticleEmitter {
public:
    void SetCenterObject(Object* pObject) { m_pCenterObject = pObject; }
    Object* GetCenterObject() const { return m_pCenterObject; }
    void SetOptions(const TSnowfallParticleOptions* pOptions) { m_pOptions = pOptions; }
    void SetAreaRadius(float radius) { m_AreaRadius = radius; }
    void SetDispersionRadius(float radius) { m_DispersionRadius = radius; }
    D3DXVECTOR3 m_Direction{0, 0, 1};

    // Flakes due after dt, at most limit (an interval tuned to 0 or less would otherwise never
    // end the count); none without a centre object.
    unsigned GetDueCount(float dt, unsigned limit);
    TSnowfallEmission Emit();

private:
    float m_AppearInterval = 0.0f;
    Object* m_pCenterObject = nullptr;
    const TSnowfallParticleOptions* m_pOptions = nullptr;
    float m_AreaRadius = 0.0f;
    float m_DispersionRadius = 0.0f;
    float m_Accumulated = 0.0f;
};
