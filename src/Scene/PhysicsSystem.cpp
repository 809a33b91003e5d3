/*
 * Simulates jointed scene objects with Bullet and carries poses both ways between the scene and
 * the physics world. Init() builds the world and makes bodies and constraints from specially named
 * joint objects; AddSphereBody() can add colliders after that. Update() moves the kinematic bodies
 * along with their scene objects, steps the world, then writes the dynamic bodies back to theirs.
 * Poses inside the world are relative to the reference object when one is set, otherwise they are
 * world poses. Tuning handlers change the parameters while it runs.
 */
#include "Scene/PhysicsSystem.h"

#include "Graphics/DebugInfo.h"
#include "Platform/System/Regex.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <cmath>
#include <map>
#include <string_view>
#include <vector>

namespace {

// Group bits for Bullet's collision filter, where a pair is tested only if each body's mask holds
// the other's group. Jointed bodies thus meet spheres but not each other, and spheres do not meet
// spheres.
constexpr int kJointedGroup = 1;
constexpr int kSphereGroup = 2;
// Bullet's debug-mode bits: 1 for wireframe plus 2048 for constraints.
constexpr int kDebugModeWireframeAndConstraints = 2049;
constexpr int kMaxUpdateIterations = 1000;
constexpr int kMaxStepsPerUpdate = 10;
constexpr int kContactPoolSize = 256;  // contacts, and collision algorithms, pooled
constexpr btScalar kFixedTimeStep = btScalar(1.0) / btScalar(60.0);
// The joint's rotation about its frame's x axis stays within this many radians either way.
constexpr btScalar kHingeSlack = 0.05f;

D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &matrix);
    return inverse;
}

// Hides the object and its geometry descendants: kinematic helpers are never drawn.
void HideWithChildren(GeomObject& object)
{
    object.SetVisible(false);
    for (Object* pChild : object.GetChildren())
        if (pChild->GetObjectType() == kObjectGeometry)
            HideWithChildren(static_cast<GeomObject&>(*pChild));
}

// The heavy bones are matched by the whole name, the other case by prefix: "Bone157" gives 0.5,
// "Bone1570" gives 0.1. CreateBoxBody() does not ask for kinematic bodies, whose mass is 0.
float BodyMass(const std::string& name)
{
    for (std::string_view heavy : {"Bone157", "Bone123", "Bone158", "Bone124"})
        if (name == heavy)
            return 0.5f;
    if (name.rfind("Sbruya", 0) == 0)
        return 0.6f;
    return 0.1f;
}

}  // namespace

// D3DX keeps the translation in the fourth row. Only rotation and translation go over, and the
// quaternion conversion expects a rotation without scale.
btTransform MatrixToTransform(const D3DXMATRIX& matrix)
{
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &matrix);
    return btTransform(btQuaternion(q.x, q.y, q.z, q.w),
                       btVector3(matrix._41, matrix._42, matrix._43));
}

// ---- Debug drawing -------------------------------------------------------------------------

D3DXVECTOR3 BulletDebugDraw::ToWorld(const btVector3& point) const
{
    const D3DXVECTOR3 local(point.x(), point.y(), point.z());
    if (m_pReference == nullptr)
        return local;
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &local, &m_pReference->GetWorldMatrix());
    return world;
}

void BulletDebugDraw::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
{
    if (m_pDebugInfo == nullptr)
        m_pDebugInfo = CDebugInfo::GetInstance();
    m_pDebugInfo->AddLine(ToWorld(from), ToWorld(to),
                          D3DXCOLOR(color.x(), color.y(), color.z(), color.w()));
}

void BulletDebugDraw::draw3dText(const btVector3& location, const char* text)
{
    if (m_pDebugInfo == nullptr)
        m_pDebugInfo = CDebugInfo::GetInstance();
    m_pDebugInfo->AddLabel(ToWorld(location), text, D3DXCOLOR(1, 1, 1, 1), 1.0f);
}

// ---- World ---------------------------------------------------------------------------------

