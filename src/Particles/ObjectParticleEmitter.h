// The smoke system's built-in emitter: it releases particles at random intervals from a scene
// object, spread back along the way the object moved during the step, in a cone about its
// emission direction turned by the object's orientation.
// Does not: own the object or the options, or emit at all once stopped.
#pragma once

#include "Particles/Particle.h"
#include "Utils/Timer.h"

class Object;

class CObjectParticleEmitter {
public:
    CObjectParticleEmitter();

    void SetOptions(const TParticleOptions* pOptions) { m_pOptions = pOptions; }
    // Sets the object and remembers its position.
    void SetObject(Object* pObject);
    void SetDirection(const D3DXVECTOR3& direction) { m_Direction = direction; }
    void SetAreaRadius(float radius) { m_AreaRadius = radius; }
    void SetDispersionRadius(float radius) { m_DispersionRadius = radius; }
    void Stop() { m_bStopped = true; }
    bool IsStopped() const { return m_bStopped; }

    void DetectMovement();
    void RememberPosition();
    // How many particles are due after dt, at most limit (an interval tuned to 0 or less would
    // otherwise never let the count end).
    unsigned GetDueCount(float dt, unsigned limit);
    void EmitParticle(float dt, TEmissionParams& params);

private:
    D3DXVECTOR3 m_Direction{0, 0, 1};
    float m_AppearInterval = 0.0f;
    Object* m_pObject = nullptr;
    CLocalTimer m_ColourClock;
    const TParticleOptions* m_pOptions = nullptr;
    float m_AreaRadius = 0.0f;  // bound, not used by this emitter
    float m_DispersionRadius = 0.0f;
    float m_Accumulated = 0.0f;
    float m_TimeOffset = 0.0f;
    D3DXVECTOR3 m_RememberedPosition{0, 0, 0};
    bool m_bStopped = false;
    bool m_bMoved = false;
    D3DXVECTOR3 m_MoveDirection{1, 0, 0};
    float m_MoveLength = 0.0f;
};
