// The unit's movement steps in a crowd: following a path over the walk surface, straight lines,
// swing paths and plain advances, and around them the collision handling between the units of
// one manager: overlap detection, pushing lower-priority units aside, resolving arcs round the
// other unit, head-on avoidance, the crowd factor and the speed overrides.
// The results depend on the order in which the units are stepped within a frame.
#include "Units/Unit.h"

#include "Graphics/DebugInfo.h"
#include "Objects/GeometryTests.h"
#include "Objects/Object.h"
#include "Platform/System/Random.h"
#include "Units/UnitManager.h"
#include "Units/VectorHelpers.h"
#include "Units/WalkSurface.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// Stands for "no destination". Any ordinary target differs from it, so the next step that gets one
// treats it as new and builds a path.
const D3DXVECTOR3 kUnset{FLT_MAX, FLT_MAX, FLT_MAX};
const D3DXVECTOR3 kUp{0.0f, 0.0f, 1.0f};

float GroundDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// A new destination differs from the old one by more than FLT_EPSILON in x or y.
bool IsNewDestination(const D3DXVECTOR3& wanted, const D3DXVECTOR3& current)
{
    // Height is left out because the path is built from x and y alone. For coordinates of 2 and
    // above, neighbouring floats lie further apart than FLT_EPSILON, so there the test amounts to
    // plain inequality.
    return std::fabs(wanted.x - current.x) > FLT_EPSILON ||
           std::fabs(wanted.y - current.y) > FLT_EPSILON;
}

float RandomUnit()
{
    return static_cast<float>(Platform::rand()) / 32767.0f;
}

}  // namespace

// The static empty list gives a unit without a manager something to return by reference. Its loops
// then run zero times and it never collides. Callers skip null entries and the unit itself.
const std::vector<CUnit*>& CUnit::Crowd() const
{
    static const std::vector<CUnit*> kAlone;
    return m_pUnitManager != nullptr ? m_pUnitManager->GetUnits() : kAlone;
}

bool CUnit::IsOccupiedForMe(const D3DXVECTOR3& position) const
{
    return m_pUnitManager != nullptr && m_pUnitManager->IsPositionOccupied(position, this);
}

// Undoes a movement but not a decision: state, destination, timers and the path itself stay as
// they are.
void CUnit::Restore(const MotionSnapshot& snapshot)
{
    m_DistanceOnPath = snapshot.distance;
    m_Position = snapshot.position;
    m_Direction = snapshot.direction;
}

// On false the distance has already grown and the direction is the old one, so a caller that
// carries on has to reset the distance itself.
bool CUnit::Advance(float step)
{
    m_DistanceOnPath += step;
    if (!m_Path.GetPosition(m_DistanceOnPath, &m_Position))
        return false;
    m_Direction = m_Path.GetDirection();
    return true;
}

void CUnit::AcceptDestination(const D3DXVECTOR3& destination)
{
    m_Destination = destination;
    m_pNearestNode = m_pWalkSurface != nullptr
                         ? m_pWalkSurface->FindNodeNear(destination.x, destination.y)
                         : nullptr;
    m_bOnPosition = false;
}

void CUnit::ForgetDestination()
{
    m_Destination = kUnset;
}

// Both containers keep raw pointers between steps, and GetResolvingUnit and UpdateCrowdFactor read
// them later. A unit that goes away has to be removed here first, or those reads would use a dead
// pointer.
void CUnit::ForgetUnit(const CUnit* pUnit)
{
    std::erase(m_CollidingUnits, pUnit);
    m_NearUnits.erase(const_cast<CUnit*>(pUnit));
}

// ---- The steps ---------------------------------------------------------------------------------

