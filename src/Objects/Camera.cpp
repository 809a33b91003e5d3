#include "Objects/Camera.h"

#include "Graphics/RenderStateManager.h"
#include "Objects/FrustumPlanes.h"
#include "Objects/GeometryTests.h"
#include "Objects/ScenePack.h"
#include "Utils/Log.h"

#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

Camera* g_pLastAppliedCamera = nullptr;
D3DXPLANE g_CurrentFrustumPlanes[6];
float g_SwizzledPosition[3];

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

Camera::~Camera()
{
    if (g_pLastAppliedCamera == this)
        g_pLastAppliedCamera = nullptr;
}

Camera* GetLastAppliedCamera()
{
    return g_pLastAppliedCamera;
}
const D3DXPLANE* GetCurrentFrustumPlanes()
{
    return g_CurrentFrustumPlanes;
}

// ---- Construction ------------------------------------------------------------------------------

Camera::Camera(std::string name)
    : Object(std::move(name)), m_View(IdentityMatrix()), m_ZoomClock(-1.0f, 0.0f, GetGlobalTimer())
{
    UpdateProjection();
    MakeMirrorMatrices();
}

Camera::Camera(const ScenePack::Camera& message)
    : Object(message.object()), m_View(IdentityMatrix()), m_ZoomClock(-1.0f, 0.0f, GetGlobalTimer())
{
    D3DXMATRIX projection = IdentityMatrix();
    MatrixFromPack(message.projectionmatrix(), &projection.m[0][0]);
    m_OrthoWidth = m_OrthoHeight = 0.0f;
    if (!RecoverProjection(projection)) {
        LogPrint(&g_Log,
                 "Camera %s: the projection gives no usable near and far planes, aspect ratio "
                 "or field of view, the defaults stay\n",
                 m_Name.c_str());
        m_bOrthographic = false;
        m_Fov = 1.5707964f;
        m_AspectRatio = 1.3333334f;
        m_NearPlane = 10.0f;
        m_FarPlane = 10000.0f;
        m_OrthoWidth = m_OrthoHeight = 1.0f;
    }
    UpdateProjection();
    MakeMirrorMatrices();
}

bool Camera::RecoverProjection(const D3DXMATRIX& p)
{
    m_AspectRatio = p._22 / p._11;
    m_bOrthographic = p._44 > 0.0f;
    if (m_bOrthographic) {
        m_OrthoWidth = 2.0f / p._11;
        m_OrthoHeight = 2.0f / p._22;
        m_NearPlane = -p._43 / p._33;
        m_FarPlane = (1.0f - p._43) / p._33;
    } else {
        m_FarPlane = p._43 / (1.0f - p._33);
        m_NearPlane = (1.0f - 1.0f / p._33) * m_FarPlane;
    }
    m_Fov = 2.0f * std::atan(1.0f / p._22);
    const bool bPlanes =
        std::isfinite(m_NearPlane) && std::isfinite(m_FarPlane) && m_NearPlane < m_FarPlane;
    const bool bAspect = std::isfinite(m_AspectRatio) && m_AspectRatio > 0.0f;
    const bool bFov = std::isfinite(m_Fov) && m_Fov > 0.0f && m_Fov < kPi;
    const bool bSize = !m_bOrthographic || (std::isfinite(m_OrthoWidth) && m_OrthoWidth > 0.0f &&
                                            std::isfinite(m_OrthoHeight) && m_OrthoHeight > 0.0f);
    return bPlanes && bAspect && bFov && bSize;
}

Camera::Camera(const Camera& source, std::string name)
    : Object(source.m_Name), m_ZoomClock(-1.0f, 0.0f, GetGlobalTimer())
{
    *this = source;
    BecomeClone(std::move(name));
}

std::unique_ptr<Camera> Camera::CameraFromCopy(Camera& source, std::string name)
{
    if (!source.m_pParent) {
        LogPrint(&g_Log, "Camera %s: cannot be cloned as %s, it has no parent\n",
                 source.m_Name.c_str(), name.c_str());
        return nullptr;
    }
    std::unique_ptr<Camera> clone(new Camera(source, std::move(name)));
    clone->LinkBesideSource(source);
    return clone;
}

