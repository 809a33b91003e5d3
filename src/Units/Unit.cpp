// The unit's construction, binding, transform, speed and turning dynamics, culling and the
// per-frame update. Scripting is in UnitScripting.cpp, the animation set in UnitAnimationSet.cpp.
#include "Units/Unit.h"

#include "Objects/Camera.h"
#include "Objects/GeometryTests.h"
#include "Platform/System/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Units/SkinnedGeometry.h"
#include "Units/UnitManager.h"
#include "Units/WalkSurface.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
const D3DXVECTOR3 kUnset{FLT_MAX, FLT_MAX, FLT_MAX};

// One wrap into [0, 2pi]: the angles the turns compare are never more than a turn away.
float WrapOnce(float angle)
{
    if (angle > CUnit::kTwoPi)
        return angle - CUnit::kTwoPi;
    if (angle < 0.0f)
        return angle + CUnit::kTwoPi;
    return angle;
}

// Moves heading by step towards target the shorter way round; a step past the target on the
// direct way stops at it.
float StepTowards(float heading, float target, float step)
{
    const float difference = std::fabs(target - heading);
    if (difference <= step || CUnit::kTwoPi - difference <= step)
        return target;
    if (heading < target)
        return target - heading < kPi ? std::min(heading + step, target) : heading - step;
    if (heading > target)
        return heading - target < kPi ? std::max(heading - step, target) : heading + step;
    return heading;
}

}  // namespace

// The heading angle of a ground-plane direction: the model faces its local -Y axis.
float CUnit::HeadingOf(const D3DXVECTOR3& direction)
{
    float yaw = 0.0f;
    DirectionToYawPitch(direction, &yaw, nullptr);
    const float angle = yaw + kPi / 2.0f;
    return angle < 0.0f ? angle + CUnit::kTwoPi : angle;
}

float SpeedProfile(const SpeedProfileParameters& profile, float distance, float length)
{
    const float a = profile.AccelerationDist;
    const float d = profile.DecelerationDist;
    float accelerationPart = a;
    float decelerationPart = d;
    if (length <= a + d) {
        accelerationPart = a * length / (a + d);
        decelerationPart = length - accelerationPart;
    }
    // Divided by the full distances, so a short path never reaches the top speed.
    float speed = profile.MaxSpeed;
    if (distance < accelerationPart)
        speed = (1.0f - distance / a) * profile.MinSpeed + (distance / a) * profile.MaxSpeed;
    const float remaining = length - distance;
    if (remaining < decelerationPart)
        speed = (1.0f - remaining / d) * profile.MinSpeed + (remaining / d) * profile.MaxSpeed;
    return speed;
}

CUnit::CUnit()
    : m_Destination(kUnset),
      m_Clock(1.0f, 0.0f, GetGlobalTimer()), m_RoundPathTargets{kUnset, kUnset},
      m_HeadingAngle(FLT_MAX), m_TurnOrigin(kUnset), m_BoxCorners(8)
{
    // y is drawn first.
    const float y = static_cast<float>(Platform::rand()) / 32767.0f;
    const float x = static_cast<float>(Platform::rand()) / 32767.0f;
    const D3DXVECTOR3 direction(x, y, 0.0f);
    D3DXVec3Normalize(&m_Direction, &direction);
    m_Clock.SetTime(0.0f);
}

CUnit::~CUnit()
{
    if (m_pUnitManager != nullptr)
        m_pUnitManager->RemoveUnit(this);
    // The root's own flag exists only on a geometry object; its geometry children hide either way.
    if (m_pObject != nullptr && m_pObject->GetObjectType() == kObjectGeometry)
        static_cast<GeomObject*>(m_pObject)->SetVisible(false, true);
    else if (m_pObject != nullptr)
        for (Object* pChild : m_pObject->GetChildren())
            if (pChild->GetObjectType() == kObjectGeometry)
                static_cast<GeomObject*>(pChild)->SetVisible(false, true);
    if (m_bDebugOutput)
        LogPrint(&g_Log, "\tUnit \"%s\" deleted.\n", m_Name.c_str());
}

// ---- Binding -----------------------------------------------------------------------------------

void CUnit::SetObject(Object* pObject)
{
    m_pObject = pObject;
    if (pObject != nullptr) {
        const float* pPosition = pObject->GetPosition();
        m_Position = D3DXVECTOR3(pPosition[0], pPosition[1], pPosition[2]);
    }
}

