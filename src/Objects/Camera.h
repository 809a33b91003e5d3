// Camera: the scene object that turns its place in the hierarchy into a Direct3D view and
// projection. It looks along its negative local z axis, or at a target object or point; it can
// mirror the view in a plane, hold its height, exchange y and z of positions for callers that
// work with y up, and ease its field of view to a new value over time. Apply hands view and
// projection to the render-state manager and keeps the six frustum planes for culling.
// Does not: steer itself from input (the user-steered cameras do), or normalise its planes.
#pragma once

#include "Objects/Object.h"

#include <memory>

namespace ScenePack {
class Camera;
}

class Camera : public Object {
public:
    explicit Camera(std::string name);
    // From a scene pack: near, far, aspect and field of view (or the orthographic size) are read
    // back from the authored projection. A projection that yields no finite near < far, aspect
    // or field of view leaves the defaults, with a log line.
    explicit Camera(const ScenePack::Camera& message);
    // A destroyed camera is no longer the last applied one (its frustum planes stay).
    ~Camera() override;
    // A clone under a new name below the source's parent; null, with a log line, without one.
    static std::unique_ptr<Camera> CameraFromCopy(Camera& source, std::string name);

    int GetObjectType() override { return kObjectCamera; }
    // The world translation; with swizzle YZ a copy (x, z, y) in one process-wide buffer.
    const float* GetPosition() override;
    // Makes this the last applied camera, builds the view, sets view and projection on the
    // device through the render-state manager and stores the frustum planes.
    virtual Camera* Apply();
    // The local translation (y and z exchanged with swizzle YZ); the children follow at once.
    virtual void SetPosition(const D3DXVECTOR3& position);
    // Advances the zoom, applies the height lock and builds the view.
    virtual void UpdateView();

    void UpdateProjection();
    void SetFov(float radians);
    void SetNearPlane(float distance);
    void SetFarPlane(float distance);
    void SetAspectRatio(float aspect);
    void SetOrthoSize(float width, float height);
    // The field of view is given for a 4:3 screen and converted to the aspect ratio.
    void SetKeepHorizontalFov(bool keep);
    // Eases the field of view to fov over seconds (at once below the float epsilon).
    void ZoomTo(float fov, float seconds);

    // The viewing direction in world space (never swizzled), after UpdateView.
    D3DXVECTOR3 GetLookDirection();
    // The view's up vector after UpdateView, as (x, z, y) with swizzle YZ.
    D3DXVECTOR3 GetUpVector();
    D3DXVECTOR3 GetRightVector() const { return m_Right; }
    // Left, right, top, bottom, near, far of view × projection; a point is inside a plane when
    // a·x + b·y + c·z + d > 0. Not normalised.
    const D3DXPLANE* UpdateFrustumPlanes();
    // The normalised world direction through the viewport point (x, y in [0, 1]).
    void ScreenToDirection(float x, float y, D3DXVECTOR3* pResult);
    // Euler angles of the world matrix; false at the poles (b = ±π/2, c = 0).
    bool GetRotationAngles(float* pA, float* pB, float* pC) const;

    void SetTarget(Object* target);
    void SetTargetPoint(const D3DXVECTOR3& point);
    void ClearTarget();
    Object* GetTarget() const { return m_pTarget; }
    // The target object's position, else the target point, else zero.
    D3DXVECTOR3 GetTargetPosition();
    void LockHeight() { m_bHeightLock = true; }
    // The captured height stays for the next lock.
    void UnlockHeight() { m_bHeightLock = false; }
    void SetSwizzleYZ(bool swizzle) { m_bSwizzleYZ = swizzle; }
    void SetMirror(bool mirror) { m_bMirror = mirror; }
    void SetMirrorPlane(const D3DXPLANE& plane);

    float GetFov() const { return m_Fov; }
    float GetNearPlane() const { return m_NearPlane; }
    float GetFarPlane() const { return m_FarPlane; }
    float GetAspectRatio() const { return m_AspectRatio; }
    float GetOrthoWidth() const { return m_OrthoWidth; }
    float GetOrthoHeight() const { return m_OrthoHeight; }
    bool IsOrthographic() const { return m_bOrthographic; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_Projection; }
    const D3DXMATRIX& GetViewMatrix() const { return m_View; }
    CLocalTimer& GetZoomClock() { return m_ZoomClock; }

protected:
    Camera(const Camera& source, std::string name);
    Camera& operator=(const Camera&) = default;

    Object* m_pTarget = nullptr;
    D3DXVECTOR3 m_TargetPoint;
    bool m_bHasTargetPoint = false;
    float m_SavedHeight = 0.0f;
    bool m_bHeightLock = false;
    bool m_bHeightCaptured = false;
    D3DXPLANE m_FrustumPlanes[6];
    bool m_bMirror = false;
    bool m_bOrthographic = false;
    D3DXMATRIX m_MirrorScale;
    D3DXMATRIX m_MirrorReflection;
    D3DXMATRIX m_Projection;
    D3DXMATRIX m_View;
    D3DXVECTOR3 m_Up;
    D3DXVECTOR3 m_Right;
    float m_Fov = 1.5707964f;
    float m_ZoomDuration = 0.0f;
    CLocalTimer m_ZoomClock;
    float m_ZoomTarget = 0.0f;
    float m_ZoomStart = 0.0f;
    float m_NearPlane = 10.0f;
    float m_FarPlane = 10000.0f;
    float m_AspectRatio = 1.3333334f;
    bool m_bSwizzleYZ = false;
    bool m_bMouseDrag = false;
    int32_t m_DragAnchorX = 0;
    int32_t m_DragAnchorY = 0;
    bool m_bKeepHorizontalFov = false;
    float m_OrthoWidth = 1.0f;
    float m_OrthoHeight = 1.0f;

    // Eases the field of view along a running zoom; the first step of every view build.
    void AdvanceZoom();

private:
    void MakeMirrorMatrices();
    // Reads near, far, aspect, field of view and the orthographic size from a projection;
    // false when they are not usable.
    bool RecoverProjection(const D3DXMATRIX& projection);
};

// The camera whose Apply ran last (null before the first), and a copy of its frustum planes.
Camera* GetLastAppliedCamera();
const D3DXPLANE* GetCurrentFrustumPlanes();
