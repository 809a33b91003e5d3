#include "Scene/NoiseModifiers.h"

#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/RandomHelpers.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

Camera* g_pNoiseCamera = nullptr;

// Below this an amplitude or range end leaves its axis off.
constexpr float kNegligible = 1e-6f;

D3DXMATRIX RotationOrIdentity(D3DXMATRIX* (*rotation)(D3DXMATRIX*, float), float angle)
{
    D3DXMATRIX m;
    if (std::fabs(angle) > FLT_EPSILON)
        rotation(&m, angle);
    else
        D3DXMatrixIdentity(&m);
    return m;
}

void MakeDynamicIfStatic(Object& object)
{
    if (object.IsStatic())
        object.MakeDynamic();
}

}  // namespace

void SetNoiseModifierCamera(Camera* camera)
{
    g_pNoiseCamera = camera;
}

Camera* GetNoiseModifierCamera()
{
    return g_pNoiseCamera;
}

CNoiseCoord::CNoiseCoord()
    : m_TimerX(1.0f, 0.0f, GetGlobalTimer()), m_TimerY(1.0f, 0.0f, GetGlobalTimer()),
      m_TimerZ(1.0f, 0.0f, GetGlobalTimer()),
      // FLT_MIN marks a phase the first evaluation has not taken yet.
      m_Phase(FLT_MIN, FLT_MIN, FLT_MIN), m_FadeTimer(1.0f, 0.0f, GetGlobalTimer())
{
}

void CNoiseCoord::SetSpeed(float x, float y, float z)
{
    ForgetLastValue();
    m_TimerX.SetSpeed(x);
    m_TimerY.SetSpeed(y);
    m_TimerZ.SetSpeed(z);
}

D3DXVECTOR3 CNoiseCoord::GetSpeed()
{
    return {m_TimerX.GetSpeed(), m_TimerY.GetSpeed(), m_TimerZ.GetSpeed()};
}

void CNoiseCoord::SetAmplitude(float x, float y, float z)
{
    ForgetLastValue();
    m_Amplitude = D3DXVECTOR3(x, y, z);
    m_bSigned = true;
    m_bRangeMode = false;
    const float values[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(values[axis]) > kNegligible)
            m_bAxisEnabled[axis] = true;
}

void CNoiseCoord::SetRange(const D3DXVECTOR3& max, const D3DXVECTOR3& min)
{
    ForgetLastValue();
    m_bRangeMode = true;
    m_bSigned = false;
    m_Amplitude = max;
    m_RangeMin = min;
    const float maxValues[3] = {max.x, max.y, max.z};
    const float minValues[3] = {min.x, min.y, min.z};
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(maxValues[axis]) > kNegligible || std::fabs(minValues[axis]) > kNegligible)
            m_bAxisEnabled[axis] = true;
}

void CNoiseCoord::GetRange(D3DXVECTOR3* pMin, D3DXVECTOR3* pMax) const
{
    *pMin = m_RangeMin;
    *pMax = m_Amplitude;
}

void CNoiseCoord::FadeTo(float target, float seconds)
{
    if (seconds < FLT_EPSILON) {
        m_OutputMultiplier = target;
        return;
    }
    m_FadeFrom = m_OutputMultiplier;
    m_FadeTo = target;
    m_bFading = true;
    m_FadeTimer.SetTime(0.0f);
    m_FadeTimer.SetSpeed(1.0f / seconds);
}

