// The flight's stretches: which control position comes next (planned ahead, never the previous
// one and, where the lists allow, more than four turn radii away), and the geometry of a stretch:
// a line from the lead towards the control position, a clockwise circle round it, a line out to
// the midpoint towards the next one, resampled into equal steps.
#include "Title/NivorSani.h"

#include "Objects/GeometryTests.h"
#include "Objects/Object.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Angles wider than this between the way back to the lead and the way out need no minimum turn.
constexpr float kNoMinimumTurnAngle = 1.88495564f;  // 108 degrees
// Tuned counts beyond these would make a stretch cost without bound.
constexpr int kMaxSubdivision = 10000;
constexpr int kMaxLinePoints = 1000;

// The horizontal unit vector of (x, y), or the fallback for a zero vector.
D3DXVECTOR3 FlatDirection(float x, float y, const D3DXVECTOR3& fallback)
{
    const float length = std::hypot(x, y);
    if (!(length > 0.0f) || !std::isfinite(length))
        return fallback;
    return {x / length, y / length, 0.0f};
}

// A tuned count, truncated; accepted only from `minimum` on, capped with a log line.
bool ReadCount(const char* pKey, float value, int minimum, int maximum, int& field)
{
    if (!(value >= static_cast<float>(minimum)))
        return false;
    if (value >= static_cast<float>(maximum) + 1.0f) {
        LogPrint(&g_Log, "%s %g is more than %i; %i is used\n", pKey, static_cast<double>(value),
                 maximum, maximum);
        field = maximum;
        return true;
    }
    field = static_cast<int>(value);
    return true;
}

// One of the candidates at random; null without any.
Object* PickAny(const std::vector<Object*>& candidates)
{
    if (candidates.empty())
        return nullptr;
    return candidates[static_cast<size_t>(Platform::rand()) % candidates.size()];
}

}  // namespace

// ---- Tuned path shape --------------------------------------------------------------------------

void NivorSani::SetSmoothPathSubdivision(float value)
{
    ReadCount("Nivor.Path.SmoothPathSubdivision", value, 11, kMaxSubdivision,
              m_SmoothPathSubdivision);
}

void NivorSani::SetManeuverAngleDegrees(float degrees)
{
    if (degrees > 1.0f && std::isfinite(degrees))
        m_ManeuverAngle = degrees * std::numbers::pi_v<float> / 180.0f;
}

void NivorSani::SetStartLinePoints(float value)
{
    ReadCount("Nivor.Path.StartLinePoints", value, 1, kMaxLinePoints, m_StartLinePoints);
}

void NivorSani::SetFinishLinePoints(float value)
{
    ReadCount("Nivor.Path.FinishLinePoints", value, 1, kMaxLinePoints, m_FinishLinePoints);
}

// ---- Stretches ---------------------------------------------------------------------------------

void NivorSani::AddLinePoints(std::vector<D3DXVECTOR3>& points, const D3DXVECTOR3& start,
                              const D3DXVECTOR3& end, unsigned count)
{
    points.push_back(start);
    for (unsigned i = 1; i < count; ++i)
        points.push_back(start +
                         (end - start) * (static_cast<float>(i) / static_cast<float>(count)));
    points.push_back(end);
}

void NivorSani::BuildPath(CPath* pOut)
{
    if (!m_pCurrentControlPosition)
        return;
    const D3DXVECTOR3 previous = WorldPosition(m_pCurrentControlPosition);
    Object* pNext = m_pOwner->GetControlPosition(m_ControlIndex);
    // Without a position ahead (no control positions at all) the stretch returns to this one.
    if (pNext)
        m_pCurrentControlPosition = pNext;
    D3DXVECTOR3 next = WorldPosition(m_pCurrentControlPosition);
    const D3DXVECTOR3 midpoint = previous + (next - previous) * 0.5f;
    BuildManeuverPath(pOut, m_LeadPosition, previous, midpoint, next);
    m_CurrentOffset = next;
}

