// The unit manager's own collision pass, run only while the simple-collision switch is set: it
// looks 1.5 s ahead along the paths of every pair of units, records each pair that will meet and
// settles it by a side step, a slowdown, or by holding one unit while the other resolves.
#include "Units/UnitManager.h"

#include "Graphics/DebugInfo.h"
#include "Objects/GeometryTests.h"
#include "Units/RegularNet.h"
#include "Units/Unit.h"
#include "Units/VectorHelpers.h"
#include "Units/WalkSurface.h"

#include <algorithm>
#include <cmath>

namespace {

// Off by default. UnitManager::Update asks for it each frame, and while it is false no pairs are
// detected or settled.
bool g_bSimpleCollision = false;

constexpr float kSampleStep = 0.033333335f;  // 1/30 s
const D3DXVECTOR3 kUp{0.0f, 0.0f, 1.0f};

// The unit's heading in the ground plane.
D3DXVECTOR3 GroundHeading(const D3DXVECTOR3& direction)
{
    // The vertical part is removed before normalizing, so slopes do not affect the angle between
    // two units: (0.6, 0, 0.8) becomes (1, 0, 0).
    return Normalized(direction - kUp * D3DXVec3Dot(&direction, &kUp));
}

}  // namespace

bool IsSimpleCollisionEnabled()
{
    return g_bSimpleCollision;
}

void SetSimpleCollisionEnabledForTesting(bool bEnabled)
{
    g_bSimpleCollision = bEnabled;
}

// Moves both units along their paths at constant speed and stops at the first sample where they
// are closer than their summed radii. The meeting point is written only on a hit, and the pointer
// may be null.
bool UnitManager::PredictCollision(CUnit* pA, CUnit* pB, D3DXVECTOR3* pMeetingPoint,
                                   bool bNormalSpeeds)
{
    // With radii of 0.5 each the reach is 1, so a pair 20 or more apart is turned away before its
    // paths are sampled.
    const float reach = pA->GetRadius() + pB->GetRadius();
    // Units 20 times their summed radii apart, or farther, are not sampled.
    if (Distance(pA->GetPosition(), pB->GetPosition()) >= 20.0f * reach)
        return false;
    const float speedA = bNormalSpeeds ? pA->GetNormalSpeed() : pA->GetSpeed();
    const float speedB = bNormalSpeeds ? pB->GetNormalSpeed() : pB->GetSpeed();
    float sA = pA->GetDistanceOnPath();
    float sB = pB->GetDistanceOnPath();
    float t = 0.0f;
    bool bHit = false;
    do {
        D3DXVECTOR3 pointA;
        D3DXVECTOR3 pointB;
        // Once either path yields no position the prediction ends without a hit.
        if (!pA->GetPath().GetPosition(sA, &pointA) || !pB->GetPath().GetPosition(sB, &pointB))
            break;
        const D3DXVECTOR3 apart = pointB - pointA;
        // Squared lengths are compared, which spares a square root per sample. The first sample is
        // taken at the units' present path distances, before any step.
        if (D3DXVec3LengthSq(&apart) < reach * reach) {
            bHit = true;
            if (pMeetingPoint != nullptr)
                *pMeetingPoint = (pointA + pointB) / 2.0f;
        }
        sB += speedB * kSampleStep;
        sA += speedA * kSampleStep;
        t += kSampleStep;
    } while (!bHit && t < 1.5f);
    return bHit;
}

// The order of the two units does not matter, and a record counts in whatever state it is.
bool UnitManager::HasCollision(const CUnit* pA, const CUnit* pB) const
{
    return std::any_of(m_collisions.begin(), m_collisions.end(),
                       [&](const std::shared_ptr<SimpleCollision>& pRecord) {
                           return pRecord->Involves(pA) && pRecord->Involves(pB);
                       });
}

void UnitManager::DetectCollisions()
{
    for (size_t a = 0; a < m_units.size(); ++a) {
        // Starting at a + 1 takes each pair once and never a unit with itself: three units give
        // 0-1, 0-2 and 1-2.
        for (size_t b = a + 1; b < m_units.size(); ++b) {
            CUnit* pA = m_units[a];
            CUnit* pB = m_units[b];
            D3DXVECTOR3 meetingPoint;
            // The record check comes first: it keeps a pair to one record and spares the path
            // sampling. The meeting point is read only after a hit has filled it.
            if (!HasCollision(pA, pB) && PredictCollision(pA, pB, &meetingPoint, false))
                m_collisions.push_back(std::make_shared<SimpleCollision>(pA, pB, meetingPoint));
        }
    }
}

bool UnitManager::IsCellComplete(const D3DXVECTOR3& point) const
{
    // Without a walk surface no side counts as walkable.
    return m_pWalkSurface != nullptr && m_pWalkSurface->IsInitialised() &&
           m_pWalkSurface->GetNet().IsCellComplete(point);
}