D3DXVECTOR3 CNoiseCoord::Evaluate()
{
    if (m_Phase.x == FLT_MIN)
        m_Phase = m_InitialPhase;
    const float tx = static_cast<float>(m_TimerX.GetTime());
    const float ty = static_cast<float>(m_TimerY.GetTime());
    const float tz = static_cast<float>(m_TimerZ.GetTime());
    const float a = m_SamplePoint.x * m_SampleScale.x;
    const float b = m_SamplePoint.y * m_SampleScale.y;
    const float c = m_SamplePoint.z * m_SampleScale.z;
    if (m_bFading) {
        const double t = m_FadeTimer.GetTime();
        if (t < 1.0) {
            m_OutputMultiplier =
                static_cast<float>(m_FadeFrom + t * (double{m_FadeTo} - double{m_FadeFrom}));
        } else {
            m_bFading = false;
            m_OutputMultiplier = m_FadeTo;
        }
    }
    // Compared bit for bit: equal keys give the very same vector.
    const SampleKey key = {{tx, ty, tz}, {a, b, c}, m_OutputMultiplier};
    if (m_bHasLastValue && std::memcmp(&key, &m_LastKey, sizeof(key)) == 0)
        return m_LastValue;
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (m_bAxisEnabled[0])
        v[0] = PerlinNoise3(b, c, tx + m_Phase.x);
    if (m_bAxisEnabled[1])
        v[1] = PerlinNoise3(a, ty + m_Phase.y, c);
    if (m_bAxisEnabled[2])
        v[2] = PerlinNoise3(tz + m_Phase.z, a, b);
    const float max[3] = {m_Amplitude.x, m_Amplitude.y, m_Amplitude.z};
    const float min[3] = {m_RangeMin.x, m_RangeMin.y, m_RangeMin.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (!m_bSigned)
            v[axis] = (v[axis] + 1.0f) * 0.5f;
        if (m_bAxisEnabled[axis])
            v[axis] =
                m_bRangeMode ? min[axis] + (max[axis] - min[axis]) * v[axis] : max[axis] * v[axis];
    }
    m_LastKey = key;
    m_LastValue = D3DXVECTOR3(v[0], v[1], v[2]) * m_OutputMultiplier;
    m_bHasLastValue = true;
    return m_LastValue;
}

void CNoiseTranslation::Apply(Object* object)
{
    const D3DXVECTOR3 n = Evaluate();
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, n.x, n.y, n.z);
    object->SetWorldMatrix(object->GetWorldMatrix() * translation);
    MakeDynamicIfStatic(*object);
}

void CNoiseRotation::Apply(Object* object)
{
    const float* position = object->GetPosition();
    SetSamplePoint(D3DXVECTOR3(position[0], position[1], position[2]));
    const D3DXVECTOR3 n = Evaluate();
    if (!m_bHasTurn || std::memcmp(&n, &m_TurnAngles, sizeof(n)) != 0) {
        const D3DXMATRIX rx = RotationOrIdentity(D3DXMatrixRotationX, n.x);
        const D3DXMATRIX ry = RotationOrIdentity(D3DXMatrixRotationY, n.y);
        const D3DXMATRIX rz = RotationOrIdentity(D3DXMatrixRotationZ, n.z);
        m_Turn = ry * rx * rz;
        m_TurnAngles = n;
        m_bHasTurn = true;
    }
    object->SetWorldMatrix(m_Turn * object->GetWorldMatrix());
    MakeDynamicIfStatic(*object);
}

void CNoiseScale::Apply(Object* object)
{
    const D3DXVECTOR3 n = Evaluate();
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, n.x, n.y, n.z);
    object->SetWorldMatrix(scaling * object->GetWorldMatrix());
    MakeDynamicIfStatic(*object);
}

MaxNoiseModifier::MaxNoiseModifier() : m_Timer(1.0f, 0.0f, GetGlobalTimer()) {}

void MaxNoiseModifier::SetParameters(float scale, float frequency, float phase,
                                     const D3DXVECTOR3& strength, bool bFalloff)
{
    m_Scale = scale;
    m_Frequency = frequency;
    m_Strength = strength;
    // A NaN phase counts as a change.
    if (!(phase == m_Phase) || bFalloff != m_bFalloff) {
        m_Phase = phase;
        m_bFalloff = bFalloff;
        m_bBuilt = false;
    }
}

void MaxNoiseModifier::SetFalloff(bool bFalloff)
{
    m_bFalloff = bFalloff;
    m_bBuilt = false;
}

void MaxNoiseModifier::SetPhase(float phase)
{
    m_Phase = phase;
    m_bBuilt = false;
}

void MaxNoiseModifier::SetPhaseMotion(const D3DXVECTOR3& velocity, float speed)
{
    m_PhaseVelocity = velocity;
    m_PhaseSpeed = speed;
}

void MaxNoiseModifier::SetDistanceFade(bool bEnabled, float start, float end)
{
    m_bDistanceFade = bEnabled;
    m_FadeStart = start;
    m_FadeEnd = end;
}