void CUnit::FollowPath(const D3DXVECTOR3& destination)
{
    UpdateSpeed();
    const float now = GetNow();
    // Zero means no wait is set. While waiting, the crowd factor, the near units and the position
    // all stay frozen.
    if (m_WaitUntilTime != 0.0f && now < m_WaitUntilTime)
        return;
    m_WaitUntilTime = 0.0f;
    const bool bSimpleCollision = IsSimpleCollisionEnabled();
    if (bSimpleCollision)
        m_CrowdFactor = 1.0f;
    else
        UpdateCrowdFactor();
    // Cleared after UpdateCrowdFactor, which needs the previous step's findings. DetectCollisions
    // fills both again during this step, so clearing them earlier would make the crowd factor see
    // an empty neighbourhood.
    m_bNearAnotherUnit = false;
    m_NearUnits.clear();
    const float previousHeight = m_Position.z;

    if (IsNewDestination(destination, m_Destination)) {
        AcceptDestination(destination);
        if (!m_Path.BuildPath(m_Position, destination.x, destination.y)) {
            // Has to run before the destination is forgotten, since the marker and the line are
            // drawn to m_Destination. Forgetting it afterwards makes the same request try again on
            // the next call.
            DrawFailedPath();
            ForgetDestination();
            m_bOnPosition = true;
            return;
        }
        m_DistanceOnPath = 0.0f;
        m_State = Moving;
    } else if (m_State == Moving) {
        // This is the one call that asks for the head-on search, so the Avoid state starts from
        // here. Simple collision switches off both the search and the collision rule.
        StepMoving(m_Destination, !bSimpleCollision, !bSimpleCollision);
    } else if (m_State == Resolve) {
        StepResolve(
            !bSimpleCollision,
            [this] { return m_Path.BuildPath(m_Position, m_Destination.x, m_Destination.y); },
            [this] { ForgetDestination(); });
    } else if (m_State == Avoid) {
        StepAvoid();
    }
    ApplyTransform(previousHeight);
}

void CUnit::MoveTo(const D3DXVECTOR3& destination)
{
    // An exact match ends the call before the speed update and the wait check, and leaves state
    // and path untouched.
    if (destination.x == m_Position.x && destination.y == m_Position.y) {
        m_bOnPosition = true;
        return;
    }
    // Reads m_Destination when it is called, not when it is created, so AcceptDestination must
    // come before the first use.
    auto rebuild = [this] { return m_Path.BuildSegmentPath(m_Position, m_Destination); };
    if (!BeginDirectStep())
        return;
    const float previousHeight = m_Position.z;
    if (destination.x != m_Destination.x || destination.y != m_Destination.y) {
        AcceptDestination(destination);
        if (!rebuild()) {
            ForgetDestination();
            return;
        }
        m_DistanceOnPath = 0.0f;
        m_State = Moving;
    } else if (m_State == Moving) {
        StepMoving(m_Destination, true, false);
    } else if (m_State == Resolve) {
        StepResolve(true, rebuild, [this] { ForgetDestination(); });
    }
    ApplyTransform(previousHeight);
}

void CUnit::FollowRoundPath(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    auto rebuild = [this] {
        return m_Path.BuildSwingPath(m_Position, m_RoundPathTargets[0], m_RoundPathTargets[1]);
    };
    auto forget = [this] { m_RoundPathTargets[0] = m_RoundPathTargets[1] = kUnset; };
    if (!BeginDirectStep())
        return;
    const float previousHeight = m_Position.z;
    // Compares all three coordinates and the order of the pair: a change in height, or a and b
    // swapped, starts a new path.
    if (a != m_RoundPathTargets[0] || b != m_RoundPathTargets[1]) {
        m_RoundPathTargets[0] = a;
        m_RoundPathTargets[1] = b;
        m_bOnPosition = false;
        if (!rebuild()) {
            forget();
            return;
        }
        // The distance on path is kept.
        m_State = Moving;
    } else if (m_State == Moving) {
        StepMoving(b, true, false);
    } else if (m_State == Resolve) {
        StepResolve(true, rebuild, forget);
    }
    ApplyTransform(previousHeight);
}