void Camera::MakeMirrorMatrices()
{
    D3DXMatrixScaling(&m_MirrorScale, 1.0f, -1.0f, 1.0f);
    SetMirrorPlane(D3DXPLANE(0.0f, 0.0f, 1.0f, 0.0f));
}

void Camera::SetMirrorPlane(const D3DXPLANE& plane)
{
    D3DXMatrixReflect(&m_MirrorReflection, &plane);
}

// ---- Projection --------------------------------------------------------------------------------

void Camera::UpdateProjection()
{
    float fov = m_Fov;
    if (m_bKeepHorizontalFov)
        fov = 2.0f * std::atan2(std::tan(fov / 2.0f) * 1.3333334f, m_AspectRatio);
    if (m_bOrthographic)
        D3DXMatrixOrthoLH(&m_Projection, m_OrthoWidth, m_OrthoHeight, m_NearPlane, m_FarPlane);
    else
        D3DXMatrixPerspectiveFovLH(&m_Projection, fov, m_AspectRatio, m_NearPlane, m_FarPlane);
}

void Camera::SetFov(float radians)
{
    m_Fov = radians;
    UpdateProjection();
}

void Camera::SetNearPlane(float distance)
{
    m_NearPlane = distance;
    UpdateProjection();
}

void Camera::SetFarPlane(float distance)
{
    m_FarPlane = distance;
    UpdateProjection();
}

void Camera::SetAspectRatio(float aspect)
{
    m_AspectRatio = aspect;
    UpdateProjection();
}

void Camera::SetOrthoSize(float width, float height)
{
    m_OrthoWidth = width;
    m_OrthoHeight = height;
    UpdateProjection();
}

void Camera::SetKeepHorizontalFov(bool keep)
{
    m_bKeepHorizontalFov = keep;
    UpdateProjection();
}

void Camera::ZoomTo(float fov, float seconds)
{
    if (seconds < FLT_EPSILON) {
        m_Fov = fov;
    } else {
        m_ZoomStart = m_Fov;
        m_ZoomTarget = fov;
        m_ZoomClock.SetTime(seconds);
        m_ZoomDuration = seconds;
    }
    UpdateProjection();
}

void Camera::AdvanceZoom()
{
    if (m_ZoomDuration <= FLT_EPSILON)
        return;
    // The zoom clock runs backwards from the duration towards 0.
    const float t = static_cast<float>(m_ZoomClock.GetTime());
    if (t > 0.0f) {
        const float x = t / m_ZoomDuration;
        const float w = 0.5f - 0.5f * std::cos(kPi * x);
        m_Fov = (1.0f - w) * m_ZoomTarget + w * m_ZoomStart;
    } else {
        m_Fov = m_ZoomTarget;
        m_ZoomDuration = 0.0f;
    }
    UpdateProjection();
}

// ---- View --------------------------------------------------------------------------------------

void Camera::UpdateView()
{
    AdvanceZoom();
    if (m_bHeightLock) {
        if (m_bHeightCaptured) {
            m_WorldMatrix._43 = m_SavedHeight;
        } else {
            m_SavedHeight = m_WorldMatrix._43;
            m_bHeightCaptured = true;
        }
    }
    // The camera looks along its negative local z axis.
    D3DXMATRIX flipped = m_WorldMatrix;
    flipped._31 = -flipped._31;
    flipped._32 = -flipped._32;
    flipped._33 = -flipped._33;
    flipped._34 = -flipped._34;
    D3DXMatrixInverse(&m_View, nullptr, &flipped);

    if (m_pTarget || m_bHasTargetPoint) {
        const D3DXVECTOR3 target = GetTargetPosition();
        // Built with x and y exchanged on input and output, as the content's cameras expect.
        const D3DXVECTOR3 eye(m_WorldMatrix._42, m_WorldMatrix._41, m_WorldMatrix._43);
        const D3DXVECTOR3 at(target.y, target.x, target.z);
        const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
        D3DXMatrixLookAtLH(&m_View, &eye, &at, &up);
        std::swap(m_View._11, m_View._21);
        std::swap(m_View._12, m_View._22);
        std::swap(m_View._13, m_View._23);
    }
    if (m_bMirror)
        m_View = m_MirrorReflection * m_View * m_MirrorScale;
    m_Up = Normalized(D3DXVECTOR3(m_View._12, m_View._22, m_View._32));
    m_Right = Normalized(D3DXVECTOR3(m_View._11, m_View._21, m_View._31));
}

