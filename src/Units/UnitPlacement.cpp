// Putting a unit somewhere directly (checked, forced, at random, along its path), free places on
// the walk surface, named custom paths, turning toward targets, and what the unit sees around it.
#include "Units/Unit.h"

#include "Objects/GeometryTests.h"
#include "Platform/System/Random.h"
#include "Units/UnitManager.h"
#include "Units/WalkSurface.h"
#include "Utils/Log.h"

#include <cfloat>
#include <cmath>

namespace {

// Marks m_TurnOrigin as "no turn in progress". It is compared for exact equality, so it has to be
// assigned from this constant.
const D3DXVECTOR3 kUnset{FLT_MAX, FLT_MAX, FLT_MAX};
const D3DXVECTOR3 kOrigin{0.0f, 0.0f, 0.0f};

// Height is dropped before normalising, so a target above or below doesn't shorten the ground
// part: (3, 4, 7) becomes (0.6, 0.8, 0).
D3DXVECTOR3 GroundDirection(const D3DXVECTOR3& v)
{
    return Normalized(D3DXVECTOR3(v.x, v.y, 0.0f));
}

}  // namespace

// ---- Placing -----------------------------------------------------------------------------------

bool CUnit::SetPosition(const D3DXVECTOR3& position)
{
    // Both tests run before a member is written, so a refused call leaves the unit where it was.
    // Occupancy is tested at the requested point, before the surface adjusts it.
    if (IsOccupiedForMe(position)) {
        LogPrint(&g_Log, "Error in function Unit:SetPosition. Failed to set new position, position "
                         "already occupied.\n");
        LogPrint(&g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
        return false;
    }
    D3DXVECTOR3 placed = position;
    if (m_bSurfaceBinding && m_pWalkSurface != nullptr &&
        !m_pWalkSurface->AdjustToSurface(position.x, position.y, &placed)) {
        LogPrint(&g_Log, "Error in function Unit:SetPosition. Trying to set incorrect position. "
                         "Position must be on surface\n");
        LogPrint(&g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
        return false;
    }
    m_Position = placed;
    ApplyTransform(placed.z);
    return true;
}

// Skips the occupancy test and ignores whether the surface adjustment worked, so the unit is moved
// in either case.
void CUnit::ForceSetPosition(const D3DXVECTOR3& position)
{
    m_Position = position;
    if (m_bSurfaceBinding && m_pWalkSurface != nullptr)
        m_pWalkSurface->AdjustToSurface(position.x, position.y, &m_Position);
    ApplyTransform(m_Position.z);
}

// Tries up to ten points on the circle itself, not inside it. With the random value at 16384 the
// angle is about half a turn, which puts the candidate near centre.x - radius.
bool CUnit::SetRandomPosition(float radius, const D3DXVECTOR3& centre)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const float angle = static_cast<float>(Platform::rand()) / 32767.0f * kTwoPi;
        D3DXVECTOR3 candidate(centre.x + std::cos(angle) * radius,
                              centre.y + std::sin(angle) * radius, centre.z);
        if (IsOccupiedForMe(candidate) || !SnapToSurface(candidate))
            continue;
        m_Position = candidate;
        ApplyTransform(candidate.z);
        return true;
    }
    return false;
}

// Makes up to five tries and doesn't move the unit. The output is written on success alone;
// without an initialised surface the tries just run out and the answer is false.
bool CUnit::GetRandomFreeSurfacePosition(D3DXVECTOR3* pPosition)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (m_pWalkSurface == nullptr || !m_pWalkSurface->IsInitialised())
            continue;
        const NetNode* pNode = m_pWalkSurface->GetRandomNode();
        if (pNode == nullptr)
            continue;
        D3DXVECTOR3 candidate = pNode->Position();
        if (!IsOccupiedForMe(candidate) && SnapToSurface(candidate)) {
            *pPosition = candidate;
            return true;
        }
    }
    return false;
}