void CUnit::SetGeomObject(GeomObject* pObject)
{
    m_pGeomObject = pObject;
    if (pObject == nullptr)
        return;
    const D3DXVECTOR3 mn = pObject->GetWorldBoundsMin(false);
    const D3DXVECTOR3 mx = pObject->GetWorldBoundsMax(false);
    m_Radius = std::max((mx.x - mn.x) / 2.0f, (mx.y - mn.y) / 2.0f);
    UpdateBoundingBox();
}

void CUnit::SetWalkSurface(WalkSurface* pSurface)
{
    m_pWalkSurface = pSurface;
    m_Path.SetSurface(pSurface);
    if (pSurface != nullptr)
        m_HeightChangeSpeed =
            (pSurface->GetNet().GetCellX() + pSurface->GetNet().GetCellY()) / 2.0f;
}

void CUnit::CopySettings(const CUnit& other)
{
    m_Speed = other.m_Speed;
    m_ResolveTimeLeft = other.m_ResolveTimeLeft;
    m_WaitUntilTime = other.m_WaitUntilTime;
    m_HeadingAngle = other.m_HeadingAngle;
    m_RotationSpeed = other.m_RotationSpeed;
    m_HeightChangeSpeed = other.m_HeightChangeSpeed;
    m_State = other.m_State;
    m_Side = other.m_Side;
    m_bSurfaceBinding = other.m_bSurfaceBinding;
    m_bAllowPriorityWhileResolving = other.m_bAllowPriorityWhileResolving;
    m_bDebugOutput = other.m_bDebugOutput;
    m_bAllowAvoidingCollisions = other.m_bAllowAvoidingCollisions;
    m_AvoidUntilTime = other.m_AvoidUntilTime;
    m_bUseAcceleration = other.m_bUseAcceleration;
    m_MaxSpeed = other.m_MaxSpeed;
    m_MinSpeed = other.m_MinSpeed;
    m_AccelerationDist = other.m_AccelerationDist;
    m_DecelerationDist = other.m_DecelerationDist;
    m_bUseRotationAcceleration = other.m_bUseRotationAcceleration;
    m_MaxRotationSpeed = other.m_MaxRotationSpeed;
    m_MinRotationSpeed = other.m_MinRotationSpeed;
    m_RotationAccelerationDist = other.m_RotationAccelerationDist;
    m_RotationDecelerationDist = other.m_RotationDecelerationDist;
    m_bPushLowerPriority = other.m_bPushLowerPriority;
    m_bFrustumCulling = other.m_bFrustumCulling;
    m_BoundingBoxScale = other.m_BoundingBoxScale;
    m_Scale = other.m_Scale;
}

// ---- Per frame ---------------------------------------------------------------------------------

void CUnit::Update(lua_State* pState)
{
    UpdateAnimationSet();
    if (pState != nullptr)
        UpdateCoroutines(pState);
    if (m_bFrustumCulling)
        UpdateFrustumCulling();
    RefreshRigidMeshes();
    UpdateSpeedDependentAnimations();
    UpdateBlockedAnimations();
    DrawDebugInfo();
    m_DebugStrings.clear();
    m_DebugStringMemory.Release(m_DebugStringMemory.GetBytes());
}

// ---- Transform and dynamics --------------------------------------------------------------------

void CUnit::ApplyTransform(float previousHeight)
{
    if (m_bSurfaceBinding && m_pWalkSurface != nullptr) {
        // Where the surface has no height the position keeps its own.
        D3DXVECTOR3 ground = m_Position;
        m_pWalkSurface->AdjustToSurface(m_Position.x, m_Position.y, &ground);
        m_Position.z = ground.z;
    }
    D3DXVec3Normalize(&m_Direction, &m_Direction);
    RotateTowards(HeadingOf(m_Direction));
    if (m_bSurfaceBinding) {
        const float limit = GetElapsed() * m_HeightChangeSpeed;
        const float change = m_Position.z - previousHeight;
        if (change != 0.0f && std::fabs(change) > limit)
            m_Position.z = previousHeight + (change > 0.0f ? limit : -limit);
    }
    WriteHeadingMatrix();
}

void CUnit::WriteHeadingMatrix()
{
    if (m_pObject == nullptr)
        return;
    D3DXMATRIX scaling;
    D3DXMATRIX userRotation;
    D3DXMATRIX headingRotation;
    D3DXMATRIX translation;
    D3DXMatrixScaling(&scaling, m_Scale, m_Scale, m_Scale);
    D3DXMatrixRotationYawPitchRoll(&userRotation, m_UserAngles[1], m_UserAngles[0],
                                   m_UserAngles[2]);
    D3DXMatrixRotationZ(&headingRotation, m_HeadingAngle);
    D3DXMatrixTranslation(&translation, m_Position.x, m_Position.y, m_Position.z);
    const D3DXMATRIX matrix = scaling * (userRotation * headingRotation) * translation;
    m_pObject->SetLocalMatrix(matrix);
}