Camera* Camera::Apply()
{
    g_pLastAppliedCamera = this;
    UpdateView();
    RenderStateManager* pManager = GetRenderStateManager();
    *pManager->GetTransformSlot(D3DTS_VIEW) = m_View;
    pManager->GetDevice()->SetTransform(D3DTS_VIEW, &m_View);
    pManager->m_bClipPlaneDirty = true;
    pManager->SetTransformCached(D3DTS_PROJECTION, &m_Projection);
    UpdateFrustumPlanes();
    std::copy(std::begin(m_FrustumPlanes), std::end(m_FrustumPlanes), g_CurrentFrustumPlanes);
    return this;
}

const D3DXPLANE* Camera::UpdateFrustumPlanes()
{
    ExtractFrustumPlanes(m_FrustumPlanes, m_View * m_Projection);
    return m_FrustumPlanes;
}

// ---- Positions and directions ------------------------------------------------------------------

const float* Camera::GetPosition()
{
    if (!m_bSwizzleYZ)
        return Object::GetPosition();
    g_SwizzledPosition[0] = m_WorldMatrix._41;
    g_SwizzledPosition[1] = m_WorldMatrix._43;
    g_SwizzledPosition[2] = m_WorldMatrix._42;
    return g_SwizzledPosition;
}

void Camera::SetPosition(const D3DXVECTOR3& position)
{
    m_LocalMatrix._41 = position.x;
    m_LocalMatrix._42 = m_bSwizzleYZ ? position.z : position.y;
    m_LocalMatrix._43 = m_bSwizzleYZ ? position.y : position.z;
    UpdateHierarchy();
}

D3DXVECTOR3 Camera::GetLookDirection()
{
    UpdateView();
    return {m_View._13, m_View._23, m_View._33};
}

D3DXVECTOR3 Camera::GetUpVector()
{
    UpdateView();
    return m_bSwizzleYZ ? D3DXVECTOR3(m_Up.x, m_Up.z, m_Up.y) : m_Up;
}

void Camera::ScreenToDirection(float x, float y, D3DXVECTOR3* pResult)
{
    const D3DXMATRIX viewProjection = m_View * m_Projection;
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    const D3DXVECTOR3 point(2.0f * x - 1.0f, 1.0f - 2.0f * y, -100.0f);
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &point, &inverse);
    const float* eye = GetPosition();
    *pResult = Normalized(world - D3DXVECTOR3(eye[0], eye[1], eye[2]));
}

bool Camera::GetRotationAngles(float* pA, float* pB, float* pC) const
{
    const D3DXMATRIX& w = m_WorldMatrix;
    if (w._13 < 1.0f && w._13 > -1.0f) {
        *pA = std::atan2(-w._23, w._33);
        *pB = std::asin(w._13);
        *pC = std::atan2(-w._12, w._11);
        return true;
    }
    const float a = std::atan2(w._21, w._22);
    *pA = w._13 >= 1.0f ? a : -a;
    *pB = w._13 >= 1.0f ? kPi / 2.0f : -kPi / 2.0f;
    *pC = 0.0f;
    return false;
}

// ---- Targets -----------------------------------------------------------------------------------

void Camera::SetTarget(Object* target)
{
    m_pTarget = target;
    m_bHasTargetPoint = false;
}

void Camera::SetTargetPoint(const D3DXVECTOR3& point)
{
    m_TargetPoint = point;
    m_bHasTargetPoint = true;
    m_pTarget = nullptr;
}

void Camera::ClearTarget()
{
    m_pTarget = nullptr;
    m_bHasTargetPoint = false;
}

D3DXVECTOR3 Camera::GetTargetPosition()
{
    if (m_pTarget) {
        const float* position = m_pTarget->GetPosition();
        return {position[0], position[1], position[2]};
    }
    return m_bHasTargetPoint ? m_TargetPoint : D3DXVECTOR3();
}