// The origin stands for failure here, which a caller can't tell from a real place at the origin.
// Use GetRandomFreeSurfacePosition where that matters.
D3DXVECTOR3 CUnit::GetRandomSurfacePosition()
{
    D3DXVECTOR3 position = kOrigin;
    return GetRandomFreeSurfacePosition(&position) ? position : kOrigin;
}

// A node from the ring is returned without an occupancy test. With no such node the search falls
// back to the whole surface, so the result may lie outside the ring or be the origin.
D3DXVECTOR3 CUnit::GetRandomSurfacePositionEx(const D3DXVECTOR3& centre, float minDistance,
                                              float maxDistance)
{
    if (m_pWalkSurface != nullptr && m_pWalkSurface->IsInitialised()) {
        if (const NetNode* pNode =
                m_pWalkSurface->GetRandomNodeInRing(centre, minDistance, maxDistance))
            return pNode->Position();
    }
    return GetRandomSurfacePosition();
}

// Counts as success when the unit isn't bound to a surface, so callers can treat false as "no
// ground here".
bool CUnit::SnapToSurface(D3DXVECTOR3& position)
{
    if (!m_bSurfaceBinding || m_pWalkSurface == nullptr)
        return true;
    return m_pWalkSurface->AdjustToSurface(position.x, position.y, &position);
}