void CUnit::FollowRoundPath(Object* pA, Object* pB)
{
    if (pA == nullptr || pB == nullptr)
        return;
    // The positions are read anew on each call, so an object that moves changes the targets and
    // causes a rebuild.
    const float* a = pA->GetPosition();
    const float* b = pB->GetPosition();
    FollowRoundPath(D3DXVECTOR3(a[0], a[1], a[2]), D3DXVECTOR3(b[0], b[1], b[2]));
}

// Walks whatever path is already built, with no destination, wait or collision handling. The
// distance is stored even when the path has no point for it.
void CUnit::Move()
{
    UpdateSpeed();
    m_State = Moving;
    const float previousHeight = m_Position.z;
    float distance = m_DistanceOnPath + GetElapsed() * m_Speed;
    if (m_Path.GetPosition(distance, &m_Position)) {
        m_Direction = m_Path.GetDirection();
        m_bOnPosition = false;
    } else {
        m_bOnPosition = true;
    }
    m_DistanceOnPath = distance;
    ApplyTransform(previousHeight);
}

// True for an unchanged destination means that nothing was rebuilt and that state and distance
// were kept. After a failure the destination is forgotten, so that repeating the request tries
// again instead of returning true.
bool CUnit::BuildPath(const D3DXVECTOR3& destination)
{
    if (!IsNewDestination(destination, m_Destination))
        return true;
    m_Destination = destination;
    m_bOnPosition = false;
    if (m_Path.BuildPath(m_Position, destination.x, destination.y)) {
        m_State = Moving;
        m_DistanceOnPath = 0.0f;
        return true;
    }
    ForgetDestination();
    return false;
}

bool CUnit::BeginDirectStep()
{
    UpdateSpeed();
    // The direct steps have no branch for Avoid, so a unit left in that state by FollowPath would
    // stand still.
    if (m_State == Avoid)
        m_State = Moving;
    if (m_WaitUntilTime != 0.0f && GetNow() < m_WaitUntilTime)
        return false;
    m_WaitUntilTime = 0.0f;
    return true;
}

void CUnit::StepMoving(const D3DXVECTOR3& end, bool bCollisionRule, bool bHeadOnSearch)
{
    // Taken before the advance so that a collision can put the unit back. At speed 2 and 0.05 s
    // elapsed the step is 0.1.
    const MotionSnapshot before = Save();
    const float step = GetElapsed() * m_Speed;
    if (!Advance(step)) {
        m_Position = end;
        m_bOnPosition = true;
        m_DistanceOnPath = 0.0f;
    }
    if (bCollisionRule)
        ApplyCollisionRule(before, step);
    if (!bHeadOnSearch)
        return;
    // Runs after the collision rule, so Avoid replaces a Resolve state set in this same step.
    if (CUnit* pOther = FindHeadOnUnit()) {
        m_State = Avoid;
        // The higher id chooses for both. When unit 7 meets unit 3, 7 works out its side and hands
        // it to 3, so both turn to the same hand and pass each other.
        if (pOther->m_Id < m_Id)
            pOther->m_Side = ComputeSide(*pOther);
        m_AvoidUntilTime = GetNow() + 3.0f;
    }
}

void CUnit::StepResolve(bool bOwnHandling, const std::function<bool()>& rebuild,
                        const std::function<void()>& forget)
{
    const MotionSnapshot before = Save();
    const float step = GetElapsed() * m_Speed;
    if (!Advance(step)) {
        if (!rebuild()) {
            m_State = Moving;
            m_bOnPosition = false;
            forget();
        }
        m_DistanceOnPath = 0.0f;
        // With own handling on, zero makes the countdown below expire in this same call, unless
        // the collision rule starts a new arc with a time of its own.
        m_ResolveTimeLeft = 0.0f;
    }
    if (!bOwnHandling)
        return;
    ApplyCollisionRule(before, step);
    m_ResolveTimeLeft -= GetElapsed();
    if (m_ResolveTimeLeft <= 0.0f) {
        const bool bBuilt = rebuild();
        m_State = Moving;
        m_DistanceOnPath = 0.0f;
        m_ResolveTimeLeft = 0.0f;
        if (!bBuilt)
            forget();
    }
}

