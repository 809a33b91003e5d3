// Cameras: projections read back from packs (and the ones that cannot be), zoom, targets, the
// height lock, swizzled positions, keep-4:3, frustum planes and Apply's device calls.
#include "Objects/Camera.h"
#include "../Graphics/GraphicsTestSupport.h"
#include "SceneObjectTestSupport.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Wraps a projection matrix in the pack message that Camera's constructor takes, so a test picks
// the matrix and leaves the object part to PackObject.
ScenePack::Camera PackCamera(const D3DXMATRIX& projection)
{
    ScenePack::Camera message;
    *message.mutable_object() = PackObject("Cam");
    WriteMatrix(message.mutable_projectionmatrix(), projection);
    return message;
}

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance)
{
    // Element names in the failure text count from 1 to match the D3DX members: i = 1, j = 0
    // prints "element 21", which is _21.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i + 1 << j + 1;
}

// Copies the three floats behind GetPosition into a vector so that a whole position can be
// compared at once. The values are as GetPosition reports them, so a camera's swizzle shows in
// them.
D3DXVECTOR3 PositionOf(Object& object)
{
    const float* p = object.GetPosition();
    return {p[0], p[1], p[2]};
}

// A camera world transform that looks along +y with z up (its local −z is world +y).
using CameraTest = CSceneClockTest;

TEST_F(CameraTest, PackProjectionsAreReadBackAndRebuiltUnchanged)
{
    D3DXMATRIX perspective;
    // The planes can be recovered because _33 = f/(f−n) and _43 = −n·f/(f−n). Here _33 ≈ 1.004016
    // and _43 ≈ −2.008032, so −_43/_33 gives 2 and _43/(1−_33) gives 500.
    D3DXMatrixPerspectiveFovLH(&perspective, 0.8f, 1.6f, 2.0f, 500.0f);
    const Camera camera(PackCamera(perspective));
    EXPECT_FALSE(camera.IsOrthographic());
    EXPECT_NEAR(camera.GetFov(), 0.8f, 1e-5f);
    EXPECT_NEAR(camera.GetAspectRatio(), 1.6f, 1e-5f);
    EXPECT_NEAR(camera.GetNearPlane(), 2.0f, 1e-3f);
    // The far plane needs a wider tolerance than the near one: it depends on 1 − _33, about
    // −0.004, and that small difference of nearly equal floats magnifies rounding.
    EXPECT_NEAR(camera.GetFarPlane(), 500.0f, 0.05f);
    ExpectMatrixNear(camera.GetProjectionMatrix(), perspective, 1e-4f);

    D3DXMATRIX ortho;
    // The size comes back from _11 = 2/200 and _22 = 2/100. With _33 = 1/999 and _43 = −1/999 the
    // near plane is 1 and the far plane 1 + 999 = 1000.
    D3DXMatrixOrthoLH(&ortho, 200.0f, 100.0f, 1.0f, 1000.0f);
    const Camera flat(PackCamera(ortho));
    EXPECT_TRUE(flat.IsOrthographic());
    EXPECT_NEAR(flat.GetOrthoWidth(), 200.0f, 1e-3f);
    EXPECT_NEAR(flat.GetOrthoHeight(), 100.0f, 1e-3f);
    EXPECT_NEAR(flat.GetNearPlane(), 1.0f, 1e-3f);
    EXPECT_NEAR(flat.GetFarPlane(), 1000.0f, 0.05f);
    ExpectMatrixNear(flat.GetProjectionMatrix(), ortho, 1e-6f);
    EXPECT_EQ(Camera("cam").GetObjectType(), kObjectCamera);
}