float CUnit::RotateTowards(float angle)
{
    if (!m_bSmoothRotation) {
        m_HeadingAngle = angle;
        return m_HeadingAngle;
    }
    float rate = m_RotationSpeed;
    if (m_bUseAcceleration && m_bUseRotationAcceleration && m_MaxSpeed != m_MinSpeed) {
        const float t = (m_Speed - m_MinSpeed) / (m_MaxSpeed - m_MinSpeed);
        rate = (1.0f - t) * m_MinRotationSpeed + t * m_MaxRotationSpeed;
    }
    if (m_HeadingAngle == FLT_MAX)
        m_HeadingAngle = angle;
    m_HeadingAngle = WrapOnce(m_HeadingAngle);
    m_HeadingAngle = StepTowards(m_HeadingAngle, WrapOnce(angle), GetElapsed() * rate);
    return m_HeadingAngle;
}

float CUnit::RotateTowardsAccelerated(float angle)
{
    if (!m_bUseRotationAcceleration)
        return RotateTowards(angle);
    if (m_HeadingAngle == FLT_MAX)
        m_HeadingAngle = angle;
    m_HeadingAngle = WrapOnce(m_HeadingAngle);
    const float target = WrapOnce(angle);
    const float dt = GetElapsed();
    if (std::fabs(target - m_HeadingAngle) <= dt * m_RotationSpeed) {
        m_HeadingAngle = target;
        return m_HeadingAngle;
    }
    // The turn runs from the heading it started at; the rate follows the speed profile over it.
    float yaw = 0.0f;
    DirectionToYawPitch(m_TurnOrigin, &yaw, nullptr);
    const float start = yaw < -kPi / 2.0f ? yaw + 7.853982f : yaw + kPi / 2.0f;
    const bool bPositive =
        (target >= start && target - start < kPi) || (start > target && start - target >= kPi);
    const float turn = std::fabs(target - start);
    const float length = turn < kPi ? turn : kTwoPi - turn;
    const float progress = WrapOnce(bPositive ? m_HeadingAngle - start : m_HeadingAngle - target);
    const SpeedProfileParameters profile{m_MaxRotationSpeed, m_MinRotationSpeed,
                                         m_RotationAccelerationDist, m_RotationDecelerationDist};
    const float rate = std::fabs(SpeedProfile(profile, progress, length));
    m_HeadingAngle = StepTowards(m_HeadingAngle, target, dt * rate);
    return m_HeadingAngle;
}

void CUnit::UpdateSpeed()
{
    m_bCollisionDetected = false;
    if (!m_bUseAcceleration)
        return;
    if (m_AccelerationType == Automatic) {
        const SpeedProfileParameters profile{m_MaxSpeed, m_MinSpeed, m_AccelerationDist,
                                             m_DecelerationDist};
        m_Speed = SpeedProfile(profile, m_DistanceOnPath, m_Path.GetLength());
        return;
    }
    if (m_Speed == m_DestinationSpeed) {
        m_LastReachedSpeed = m_DestinationSpeed;
        return;
    }
    const float range = m_MaxSpeed - m_MinSpeed;
    const float dt = GetElapsed();
    if (m_Speed < m_DestinationSpeed) {
        m_Speed += std::fabs(dt * range * range * 0.5f / m_AccelerationDist);
        if (m_Speed >= m_DestinationSpeed) {
            m_Speed = m_DestinationSpeed;
            m_LastReachedSpeed = m_DestinationSpeed;
        }
    } else {
        m_Speed -= std::fabs(dt * range * range * 0.5f / m_DecelerationDist);
        if (m_Speed <= m_DestinationSpeed) {
            m_Speed = m_DestinationSpeed;
            m_LastReachedSpeed = m_DestinationSpeed;
        }
    }
}

// ---- Culling -----------------------------------------------------------------------------------

void CUnit::SetUsageFrustumCulling(bool bUse)
{
    m_bFrustumCulling = bUse;
    if (bUse)
        return;
    if (m_pGeomObject != nullptr)
        m_pGeomObject->SetVisible(true, true);
    m_AnimationController.SetSkinningActive(true);
}

void CUnit::SetBoundingBoxScale(float scale)
{
    m_BoundingBoxScale = scale;
    UpdateBoundingBox();
}