void CUnit::StepAvoid()
{
    // Turns while somebody is still head-on; once the heading has cleared, the unit goes straight.
    if (FindHeadOnUnit() != nullptr) {
        if (m_Side == 1)
            SteerLeft();
        else
            SteerRight();
    }
    // Saved after the turn, so a collision takes back the step but keeps the new heading.
    const MotionSnapshot before = Save();
    const float step = GetElapsed() * m_Speed;
    m_DistanceOnPath += step;
    // The unit walks straight on; the path's point only tells how far it strayed.
    D3DXVECTOR3 reference = m_Position;
    m_Path.GetPosition(m_DistanceOnPath, &reference);
    D3DXVec3Normalize(&m_Direction, &m_Direction);
    m_Position += m_Direction * step;
    // With a radius of 0.5 the unit may stray 1.5 from its path before it gives the path up.
    if (Distance(m_Position, reference) > 3.0f * m_Radius) {
        ForgetDestination();
        m_State = Moving;
        m_DistanceOnPath = 0.0f;
        m_AvoidUntilTime = 0.0f;
    }
    ApplyCollisionRule(before, step);
    // Checked after the collision rule, so an expired avoidance ends in Moving even if a Resolve
    // state was set just above.
    if (GetNow() > m_AvoidUntilTime) {
        // The next step builds a new path from wherever the unit stands.
        ForgetDestination();
        m_AvoidUntilTime = 0.0f;
        m_DistanceOnPath = 0.0f;
        m_State = Moving;
    }
}

void CUnit::DrawFailedPath()
{
    if (!m_bDebugOutput)
        return;
    const D3DXCOLOR red(1.0f, 0.0f, 0.0f, 1.0f);
    AddDebugString("___Debug_Error: Failed to build path");
    CDebugInfo* pDrawer = CDebugInfo::GetInstance();
    CPath::DrawMarker(pDrawer, m_Position, 10.0f, red);
    CPath::DrawMarker(pDrawer, m_Destination, 10.0f, red);
    if (pDrawer != nullptr)
        pDrawer->AddLine(m_Position, m_Destination, red);
}

// ---- Collisions --------------------------------------------------------------------------------

void CUnit::ApplyCollisionRule(const MotionSnapshot& before, float step)
{
    // Pushing is tried only after a detected collision, which guarantees that front() exists. That
    // entry is the first in crowd order, not the nearest. After a successful push this unit keeps
    // its advanced position.
    if (!DetectCollisions() || TryPushAside(*m_CollidingUnits.front()))
        return;
    // The arc starts at m_Position, so the overlapping step must be undone before it is built.
    Restore(before);
    ResolveCollision(step);
}

// Uses two ranges. Nearness takes twice the sum of the plain radii, so two units of 0.5 are near
// below 2.0; a collision takes the sum of the scaled radii. Nearness feeds the crowd factor, the
// collision list feeds the pushing and the arcs.
bool CUnit::DetectCollisions()
{
    m_CollidingUnits.clear();
    for (CUnit* pOther : Crowd()) {
        if (pOther == nullptr || pOther == this)
            continue;
        const float distance = GroundDistance(m_Position, pOther->m_Position);
        if (distance < 2.0f * (m_Radius + pOther->m_Radius)) {
            m_bNearAnotherUnit = true;
            m_NearUnits.insert(pOther);
        }
        if (distance < GetScaledRadius() + pOther->GetScaledRadius())
            m_CollidingUnits.push_back(pOther);
    }
    if (!m_CollidingUnits.empty()) {
        m_bCollisionDetected = true;
        return true;
    }
    if (m_bBlocked) {
        m_bBlocked = false;
        m_bUnblocked = true;
    }
    m_bCollisionDetected = false;
    return false;
}