PhysicsSystem::PhysicsSystem()
{
    m_DebugDraw.setDebugMode(kDebugModeWireframeAndConstraints);
}

PhysicsSystem::~PhysicsSystem()
{
    // The handlers capture this object, so they must be gone before it is; the tuning control
    // therefore has to outlive it.
    if (m_pTuning != nullptr)
        m_pTuning->RemoveChangeHandlers("Physics\\..*");
    ReleaseWorld();
}

// Works with no world too, as on the first Init(). Constraints are taken out before the bodies
// they join.
void PhysicsSystem::ReleaseWorld()
{
    if (m_pWorld) {
        for (btGeneric6DofConstraint* pConstraint : m_Constraints)
            m_pWorld->removeConstraint(pConstraint);
        for (const PhysicsBody& body : m_Bodies)
            m_pWorld->removeRigidBody(body.pBody);
    }
    m_Constraints.clear();
    m_Bodies.clear();
    // The world uses everything below, and the dispatcher the configuration: each goes before
    // what it uses.
    m_pWorld.reset();
    // Constraints refer to bodies, and bodies to their motion states and shapes, so the owning
    // lists are emptied in that order.
    m_OwnedConstraints.clear();
    m_OwnedBodies.clear();
    m_MotionStates.clear();
    m_Shapes.clear();
    m_pSolver.reset();
    m_pDispatcher.reset();
    m_pConfiguration.reset();
    m_pBroadphase.reset();
    // Time left waiting from the old world must not be spent on a new one.
    m_Accumulator = 0.0f;
}

// Null makes physics space the same as world space. The debug drawer gets the same object so that
// its lines land where the bodies are written back.
void PhysicsSystem::SetReferenceObject(Object* pReference)
{
    m_pReference = pReference;
    m_DebugDraw.SetReferenceObject(pReference);
}

void PhysicsSystem::RegisterTuning(TuningControl& tuning)
{
    m_pTuning = &tuning;
    tuning.GetValuePtr("Physics.UpdateStep", 0.01f);
    tuning.GetValuePtr("Physics.UpdateNumIterations", 15.0f);
    tuning.GetValuePtr("Physics.DampingLinear", 0.95f);
    tuning.GetValuePtr("Physics.DampingAngular", 0.3f);
    tuning.AddChangeHandler3("Physics.Constraint_ERP", "Physics.Constraint_CFM",
                             "Physics.Constraint_CFM2",
                             [this](float a, float b, float c) { SetConstraintParams(a, b, c); });
    tuning.AddChangeHandler2("Physics.DampingLinear", "Physics.DampingAngular",
                             [this](float linear, float angular) { SetDamping(linear, angular); });
    tuning.AddChangeHandler2("Physics.UpdateStep", "Physics.UpdateNumIterations",
                             [this](float step, float iterations) {
                                 // Out of int's range the count is refused like any bad count.
                                 const bool bFits = std::fabs(iterations) < 2e9f;
                                 // The cast drops the fraction, so 15.7 becomes 15. A NaN fails
                                 // the range comparison and also turns into -1, which
                                 // SetUpdateParams() refuses while still judging the step by
                                 // itself.
                                 SetUpdateParams(step, bFits ? static_cast<int>(iterations) : -1);
                             });
    tuning.AddChangeHandler("Physics.DrawDebugInfo",
                            [this](float draw) { SetDrawDebugInfo(draw != 0.0f); });
    tuning.AddChangeHandler("Physics.Limit", [this](float limit) { SetLimit(limit); });
}

D3DXMATRIX PhysicsSystem::InverseReference() const
{
    return m_pReference ? Inverse(m_pReference->GetWorldMatrix()) : IdentityMatrix();
}