void MaxNoiseModifier::BuildVertexRecords(GeomObject& object)
{
    m_bBuilt = true;
    m_Records.clear();
    // Later rebuilds reuse the first capture: by then the vertices are displaced.
    if (m_RestPositions.empty()) {
        for (size_t m = 0; m < object.GetMeshCount(); ++m) {
            Mesh& mesh = *object.GetMesh(m);
            // Rewritten every applied frame from now on.
            mesh.SetVertexBufferUsage(mesh.GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
            std::vector<D3DXVECTOR3>& rest = m_RestPositions.emplace_back(mesh.GetVertexCount());
            for (size_t i = 0; i < rest.size(); ++i)
                std::memcpy(&rest[i], mesh.GetVertexData().data() + i * mesh.GetVertexSize(), 12);
        }
    }
    for (const std::vector<D3DXVECTOR3>& rest : m_RestPositions) {
        std::vector<VertexRecord>& records = m_Records.emplace_back();
        float maxDistance = 0.0f;
        for (const D3DXVECTOR3& p : rest) {
            const float distance = m_bFalloff ? std::sqrt(D3DXVec3Dot(&p, &p)) : 0.0f;
            maxDistance = std::max(maxDistance, distance);
            records.push_back({p, distance, 1.0f});
        }
        // With every vertex at the origin there is nothing to fall off from: no displacement.
        if (m_bFalloff)
            for (VertexRecord& record : records) {
                const float ratio = maxDistance > 0.0f ? record.Distance / maxDistance : 0.0f;
                record.Weight = ratio * ratio;
            }
    }
}

void MaxNoiseModifier::Apply(Object* object)
{
    if (object->GetObjectType() != kObjectGeometry)
        return;
    auto& geometry = static_cast<GeomObject&>(*object);
    MakeDynamicIfStatic(geometry);
    if (!m_bBuilt)
        BuildVertexRecords(geometry);

    const float now = static_cast<float>(m_Timer.GetTime());
    if (std::fabs(m_LastTime - now) < FLT_EPSILON)
        return;
    m_TimeAccumulator += static_cast<float>(m_Timer.GetElapsedTime()) * m_Frequency;
    m_LastTime = now;

    float fade = 1.0f;
    if (m_bDistanceFade) {
        if (g_pNoiseCamera == nullptr)
            return;
        const float* p = object->GetPosition();
        const float* c = g_pNoiseCamera->GetPosition();
        const D3DXVECTOR3 offset(p[0] - c[0], p[1] - c[1], p[2] - c[2]);
        const float distance = D3DXVec3Length(&offset);
        if (distance > m_FadeStart) {
            if (distance >= m_FadeEnd)
                return;
            fade = (m_FadeEnd - distance) / (m_FadeEnd - m_FadeStart);
        }
    }
    m_PhaseOffset += m_PhaseSpeed * m_PhaseVelocity;

    const float t = m_TimeAccumulator + m_Phase;
    const size_t meshCount = std::min(geometry.GetMeshCount(), m_Records.size());
    for (size_t m = 0; m < meshCount; ++m) {
        Mesh& mesh = *geometry.GetMesh(m);
        BYTE* pVertices = mesh.GetManagedVertexBuffer()->GetData(true);
        const std::vector<VertexRecord>& records = m_Records[m];
        const size_t count = std::min<size_t>(mesh.GetVertexCount(), records.size());
        for (size_t i = 0; i < count; ++i) {
            const D3DXVECTOR3& p = records[i].Rest;
            const float weight = m_bFalloff ? records[i].Weight : 1.0f;
            const float a = m_Scale * p.x + m_PhaseOffset.x;
            const float b = m_Scale * p.y + m_PhaseOffset.y;
            const float c = m_Scale * p.z + m_PhaseOffset.z;
            const D3DXVECTOR3 moved(p.x + PerlinNoise3(b, c, t) * m_Strength.x * fade * weight,
                                    p.y + PerlinNoise3(a, c, t) * m_Strength.y * fade * weight,
                                    p.z + PerlinNoise3(a, b, t) * m_Strength.z * fade * weight);
            std::memcpy(pVertices + i * mesh.GetVertexSize(), &moved, 12);
        }
    }
}