void CUnit::ResolveCollision(float step)
{
    if (m_CollidingUnits.empty())
        return;
    const CUnit& other = *m_CollidingUnits.front();
    // A moving unit has made no choice yet, so the side comes from this unit's own heading.
    // Otherwise the other's stored side is used and this unit's m_Side stays unchanged.
    const int side = other.m_State == Moving ? ComputeSide(other) : other.m_Side;
    bool bArc = false;
    // The lower id gives way: with step 0 it stays at the start of its arc and waits 0.3 s, while
    // the higher id moves on at once.
    if (m_bAllowPriorityWhileResolving && m_Id < other.m_Id) {
        bArc = BuildAvoidPath(other, side, 0.0f);
        m_WaitUntilTime = GetNow() + 0.3f;
    } else {
        bArc = BuildAvoidPath(other, side, step);
    }
    m_State = Resolve;
    if (m_bBlocked && bArc)
        m_bUnblocked = true;
    m_bBlocked = !bArc;
}

// With heading (0, 1) the right vector is (1, 0). Another unit at offset (-1, 1) lies 135 degrees
// from it, which gives 2, the left; angles up to 90 degrees give 1. The result is also stored in
// m_Side, which StepAvoid reads later.
int CUnit::ComputeSide(const CUnit& other)
{
    const D3DXVECTOR3 right(m_Direction.y, -m_Direction.x, 0.0f);
    const D3DXVECTOR3 toOther = other.m_Position - m_Position;
    m_Side = AngleBetweenVectors(toOther, right) > kHalfPi ? 2 : 1;
    return m_Side;
}

bool CUnit::BuildAvoidPath(const CUnit& other, int side, float step)
{
    m_DistanceOnPath = 0.0f;
    const float alpha = AngleBetweenVectors(m_Direction, other.m_Position - m_Position);
    // The arc is longest when the other unit is dead ahead and never based on less than 0.5 rad.
    // For alpha = 0.5 the base is about 2.14, and the random factor of 0.8 to 1.2 makes it roughly
    // 1.71 to 2.57, so that units do not all repeat the same arc.
    const float arcAngle = (RandomUnit() * 0.40000004f + 0.8f) * std::max(0.5f, kPi - 2.0f * alpha);
    m_Path.BuildArcPath(m_Position, other.m_Position, side, arcAngle);
    // Half the time the whole arc would take: radius 1, angle 2 and speed 1 give 1 s, after which
    // StepResolve builds the way to the target again.
    m_ResolveTimeLeft = m_Path.GetArcRadius() * arcAngle / m_Speed * 0.5f;
    const MotionSnapshot before = Save();
    m_DistanceOnPath += step;
    bool bFree = m_Path.GetPosition(m_DistanceOnPath, &m_Position);
    for (const CUnit* pUnit : Crowd()) {
        if (bFree && pUnit != nullptr && pUnit != this &&
            GroundDistance(m_Position, pUnit->m_Position) < m_Radius + pUnit->m_Radius)
            bFree = false;
    }
    // The unit returns to the arc's start, but the arc and its time remain, so the next Resolve
    // step tries to walk it again.
    if (!bFree) {
        Restore(before);
        return false;
    }
    m_Direction = m_Path.GetDirection();
    return true;
}

CUnit* CUnit::FindHeadOnUnit() const
{
    if (!m_bAllowAvoidingCollisions)
        return nullptr;
    CUnit* pNearest = nullptr;
    float nearest = FLT_MAX;
    for (CUnit* pOther : Crowd()) {
        if (pOther == nullptr || pOther == this || !pOther->m_bAllowAvoidingCollisions ||
            !IsHeadOn(*pOther))
            continue;
        const float distance = Distance(m_Position, pOther->m_Position);
        if (distance < nearest) {
            nearest = distance;
            pNearest = pOther;
        }
    }
    return pNearest;
}