// Can be called again: the previous world goes first, together with any spheres added to it, which
// then have to be added anew.
void PhysicsSystem::Init(Scene& scene)
{
    ReleaseWorld();
    m_pBroadphase = std::make_unique<btDbvtBroadphase>();
    // The team's bodies touch in few pairs: small pools (Bullet's default of 4096 contacts and
    // algorithms holds about 4 MB from the start); past them Bullet allocates one by one.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = kContactPoolSize;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = kContactPoolSize;
    m_pConfiguration = std::make_unique<btDefaultCollisionConfiguration>(pools);
    m_pDispatcher = std::make_unique<btCollisionDispatcher>(m_pConfiguration.get());
    m_pSolver = std::make_unique<btSequentialImpulseConstraintSolver>();
    m_pWorld = std::make_unique<btDiscreteDynamicsWorld>(m_pDispatcher.get(), m_pBroadphase.get(),
                                                         m_pSolver.get(), m_pConfiguration.get());
    // Gravity points along -z of physics space, so it turns with the reference object when there
    // is one.
    m_pWorld->setGravity(btVector3(0, 0, -9.8f));
    m_pWorld->setDebugDrawer(&m_DebugDraw);

    // An object named in several joints gets one body.
    std::map<std::string, btRigidBody*> bodies;
    // For example, "joint_hinge:BoneA-BoneB" yields "BoneA" and "BoneB".
    const Platform::CRegex pattern(R"(joint_\w+:(\w+)-(\w+))", "Joint name pattern");
    scene.ForEachObject("joint_.*", [&](Object* pJoint) {
        const std::string& name = pJoint->GetName();
        std::vector<std::string_view> match;
        if (!pattern.FullMatch(name, &match)) {
            LogPrint(&g_Log,
                     "Physics: joint %s does not name its objects as joint_<kind>:<A>-<B>; "
                     "skipped\n",
                     name.c_str());
            return;
        }
        const std::string names[2] = {std::string(match[0]), std::string(match[1])};
        // Both objects are found before any body is made, so a skipped joint leaves no lone body
        // behind.
        GeomObject* objects[2] = {scene.FindGeomObject(names[0]), scene.FindGeomObject(names[1])};
        for (int i = 0; i < 2; ++i)
            if (objects[i] == nullptr) {
                LogPrint(&g_Log, "Physics: joint %s names %s, which the scene lacks; skipped\n",
                         name.c_str(), names[i].c_str());
                return;
            }
        btRigidBody* pair[2];
        btVector3 pivots[2];
        const float* position = pJoint->GetPosition();
        const D3DXVECTOR3 jointPosition(position[0], position[1], position[2]);
        for (int i = 0; i < 2; ++i) {
            // A reference into the map, so a body created here is found again by the next joint
            // that names the object.
            btRigidBody*& pBody = bodies[names[i]];
            if (pBody == nullptr)
                pBody = CreateBoxBody(objects[i], scene.GetRoot());
            pair[i] = pBody;
            // The joint's position is taken as a world point and moved into each object's space.
            // For an unrotated, unscaled object at (2, 0, 0) and a joint at (5, 0, 0) the pivot is
            // (3, 0, 0).
            const D3DXMATRIX toObject = Inverse(objects[i]->GetWorldMatrix());
            D3DXVECTOR3 pivot;
            D3DXVec3TransformCoord(&pivot, &jointPosition, &toObject);
            pivots[i] = btVector3(pivot.x, pivot.y, pivot.z);
        }
        const btTransform frameA(btQuaternion::getIdentity(), pivots[0]);
        const btTransform frameB(btQuaternion::getIdentity(), pivots[1]);
        auto pConstraint =
            std::make_unique<btGeneric6DofConstraint>(*pair[0], *pair[1], frameA, frameB, false);
        // Bullet numbers the linear axes 0 to 2 and the angular ones 3 to 5, so 3 is rotation
        // about x. Axes 4 and 5 are given no limit here and stay free.
        pConstraint->setLimit(3, -kHingeSlack, kHingeSlack);
        // Equal lower and upper limits lock an axis, which holds the two pivots together.
        pConstraint->setLinearLowerLimit(btVector3(0, 0, 0));
        pConstraint->setLinearUpperLimit(btVector3(0, 0, 0));
        // The flag turns off collisions between the two linked bodies.
        m_pWorld->addConstraint(pConstraint.get(), true);
        // This plain list serves the tuning calls and removal from the world; the next line hands
        // over ownership.
        m_Constraints.push_back(pConstraint.get());
        m_OwnedConstraints.push_back(std::move(pConstraint));
    });
}

