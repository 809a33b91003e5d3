// Noise modifiers: organic motion from time-driven Perlin noise. CNoiseCoord is the engine (one
// noise channel per axis, with per-axis speed, phase and amplitude or range, and a fading output
// multiplier); CNoiseTranslation, CNoiseRotation and CNoiseScale move, turn or scale their object's
// world matrix by it once per hierarchy walk, so the object's children follow; MaxNoiseModifier
// displaces the vertices of a geometry object's meshes with three-dimensional noise.
// Every modifier makes a static object dynamic, so it leaves the octree; MaxNoiseModifier also
// switches its meshes' vertex buffers to dynamic usage.
// Does not: keep the displaced vertices' bounds or normals up to date. Main thread only.
#pragma once

#include "Utils/ObjectModifier.h"
#include "Utils/Timer.h"

#include "Platform/D3DX/D3DX9.h"

#include <string>
#include <vector>

class Camera;

class CNoiseCoord {
public:
    CNoiseCoord();

    void SetSpeed(float x, float y, float z);
    void SetSpeed(const D3DXVECTOR3& speed) { SetSpeed(speed.x, speed.y, speed.z); }
    void SetSpeed(float speed) { SetSpeed(speed, speed, speed); }
    // The phase the first evaluation takes; later calls do not change the phase in use.
    void SetPhase(float x, float y, float z) { m_InitialPhase = D3DXVECTOR3(x, y, z); }
    void SetPhase(const D3DXVECTOR3& phase) { m_InitialPhase = phase; }
    void SetPhase(float phase) { SetPhase(phase, phase, phase); }
    const D3DXVECTOR3& GetPhase() const { return m_InitialPhase; }
    // Signed noise times the amplitude; switches on every axis with a non-negligible amplitude
    // (never switches one off).
    void SetAmplitude(float x, float y, float z);
    void SetAmplitude(const D3DXVECTOR3& amplitude)
    {
        SetAmplitude(amplitude.x, amplitude.y, amplitude.z);
    }
    void SetAmplitude(float amplitude) { SetAmplitude(amplitude, amplitude, amplitude); }
    // Noise mapped to [0, 1], then to [min, max] per axis.
    void SetRange(const D3DXVECTOR3& max, const D3DXVECTOR3& min);
    void SetSamplePoint(const D3DXVECTOR3& point) { m_SamplePoint = point; }
    void SetSampleScale(const D3DXVECTOR3& scale) { m_SampleScale = scale; }
    void SetSampleScale(float scale) { m_SampleScale = D3DXVECTOR3(scale, scale, scale); }
    // Moves the output multiplier to target over seconds of the fade timer (at once below
    // FLT_EPSILON).
    void FadeTo(float target, float seconds);

    D3DXVECTOR3 GetSpeed();
    const D3DXVECTOR3& GetSampleScale() const { return m_SampleScale; }
    const D3DXVECTOR3& GetAmplitude() const { return m_Amplitude; }
    void GetRange(D3DXVECTOR3* pMin, D3DXVECTOR3* pMax) const;
    float GetOutputMultiplier() const { return m_OutputMultiplier; }

    // The noise vector at the axis timers' current times.
    D3DXVECTOR3 Evaluate();

private:
    // What an evaluation's vector depends on besides the settings: the axis times, the scaled
    // sample point and the output multiplier. The team's hierarchy is walked twice a frame, so a
    // second evaluation at the same clock time gets the first one's vector without the noise.
    struct SampleKey {
        float Times[3];
        float Point[3];
        float Multiplier;
    };
    void ForgetLastValue() { m_bHasLastValue = false; }