bool CUnit::SetPositionOnPath(float distance)
{
    D3DXVECTOR3 position;
    float at = distance;
    if (!m_Path.GetPosition(at, &position)) {
        LogPrint(&g_Log, "Warning unable to set new path position, failed to get position from "
                         "path.\n");
        LogPrint(&g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
        return false;
    }
    if (IsOccupiedForMe(position)) {
        LogPrint(&g_Log, "Warning unable to set new path position, collisions detected.\n");
        LogPrint(&g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
        return false;
    }
    // Stores the distance that was asked for, not the copy given to GetPosition. The direction
    // takes no distance argument, so it is read from the path after that lookup.
    m_DistanceOnPath = distance;
    m_Position = position;
    m_Direction = m_Path.GetDirection();
    // An exact comparison: the unit is on position when the distance equals the path length, not
    // when it is merely close.
    m_bOnPosition = distance == m_Path.GetLength();
    SnapToSurface(m_Position);
    ApplyTransform(m_Position.z);
    return true;
}

// ---- Named custom paths ------------------------------------------------------------------------

void CUnit::SetCustomPath(const std::string& name)
{
    const CPath* pPath = m_pUnitManager != nullptr ? m_pUnitManager->GetCustomPath(name) : nullptr;
    if (pPath == nullptr) {
        LogPrint(&g_Log, "Failed to set custom path '%s' (doesn't exist)\n", name.c_str());
        return;
    }
    m_Path.Assign(*pPath);
    // The new path hasn't been travelled yet. The distance on the path is left as it is.
    m_bOnPosition = false;
}

bool CUnit::BuildIntermediatePath(const std::string& name, float transition, float* pDistance)
{
    CPath* pPath = m_pUnitManager != nullptr ? m_pUnitManager->GetCustomPath(name) : nullptr;
    if (pPath == nullptr) {
        LogPrint(&g_Log, "Error at function CUnit::BuildIntermediatePath, no path with name %s.\n",
                 name.c_str());
        LogPrint(&g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
        return false;
    }
    // Starts as the unit's place on its present path; its value after the build is what the caller
    // receives.
    float distance = m_DistanceOnPath;
    if (!m_Path.BuildIntermediatePath(pPath, distance, transition)) {
        LogPrint(&g_Log, "Error at function CUnit::BuildIntermediatePath failed to build path.\n");
        LogPrint(&g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
        return false;
    }
    *pDistance = distance;
    // Puts the unit at the start of the new path. The return value reports the build and not this
    // placement.
    SetPositionOnPath(0.0f);
    return true;
}

// ---- Turning -----------------------------------------------------------------------------------

bool CUnit::TurnTo(const D3DXVECTOR3& target)
{
    if (target == m_Position)
        return true;
    // Records the starting direction once per turn, before m_Direction is overwritten.
    // TurnTowardsDirection clears it when the heading is reached, so callers repeat the call until
    // it returns true.
    if (m_TurnOrigin == kUnset)
        m_TurnOrigin = GroundDirection(m_Direction);
    m_Direction = GroundDirection(target - m_Position);
    return TurnTowardsDirection();
}

// The first call for a new destination builds the path; later calls with the same x and y just go
// on turning. A failed build returns true, so a script waiting for the turn doesn't wait forever.
bool CUnit::TurnToPathDirection(const D3DXVECTOR3& destination)
{
    if (destination.x != m_Destination.x || destination.y != m_Destination.y) {
        AcceptDestination(destination);
        if (!m_Path.BuildPath(m_Position, destination.x, destination.y)) {
            ForgetDestination();
            return true;
        }
        m_State = Moving;
    }
    if (m_TurnOrigin == kUnset)
        m_TurnOrigin = GroundDirection(m_Direction);
    // Takes the path's direction one unit from its start. If there is no such point, the unit
    // keeps the direction it has.
    float ahead = 1.0f;
    D3DXVECTOR3 position;
    if (m_Path.GetPosition(ahead, &position))
        m_Direction = GroundDirection(m_Path.GetDirection());
    return TurnTowardsDirection();
}

// Makes one turning step. The heading matrix is written after a partial step too, so the turn
// shows while it is under way.
bool CUnit::TurnTowardsDirection()
{
    const float wanted = HeadingOf(m_Direction);
    RotateTowardsAccelerated(wanted);
    const bool bFacing = m_HeadingAngle == wanted;
    if (bFacing)
        m_TurnOrigin = kUnset;
    WriteHeadingMatrix();
    return bFacing;
}

void CUnit::TurnToPositionAtOnce(const D3DXVECTOR3& target)
{
    if (target == m_Position)
        return;
    m_Direction = GroundDirection(target - m_Position);
    m_HeadingAngle = HeadingOf(m_Direction);
    WriteHeadingMatrix();
}

// The angle is in radians, as D3DXMatrixRotationZ expects. Normalising keeps rounding from
// changing the vector's length over many calls.
void CUnit::TurnByAngle(float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXVec3TransformNormal(&m_Direction, &m_Direction, &rotation);
    D3DXVec3Normalize(&m_Direction, &m_Direction);
    ApplyTransform(m_Position.z);
}

void CUnit::SetPositionFromObject(const D3DXMATRIX& world, float yaw)
{
    m_Position = D3DXVECTOR3(world._41, world._42, world._43);
    D3DXMATRIX rotation;
    // The quarter turn is taken off because the rotation starts from the X axis: a yaw of a
    // quarter turn gives (1, 0, 0), a yaw of 0 gives (0, -1, 0).
    D3DXMatrixRotationZ(&rotation, yaw - kTwoPi / 4.0f);
    const D3DXVECTOR3 ahead(1.0f, 0.0f, 0.0f);
    D3DXVec3TransformNormal(&m_Direction, &ahead, &rotation);
    // The heading jumps to the new direction this once.
    const bool bSmooth = m_bSmoothRotation;
    m_bSmoothRotation = false;
    ApplyTransform(m_Position.z);
    m_bSmoothRotation = bSmooth;
}

// ---- Queries -----------------------------------------------------------------------------------

bool CUnit::IsInFOV(const CUnit* pOther) const
{
    if (pOther == nullptr || pOther == this)
        return false;
    D3DXVECTOR3 toOther = pOther->m_Position - m_Position;
    D3DXVec3Normalize(&toOther, &toOther);
    // The field is centred on the unit's direction, so half of it lies to either side. The vector
    // keeps its height part, so a height difference widens the angle.
    return AngleBetweenVectors(m_Direction, toOther) <= m_FieldOfView / 2.0f;
}

bool CUnit::IsValidSurfacePosition(float x, float y) const
{
    D3DXVECTOR3 ground;
    return m_pWalkSurface != nullptr && m_pWalkSurface->GetHeight(x, y, &ground);
}

CUnit* CUnit::GetNearestUnit() const
{
    return m_pUnitManager != nullptr ? m_pUnitManager->FindNearestUnit(this) : nullptr;
}