TEST_F(CameraTest, ProjectionsWithoutUsablePlanesAspectOrFieldKeepTheDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    D3DXMATRIX farBeforeNear;
    // The matrix itself is well formed: _33 ≈ −0.004016 and _43 ≈ 2.008, from which near reads
    // back as 500 and far as 2. Only their order makes it unusable.
    D3DXMatrixPerspectiveFovLH(&farBeforeNear, 0.8f, 1.6f, 500.0f, 2.0f);
    D3DXMATRIX nanMatrix = farBeforeNear;
    nanMatrix._22 = nan;
    D3DXMATRIX noDepth = farBeforeNear;
    noDepth._33 = 1.0f;  // far = _43 / 0
    D3DXMATRIX negativeAspect;
    // Planes and field are good here, but _11 = _22 / −1.6 is negative, so the aspect ratio alone
    // must be enough to reject the matrix.
    D3DXMatrixPerspectiveFovLH(&negativeAspect, 0.8f, -1.6f, 2.0f, 500.0f);
    struct Case {
        const char* What;
        D3DXMATRIX Projection;
    };
    const Case cases[] = {{"zero", D3DXMATRIX()},
                          {"no depth range", noDepth},
                          {"far before near", farBeforeNear},
                          {"not a number", nanMatrix},
                          {"negative aspect", negativeAspect}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const CLogMark mark;
        const Camera camera(PackCamera(c.Projection));
        // One bad value discards the whole projection: even where the planes were readable, as
        // with the negative aspect, they go back to the defaults too, with a single log line per
        // camera.
        EXPECT_EQ(mark.Lines(), 1u);
        EXPECT_FALSE(camera.IsOrthographic());
        EXPECT_FLOAT_EQ(camera.GetFov(), kPi / 2);
        EXPECT_FLOAT_EQ(camera.GetAspectRatio(), 4.0f / 3.0f);
        EXPECT_EQ(camera.GetNearPlane(), 10.0f);
        EXPECT_EQ(camera.GetFarPlane(), 10000.0f);
        EXPECT_TRUE(std::isfinite(camera.GetProjectionMatrix()._11));
    }
}

TEST_F(CameraTest, ZoomChangesAtOnceOrEasesOnABackwardsClock)
{
    Camera camera("cam");
    // A duration of 0 sets the field at once, without an UpdateView. With a duration, ZoomTo
    // leaves the field as it is and the later UpdateView calls move it by the clock.
    camera.ZoomTo(1.0f, 0.0f);
    EXPECT_EQ(camera.GetFov(), 1.0f);

    camera.ZoomTo(0.5f, 1.0f);
    EXPECT_EQ(camera.GetFov(), 1.0f);
    SetClock(0.5);
    camera.UpdateView();
    EXPECT_NEAR(camera.GetFov(), 0.75f, 1e-5f);  // halfway: the mean of start and target
    SetClock(0.9);
    camera.UpdateView();
    // A linear ease would still be at 0.55 here. The bound of 0.52 demands a curve that flattens
    // towards its end; a cosine ease gives about 0.512.
    EXPECT_LT(camera.GetFov(), 0.52f);
    SetClock(1.2);
    camera.UpdateView();
    // Past the end the field is exactly the target, neither extrapolated nor left a rounding step
    // short, hence the comparison without tolerance.
    EXPECT_EQ(camera.GetFov(), 0.5f);
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 0.5f, 4.0f / 3.0f, 10.0f, 10000.0f);
    ExpectMatrixNear(camera.GetProjectionMatrix(), expected, 1e-5f);
}

