// The physics system on a small harness built in the test: an attach box, two boxes hinged in a
// chain, a collision sphere and joints of bad shapes, in the space of a moved reference object.
// Invariants, not trajectories: step counting, kinematic blending, flags, groups, tuning.
#include "MovingGeometryTestSupport.h"
#include "Scene/PhysicsSystem.h"
#include "Scene/Scene.h"
#include "Support/HangGuard.h"
#include "Utils/TuningControl.h"

#include <cmath>
#include <vector>

namespace {

// A cube of edge 1 around the origin (eight corners, as two triangles and two loose vertices).
std::vector<std::vector<float>> UnitCube()
{
    std::vector<std::vector<float>> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back(
            {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f, 0, 0, 1});
    return corners;
}

class PhysicsTest : public CMovingGeometryTest {
protected:
    void SetUp() override
    {
        CMovingGeometryTest::SetUp();
        m_pReference = AddPlain("PathMoveDummy03", Translated(10, 20, 0));
        m_pAttach = AddBox("attach01", Translated(10, 20, 5));
        // A chain hanging from the attach box, and a sphere off to the side.
        m_pBox1 = AddBox("Box01", Translated(10, 20, 4));
        m_pBox2 = AddBox("Box02", Translated(10, 20, 3));
        m_pSphere = AddBox("GeoSphere01", Translated(14, 20, 0));
        AddPlain("joint_hinge:attach01-Box01", Translated(10, 20, 4.5f));
        AddPlain("joint_hinge:Box01-Box02", Translated(10, 20, 3.5f));
        AddPlain("joint_hinge:Box01-Nowhere", Translated(10, 20, 3.5f));
        AddPlain("joint_hinge:Box01", Translated(10, 20, 3.5f));
        AddPlain("joint_hinge:Box-01-Box02", Translated(10, 20, 3.5f));
    }
    void TearDown() override
    {
        m_pSystem.reset();
        CMovingGeometryTest::TearDown();
    }
    Object* AddPlain(const std::string& name, const D3DXMATRIX& world)
    {
        auto* pObject = new Object(name);
        pObject->SetWorldMatrix(world);
        m_Scene.AddObject(pObject);
        m_Scene.GetRoot()->AddChild(pObject);
        return pObject;
    }
    GeomObject* AddBox(const std::string& name, const D3DXMATRIX& world)
    {
        GeomObject* pBox =
            MakeGeom(name, {PackFloatMesh(D3DFVF_XYZ | D3DFVF_NORMAL, UnitCube())}, world)
                .release();
        m_Scene.AddObject(pBox);
        m_Pivot.AddChild(pBox);  // not the root: dynamic bodies move there
        return pBox;
    }
    // The system as the title sets it up.
    void Build()
    {
        m_pSystem = std::make_unique<PhysicsSystem>();
        m_pSystem->SetReferenceObject(m_pReference);
        m_pSystem->RegisterTuning(m_Tuning);
        m_pSystem->Init(m_Scene);
        m_pSystem->AddSphereBody(m_pSphere);
    }
    const PhysicsBody& BodyOf(const GeomObject* pObject) const
    {
        for (const PhysicsBody& body : m_pSystem->GetBodies())
            if (body.pObject == pObject)
                return body;
        throw std::runtime_error("no body");
    }
    void SetTuning(const std::string& key, float value)
    {
        *m_Tuning.GetValuePtr(key, 0.0f) = value;
        m_Tuning.InvokeChangeHandlers(key);
    }
    int CountSteps(float elapsed)
    {
        int steps = 0;
        m_pSystem->SetStepCallback([&] { ++steps; });
        m_pSystem->Update(elapsed);
        m_pSystem->SetStepCallback(nullptr);
        return steps;
    }