// Makes a body and stores it with its shape and motion state in the owning lists, since Bullet
// holds only plain pointers to them. The body is not in the world until AddBody(). A mass of 0
// leaves the inertia at zero, which Bullet takes as a body that forces do not move.
btRigidBody* PhysicsSystem::MakeBody(float mass, const btTransform& start,
                                     const btTransform& centerOfMass,
                                     std::unique_ptr<btCollisionShape> pShape)
{
    btVector3 inertia(0, 0, 0);
    if (mass != 0.0f)
        pShape->calculateLocalInertia(mass, inertia);
    auto pMotionState = std::make_unique<btDefaultMotionState>(start, centerOfMass);
    auto pBody = std::make_unique<btRigidBody>(mass, pMotionState.get(), pShape.get(), inertia);
    pBody->setDamping(m_DampingLinear, m_DampingAngular);
    btRigidBody* pRaw = pBody.get();
    m_Shapes.push_back(std::move(pShape));
    m_MotionStates.push_back(std::move(pMotionState));
    m_OwnedBodies.push_back(std::move(pBody));
    return pRaw;
}

void PhysicsSystem::AddBody(btRigidBody* pBody, GeomObject* pObject, bool bKinematic, int group,
                            int mask)
{
    // The stored matrix is the object's current pose in physics space, from which Update()
    // interpolates a kinematic body in its first frame.
    m_Bodies.push_back(
        {pBody, pObject, bKinematic, pObject->GetWorldMatrix() * InverseReference()});
    m_pWorld->addRigidBody(pBody, group, mask);
}

btRigidBody* PhysicsSystem::CreateBoxBody(GeomObject* pObject, Object* pNewParent)
{
    // Bullet boxes take half extents: local bounds from -1 to 3 along x give 2.
    const D3DXVECTOR3 half = (pObject->GetLocalBoundsMax() - pObject->GetLocalBoundsMin()) * 0.5f;
    std::unique_ptr<btCollisionShape> pShape =
        std::make_unique<btBoxShape>(btVector3(half.x, half.y, half.z));
    btTransform centerOfMass = btTransform::getIdentity();
    const std::string& name = pObject->GetName();
    if (name.rfind("Bone", 0) == 0) {
        // Bones turn about their root: the box hangs off the pivot along x.
        const btTransform child(btQuaternion::getIdentity(), btVector3(half.x, 0, 0));
        auto pCompound = std::make_unique<btCompoundShape>();
        pCompound->addChildShape(child, pShape.get());
        // A compound shape does not own its children, so the box is kept alive here before the
        // pointer is reused for the compound.
        m_Shapes.push_back(std::move(pShape));
        pShape = std::move(pCompound);
        centerOfMass = child;
    }
    const bool bKinematic = name.find("attach") != std::string::npos;
    btRigidBody* pBody = MakeBody(bKinematic ? 0.0f : BodyMass(name), GetRelativeTransform(pObject),
                                  centerOfMass, std::move(pShape));
    if (bKinematic) {
        pBody->setCollisionFlags(pBody->getCollisionFlags() |
                                 btCollisionObject::CF_KINEMATIC_OBJECT);
        // Keeps Bullet from putting the body to sleep, since it is moved from outside and not by
        // forces.
        pBody->setActivationState(DISABLE_DEACTIVATION);
        HideWithChildren(*pObject);
    } else {
        // Its local matrix is a world matrix from now on.
        pNewParent->AddChild(pObject);
    }
    // Two kinematic bodies push nothing apart, so an anchor meets no sphere: their pairs would
    // cost collision tests whose contacts the solver drops.
    AddBody(pBody, pObject, bKinematic, kJointedGroup, bKinematic ? 0 : kSphereGroup);
    return pBody;
}