// Takes a record one step further and returns true when it is finished and can be erased. New
// becomes Waiting or Handled; Waiting goes back to New or finishes; Handled finishes by time or by
// prediction.
bool UnitManager::ResolveCollision(SimpleCollision& record)
{
    CUnit* pA = record.pFirst;
    CUnit* pB = record.pSecond;
    const bool bResolving = pA->GetState() == CUnit::Resolve || pB->GetState() == CUnit::Resolve;
    if (record.state == SimpleCollision::New) {
        if (bResolving) {
            record.state = SimpleCollision::Waiting;
            // Only a unit that is not resolving is held; the one already busy with a manoeuvre
            // goes on with it.
            for (CUnit* pUnit : {pA, pB})
                if (pUnit->GetState() != CUnit::Resolve)
                    pUnit->Hold();
            return false;
        }
        const D3DXVECTOR3 headingA = GroundHeading(pA->GetDirection());
        const D3DXVECTOR3 headingB = GroundHeading(pB->GetDirection());
        const double dot = static_cast<double>(headingA.x) * headingB.x +
                           static_cast<double>(headingA.y) * headingB.y +
                           static_cast<double>(headingA.z) * headingB.z;
        // Rounding can push the dot product of two unit vectors just past 1, where acos has no
        // result, hence the clamp.
        const double theta = std::acos(std::clamp(dot, -1.0, 1.0));
        const float timeA = Distance(record.meetingPoint, pA->GetPosition()) / pA->GetSpeed();
        const float timeB = Distance(record.meetingPoint, pB->GetPosition()) / pB->GetSpeed();
        // The limits are 20 and 150 degrees. Nearly parallel or nearly opposite headings call for
        // a side step. For crossing ones, such as 90 degrees, the unit that reaches the meeting
        // point later is slowed, or the first one on a tie.
        if (theta < 0.34906587 || theta > 2.6179938) {
            // The faster unit steps aside; the first one on a tie.
            if (pB->GetSpeed() > pA->GetSpeed() || !SideStepToAFreeSide(pA, false))
                SideStepToAFreeSide(pB, true);
        } else {
            (timeB > timeA ? pB : pA)->SlowDown(0.5f);
        }
        record.state = SimpleCollision::Handled;
        record.startTime = static_cast<float>(m_timer.GetTime());
        // The longer of the two times, so that by its end both units could have reached the
        // meeting point.
        record.duration = std::max(timeA, timeB);
        return false;
    }
    if (record.state == SimpleCollision::Waiting) {
        if (bResolving)
            return false;
        // With nobody resolving any more the pair is judged afresh. If the units would still meet,
        // the record becomes New and is settled at the next call; otherwise both are released.
        if (PredictCollision(pA, pB)) {
            record.state = SimpleCollision::New;
            return false;
        }
        pA->Release();
        pB->Release();
        return true;
    }
    const auto elapsed =
        static_cast<float>(m_timer.GetTime() - static_cast<double>(record.startTime));
    // With a duration of 3 the record stays through the first second whatever happens, then closes
    // as soon as no meeting is predicted, and closes in any case once 3 is passed.
    if (elapsed <= record.duration && (elapsed <= 1.0f || PredictCollision(pA, pB)))
        return false;
    // Both are released, since nothing here notes which one side-stepped or slowed down.
    pA->Release();
    pB->Release();
    return true;
}

// Tries the right side, then the left, probing one unit of length from the position. As a last
// resort the left is taken without a probe, so the call then always succeeds; otherwise false lets
// the caller turn to the other unit.
bool UnitManager::SideStepToAFreeSide(CUnit* pUnit, bool bLastResort) const
{
    // For a heading of (0, 1, 0) the cross product with up gives (1, 0, 0).
    const D3DXVECTOR3 right = Normalized(Cross(pUnit->GetDirection(), kUp));
    if (IsCellComplete(pUnit->GetPosition() + right)) {
        pUnit->SideStep(right);
        return true;
    }
    if (bLastResort || IsCellComplete(pUnit->GetPosition() - right)) {
        pUnit->SideStep(-right);
        return true;
    }
    return false;
}

void UnitManager::UpdateCollisions()
{
    for (auto it = m_collisions.begin(); it != m_collisions.end();) {
        // Erasing yields the next record, so the iterator is advanced only when the record stays.
        if (ResolveCollision(**it))
            it = m_collisions.erase(it);
        else
            ++it;
    }
}

void UnitManager::DrawCollisions() const
{
    CDebugInfo* pDrawer = CDebugInfo::GetInstance();
    if (pDrawer == nullptr)
        return;
    const D3DXVECTOR3 lift(0.0f, 0.0f, 0.5f);
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    for (const std::shared_ptr<SimpleCollision>& pRecord : m_collisions) {
        // Red marks a pair already being settled, yellow one that is new or waiting.
        const D3DXCOLOR colour = pRecord->state == SimpleCollision::Handled
                                     ? D3DXCOLOR(1.0f, 0.0f, 0.0f, 1.0f)
                                     : D3DXCOLOR(1.0f, 1.0f, 0.0f, 1.0f);
        pDrawer->AddCone(pRecord->meetingPoint, colour);
        pDrawer->AddLine(pRecord->meetingPoint + lift, pRecord->pFirst->GetPosition() + lift,
                         white);
        pDrawer->AddLine(pRecord->meetingPoint + lift, pRecord->pSecond->GetPosition() + lift,
                         white);
    }
}