bool CUnit::IsHeadOn(const CUnit& other) const
{
    // The headings must be within 20 degrees of opposite, and the other unit within 10 degrees of
    // straight ahead and ten radii away. The last two are measured from this unit, so one of a
    // pair can see the other as head-on without the reverse being true.
    const bool bOpposite =
        std::fabs(AngleBetweenVectors(m_Direction, other.m_Direction) - kPi) <= 0.34906587f;
    const bool bAhead =
        AngleBetweenVectors(m_Direction, Normalized(other.m_Position - m_Position)) <= 0.17453294f;
    return bOpposite && bAhead && Distance(m_Position, other.m_Position) <= 10.0f * m_Radius;
}

// A higher id outranks a lower one, and equal ids may push each other.
bool CUnit::CanPush(const CUnit& other) const
{
    return m_bPushLowerPriority && m_Id >= other.m_Id;
}

// Moves the other unit purely sideways from the line of travel, keeping its distance along that
// line. With radii of 0.5, 0.8 apart at 30 degrees, along is 0.693, reach 1.01 and across about
// 0.735. The new place is then 1.01 away, one percent more than the radii need.
bool CUnit::TryPushAside(CUnit& other)
{
    if (!CanPush(other))
        return false;
    D3DXVECTOR3 toOther = other.m_Position - m_Position;
    toOther.z = 0.0f;
    const float apart = D3DXVec3Length(&toOther);
    toOther = Normalized(toOther);
    const D3DXVECTOR3 heading = Normalized(D3DXVECTOR3(m_Direction.x, m_Direction.y, 0.0f));
    const float theta = AngleBetweenVectors(heading, toOther);
    // The side of the line of travel the other unit stands on.
    D3DXVECTOR3 side = Cross(heading, kUp);
    if (AngleBetweenVectors(side, toOther) > kHalfPi)
        side = -side;
    const float along = std::cos(theta) * apart;
    const float reach = 1.01f * (other.m_Radius + m_Radius);
    const float across = std::sqrt(reach * reach - along * along);
    return other.AcceptPushedPosition(m_Position + heading * along + side * across);
}

bool CUnit::AcceptPushedPosition(const D3DXVECTOR3& position)
{
    D3DXVECTOR3 placed = position;
    if (m_bSurfaceBinding && m_pWalkSurface != nullptr) {
        D3DXVECTOR3 ground = placed;
        if (m_pWalkSurface->AdjustToSurface(placed.x, placed.y, &ground))
            placed.z = ground.z;
    }
    // Tested before any member is written, so a refusal leaves this unit as it was and the pusher
    // goes on to resolve the collision instead.
    if (IsOccupiedForMe(placed))
        return false;
    m_Position = placed;
    m_State = Moving;
    // The old path no longer starts where the unit stands. After the half-second wait the next
    // step sees its destination as new and builds a path from here.
    ForgetDestination();
    m_WaitUntilTime = GetNow() + 0.5f;
    m_DistanceOnPath = 0.0f;
    m_ResolveTimeLeft = 0.0f;
    ApplyTransform(placed.z);
    return true;
}

void CUnit::SteerLeft()
{
    TurnLeftBy(GetElapsed() * m_RotationSpeed);
}

void CUnit::SteerRight()
{
    TurnRightBy(GetElapsed() * m_RotationSpeed);
}

void CUnit::TurnLeftBy(float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXVec3TransformNormal(&m_Direction, &m_Direction, &rotation);
    // Normalizing after each turn keeps rounding errors from slowly changing the length, which
    // StepAvoid and SideStep use as a unit step.
    D3DXVec3Normalize(&m_Direction, &m_Direction);
}

void CUnit::TurnRightBy(float angle)
{
    TurnLeftBy(-angle);
}

CUnit* CUnit::GetResolvingUnit() const
{
    return m_State == Resolve && !m_CollidingUnits.empty() ? m_CollidingUnits.front() : nullptr;
}

// ---- Crowding and speed overrides --------------------------------------------------------------