void CUnit::UpdateBoundingBox()
{
    if (m_pGeomObject == nullptr)
        return;
    const D3DXVECTOR3 mn = m_pGeomObject->GetLocalBoundsMin();
    const D3DXVECTOR3 mx = m_pGeomObject->GetLocalBoundsMax();
    const D3DXVECTOR3 grow = (mx - mn) * ((m_BoundingBoxScale - 1.0f) / 2.0f);
    const D3DXVECTOR3 lo = mn - grow;
    const D3DXVECTOR3 hi = mx + grow;
    for (int i = 0; i < 8; ++i) {
        // Corners 0 to 3 run round the low face, 4 to 7 round the high one.
        const bool bHighX = i % 4 == 1 || i % 4 == 2;
        const bool bHighY = i % 4 >= 2;
        m_BoxCorners[static_cast<size_t>(i)] =
            D3DXVECTOR3(bHighX ? hi.x : lo.x, bHighY ? hi.y : lo.y, i >= 4 ? hi.z : lo.z);
    }
}

bool CUnit::IsInFrustum()
{
    const D3DXPLANE* pPlanes = GetCurrentFrustumPlanes();
    if (pPlanes == nullptr || m_pObject == nullptr)
        return true;
    D3DXVECTOR3 corners[8];
    for (size_t i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoxCorners[i], &m_pObject->GetWorldMatrix());
    for (int p = 0; p < 6; ++p) {
        const D3DXPLANE& plane = pPlanes[p];
        const bool bAnyInside = std::any_of(std::begin(corners), std::end(corners), [&](auto& c) {
            return plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d > 0.0f;
        });
        if (!bAnyInside)
            return false;
    }
    return true;
}

bool CUnit::IsLyingInFrustum()
{
    return m_bFrustumCulling ? m_bInView : IsInFrustum();
}

void CUnit::UpdateFrustumCulling()
{
    m_bInView = IsInFrustum();
    if (m_pGeomObject != nullptr)
        m_pGeomObject->SetVisible(m_bInView, true);
    m_AnimationController.SetSkinningActive(m_bInView);
}

void CUnit::RefreshRigidMeshes()
{
    if (m_pGeomObject == nullptr || m_pObject == nullptr || m_pGeomObject->GetMeshCount() == 0 ||
        AllMeshesSkinOnHardware(*m_pGeomObject) || !m_pGeomObject->IsVisible() || !m_bInView)
        return;
    // The skinned parts are left to the scene's walk; this one brings the rigid ones along.
    m_AnimationController.SetSkinningActive(false);
    const Object* pParent = m_pObject->GetParent();
    m_pObject->Update(pParent != nullptr ? pParent->GetWorldMatrix() : IdentityMatrix());
    m_pObject->UpdateHierarchy();
    m_AnimationController.SetSkinningActive(true);
}

std::string CUnit::GetStateName(int state)
{
    switch (state) {
    case Moving:
        return "Moving";
    case Resolve:
        return "Resolve";
    case Avoid:
        return "Avoid";
    default:
        return "";
    }
}

// ---- Accessors with side effects ---------------------------------------------------------------

void CUnit::SetScale(float scale)
{
    m_Scale = scale;
    ApplyTransform(m_Position.z);
}

void CUnit::SetAccelerationDist(float distance)
{
    m_AccelerationDist = distance < 0.1f ? 0.1f : distance;
}

void CUnit::SetDecelerationDist(float distance)
{
    m_DecelerationDist = distance < 0.1f ? 0.1f : distance;
}

void CUnit::SetUseAcceleration(bool bUse)
{
    if (m_bUseAcceleration && !bUse)
        m_Speed = m_MaxSpeed;
    m_bUseAcceleration = bUse;
}

void CUnit::SetAccelerationType(const std::string& type)
{
    if (type == "Automatic")
        m_AccelerationType = Automatic;
    else if (type == "Manual")
        m_AccelerationType = Manual;
    else
        LogPrint(&g_Log, "Error at function CUnit::SetAccelerationType, bad acceleration type, "
                         "only valid values are (Automatic, Manual).\n");
}

void CUnit::SetDestSpeed(float speed)
{
    m_DestinationSpeed = speed;
    m_LastReachedSpeed = m_Speed;
}

void CUnit::SetUseRotAcceleration(bool bUse)
{
    if (m_bUseRotationAcceleration && !bUse)
        m_RotationSpeed = m_MaxRotationSpeed;
    m_bUseRotationAcceleration = bUse;
}

void CUnit::SetGetPositionFromSurface(bool bUse)
{
    m_bSurfaceBinding = bUse;
    m_Path.SetFollowSurface(bUse);
}

void CUnit::SetUserAngles(float x, float y, float z)
{
    SetUserAngleX(x);
    SetUserAngleY(y);
    SetUserAngleZ(z);
}