// Needs the world from Init(). The radius comes from the x extent alone, so bounds from -0.2 to
// 0.2 give 0.2. The body is kinematic: it follows its object and pushes jointed bodies without
// being pushed back.
void PhysicsSystem::AddSphereBody(GeomObject* pObject)
{
    if (!m_pWorld) {
        LogPrint(&g_Log, "Physics: sphere %s added before the world exists; skipped\n",
                 pObject->GetName().c_str());
        return;
    }
    const float radius = (pObject->GetLocalBoundsMax().x - pObject->GetLocalBoundsMin().x) * 0.5f;
    btRigidBody* pBody = MakeBody(0.0f, GetRelativeTransform(pObject), btTransform::getIdentity(),
                                  std::make_unique<btSphereShape>(radius));
    pBody->setCollisionFlags(pBody->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    pBody->setActivationState(DISABLE_DEACTIVATION);
    AddBody(pBody, pObject, true, kSphereGroup, kJointedGroup);
    HideWithChildren(*pObject);
}

btTransform PhysicsSystem::GetRelativeTransform(GeomObject* pObject) const
{
    // Bullet applies the right-hand transform first, so the inverse reference stands on the left,
    // the mirror of the D3DX products in AddBody() and Update().
    return MatrixToTransform(InverseReference()) * MatrixToTransform(pObject->GetWorldMatrix());
}

// Undoes GetRelativeTransform(): the body's pose becomes a D3DX matrix and is multiplied by the
// reference object's world matrix. The rotation call fills the whole matrix, so the translation
// has to be set after it.
void PhysicsSystem::WriteBack(GeomObject* pObject, btRigidBody* pBody)
{
    const btTransform& transform = pBody->getWorldTransform();
    const btQuaternion q = transform.getRotation();
    const D3DXQUATERNION rotation(q.x(), q.y(), q.z(), q.w());
    D3DXMATRIX matrix;
    D3DXMatrixRotationQuaternion(&matrix, &rotation);
    const btVector3& origin = transform.getOrigin();
    matrix._41 = origin.x();
    matrix._42 = origin.y();
    matrix._43 = origin.z();
    if (m_pReference != nullptr)
        matrix = matrix * m_pReference->GetWorldMatrix();
    pObject->SetLocalMatrix(matrix);
    pObject->SetWorldMatrix(matrix);
    // The octree does not refresh the box of an object that moves, so a simulated object must not
    // remain static.
    if (pObject->IsStatic())
        pObject->MakeDynamic();
}

// Spends the frame's time in steps of equal length and keeps the remainder. With a step of 0.01, a
// frame of 0.035 s and nothing waiting, three steps run and about 0.005 s stays for the next
// frame. Does nothing before Init().
void PhysicsSystem::Update(float elapsedSeconds)
{
    if (!m_pWorld)
        return;
    const D3DXMATRIX inverseReference = InverseReference();
    // A long frame adds at most ten steps' worth: with a step of 0.01, one second adds only 0.1.
    m_Accumulator +=
        std::min(elapsedSeconds, static_cast<float>(kMaxStepsPerUpdate) * m_UpdateStep);
    // Counted, not only paid for: a step lowered while time waits would otherwise run thousands
    // of steps, and one below the accumulator's precision would never use it up.
    for (int steps = 0; steps < kMaxStepsPerUpdate && m_Accumulator >= m_UpdateStep; ++steps) {
        // Kinematic targets move within the frame from where they were to where they are now.
        const float f = m_UpdateStep / m_Accumulator;
        // The fraction is always measured from the pose at the end of the last frame. With a step
        // of 0.01 and 0.035 waiting, the three steps use about 0.29, 0.4 and 0.67; exactly one
        // step waiting gives 1.
        for (const PhysicsBody& body : m_Bodies) {
            if (!body.bKinematic)
                continue;
            const D3DXMATRIX now = body.pObject->GetWorldMatrix() * inverseReference;
            // Bullet reads a kinematic body's pose from its motion state, so the target is set
            // there and not on the body.
            body.pBody->getMotionState()->setWorldTransform(
                MatrixToTransform(LerpMatrix(body.Relative, now, f)));
        }
        // The second argument caps Bullet's own substeps of 1/60 s. With a step of 0.01, some
        // calls only add to Bullet's internal clock and a substep runs once enough time has
        // gathered.
        m_pWorld->stepSimulation(m_UpdateStep, m_UpdateIterations, kFixedTimeStep);
        m_Accumulator -= m_UpdateStep;
        if (m_StepCallback)
            m_StepCallback();
    }
    // What the ten steps left unpaid is dropped, as the excess of a long frame is.
    if (m_Accumulator >= m_UpdateStep)
        m_Accumulator = std::fmod(m_Accumulator, m_UpdateStep);
    // Runs even when no step did: kinematic bodies get their starting pose for the next frame, and
    // dynamic ones keep up with a reference object that has moved.
    for (PhysicsBody& body : m_Bodies) {
        if (body.bKinematic)
            body.Relative = body.pObject->GetWorldMatrix() * inverseReference;
        else
            WriteBack(body.pObject, body.pBody);
    }
    if (m_bDrawDebugInfo)
        m_pWorld->debugDrawWorld();
}

// ---- Tuning --------------------------------------------------------------------------------

void PhysicsSystem::SetConstraintParams(float stopCfm, float stopErp, float erp)
{
    // The keys are crossed on purpose: "Constraint_ERP" feeds the stop CFM and "Constraint_CFM"
    // the stop ERP, which the tuning file's values are made for. A six-degree joint takes no
    // plain ERP on a linear axis, so the third value changes nothing.
    for (btGeneric6DofConstraint* pConstraint : m_Constraints) {
        // Axis 0 is linear x; the other axes are left alone. The values go only to the joints that
        // exist now and are not remembered for a later Init().
        pConstraint->setParam(BT_CONSTRAINT_STOP_CFM, stopCfm, 0);
        pConstraint->setParam(BT_CONSTRAINT_STOP_ERP, stopErp, 0);
        pConstraint->setParam(BT_CONSTRAINT_ERP, erp, 0);
    }
}

void PhysicsSystem::SetDamping(float linear, float angular)
{
    // Written as a negated range test so that a NaN is refused as well.
    if (!(linear >= 0.0f && linear <= 1.0f && angular >= 0.0f && angular <= 1.0f)) {
        LogPrint(&g_Log, "Physics: damping %g, %g outside [0, 1] ignored\n", linear, angular);
        return;
    }
    // Remembered for bodies made later by MakeBody(), then applied to those already in the world.
    m_DampingLinear = linear;
    m_DampingAngular = angular;
    for (const PhysicsBody& body : m_Bodies)
        body.pBody->setDamping(linear, angular);
}

// The two values are judged separately: (0.02, 0) sets the step to 0.02 and leaves the iteration
// count as it was. The count must lie between 1 and 1000.
void PhysicsSystem::SetUpdateParams(float step, int iterations)
{
    // A step that is not above 0 would never use up the accumulator.
    if (!(step > 0.0f) || std::isinf(step)) {
        LogPrint(&g_Log, "Physics: update step %g ignored; the step stays %g\n", step,
                 m_UpdateStep);
    } else {
        m_UpdateStep = step;
    }
    if (iterations < 1 || iterations > kMaxUpdateIterations) {
        LogPrint(&g_Log, "Physics: %d update iterations ignored; they stay %d\n", iterations,
                 m_UpdateIterations);
    } else {
        m_UpdateIterations = iterations;
    }
}

// Locks every existing joint at this offset along x by making both limits equal. The setters take
// whole vectors, so the current limits are read first to keep y and z. Joints made by a later
// Init() start at 0 again.
void PhysicsSystem::SetLimit(float limit)
{
    for (btGeneric6DofConstraint* pConstraint : m_Constraints) {
        btVector3 lower;
        btVector3 upper;
        pConstraint->getLinearLowerLimit(lower);
        pConstraint->getLinearUpperLimit(upper);
        lower.setX(limit);
        upper.setX(limit);
        pConstraint->setLinearLowerLimit(lower);
        pConstraint->setLinearUpperLimit(upper);
    }
}