    Scene m_Scene{nullptr};
    Object m_Pivot{"Harness"};
    TuningControl m_Tuning;
    std::unique_ptr<PhysicsSystem> m_pSystem;
    Object* m_pReference = nullptr;
    GeomObject* m_pAttach = nullptr;
    GeomObject* m_pBox1 = nullptr;
    GeomObject* m_pBox2 = nullptr;
    GeomObject* m_pSphere = nullptr;
};

TEST_F(PhysicsTest, JointsShareBodiesAndBadJointsAreSkipped)
{
    CLogMark log;
    Build();
    ASSERT_EQ(m_pSystem->GetBodies().size(), 4u);  // attach, two boxes, the sphere
    ASSERT_EQ(m_pSystem->GetConstraints().size(), 2u);
    // In the scene's name order, where capitals come first.
    const btGeneric6DofConstraint& first = *m_pSystem->GetConstraints()[0];
    const btGeneric6DofConstraint& second = *m_pSystem->GetConstraints()[1];
    EXPECT_EQ(&first.getRigidBodyA(), BodyOf(m_pBox1).pBody);
    EXPECT_EQ(&first.getRigidBodyB(), BodyOf(m_pBox2).pBody);
    EXPECT_EQ(&second.getRigidBodyA(), BodyOf(m_pAttach).pBody);
    EXPECT_EQ(&second.getRigidBodyB(), BodyOf(m_pBox1).pBody);  // one body for Box01
    EXPECT_EQ(log.Count("Physics: joint "), 3);
    EXPECT_TRUE(log.Contains("joint_hinge:Box01-Nowhere names Nowhere, which the scene lacks"));
    EXPECT_TRUE(log.Contains("joint_hinge:Box-01-Box02 does not name its objects"));

    // Pivots in each body's own space: halfway between the boxes.
    EXPECT_NEAR(first.getFrameOffsetA().getOrigin().z(), -0.5f, 1e-5f);
    EXPECT_NEAR(first.getFrameOffsetB().getOrigin().z(), 0.5f, 1e-5f);
}

TEST_F(PhysicsTest, JointsOfLongNamesAreSkippedWithTheirLines)
{
    const std::string longName(100000, 'm');
    AddPlain("joint_hinge:Box01-" + longName, Translated(10, 20, 3.5f));
    AddPlain("joint_hinge:" + longName, Translated(10, 20, 3.5f));
    CLogMark log;
    {
        const CHangGuard guard("joints of long names");
        Build();
    }
    EXPECT_EQ(m_pSystem->GetConstraints().size(), 2u);
    EXPECT_EQ(log.Count("Physics: joint "), 5);
    // The log cuts a line this long; its start names the joint.
    EXPECT_TRUE(log.Contains("joint joint_hinge:Box01-" + longName.substr(0, 100)));
    EXPECT_TRUE(log.Contains("joint joint_hinge:" + longName.substr(0, 100)));
}

TEST_F(PhysicsTest, AttachBoxesAndSpheresAreHiddenKinematicBodiesInTheirOwnGroups)
{
    Build();
    struct Case {
        const GeomObject* Object;
        bool Kinematic;
        int Group;
        int Mask;
    };
    const Case cases[] = {{m_pAttach, true, 1, 0},
                          {m_pBox1, false, 1, 2},
                          {m_pBox2, false, 1, 2},
                          {m_pSphere, true, 2, 1}};
    for (const Case& c : cases) {
        const PhysicsBody& body = BodyOf(c.Object);
        SCOPED_TRACE(c.Object->GetName());
        EXPECT_EQ(body.bKinematic, c.Kinematic);
        EXPECT_EQ(body.pBody->isKinematicObject(), c.Kinematic);
        EXPECT_EQ(body.pBody->getBroadphaseHandle()->m_collisionFilterGroup, c.Group);
        EXPECT_EQ(body.pBody->getBroadphaseHandle()->m_collisionFilterMask, c.Mask);
        EXPECT_EQ(const_cast<GeomObject*>(c.Object)->IsVisible(), !c.Kinematic);
        if (c.Kinematic) {
            EXPECT_EQ(body.pBody->getActivationState(), DISABLE_DEACTIVATION);
            EXPECT_EQ(body.pBody->getInvMass(), 0.0f);
        } else {
            EXPECT_FLOAT_EQ(1.0f / body.pBody->getInvMass(), 0.1f);
            EXPECT_EQ(c.Object->GetParent(), m_Scene.GetRoot());  // moved out of the harness
        }
    }
    EXPECT_EQ(m_pAttach->GetParent(), &m_Pivot);
    const btSphereShape& sphere =
        static_cast<const btSphereShape&>(*BodyOf(m_pSphere).pBody->getCollisionShape());
    EXPECT_FLOAT_EQ(sphere.getRadius(), 0.5f);
}

TEST_F(PhysicsTest, ASphereOverAnAnchorAndABoxTouchesOnlyTheBox)
{
    // Half in the attach box, half in the box below it.
    m_pSphere->SetWorldMatrix(Translated(10, 20, 4.5f));
    Build();
    EXPECT_EQ(CountSteps(0.01f), 1);
    const btCollisionObject* pSphere = BodyOf(m_pSphere).pBody;
    std::vector<const btCollisionObject*> touched;
    const btBroadphasePairArray& pairs =
        m_pSystem->GetWorld()->getPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
        const auto* pA = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
        const auto* pB = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
        if (pA == pSphere || pB == pSphere)
            touched.push_back(pA == pSphere ? pB : pA);
    }
    EXPECT_EQ(touched, std::vector<const btCollisionObject*>{BodyOf(m_pBox1).pBody});
}