TEST_F(CameraTest, ATargetWinsOverTheCamerasOwnDirection)
{
    Camera camera("cam");
    EXPECT_EQ(camera.GetLookDirection(), D3DXVECTOR3(0.0f, 0.0f, -1.0f));  // its local −z

    Object root("root"), target("target");
    root.AddChild(&target);
    root.AddChild(&camera);
    target.SetLocalPosition(10.0f, 0.0f, 0.0f);
    root.UpdateHierarchy();
    camera.SetTarget(&target);
    // The target is 10 units along +x from a camera at the origin, and the direction comes back
    // normalised. The walk above comes first because it carries the target's local position into
    // the world.
    const D3DXVECTOR3 look = camera.GetLookDirection();
    EXPECT_NEAR(look.x, 1.0f, 1e-6f);
    EXPECT_NEAR(look.y, 0.0f, 1e-6f);
    EXPECT_NEAR(look.z, 0.0f, 1e-6f);
    // The look-at runs with x and y exchanged: world +y lands on the view's −x.
    const D3DXMATRIX& view = camera.GetViewMatrix();
    EXPECT_NEAR(view._21, -1.0f, 1e-6f);
    EXPECT_NEAR(view._32, 1.0f, 1e-6f);  // world z is up

    // A target point replaces the target object, so GetTarget goes back to null. ClearTarget then
    // drops the point as well, and the camera's own direction counts again.
    camera.SetTargetPoint(D3DXVECTOR3(0.0f, 10.0f, 0.0f));
    EXPECT_EQ(camera.GetTarget(), nullptr);
    EXPECT_NEAR(camera.GetLookDirection().y, 1.0f, 1e-6f);
    camera.ClearTarget();
    EXPECT_EQ(camera.GetLookDirection(), D3DXVECTOR3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(camera.GetTargetPosition(), D3DXVECTOR3());
}

TEST_F(CameraTest, TheHeightLockHoldsZWhileTheParentMoves)
{
    Object root("root"), rig("rig");
    Camera camera("cam");
    root.AddChild(&rig);
    rig.AddChild(&camera);
    rig.SetLocalPosition(1.0f, 2.0f, 3.0f);
    root.UpdateHierarchy();
    // The walk has to come before the first UpdateView under the lock, because the height held is
    // the world z the camera has at that moment.
    camera.LockHeight();
    camera.UpdateView();  // captures z = 3

    rig.SetLocalPosition(5.0f, 6.0f, 40.0f);
    root.UpdateHierarchy();
    camera.UpdateView();
    // Only z is held: x and y still follow the rig.
    EXPECT_EQ(PositionOf(camera), D3DXVECTOR3(5.0f, 6.0f, 3.0f));

    camera.UnlockHeight();
    // This walk recomputes the camera's world position from the rig, which brings back z = 40; the
    // unlocked UpdateView must then leave it alone.
    root.UpdateHierarchy();
    camera.UpdateView();
    EXPECT_EQ(PositionOf(camera).z, 40.0f);
}

TEST_F(CameraTest, SwizzleExchangesYAndZOnTheWayInAndOut)
{
    Object root("root");
    Camera camera("cam");
    Object follower("follower");
    root.AddChild(&camera);
    camera.AddChild(&follower);
    camera.SetSwizzleYZ(true);
    // The exchange is made on writing the local translation: z = 3 goes to _42 and y = 2 to _43.
    // Reading with the flag on exchanges again and gives the caller's order back.
    camera.SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(camera.GetLocalMatrix()._42, 3.0f);
    EXPECT_EQ(camera.GetLocalMatrix()._43, 2.0f);

    root.UpdateHierarchy();  // world (1, 3, 2)
    EXPECT_EQ(PositionOf(camera), D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    // No walk follows, so the stored world position is unchanged; the flag alone decides the order
    // in which it is reported.
    camera.SetSwizzleYZ(false);
    EXPECT_EQ(PositionOf(camera), D3DXVECTOR3(1.0f, 3.0f, 2.0f));
}

TEST_F(CameraTest, KeepFourThreeHoldsTheHorizontalField)
{
    Camera wide("wide"), plain("plain");
    wide.SetKeepHorizontalFov(true);
    ExpectMatrixNear(wide.GetProjectionMatrix(), plain.GetProjectionMatrix(), 1e-6f);

    wide.SetAspectRatio(16.0f / 9.0f);
    // The horizontal scale is that of the 4:3 screen; the vertical field narrows.
    EXPECT_NEAR(wide.GetProjectionMatrix()._11, plain.GetProjectionMatrix()._11, 1e-5f);
    // With _11 held, _22 = _11 · aspect grows from _11 · 4/3 to _11 · 16/9, a factor of 4/3. A
    // larger vertical scale means a narrower vertical field.
    EXPECT_GT(wide.GetProjectionMatrix()._22, plain.GetProjectionMatrix()._22);
}

TEST_F(CameraTest, RotationAnglesAndTheirPoles)
{
    Camera camera("cam");
    D3DXMATRIX rotation;
    D3DXMatrixRotationX(&rotation, 0.3f);
    camera.SetLocalMatrix(rotation);
    Object root("root");
    root.AddChild(&camera);
    root.UpdateHierarchy();
    float a = 0, b = 0, c = 0;
    EXPECT_TRUE(camera.GetRotationAngles(&a, &b, &c));
    // The angle about x is reported with the opposite sign to the one D3DXMatrixRotationX was
    // given.
    EXPECT_NEAR(a, -0.3f, 1e-6f);
    EXPECT_NEAR(b, 0.0f, 1e-6f);
    EXPECT_NEAR(c, 0.0f, 1e-6f);

    for (float sign : {1.0f, -1.0f}) {
        // _13 = ±1: the pole.
        camera.SetLocalMatrix(
            D3DXMATRIX(0, 0, sign, 0, 0.6f, 0.8f, 0, 0, -sign, 0, 0, 0, 0, 0, 0, 1));
        root.UpdateHierarchy();
        // False marks the pole, but the outputs are still filled. There the first and third angles
        // turn about the same axis, so the third is set to 0 and the first carries the whole turn,
        // ±0.6435.
        EXPECT_FALSE(camera.GetRotationAngles(&a, &b, &c));
        EXPECT_FLOAT_EQ(b, sign * kPi / 2);
        EXPECT_EQ(c, 0.0f);
        EXPECT_FLOAT_EQ(a, sign * std::atan2(0.6f, 0.8f));
    }
}

TEST_F(CameraTest, ClonesCopyTheCameraAndNeedAParent)
{
    Object root("root");
    Camera source("cam");
    root.AddChild(&source);
    source.SetFov(0.9f);
    source.SetSwizzleYZ(true);
    source.SetTargetPoint(D3DXVECTOR3(1, 2, 3));
    // The clone belongs to the caller but joins the source's parent. Declared after root, it is
    // destroyed before it.
    std::unique_ptr<Camera> clone = Camera::CameraFromCopy(source, "cam2");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), "cam2");
    EXPECT_EQ(clone->GetParent(), &root);
    EXPECT_EQ(clone->GetFov(), 0.9f);
    EXPECT_EQ(clone->GetTargetPosition(), D3DXVECTOR3(1, 2, 3));
    ExpectMatrixNear(clone->GetProjectionMatrix(), source.GetProjectionMatrix(), 0.0f);

    Camera orphan("orphan");
    const CLogMark mark;
    EXPECT_EQ(Camera::CameraFromCopy(orphan, "x"), nullptr);
    EXPECT_EQ(mark.Lines(), 1u);
}