std::vector<D3DXVECTOR3> NivorSani::ManeuverPoints(const D3DXVECTOR3& lead,
                                                   const D3DXVECTOR3& previous,
                                                   const D3DXVECTOR3& midpoint, D3DXVECTOR3& next)
{
    const float R = m_TurnRadius, W = m_OffsetRange, H = m_BaseAltitude, A = m_ManeuverAngle;
    const float ry = RandFloat(-W, W);
    const float rx = RandFloat(-W, W);
    const D3DXVECTOR3 S(previous.x + m_CurrentOffset.x, previous.y + m_CurrentOffset.y, H);
    const D3DXVECTOR3 T(next.x + rx, next.y + ry, H);
    next = D3DXVECTOR3(rx, ry, 0.0f);
    const D3DXVECTOR3 M(midpoint.x, midpoint.y, H);

    std::vector<D3DXVECTOR3> points;
    // A lead exactly over the centre approaches from the east.
    const D3DXVECTOR3 d0 = FlatDirection(lead.x - S.x, lead.y - S.y, {1.0f, 0.0f, 0.0f});
    const D3DXVECTOR3 C1 = S + d0 * R;
    const D3DXVECTOR3 start(lead.x, lead.y, H);
    AddLinePoints(points, start, start + (C1 - start) * (2.0f / 3.0f),
                  static_cast<unsigned>(m_StartLinePoints));
    points.push_back(C1);

    const D3DXVECTOR3 dT = FlatDirection(M.x - S.x, M.y - S.y, d0);
    const float limit =
        AngleBetweenVectors(d0, dT) > kNoMinimumTurnAngle ? 0.0f : std::numbers::pi_v<float>;
    D3DXMATRIX Z;
    D3DXMatrixRotationZ(&Z, -A);
    D3DXVECTOR3 g;
    D3DXVec3TransformNormal(&g, &d0, &Z);
    points.push_back(S + g * (R / 1.5f));
    // Clockwise until the circle points towards the midpoint; the count bound only guards
    // against an angle that is not a number.
    const int maxPoints = static_cast<int>(4.0f * std::numbers::pi_v<float> / A) + 4;
    float a = 0.0f;
    for (int i = 0; i < maxPoints; ++i) {
        if (std::fabs(a) >= limit && AngleBetweenVectors(g, dT) < 2.0f * A)
            break;
        a -= A;
        D3DXVECTOR3 turned;
        D3DXVec3TransformNormal(&turned, &g, &Z);
        g = turned;
        points.push_back(S + g * (R / 1.5f));
    }

    const D3DXVECTOR3 E = S + dT * R;
    const float e = std::hypot(E.x - M.x, E.y - M.y);
    const D3DXVECTOR3 v = FlatDirection(T.x - M.x, T.y - M.y, dT);
    const D3DXVECTOR3 F(M.x - v.x * e / 1.5f, M.y - v.y * e / 1.5f, H);
    AddLinePoints(points, F, M, static_cast<unsigned>(m_FinishLinePoints));
    return points;
}

void NivorSani::BuildManeuverPath(CPath* pOut, const D3DXVECTOR3& lead, const D3DXVECTOR3& previous,
                                  const D3DXVECTOR3& midpoint, D3DXVECTOR3& next)
{
    std::vector<D3DXVECTOR3> points = ManeuverPoints(lead, previous, midpoint, next);
    pOut->BuildCustomPath(points);
    // Resampled in equal steps, so the flown path has a bounded number of points.
    points.clear();
    const float length = pOut->GetLength();
    const float step = length / static_cast<float>(m_SmoothPathSubdivision);
    if (step > 0.0f) {
        float d = 0.0f;
        for (int i = 0; i <= m_SmoothPathSubdivision && d <= length; ++i, d += step) {
            D3DXVECTOR3 position;
            float at = d;
            pOut->GetPosition(at, &position);
            points.push_back(position);
        }
    }
    if (m_bPolylinePath)
        pOut->BuildCustomPathPolyline(points);
    else
        pOut->BuildCustomPath(points);
}