TEST_F(PhysicsTest, TuningReachesJointsAndRefusesBadSteps)
{
    Build();
    SetTuning("Physics.Limit", 0.3f);
    for (const btGeneric6DofConstraint* pJoint : m_pSystem->GetConstraints()) {
        btVector3 lower, upper;
        pJoint->getLinearLowerLimit(lower);
        pJoint->getLinearUpperLimit(upper);
        EXPECT_FLOAT_EQ(lower.x(), 0.3f);
        EXPECT_FLOAT_EQ(upper.x(), 0.3f);
        EXPECT_EQ(lower.y(), 0.0f);
    }
    SetTuning("Physics.UpdateNumIterations", 4.9f);
    EXPECT_EQ(m_pSystem->GetUpdateIterations(), 4);

    SetTuning("Physics.UpdateStep", 0.02f);
    for (float bad : {0.0f, -1.0f, NAN}) {
        CLogMark log;
        SetTuning("Physics.UpdateStep", bad);
        EXPECT_EQ(m_pSystem->GetUpdateStep(), 0.02f) << bad;
        EXPECT_EQ(log.Count("Physics: update step"), 1) << bad;
    }
    for (float bad : {-3.0f, 1e12f}) {
        SetTuning("Physics.UpdateNumIterations", bad);
        EXPECT_EQ(m_pSystem->GetUpdateIterations(), 4) << bad;
    }
    SetTuning("Physics.DampingLinear", 1.5f);
    EXPECT_FLOAT_EQ(BodyOf(m_pBox1).pBody->getLinearDamping(), 0.95f);
    SetTuning("Physics.DampingLinear", 0.5f);
    EXPECT_FLOAT_EQ(BodyOf(m_pBox1).pBody->getLinearDamping(), 0.5f);
    // A step of zero leaves a finite loop: updates still end.
    EXPECT_EQ(CountSteps(0.05f), 2);
}

TEST_F(PhysicsTest, FixedStepsFromTheElapsedTime)
{
    Build();
    EXPECT_EQ(m_pSystem->GetAccumulator(), 0.0f);
    // Less than a step: nothing runs, the time waits, yet objects are written and recorded.
    m_pAttach->SetWorldMatrix(Translated(10, 21, 5));
    EXPECT_EQ(CountSteps(0.004f), 0);
    EXPECT_FLOAT_EQ(m_pSystem->GetAccumulator(), 0.004f);
    EXPECT_FLOAT_EQ(BodyOf(m_pAttach).Relative._42, 1.0f);
    EXPECT_EQ(m_pBox1->GetLocalMatrix(), m_pBox1->GetWorldMatrix());
    EXPECT_NEAR(m_pBox1->GetWorldMatrix()._43, 4.0f, 1e-5f);

    // A long frame pays for ten steps at most; the excess is dropped, the remainder kept.
    EXPECT_EQ(CountSteps(1.0f), 10);
    EXPECT_NEAR(m_pSystem->GetAccumulator(), 0.004f, 1e-5f);
    EXPECT_EQ(CountSteps(0.017f), 2);
    EXPECT_NEAR(m_pSystem->GetAccumulator(), 0.001f, 1e-5f);
}