void CUnit::UpdateCrowdFactor()
{
    const float now = GetNow();
    const float change = 0.25f * GetElapsed();
    // Changes by 0.25 per second: an unbroken crowd takes about 3.6 s to bring the factor from 1
    // to below 0.1.
    m_CrowdFactor += m_bNearAnotherUnit || m_State == Resolve ? -change : change;
    if (m_CrowdFactor < 0.1f) {
        // Set once when the factor drops below 0.1, so the one-second delay is not pushed back on
        // each step; rising to 0.1 or more cancels it.
        if (!(m_LowFactorTime > FLT_EPSILON))
            m_LowFactorTime = now + 1.0f;
    } else {
        m_LowFactorTime = 0.0f;
    }
    m_CrowdFactor = std::clamp(m_CrowdFactor, 0.0f, 1.0f);
    if (m_SlowdownEndTime <= FLT_EPSILON && m_LowFactorTime > FLT_EPSILON &&
        now > m_LowFactorTime) {
        // Cleared even when a controlled unit nearby prevents the slowdown, so another full second
        // passes before the next try.
        m_LowFactorTime = 0.0f;
        const bool bOverriddenNearby =
            std::any_of(m_NearUnits.begin(), m_NearUnits.end(),
                        [](const CUnit* pUnit) { return pUnit->IsExternallyControlled(); });
        if (!bOverriddenNearby) {
            SlowDown(RandomUnit() * 0.25f + 0.5f);
            m_SlowdownEndTime = now + 3.0f;
        }
    }
    // The slowdown lasts at least three seconds, and longer while another unit is still near.
    if (m_SlowdownEndTime > FLT_EPSILON && now > m_SlowdownEndTime && !m_bNearAnotherUnit) {
        m_SlowdownEndTime = 0.0f;
        m_CrowdFactor = 1.0f;
        Release();
    }
}

void CUnit::SlowDown(float factor)
{
    // Slowdowns do not stack; a second one would save the reduced speed as the original.
    if (m_bSpeedOverridden || m_bSideStepping)
        return;
    m_SavedSpeed = m_Speed;
    m_bSpeedOverridden = true;
    m_Speed *= factor;
}

void CUnit::Hold()
{
    if (m_bSideStepping)
        return;
    // Keeps the speed saved by an earlier slowdown: 2 slowed to 1 and then held at 0 still returns
    // to 2 on Release.
    if (!m_bSpeedOverridden)
        m_SavedSpeed = m_Speed;
    m_bSpeedOverridden = true;
    m_Speed = 0.0f;
}

void CUnit::Release()
{
    if (m_bSpeedOverridden)
        m_Speed = m_SavedSpeed;
    if (m_bSideStepping) {
        // The side step replaced the path, so the way to the kept destination is built again from
        // the current position.
        m_Path.BuildPath(m_Position, m_Destination.x, m_Destination.y);
        m_State = Moving;
        m_DistanceOnPath = 0.0f;
    }
    m_bSpeedOverridden = false;
    m_bSideStepping = false;
}

void CUnit::SideStep(const D3DXVECTOR3& offset)
{
    const D3DXVECTOR3 aside = m_Position + offset;
    // From (0, 0) with heading (0, 1) and offset (1, 0) the points are (0, 0), (1, 0), (1, 1) and
    // (1, 2): aside first, then two heading lengths forward.
    FollowSideStepPath({m_Position, aside, aside + m_Direction, aside + 2.0f * m_Direction});
}

void CUnit::FollowSideStepPath(const std::vector<D3DXVECTOR3>& points)
{
    if (m_bSideStepping)
        return;
    m_Path.BuildCustomPath(points);
    m_bSideStepping = true;
    // Resolve lets StepResolve walk these points. With own handling on, it rebuilds the usual path
    // after at most ten seconds, but m_bSideStepping stays set until Release.
    m_State = Resolve;
    m_DistanceOnPath = 0.0f;
    m_ResolveTimeLeft = 10.0f;
}
