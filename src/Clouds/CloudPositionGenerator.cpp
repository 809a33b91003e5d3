/*
 * Turns a distance along a flight path into a random point where a cloud may appear. The path
 * source answers a distance with a position and remembers the path's direction there, so a caller
 * must ask for the position first and the direction second. The generator picks a base point from
 * the run-in or from the traveller's current distance, then adds a random offset turned to the
 * path's yaw. Reset fixes the start, direction and speed that the run-in works from, so it must
 * come after the source is set.
 */
#include "Clouds/CloudPositionGenerator.h"

#include "Clouds/CloudParticle.h"
#include "Objects/GeometryTests.h"
#include "Particles/SleighFlightView.h"
#include "Units/Path.h"
#include "Utils/RandomHelpers.h"

#include <algorithm>

namespace {

// Keeps the path query inside the path.
constexpr float kPathEndMargin = 0.1f;

}  // namespace

void RotateByYaw(D3DXVECTOR3* pOut, const D3DXVECTOR3& v, const D3DXVECTOR3& direction)
{
    float yaw = 0.0f;
    DirectionToYawPitch(direction, &yaw, nullptr);
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, yaw);
    D3DXVec3TransformCoord(pOut, &v, &rotation);
}

D3DXVECTOR3 NivorSaniCloudPosGen::GetPositionAtDistance(float distance)
{
    CPath* pPath = m_pSleigh ? m_pSleigh->GetCurrentPath() : nullptr;
    D3DXVECTOR3 position(0, 0, 0);
    if (!pPath) {
        m_Direction = D3DXVECTOR3(0, 0, 0);
        return position;
    }
    // With a path 100 long, a distance of 105 queries 99.9, and the return line adds the other 5.1
    // along the direction found there.
    const float clamped = std::min(distance, pPath->GetLength() - kPathEndMargin);
    float queried = clamped;
    if (!pPath->GetPosition(queried, &position)) {
        m_Direction = D3DXVECTOR3(0, 0, 0);
        return D3DXVECTOR3(0, 0, 0);
    }
    m_Direction = pPath->GetDirection();
    return position + m_Direction * (distance - clamped);
}

float NivorSaniCloudPosGen::GetTravelledDistance()
{
    return m_pSleigh ? m_pSleigh->GetPathDistance() : 0.0f;
}

float NivorSaniCloudPosGen::GetBaseAltitude()
{
    return m_pSleigh ? m_pSleigh->GetBaseAltitude() : 0.0f;
}

float NivorSaniCloudPosGen::GetSpeed()
{
    return m_pSleigh ? m_pSleigh->GetSpeed() : 0.0f;
}

void CCloudAirplanePosGenerator::Reset(float runInLength, bool bRunIn)
{
    m_bRunIn = bRunIn;
    m_RunInLength = runInLength;
    m_RunInTime = 0.0f;
    if (!bRunIn || !m_pSource)
        return;
    m_Start = m_pSource->GetPositionAtDistance(0.0f);
    m_RunInDirection = m_pSource->GetDirection();
    m_Speed = m_pSource->GetSpeed();
    // At speed 50 and a run-in length of 10, the anchor lies 250 behind the start, which the band
    // then covers in 5 seconds at the traveller's own speed.
    m_Anchor = m_Start - m_RunInDirection * (m_Speed * (runInLength / 2.0f));
}

void CCloudAirplanePosGenerator::GetFollowBase(D3DXVECTOR3* pBase, D3DXVECTOR3* pDirection)
{
    const float ahead = m_pOptions ? m_pOptions->NewCloudCameraDistance : 0.0f;
    *pBase = m_pSource->GetPositionAtDistance(m_pSource->GetTravelledDistance() + ahead);
    *pDirection = m_pSource->GetDirection();
}

void CCloudAirplanePosGenerator::GetRunInBase(D3DXVECTOR3* pBase, D3DXVECTOR3* pDirection)
{
    const float half = m_RunInLength / 2.0f;
    // With length 10, time 2.5 gives a = 0.5, halfway from anchor to start, and time 7 gives the
    // path point 2 seconds of travel in. A zero length at time zero fails this test, so the
    // division is not reached.
    if (m_RunInTime < half) {
        const float a = m_RunInTime / half;
        *pBase = m_Anchor * (1.0f - a) + m_Start * a;
        *pDirection = m_RunInDirection;
        return;
    }
    *pBase = m_pSource->GetPositionAtDistance((m_RunInTime - half) * m_Speed);
    *pDirection = m_pSource->GetDirection();
}

D3DXVECTOR3 CCloudAirplanePosGenerator::GeneratePosition()
{
    if (!m_pSource)
        return D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 base;
    D3DXVECTOR3 direction;
    if (m_bRunIn)
        GetRunInBase(&base, &direction);
    else
        GetFollowBase(&base, &direction);
    // The band centres on the base altitude, whatever the path's own height.
    base.z = m_pSource->GetBaseAltitude();
    const float height = m_pOptions ? m_pOptions->NewCloudPositionDispersionHeight : 0.0f;
    const float width = m_pOptions ? m_pOptions->NewCloudPositionDispersionWidth : 0.0f;
    const float dz = RandFloat(-height / 2.0f, height / 2.0f);
    const float dy = RandFloat(-width / 2.0f, width / 2.0f);
    D3DXVECTOR3 offset;
    // The offset's x is zero, so the band has no depth along the path. Turning by yaw alone leaves
    // dz vertical even where the path climbs.
    RotateByYaw(&offset, D3DXVECTOR3(0.0f, dy, dz), direction);
    return base + offset;
}