TEST_F(PhysicsTest, TenStepsAtMostWhenTheStepIsLoweredWhileTimeWaits)
{
    Build();
    for (float step : {1e-4f, 1e-6f, 1e-10f}) {
        SCOPED_TRACE(step);
        SetTuning("Physics.UpdateStep", 0.01f);
        EXPECT_EQ(CountSteps(0.009f), 0);
        // The 9 ms waiting would pay for 90 to 90 million steps of the new size.
        SetTuning("Physics.UpdateStep", step);
        EXPECT_EQ(CountSteps(0.0f), 10);
        EXPECT_LT(m_pSystem->GetAccumulator(), step);
        EXPECT_EQ(CountSteps(0.0f), 0);
    }
}

TEST_F(PhysicsTest, ASecondInitReleasesTheFirstWorld)
{
    Build();
    m_pSystem->Init(m_Scene);
    // The sphere went with the first world; the jointed bodies are built again.
    EXPECT_EQ(m_pSystem->GetBodies().size(), 3u);
    EXPECT_EQ(m_pSystem->GetConstraints().size(), 2u);
    EXPECT_EQ(m_pSystem->GetWorld()->getNumCollisionObjects(), 3);
    EXPECT_EQ(m_pSystem->GetWorld()->getNumConstraints(), 2);
    EXPECT_EQ(CountSteps(0.05f), 5);
    EXPECT_NEAR(m_pBox2->GetWorldMatrix()._43, 3.0f, 0.1f);
}

TEST_F(PhysicsTest, KinematicTargetsBlendFromTheStoredTransform)
{
    Build();
    m_pSystem->Update(0.0f);
    m_pAttach->SetWorldMatrix(Translated(13, 20, 5));  // 3 further along x in one frame
    std::vector<float> xs;
    btMotionState* pState = BodyOf(m_pAttach).pBody->getMotionState();
    m_pSystem->SetStepCallback([&] {
        btTransform transform;
        pState->getWorldTransform(transform);
        xs.push_back(transform.getOrigin().x());
    });
    m_pSystem->Update(0.035f);
    ASSERT_EQ(xs.size(), 3u);
    // Each step blends step / remaining time of the way from the frame's start transform.
    const float remaining[] = {0.035f, 0.025f, 0.015f};
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR(xs[i], 3.0f * 0.01f / remaining[i], 1e-4f) << i;
    EXPECT_FLOAT_EQ(BodyOf(m_pAttach).Relative._41, 3.0f);
}

TEST_F(PhysicsTest, ChainSettlesBelowItsAnchor)
{
    SetTuning("Physics.DampingLinear", 0.5f);
    SetTuning("Physics.DampingAngular", 0.95f);
    Build();
    // The anchor moves aside and the chain swings after it, then hangs below it again.
    for (int frame = 0; frame < 300; ++frame) {
        m_pAttach->SetWorldMatrix(Translated(10.0f + std::min(frame, 30) / 30.0f, 20, 5));
        m_pSystem->Update(1.0f / 30.0f);
    }
    const float depths[] = {1.0f, 2.0f};
    const GeomObject* boxes[] = {m_pBox1, m_pBox2};
    for (int i = 0; i < 2; ++i) {
        const D3DXMATRIX& world = boxes[i]->GetWorldMatrix();
        for (float value : world.m[3])
            ASSERT_TRUE(std::isfinite(value));
        EXPECT_NEAR(world._41, 11.0f, 0.1f) << i;
        EXPECT_NEAR(world._42, 20.0f, 0.1f) << i;
        EXPECT_NEAR(world._43, 5.0f - depths[i], 0.1f) << i;
    }
}

TEST_F(PhysicsTest, DestroyedSystemLeavesNoTuningHandlers)
{
    Build();
    m_pSystem.reset();
    SetTuning("Physics.Limit", 0.2f);  // would reach freed joints
    m_Tuning.InvokeAllChangeHandlers();
}

}  // namespace