// ---- Control positions -------------------------------------------------------------------------

NivorSaniManager::NivorSaniManager() : NivorSani(this) {}

void NivorSaniManager::AddMainControlPosition(Scene* pScene, const std::string& name)
{
    if (Object* pObject = FindNamed(pScene, name, "NivorSaniManager::AddMainControlPosition"))
        AddMainControlPosition(pObject);
}

void NivorSaniManager::AddSecondaryControlPosition(Scene* pScene, const std::string& name)
{
    if (Object* pObject = FindNamed(pScene, name, "NivorSaniManager::AddSecondaryControlPosition"))
        AddSecondaryControlPosition(pObject);
}

void NivorSaniManager::CollectCandidates(const std::vector<Object*>& list, Object* previous,
                                         std::vector<Object*>& candidates) const
{
    candidates.clear();
    if (!previous) {
        candidates = list;
        return;
    }
    const D3DXVECTOR3 from = WorldPosition(previous);
    for (Object* pObject : list) {
        const D3DXVECTOR3 away = WorldPosition(pObject) - from;
        if (pObject != previous && D3DXVec3Length(&away) > 4.0f * m_TurnRadius)
            candidates.push_back(pObject);
    }
}

Object* NivorSaniManager::PickControlPosition(const std::vector<Object*>& list, Object* previous)
{
    std::vector<Object*> candidates;
    CollectCandidates(list, previous, candidates);
    return PickAny(candidates);
}

Object* NivorSaniManager::PickOtherThan(const std::vector<Object*>& list, Object* previous)
{
    std::vector<Object*> candidates;
    for (Object* pObject : list)
        if (pObject != previous)
            candidates.push_back(pObject);
    return PickAny(candidates);
}

void NivorSaniManager::PlanControlPositions(unsigned count)
{
    Object* previous = m_Plan.empty() ? nullptr : m_Plan.back().pObject;
    for (unsigned i = 0; i < count; ++i) {
        const bool bMain = RandFloat(0.0f, 1.0f) > 0.5f;
        const std::vector<Object*>& list =
            bMain ? m_MainControlPositions : m_SecondaryControlPositions;
        const std::vector<Object*>& other =
            bMain ? m_SecondaryControlPositions : m_MainControlPositions;
        // Far enough from the previous one in the drawn list, else in the other; then any but
        // the previous one; the previous one again only when it is the only position there is.
        Object* pPick = PickControlPosition(list, previous);
        if (!pPick)
            pPick = PickControlPosition(other, previous);
        if (!pPick)
            pPick = PickOtherThan(list, previous);
        if (!pPick)
            pPick = PickOtherThan(other, previous);
        if (!pPick)
            pPick = previous;
        const unsigned sequence = m_Plan.empty() ? 0u : m_Plan.back().Sequence + 1u;
        m_Plan.push_back({pPick, sequence});
        previous = pPick;
    }
    if (m_ControlIndex != -1)
        while (!m_Plan.empty() && static_cast<long long>(m_Plan.front().Sequence) < m_ControlIndex)
            m_Plan.pop_front();
}

Object* NivorSaniManager::GetControlPosition(int& index)
{
    if (m_Plan.empty())
        PlanControlPositions(1);
    const auto last = static_cast<long long>(m_Plan.back().Sequence);
    if (index == last) {
        ++index;
        return m_Plan.back().pObject;
    }
    if (last < index)
        PlanControlPositions(static_cast<unsigned>(index - last));
    for (auto it = m_Plan.rbegin(); it != m_Plan.rend(); ++it)
        if (static_cast<long long>(it->Sequence) == index) {
            ++index;
            return it->pObject;
        }
    return nullptr;
}