    CLocalTimer m_TimerX;
    CLocalTimer m_TimerY;
    CLocalTimer m_TimerZ;
    D3DXVECTOR3 m_Phase;
    D3DXVECTOR3 m_SamplePoint{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_SampleScale{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_InitialPhase{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Amplitude{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_RangeMin{0.0f, 0.0f, 0.0f};
    bool m_bSigned = true;
    bool m_bRangeMode = false;
    bool m_bAxisEnabled[3] = {false, false, false};
    float m_OutputMultiplier = 1.0f;
    bool m_bFading = false;
    CLocalTimer m_FadeTimer;
    float m_FadeFrom = 0.0f;
    float m_FadeTo = 0.0f;
    SampleKey m_LastKey = {};
    D3DXVECTOR3 m_LastValue{0.0f, 0.0f, 0.0f};
    bool m_bHasLastValue = false;
};

// Offsets the world matrix along the world axes by the noise vector.
class CNoiseTranslation : public ObjectModifier, public CNoiseCoord {
public:
    void Apply(Object* object) override;
    std::string GetTypeName() override { return "NoiseTranslation"; }
};

// Turns the object about its own axes and pivot by the noise vector (radians), sampled at the
// object's world position.
class CNoiseRotation : public ObjectModifier, public CNoiseCoord {
public:
    void Apply(Object* object) override;
    std::string GetTypeName() override { return "NoiseRotation"; }

private:
    // The turn of the last angles, kept for a walk that finds the same ones.
    D3DXVECTOR3 m_TurnAngles{0.0f, 0.0f, 0.0f};
    D3DXMATRIX m_Turn;
    bool m_bHasTurn = false;
};

// Scales the object in its own axes by the noise vector.
class CNoiseScale : public ObjectModifier, public CNoiseCoord {
public:
    void Apply(Object* object) override;
};

class MaxNoiseModifier : public ObjectModifier {
public:
    MaxNoiseModifier();

    // Geometry objects only: displaces every vertex from its rest position.
    void Apply(Object* object) override;

    // A phase or falloff change rebuilds the vertex records at the next apply.
    void SetParameters(float scale, float frequency, float phase, const D3DXVECTOR3& strength,
                       bool bFalloff);
    void SetScale(float scale) { m_Scale = scale; }
    void SetFrequency(float frequency) { m_Frequency = frequency; }
    void SetStrength(const D3DXVECTOR3& strength) { m_Strength = strength; }
    void SetFalloff(bool bFalloff);
    void SetPhase(float phase);
    // Every applied frame the noise lattice moves by velocity × speed.
    void SetPhaseMotion(const D3DXVECTOR3& velocity, float speed);
    // The displacement fades linearly from start to end distance to the noise camera, and stops
    // beyond end.
    void SetDistanceFade(bool bEnabled, float start, float end);

private:
    struct VertexRecord {
        D3DXVECTOR3 Rest;
        float Distance;
        float Weight;
    };

    void BuildVertexRecords(class GeomObject& object);

    float m_Scale = 1.0f;
    float m_Frequency = 1.0f;
    float m_Phase = 0.0f;
    D3DXVECTOR3 m_Strength{0.0f, 0.0f, 0.0f};
    std::vector<std::vector<VertexRecord>> m_Records;       // per mesh
    std::vector<std::vector<D3DXVECTOR3>> m_RestPositions;  // per mesh, captured once
    bool m_bBuilt = false;
    bool m_bFalloff = false;
    float m_TimeAccumulator = 0.0f;
    CLocalTimer m_Timer;
    bool m_bDistanceFade = false;
    float m_FadeStart = 0.0f;
    float m_FadeEnd = 100.0f;
    float m_LastTime = 0.0f;
    D3DXVECTOR3 m_PhaseOffset{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_PhaseVelocity{0.0f, 0.0f, 0.0f};
    float m_PhaseSpeed = 0.0f;
};

// The camera MaxNoiseModifier measures its distance fade from; the scene sets its camera here at
// the start of every update. Null: distance-faded modifiers leave their vertices alone.
void SetNoiseModifierCamera(Camera* camera);
Camera* GetNoiseModifierCamera();