class CameraApplyTest : public CRecordingDeviceTest {
protected:
    // Adds the timer reset and debug timer mode to the recording-device fixture, so that no time
    // from an earlier test carries over.
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
    }
};

// Evaluates the plane equation at a point: positive is inside the frustum. Only the sign is used,
// so the planes need not be normalised.
float Side(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

TEST_F(CameraApplyTest, ApplySetsViewThenProjectionAndPublishesThePlanes)
{
    Object root("root");
    Camera camera("cam");
    root.AddChild(&camera);
    camera.SetLocalMatrix(LookingAlongY(0.0f, -100.0f, 0.0f));
    root.UpdateHierarchy();
    // Cleared by hand so that the check below proves Apply itself marks the clip planes dirty.
    m_pManager->m_bClipPlaneDirty = false;

    EXPECT_EQ(camera.Apply(), &camera);
    EXPECT_EQ(GetLastAppliedCamera(), &camera);
    const auto& calls = Recorder().GetCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Method, "SetTransform");
    EXPECT_EQ(calls[0].Args[0], DWORD(D3DTS_VIEW));
    ExpectMatrixNear(calls[0].DataAs<D3DMATRIX>(), camera.GetViewMatrix(), 0.0f);
    EXPECT_EQ(calls[1].Args[0], DWORD(D3DTS_PROJECTION));
    ExpectMatrixNear(calls[1].DataAs<D3DMATRIX>(), camera.GetProjectionMatrix(), 0.0f);
    ExpectMatrixNear(*m_pManager->GetTransformSlot(D3DTS_VIEW), camera.GetViewMatrix(), 0.0f);
    EXPECT_TRUE(m_pManager->m_bClipPlaneDirty);

    const D3DXPLANE* planes = GetCurrentFrustumPlanes();
    struct Case {
        const char* What;
        D3DXVECTOR3 Point;
        int OutsidePlane;  // −1: inside every plane
    };
    // The camera stands at y = −100 with planes at 10 and 10000, so the visible depth runs from y
    // = −90 to y = 9900. The cases also fix the plane order: left, right, top, bottom, near, far.
    const Case cases[] = {
        {"ahead", {0, 0, 0}, -1},         {"ahead, off centre", {20, 100, -30}, -1},
        {"behind", {0, -200, 0}, 4},      {"too near", {0, -95, 0}, 4},
        {"beyond far", {0, 10000, 0}, 5}, {"far left", {-500, 0, 0}, 0},
        {"far right", {500, 0, 0}, 1},    {"far up", {0, 0, 500}, 2},
        {"far down", {0, 0, -500}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        for (int i = 0; i < 6; ++i) {
            // For an outside point only the named plane is checked, since it may fail others too:
            // a point behind the camera is also on the wrong side of side planes. Inside points
            // must pass all six.
            if (i == c.OutsidePlane) {
                EXPECT_LT(Side(planes[i], c.Point), 0.0f) << "plane " << i;
            } else if (c.OutsidePlane < 0) {
                EXPECT_GT(Side(planes[i], c.Point), 0.0f) << "plane " << i;
            }
        }
    }
}

}  // namespace
